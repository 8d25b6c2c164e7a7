// Entry point of the library: owns the tool manager and the live subsystems.
// One library manager may exist at a time.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "tb_file_subsystem.h"
#include "tb_instance_guard.h"
#include "tb_tool_manager.h"

class TBLibraryManager {
public:
    TBLibraryManager();  // throws TBMultipleInstantiationException
    virtual ~TBLibraryManager();
    TBLibraryManager(const TBLibraryManager&) = delete;
    TBLibraryManager& operator=(const TBLibraryManager&) = delete;

    // The registered subsystem type identifiers, in registration order.
    std::vector<int32_t> GetSubsystemTypeIds() const;
    // The subsystem registered at `index`; null when the index is outside the list or
    // the subsystem is already in use (one user at a time).
    TBSubsystem* AcquireSubsystem(int32_t index);
    // Destroys an acquired subsystem with its handlers; null and pointers that are not
    // a live acquired subsystem are ignored.
    void ReleaseSubsystem(TBSubsystem* subsystem);

    TBToolManager* GetToolManager() { return toolManager_.get(); }

private:
    TBInstanceGuard guard_;
    std::unique_ptr<TBToolManager> toolManager_;
    std::vector<int32_t> typeIds_;
    std::map<int32_t, std::unique_ptr<TBSubsystem>> live_;
};
