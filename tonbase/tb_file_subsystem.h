// Subsystems of the library; the file subsystem creates and owns file handlers.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tb_file_handler.h"
#include "tb_interfaces.h"

class TBToolManager;

class TBSubsystem : public TBInterfaceAccess {
public:
    ~TBSubsystem() override = default;
    virtual int32_t IsAvailable() const = 0;  // answers 1 for a working subsystem
    virtual TBSubsystemStatus GetStatus() const = 0;
    virtual TBString GetName() const = 0;
    virtual TBVersion GetVersion() const = 0;
    virtual TBString GetDescription() const = 0;
    virtual int32_t GetTypeId() const = 0;
};

// Handler type numbers of the type tables.
enum TBFileHandlerType : int32_t {
    kTBHandlerDetect = 0,
    kTBHandlerRaw = 1,
    kTBHandlerWave = 2,
    kTBHandlerWaveAlternative = 3,
};

class TBFileSubsystem : public TBSubsystem {
public:
    static constexpr int32_t kTypeId = 0;

    explicit TBFileSubsystem(TBToolManager* toolManager);
    ~TBFileSubsystem() override;  // destroys every handler still owned
    TBFileSubsystem(const TBFileSubsystem&) = delete;
    TBFileSubsystem& operator=(const TBFileSubsystem&) = delete;

    int32_t IsAvailable() const override { return 1; }
    TBSubsystemStatus GetStatus() const override;
    TBString GetName() const override { return "Tonbase2 File Support"; }
    TBVersion GetVersion() const override;
    TBString GetDescription() const override;
    int32_t GetTypeId() const override { return kTypeId; }
    virtual void RegisterInputHandlerTypes();
    virtual void RegisterOutputHandlerTypes();
    virtual void Init();
    virtual const std::vector<int32_t>& GetInputTypeTable() const { return inputTypes_; }
    virtual const std::vector<int32_t>& GetOutputTypeTable() const { return outputTypes_; }

    // `handlerIndex` selects an entry of the input type table, or is -1 for raw input.
    // Entry 0 detects the type: a file that is not a readable WAV file gives null and
    // the index becomes -1, so that the caller may retry with the raw type. Null also for
    // an index outside the table. Construction failures of the handler are thrown.
    virtual TBFileInputHandler* CreateInputHandler(const TBString& strFileIdentifier, int32_t& handlerIndex);
    // `handlerIndex` selects an entry of the output type table: 0 and 2 write WAV, 1 raw
    // samples; null for an index outside the table.
    virtual TBFileOutputHandler* CreateOutputHandler(const TBString& strFileIdentifier, int32_t& handlerIndex);
    // Deletes a handler this subsystem created; any other pointer is ignored.
    virtual void DestroyHandler(TBFileHandler* handler);
    // The handler type for a file (kTBHandlerWaveAlternative for WAV), or -1.
    virtual int32_t DetectFileType(const TBString& strFileIdentifier);

    // Why the last CreateInputHandler or CreateOutputHandler returned null ("" after success).
    const TBString& GetLastError() const { return lastError_; }
    size_t GetInputHandlerCount() const { return inputHandlers_.size(); }
    size_t GetOutputHandlerCount() const { return outputHandlers_.size(); }

private:
    TBToolManager* toolManager_;
    std::vector<int32_t> inputTypes_;
    std::vector<int32_t> outputTypes_;
    std::vector<std::unique_ptr<TBFileInputHandler>> inputHandlers_;
    std::vector<std::unique_ptr<TBFileOutputHandler>> outputHandlers_;
    TBString lastError_;
};
