// Hands out sample-format tools; one tool manager may exist at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "tb_instance_guard.h"
#include "tb_tools.h"

// Kinds of RequestConversionTool.
enum TBConversionKind : int32_t {
    kTBConversionInt2Int = 1,
    kTBConversionFloat2Int = 3,
    kTBConversionInt2Float = 4,
};

class TBToolManager {
public:
    TBToolManager();  // throws TBMultipleInstantiationException
    virtual ~TBToolManager() = default;
    TBToolManager(const TBToolManager&) = delete;
    TBToolManager& operator=(const TBToolManager&) = delete;

    // A new tool owned by the caller; null for an unknown kind.
    std::unique_ptr<TBDatatypeConversionTool> RequestConversionTool(int32_t kind,
                                                                    const TBDatatypeConversionToolInit& init);
    std::unique_ptr<TBByteSwapToolGeneric> RequestByteSwapTool();

private:
    TBInstanceGuard guard_;
};
