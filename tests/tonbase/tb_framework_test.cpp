// Library manager, tool manager, file subsystem and exceptions.
#include <dirent.h>
#include <gtest/gtest.h>

#include "process.h"
#include "wav_io.h"
#include "tonbase.h"
#include "wave_bytes.h"

namespace {

// Counts the entries of /proc/self/fd. The entries for ".", ".." and the descriptor opendir itself
// holds are the same on every call, so only differences between two calls are used, as a count of
// files opened or closed in between.
int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// Writes a wave file whose data chunk is 40 zero bytes and returns its path. A write failure is
// only an EXPECT, so the caller still gets the path.
std::string smallWave(const vtest::TempDir& dir) {
    tbtest::WaveSpec s;
    s.data.assign(40, 0);
    const std::string path = dir.file("small.wav");
    EXPECT_TRUE(tbtest::writeBytes(path, tbtest::waveFile(s)));
    return path;
}

// The expected text is "-> Exception!\n", then the method, ": " and the message; the file form
// appends "; file: " and the name. what() must return that same text.
TEST(TBExceptionTest, TextForms) {
    TBException e("A::B()", "went wrong");
    EXPECT_EQ(e.Text(), "-> Exception!\nA::B(): went wrong");
    EXPECT_STREQ(e.what(), e.Text().c_str());
    TBFileException f("A::B()", "went wrong", "x.wav");
    EXPECT_EQ(f.Text(), "-> Exception!\nA::B(): went wrong; file: x.wav");
    EXPECT_EQ(f.FileName(), "x.wav");
    const TBException& asBase = f;
    EXPECT_EQ(asBase.Text(), f.Text());  // virtual: a caught base reference keeps the file name
    EXPECT_STREQ(asBase.what(), f.Text().c_str());
}

// Sink for TBSetDebugOutput: each line the library emits is appended here so the test can compare
// it.
std::vector<std::string> gDebugLines;
void collectDebug(const char* line) { gDebugLines.emplace_back(line); }

// Output is reset to nullptr right after the file exception is built. So only that one line is
// collected, carrying the "DEBUG: " prefix, and the unchanged count after quiet shows that a null
// output drops lines.
TEST(TBExceptionTest, CopiedToDebugOutputWithPrefix) {
    gDebugLines.clear();
    TBSetDebugOutput(collectDebug);
    TBFileException f("A::B()", "msg", "x.wav");
    TBSetDebugOutput(nullptr);
    ASSERT_EQ(gDebugLines.size(), 1u);
    EXPECT_EQ(gDebugLines[0], "DEBUG: -> Exception!\nA::B(): msg; file: x.wav");
    TBException quiet("A::B()", "not collected");
    EXPECT_EQ(gDebugLines.size(), 1u);
}

// Three rounds: lm is destroyed at the end of each round, so if destruction or the failed second
// construction left the instance flag set, the next round's lm would throw.
TEST(TBLibraryManagerTest, SecondLiveInstanceThrowsAndFlagClearsOnDestruction) {
    for (int round = 0; round < 3; ++round) {
        TBLibraryManager lm;
        try {
            TBLibraryManager second;
            FAIL() << "second library manager constructed";
        } catch (const TBMultipleInstantiationException& e) {
            EXPECT_EQ(e.Text(),
                      "-> Exception!\nTBLibraryManager::TBLibraryManager(): only one instance of this class may exist "
                      "at a time");
        }
    }
    // Succeeds only if neither the thrown constructors nor the destroyed instances left the flag
    // claimed.
    TBLibraryManager again;  // the failed constructions left nothing claimed
}

// The inner block lets tm die before lm is built below. Inside it the library manager's
// constructor fails because it needs a tool manager of its own.
TEST(TBLibraryManagerTest, ToolManagerIsSingleToo) {
    {
        TBToolManager tm;
        try {
            TBToolManager second;
            FAIL() << "second tool manager constructed";
        } catch (const TBMultipleInstantiationException& e) {
            EXPECT_EQ(e.Method(), "TBToolManager::TBToolManager()");
            EXPECT_EQ(e.Message(), "only one instance of this class may exist at a time");
        }
        // The library manager's own tool manager cannot be made while another lives;
        // its failed construction must not leave the library flag set.
        EXPECT_THROW(TBLibraryManager lm, TBMultipleInstantiationException);
    }
    // Both the tool manager and the failed library manager are gone here, so this construction
    // must succeed and own a tool manager.
    TBLibraryManager lm;
    EXPECT_NE(lm.GetToolManager(), nullptr);
}

// Type id 0 is the only one listed; 1 and -1 give nullptr. Id 0 yields the file subsystem, and a
// second acquire while it is held gives nullptr. Releasing nullptr or releasing s twice is
// ignored, and after the release id 0 can be acquired again.
TEST(TBLibraryManagerTest, AcquireAndRelease) {
    TBLibraryManager lm;
    const std::vector<int32_t> ids = lm.GetSubsystemTypeIds();
    ASSERT_EQ(ids, std::vector<int32_t>{0});
    EXPECT_EQ(lm.AcquireSubsystem(1), nullptr);
    EXPECT_EQ(lm.AcquireSubsystem(-1), nullptr);
    TBSubsystem* s = lm.AcquireSubsystem(0);
    ASSERT_NE(s, nullptr);
    auto* fs = dynamic_cast<TBFileSubsystem*>(s);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetName(), "Tonbase2 File Support");
    EXPECT_EQ(fs->GetTypeId(), 0);
    EXPECT_EQ(fs->IsAvailable(), 1);
    EXPECT_EQ(lm.AcquireSubsystem(0), nullptr) << "one user at a time";
    lm.ReleaseSubsystem(nullptr);
    lm.ReleaseSubsystem(s);
    lm.ReleaseSubsystem(s);  // a second release of a dead subsystem is ignored
    TBSubsystem* again = lm.AcquireSubsystem(0);
    EXPECT_NE(again, nullptr);
    // Left live on purpose: the library manager's destruction deletes it.
}

// rfind(prefix, 0) == 0 is a starts-with test. The version value itself is not checked, only the
// fixed text around it and a client count of 0.
TEST(TBLibraryManagerTest, StatusRecordText) {
    TBLibraryManager lm;
    auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(0));
    ASSERT_NE(fs, nullptr);
    const std::string text = fs->GetStatus().ToString();
    EXPECT_EQ(text.rfind("status of subsystem\n-> type-id:\t0\n-> version:\t", 0), 0u) << text;
    EXPECT_NE(text.find("\n-> active clients:\t0\n"), std::string::npos) << text;
}

// Each test gets a fresh library manager with the file subsystem already acquired. A fatal failure
// in SetUp skips the test body.
class TBFileSubsystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs_ = dynamic_cast<TBFileSubsystem*>(lm_.AcquireSubsystem(0));
        ASSERT_NE(fs_, nullptr);
    }
    TBLibraryManager lm_;
    TBFileSubsystem* fs_ = nullptr;
    vtest::TempDir dir_;
};

TEST_F(TBFileSubsystemTest, TypeTables) {
    // Input indexes run 0 to 3, and the output table lists 3, 1, 2 in that order.
    EXPECT_EQ(fs_->GetInputTypeTable(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(fs_->GetOutputTypeTable(), (std::vector<int32_t>{3, 1, 2}));
}

// Indexes 0, 2 and 3 all open the wave file as a wave handler and leave idx as passed. Nothing is
// destroyed, so all three handlers stay counted.
TEST_F(TBFileSubsystemTest, DetectionOpensWaveFiles) {
    const std::string path = smallWave(dir_);
    for (int32_t index : {0, 2, 3}) {
        int32_t idx = index;
        TBFileInputHandler* in = fs_->CreateInputHandler(path, idx);
        ASSERT_NE(in, nullptr) << index;
        EXPECT_NE(dynamic_cast<TBGenericWaveFileInputHandler*>(in), nullptr);
        EXPECT_EQ(idx, index);
    }
    EXPECT_EQ(fs_->GetInputHandlerCount(), 3u);
}

// With index 0 (detection), text, missing, directory and /dev/null inputs each return nullptr, set
// idx to -1 and leave the wave error text.
TEST_F(TBFileSubsystemTest, NonWaveFileGivesNullAndIndexMinusOne) {
    const std::string text = dir_.file("notes.txt");
    ASSERT_TRUE(tbtest::writeBytes(text, tbtest::Bytes(100, 'x')));
    for (const std::string& path : {text, dir_.file("missing.wav"), dir_.path(), std::string("/dev/null")}) {
        int32_t idx = 0;
        EXPECT_EQ(fs_->CreateInputHandler(path, idx), nullptr);
        EXPECT_EQ(idx, -1);
        EXPECT_NE(fs_->GetLastError().find("file could not be read as wave file"), std::string::npos);
    }
    // The caller's retry with the raw type opens whatever can be read.
    int32_t idx = -1;
    // Index -1 opens the text file raw. With 16-bit stereo, 100 bytes / 4 bytes per frame gives 25
    // frames.
    auto* raw = dynamic_cast<TBGenericRAWFileInputHandler*>(fs_->CreateInputHandler(text, idx));
    ASSERT_NE(raw, nullptr);
    uint32_t lo, hi;
    raw->GetFileSize(lo, hi);
    EXPECT_EQ(lo, 25u) << "100 bytes of 16-bit stereo";
    // Raw opening of a missing file or a directory throws instead of returning nullptr.
    for (const std::string& path : {dir_.file("missing.wav"), dir_.path()}) {
        idx = -1;
        EXPECT_THROW(fs_->CreateInputHandler(path, idx), TBFileException) << path;
    }
    // Indexes outside the table return nullptr and leave idx unchanged.
    for (int32_t bad : {4, 100, -2}) {
        idx = bad;
        EXPECT_EQ(fs_->CreateInputHandler(smallWave(dir_), idx), nullptr) << bad;
        EXPECT_EQ(idx, bad);
    }
    // Only the raw handler opened above is still counted; each failed call registered nothing.
    EXPECT_EQ(fs_->GetInputHandlerCount(), 1u);
}

// Index 3 names the wave type directly, so 64 zero bytes make the wave constructor throw with the
// path attached. No handler is registered.
TEST_F(TBFileSubsystemTest, ExplicitWaveTypeThrowsForBadFile) {
    const std::string path = dir_.file("bad.wav");
    ASSERT_TRUE(tbtest::writeBytes(path, tbtest::Bytes(64, 0)));
    int32_t idx = 3;
    try {
        fs_->CreateInputHandler(path, idx);
        FAIL() << "no exception";
    } catch (const TBFileException& e) {
        EXPECT_EQ(e.Text(),
                  "-> Exception!\nTBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler(): file could not be "
                  "read as wave file; file: " +
                      path);
    }
    EXPECT_EQ(fs_->GetInputHandlerCount(), 0u);
}

// a, b and out each hold one descriptor, hence before + 3. Destroying a closes one, while a repeat
// destroy or nullptr changes nothing.
TEST_F(TBFileSubsystemTest, DestroyHandlerAndReleaseCloseFiles) {
    const std::string path = smallWave(dir_);
    const int before = openDescriptors();
    int32_t idx = 0;
    TBFileInputHandler* a = fs_->CreateInputHandler(path, idx);
    TBFileInputHandler* b = fs_->CreateInputHandler(path, idx);
    int32_t outIdx = 0;
    TBFileOutputHandler* out = fs_->CreateOutputHandler(dir_.file("out.wav"), outIdx);
    ASSERT_TRUE(a && b && out);
    EXPECT_EQ(openDescriptors(), before + 3);
    fs_->DestroyHandler(a);
    fs_->DestroyHandler(a);        // no longer owned: ignored
    fs_->DestroyHandler(nullptr);
    EXPECT_EQ(openDescriptors(), before + 2);
    EXPECT_EQ(fs_->GetInputHandlerCount(), 1u);
    EXPECT_EQ(fs_->GetOutputHandlerCount(), 1u);
    // Releasing the subsystem destroys the handlers nobody deleted.
    lm_.ReleaseSubsystem(fs_);
    // Releasing the subsystem closes b and out, restoring the starting count.
    EXPECT_EQ(openDescriptors(), before);
}

// Output indexes 0 and 2 give wave handlers and 1 gives raw; 3 and -1 give nullptr. A path in a
// missing directory throws.
TEST_F(TBFileSubsystemTest, OutputHandlerIndexes) {
    for (int32_t index : {0, 2}) {
        int32_t idx = index;
        auto* out = fs_->CreateOutputHandler(dir_.file("o" + std::to_string(index) + ".wav"), idx);
        EXPECT_NE(dynamic_cast<TBGenericWaveFileOutputHandler*>(out), nullptr) << index;
    }
    int32_t idx = 1;
    EXPECT_NE(dynamic_cast<TBGenericRAWFileOutputHandler*>(fs_->CreateOutputHandler(dir_.file("o.raw"), idx)), nullptr);
    for (int32_t bad : {3, -1}) {
        idx = bad;
        EXPECT_EQ(fs_->CreateOutputHandler(dir_.file("x.wav"), idx), nullptr) << bad;
    }
    idx = 0;
    EXPECT_THROW(fs_->CreateOutputHandler(dir_.file("no/such/dir/x.wav"), idx), TBFileException);
}

// The program's calling sequence, end to end.
TEST(TBProgramSequenceTest, ReadsLikeTheEncoder) {
    vtest::TempDir dir;
    // 3000 frames of six-channel 16-bit audio, read the way the encoder reads its input.
    vtest::Audio a = vtest::makeSixChannelMix(48000, 3000, 7);
    const std::string path = dir.file("six.wav");
    ASSERT_TRUE(vtest::writeWav(path, a, vtest::WavFormat::Pcm16));
    TBLibraryManager lm;
    std::vector<int32_t> ids = lm.GetSubsystemTypeIds();
    auto* fs = dynamic_cast<TBFileSubsystem*>(lm.AcquireSubsystem(ids[0]));
    ASSERT_NE(fs, nullptr);
    int32_t idx = 0;
    TBFileInputHandler* in = fs->CreateInputHandler(path, idx);
    ASSERT_NE(in, nullptr);
    // hi starts at 7 so the check below shows GetFileSize overwrote it.
    uint32_t lo = 0, hi = 7;
    in->GetFileSize(lo, hi);
    EXPECT_EQ(lo, 3000u);
    EXPECT_EQ(hi, 0u);
    // reserved starts at 9 and speakers holds 42, so the checks below show that GetSettings zeroes
    // reserved and empties speakers. 12 bytes per frame is 6 channels × 2 bytes.
    int32_t rate = 0, channels = 0, reserved = 9, bpf = 0;
    std::vector<int32_t> speakers{42};
    ASSERT_TRUE(in->GetSettings(rate, channels, speakers, reserved, bpf));
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 6);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(bpf, 12);
    EXPECT_TRUE(speakers.empty());
    ASSERT_TRUE(in->SetBlockLength(1152));
    std::vector<float> block(1152 * 6);
    uint64_t total = 0;
    // Each pass reads 2 full blocks of 1152 plus 696 frames, 3000 in all, stopping when IsGood
    // turns false. The second pass shows that Seek(0, 0) rewinds to the first frame.
    for (int pass = 0; pass < 2; ++pass) {
        total = 0;
        for (;;) {
            (*in) >> block.data();
            if (!in->IsGood()) break;
            total += in->GetFramesRead();
        }
        EXPECT_EQ(total, 3000u);
        EXPECT_TRUE(in->Seek(0, 0));
    }
    lm.ReleaseSubsystem(fs);
}

}  // namespace

namespace {

// A null tool manager must raise a plain TBException. The TBFileException catch comes first, so a
// file-unreadable report fails the test rather than matching the base handler.
TEST(TBHandlerConstructionTest, MissingToolManagerIsReported) {
    vtest::TempDir dir;
    const std::string path = smallWave(dir);
    try {
        TBGenericWaveFileInputHandler in(path, nullptr);
        FAIL() << "constructed without tools";
    } catch (const TBFileException&) {
        FAIL() << "a readable file was reported unreadable";
    } catch (const TBException& e) {
        EXPECT_EQ(e.Text(),
                  "-> Exception!\nTBGenericWaveFileInputHandler::TBGenericWaveFileInputHandler(): requesting datatype "
                  "conversion tool failed!");
    }
    try {
        TBGenericWaveFileOutputHandler out(dir.file("o.wav"), nullptr);
        FAIL() << "constructed without tools";
    } catch (const TBException& e) {
        EXPECT_EQ(e.Message(), "requesting datatype conversion tool failed!");
    }
}

}  // namespace
