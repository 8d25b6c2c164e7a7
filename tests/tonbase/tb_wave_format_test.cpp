// Which WAV files are accepted, and what the reader reports about them.
#include <gtest/gtest.h>

#include <functional>

#include "process.h"
#include "tonbase.h"
#include "wave_bytes.h"

namespace {

using tbtest::Bytes;
using tbtest::WaveSpec;

// One table row: a name, a change applied to the stereo16() baseline, and whether both the check
// and the constructor must accept the result. The name also becomes the gtest name once every
// non-alphanumeric character turns into '_', so names must stay distinct after that mapping.
struct AcceptanceCase {
    const char* name;
    std::function<void(WaveSpec&)> change;
    bool accepted;
};

// Baseline that every acceptance row changes: a default WaveSpec with 400 data bytes of 0x11,
// which the "plain 16-bit" row shows is accepted unchanged.
WaveSpec stereo16() {
    WaveSpec s;
    s.data.assign(400, 0x11);
    return s;
}

// Rows test boundaries in pairs: fmt size 296 is accepted but 297 is not, and 13 or 14 is refused.
// Rows that change bits or block align also resize data to a whole number of samples, so only the
// rule being tested can refuse the file. For example, 24-bit with 402 bytes is 134 samples. A data
// chunk claiming more than the file holds (1000 declared, 401 present) is accepted. So is 402
// bytes of 16-bit stereo, which is 201 samples or 100.5 frames. 401 bytes is refused. The RIFF
// size 4 + 24 covers "WAVE" and a 16-byte fmt chunk but not the data chunk.
const AcceptanceCase kAcceptanceCases[] = {
    {"plain 16-bit", [](WaveSpec&) {}, true},
    {"fmt 14 bytes: no bits per sample", [](WaveSpec& s) { s.fmtSize = 14; }, false},
    {"fmt 13 bytes", [](WaveSpec& s) { s.fmtSize = 13; }, false},
    {"fmt 296 bytes", [](WaveSpec& s) { s.fmtSize = 296; }, true},
    {"fmt 297 bytes", [](WaveSpec& s) { s.fmtSize = 297; }, false},
    {"tag 2 (ADPCM)", [](WaveSpec& s) { s.tag = 2; }, false},
    {"tag 3 with 16 bits", [](WaveSpec& s) { s.tag = 3; }, false},
    {"tag 3 with 32 bits", [](WaveSpec& s) { s.tag = 3; s.bits = 32; }, true},
    {"tag 3 with 64 bits", [](WaveSpec& s) { s.tag = 3; s.bits = 64; s.data.resize(800); }, true},
    {"tag 3 with 24 bits", [](WaveSpec& s) { s.tag = 3; s.bits = 24; s.data.resize(396); }, false},
    {"extensible PCM", [](WaveSpec& s) { s.tag = 0xFFFE; }, true},
    {"extensible float", [](WaveSpec& s) { s.tag = 0xFFFE; s.subFormatTag = 3; s.bits = 32; }, true},
    {"extensible float 16-bit", [](WaveSpec& s) { s.tag = 0xFFFE; s.subFormatTag = 3; }, false},
    {"extensible with 21 extension bytes", [](WaveSpec& s) { s.tag = 0xFFFE; s.extensionSize = 21; s.fmtSize = 40; }, false},
    {"extensible ADPCM sub-format", [](WaveSpec& s) { s.tag = 0xFFFE; s.subFormatTag = 2; }, false},
    {"extensible GUID tail damaged", [](WaveSpec& s) { s.tag = 0xFFFE; s.badGuidTail = true; }, false},
    {"extensible cut to 18 bytes", [](WaveSpec& s) { s.tag = 0xFFFE; s.fmtSize = 18; }, false},
    {"zero channels", [](WaveSpec& s) { s.channels = 0; s.blockAlign = 4; }, false},
    {"zero rate", [](WaveSpec& s) { s.rate = 0; }, false},
    {"zero bits", [](WaveSpec& s) { s.bits = 0; s.blockAlign = 4; }, false},
    {"zero block align", [](WaveSpec& s) { s.blockAlign = 0; }, false},
    {"block align 5 for 16-bit stereo", [](WaveSpec& s) { s.blockAlign = 5; s.data.resize(405); }, false},
    {"padded container: 9 x 16-bit in 19 bytes", [](WaveSpec& s) { s.channels = 9; s.blockAlign = 19; s.data.resize(190); }, false},
    {"20 valid bits in 24-bit containers",
     [](WaveSpec& s) { s.tag = 0xFFFE; s.channels = 6; s.bits = 24; s.validBits = 20; s.channelMask = 0x3F; s.data.resize(180); },
     true},
    {"20 bits per sample with block align 18 for 6 channels",
     [](WaveSpec& s) { s.tag = 0xFFFE; s.channels = 6; s.bits = 20; s.blockAlign = 18; s.data.resize(180); }, false},
    {"8-bit", [](WaveSpec& s) { s.bits = 8; }, true},
    {"12-bit", [](WaveSpec& s) { s.bits = 12; s.blockAlign = 3; s.data.resize(402); }, false},
    {"24-bit", [](WaveSpec& s) { s.bits = 24; s.data.resize(402); }, true},
    {"32-bit", [](WaveSpec& s) { s.bits = 32; }, true},
    {"40-bit", [](WaveSpec& s) { s.bits = 40; s.data.resize(400); }, false},
    {"64-bit integer", [](WaveSpec& s) { s.bits = 64; }, true},
    {"data not whole samples", [](WaveSpec& s) { s.data.resize(401); }, false},
    {"data not whole samples, last chunk without pad byte",
     [](WaveSpec& s) { s.data.resize(401); s.cutTail = 1; }, false},
    {"whole samples, last chunk without pad byte", [](WaveSpec& s) { s.bits = 8; s.data.resize(401); s.cutTail = 1; }, true},
    {"data cut short mid-sample", [](WaveSpec& s) { s.data.resize(401); s.dataDeclaredSize = 1000; }, true},
    {"data whole samples, partial frame", [](WaveSpec& s) { s.data.resize(402); }, true},
    {"empty data", [](WaveSpec& s) { s.data.clear(); }, true},
    {"LIST chunk before fmt", [](WaveSpec& s) { s.chunksBeforeFmt = tbtest::chunk("LIST", Bytes(21, 'i')); }, true},
    {"RIFF size too small to hold data", [](WaveSpec& s) { s.riffDeclaredSize = 4 + 24; }, false},
    {"RIFF size 4 GiB", [](WaveSpec& s) { s.riffDeclaredSize = 0xFFFFFFFF; }, true},
};

class TBWaveAcceptanceTest : public ::testing::TestWithParam<AcceptanceCase> {};

// Each row is checked twice: the static IsWaveFile check and the constructor must agree. A refusal
// must come with a non-empty reason, which is streamed so a failure shows why.
TEST_P(TBWaveAcceptanceTest, Rule) {
    const AcceptanceCase& c = GetParam();
    WaveSpec s = stereo16();
    c.change(s);
    vtest::TempDir dir;
    const std::string path = dir.file("case.wav");
    ASSERT_TRUE(tbtest::writeBytes(path, tbtest::waveFile(s)));
    TBString reason;
    EXPECT_EQ(TBGenericWaveFileInputHandler::IsWaveFile(path, &reason), c.accepted) << reason;
    // An accepted file must leave the reason empty, so a stale message cannot go unnoticed.
    EXPECT_EQ(reason.empty(), c.accepted);
    TBToolManager tm;
    if (c.accepted) {
        EXPECT_NO_THROW(TBGenericWaveFileInputHandler(path, &tm));
    } else {
        EXPECT_THROW(TBGenericWaveFileInputHandler(path, &tm), TBFileException);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, TBWaveAcceptanceTest, ::testing::ValuesIn(kAcceptanceCases),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and '_'. The
                             // cast to unsigned char keeps std::isalnum defined for bytes above
                             // 0x7F.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

class TBWaveStructureTest : public ::testing::Test {
protected:
    // Every call rewrites the same "s.wav", so each check sees only the bytes passed in.
    bool accepted(const Bytes& bytes) {
        const std::string path = dir_.file("s.wav");
        EXPECT_TRUE(tbtest::writeBytes(path, bytes));
        return TBGenericWaveFileInputHandler::IsWaveFile(path);
    }
    // Builds a container chunk whose body is "WAVE" followed by a and b. Passing "RIFX" or "FORM"
    // as id, or nesting one riff() inside another, tests what the reader demands of the outer
    // container.
    static Bytes riff(const char* id, const Bytes& a, const Bytes& b = {}) {
        return tbtest::chunk(id, tbtest::join({Bytes{'W', 'A', 'V', 'E'}, a, b}));
    }
    vtest::TempDir dir_;
    // fmt_ comes from a default WaveSpec and data_ holds 8 zero bytes. Together they form the
    // smallest pair the ChunkPlacement test expects to be accepted in either order.
    Bytes fmt_ = tbtest::chunk("fmt ", tbtest::fmtBody(WaveSpec{}));
    Bytes data_ = tbtest::chunk("data", Bytes(8, 0));
};

TEST_F(TBWaveStructureTest, ChunkPlacement) {
    EXPECT_TRUE(accepted(riff("RIFF", fmt_, data_)));
    EXPECT_TRUE(accepted(riff("RIFF", data_, fmt_)));
    EXPECT_FALSE(accepted(riff("RIFF", fmt_)));
    EXPECT_FALSE(accepted(riff("RIFF", data_)));
    EXPECT_FALSE(accepted(riff("RIFX", fmt_, data_)));
    EXPECT_FALSE(accepted(riff("FORM", fmt_, data_)));
    // "fmt " one level deeper, inside another container, is not looked for.
    EXPECT_FALSE(accepted(riff("RIFF", riff("RIFF", fmt_), data_)));
    // An absurd "fmt " size, far past the end of the file.
    Bytes huge = fmt_;
    // Bytes 4 to 7 of a chunk are its little-endian size after the 4-byte id. Here they become
    // 0xFFF0F0F0, about 4 GiB, in a file of a few dozen bytes.
    huge[4] = huge[5] = huge[6] = 0xF0;
    huge[7] = 0xFF;
    EXPECT_FALSE(accepted(riff("RIFF", huge, data_)));
}

// For tag 1 the mask is ignored and no speakers are reported. For tag 0xFFFE each set mask bit n
// gives speaker n + 1: 0x60F has bits 0 to 3, 9 and 10, giving 1, 2, 3, 4, 10, 11. A full mask
// reports only speakers 1 to 18, even with 6 channels.
TEST(TBWaveSettingsTest, ReportsFormatAndSpeakers) {
    struct Case {
        uint16_t tag;
        uint32_t mask;
        std::vector<int32_t> speakers;
    };
    const Case cases[] = {
        {1, 0x3F, {}},
        {0xFFFE, 0x3F, {1, 2, 3, 4, 5, 6}},
        {0xFFFE, 0x60F, {1, 2, 3, 4, 10, 11}},
        {0xFFFE, 0xFFFFFFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {0xFFFE, 0, {}},
    };
    vtest::TempDir dir;
    TBToolManager tm;
    for (const Case& c : cases) {
        WaveSpec s;
        s.tag = c.tag;
        s.channels = 6;
        s.bits = 24;
        s.rate = 44100;
        s.channelMask = c.mask;
        // 189 bytes is 63 samples of 3 bytes. That is ten whole frames of 18 bytes plus three
        // samples, so frames count 10, samples count 63, and the duration uses the 10 frames.
        s.data.assign(18 * 10 + 9, 0);  // ten frames and half of one
        const std::string path = dir.file("s.wav");
        ASSERT_TRUE(tbtest::writeBytes(path, tbtest::waveFile(s)));
        TBGenericWaveFileInputHandler h(path, &tm);
        // reserved starts at 5 and speakers at {99}, so the checks prove GetSettings overwrites
        // them instead of leaving them unchanged.
        int32_t rate = 0, channels = 0, reserved = 5, bpf = 0, bits = 0;
        std::vector<int32_t> speakers{99};
        ASSERT_TRUE(h.GetSettings(rate, channels, speakers, reserved, bpf, &bits));
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(channels, 6);
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(bpf, 18);
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(speakers, c.speakers) << std::hex << c.mask;
        const TBWaveFile& w = h.GetWaveFile();
        EXPECT_EQ(w.GetTotalFrames(), 10u);
        EXPECT_EQ(w.GetTotalSamples(), 63u);
        EXPECT_DOUBLE_EQ(w.GetDuration(), 10.0 / 44100);
    }
}

}  // namespace
