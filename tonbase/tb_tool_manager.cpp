/*
 * Creates the single tool manager and hands out conversion tools by kind, as well as byte-swap
 * tools. Each tool is a fresh object that the caller owns.
 */
#include "tb_tool_manager.h"

namespace {
std::atomic<bool> gToolManagerLive{false};
}  // namespace

TBToolManager::TBToolManager() : guard_(gToolManagerLive, "TBToolManager::TBToolManager()") {}

std::unique_ptr<TBDatatypeConversionTool> TBToolManager::RequestConversionTool(
    int32_t kind, const TBDatatypeConversionToolInit& init) {
    switch (kind) {
        case kTBConversionInt2Int: return std::make_unique<TBINT2INTGeneric>(init);
        case kTBConversionFloat2Int: return std::make_unique<TBFLOAT2INTGeneric>(init);
        case kTBConversionInt2Float: return std::make_unique<TBINT2FLOATGeneric>(init);
        // Values other than 1, 3 and 4 yield null.
        default: return nullptr;
    }
}

std::unique_ptr<TBByteSwapToolGeneric> TBToolManager::RequestByteSwapTool() {
    return std::make_unique<TBByteSwapToolGeneric>();
}
