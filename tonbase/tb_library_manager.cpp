/*
 * Builds the library manager, which claims a process-wide flag, creates the tool manager and
 * registers only the file subsystem's type identifier. AcquireSubsystem creates a subsystem on
 * demand and keeps it in a map keyed by type, and ReleaseSubsystem destroys it by pointer.
 */
#include "tb_library_manager.h"

namespace {
// Set while a library manager exists; the guard's destructor clears it again.
std::atomic<bool> gLibraryManagerLive{false};
}  // namespace

// guard_ is built first, so if the tool manager's own guard throws, guard_ is destroyed and frees
// this flag.
TBLibraryManager::TBLibraryManager()
    : guard_(gLibraryManagerLive, "TBLibraryManager::TBLibraryManager()"),
      toolManager_(std::make_unique<TBToolManager>()),
      typeIds_{TBFileSubsystem::kTypeId} {}

TBLibraryManager::~TBLibraryManager() {
    // Subsystems (and the handlers they own) go before the tool manager.
    live_.clear();
}

std::vector<int32_t> TBLibraryManager::GetSubsystemTypeIds() const { return typeIds_; }

TBSubsystem* TBLibraryManager::AcquireSubsystem(int32_t index) {
    if (index < 0 || size_t(index) >= typeIds_.size()) return nullptr;
    const int32_t typeId = typeIds_[size_t(index)];
    // A type already in the map refuses a second acquire.
    if (typeId != TBFileSubsystem::kTypeId || live_.count(typeId) != 0) return nullptr;
    auto subsystem = std::make_unique<TBFileSubsystem>(toolManager_.get());
    TBSubsystem* result = subsystem.get();
    live_.emplace(typeId, std::move(subsystem));
    return result;
}

void TBLibraryManager::ReleaseSubsystem(TBSubsystem* subsystem) {
    if (subsystem == nullptr) return;
    for (auto it = live_.begin(); it != live_.end(); ++it) {
        if (it->second.get() == subsystem) {
            live_.erase(it);
            return;
        }
    }
}
