// The decoder handle over a scripted frame decoder: tags, init checks, the one-frame delay with
// each frame's ancillary bytes, the slot layout, the end of the stream, status texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decoder_handle.h"
#include "handle_fakes.h"
#include "surround_decoder.h"

namespace {

using namespace velmora;
using vtest::FakeFrameDecoder;
using vtest::FakeStep;
using vtest::fakeSample;
using vtest::pcmStep;
using vtest::warningStep;

// Copies each character of the string as one byte, with no terminator. This builds the ancillary
// payloads that scripted steps carry, and the expected ancillary bytes of a call.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// One handle over a fake frame decoder (and optionally a fake synthesiser). The handle's own
// mechanics are checked with the undelayed pass-through; the spatial synthesiser has tests of
// its own.
class HandleTest : public ::testing::Test {
protected:
    // Without a given synthesiser, a positive channel count gets a pass-through synthesiser of
    // that width, while 0 passes none, giving the stream's own layout. Because ASSERT_EQ sits in a
    // void helper, a failed open leaves only this helper, not the test.
    void open(int32_t channels, velmora::Synthesiser* synth = nullptr) {
        fake = new FakeFrameDecoder;
        if (synth == nullptr && channels > 0) synth = new PassThroughSynthesiser(channels);
        ASSERT_EQ(surdecOpenWith(&h, channels, fake, synth), kSurdecOk);
    }
    // Runs even when open failed or was never called, which works because surdecClose(nullptr)
    // returns kSurdecOk.
    void TearDown() override { EXPECT_EQ(surdecClose(h), kSurdecOk); }

    // The outcome of one surdecDecode call: its status, the input bytes taken, the floats written
    // to out, and the ancillary bytes it reported.
    struct Call {
        int32_t result;
        uint32_t consumed, produced;
        std::vector<uint8_t> ancillary;
    };
    // The input is inputBytes zeros, because the fake decoder ignores their content and follows
    // its script. The surround pointer and the capacity are passed straight through, so tests can
    // ask for surround or shrink the room for output.
    Call decode(uint32_t inputBytes = 0, int32_t* surround = nullptr, uint32_t capacity = kSurdecMaxFrameFloats) {
        Call c{};
        uint32_t ancillaryBytes = 0;
        std::vector<uint8_t> in(inputBytes, 0);
        c.result = surdecDecode(h, in.data(), inputBytes, &c.consumed, out.data(), capacity, &c.produced, surround,
                                0, 0, anc.data(), uint32_t(anc.size()), &ancillaryBytes);
        // Copies only as many bytes as the call reported, so bytes left in anc by an earlier call
        // never show up in a later result.
        c.ancillary.assign(anc.begin(), anc.begin() + ancillaryBytes);
        return c;
    }

    SurroundDecoder* h = nullptr;
    FakeFrameDecoder* fake = nullptr;  // owned by the handle
    // Pre-filled with -1, so a test can see where the handle stopped writing, as at
    // out[c.produced] in the layout test.
    std::vector<float> out = std::vector<float>(kSurdecMaxFrameFloats, -1.0f);
    std::vector<uint8_t> anc = std::vector<uint8_t>(kSurdecMaxAncillaryBytes);
};

// Each known code must map to its text. Codes next to known ones, such as one past the last
// warning or the last info code, must fall to the unknown text.
TEST(HandleStatus, TextsOfAllCodesAndUnknown) {
    const std::pair<uint32_t, const char*> table[] = {
        {0x00000000, "(Vu3Rev) success: no error"},
        {0xC0000001, "(Vu3Rev) error: at least one parameter is wrong"},
        {0xC0000002, "(Vu3Rev) error: not enough memory"},
        {0xC0000003, "(Vu3Rev) error: invalid handle"},
        {0x80010001, "(Vu3Rev) error: I/O - generic error"},
        {0x80010002, "(Vu3Rev) error: I/O - open failed"},
        {0x80010003, "(Vu3Rev) error: I/O - close failed"},
        {0x80010004, "(Vu3Rev) error: I/O - read error"},
        {0x41010001, "(Vu3Rev) info: Decoder - CRC error"},
        {0x41010002, "(Vu3Rev) info: Decoder - not enough main data present"},
        {0xC1010001, "(Vu3Rev) error: Decoder - generic error"},
        {0xC1010002, "(Vu3Rev) error: Decoder - wrong MPEG layer"},
        {0xC1010003, "(Vu3Rev) error: Decoder - buffer is too small"},
        {0x81010001, "(Vu3Rev) warning: Decoder - sync searched"},
        {0x81010002, "(Vu3Rev) warning: Decoder - sync lost"},
        {0x81010003, "(Vu3Rev) warning: Decoder - sync need data"},
        {0x81010004, "(Vu3Rev) warning: Decoder - sync eof"},
    };
    // Streaming the code in hex makes a failure name it in the same form as the table.
    for (const auto& [code, text] : table) EXPECT_STREQ(surdecStatusText(code), text) << std::hex << code;
    for (uint32_t code : {1u, 0x81010005u, 0xFFFFFFFFu, 0x41010003u})
        EXPECT_STREQ(surdecStatusText(code), "(Vu3Rev) unknown SSC") << std::hex << code;
}

TEST(HandleStatus, Version) {
    EXPECT_STREQ(surdecVersion()->buildDate, "Jul  1 2005");
    EXPECT_STREQ(surdecVersion()->version, "4.0.0");
}

// Each handle has a tag or decoder pointer the API must refuse. Every call must return
// kSscInvalidHandle or its empty value, zero its out-counts, and never reach the wrapped decoder.
TEST(TaggedHandles, ForgedAndZeroedHandlesAreRefused) {
    FakeFrameDecoder decoder;
    StreamAnalyser analyser;
    FrameDecoderHandle forged[] = {{{'s', 'i', 'r', '!'}, &decoder}, {{0, 0, 0, 0}, &decoder},
                                   {{'M', 'p', '3', 'I'}, &decoder}, {{'s', 'i', 'r', '\0'}, nullptr}};
    float pcm[8];
    uint8_t bytes[8] = {};
    // Preset to 7, so the checks below prove that a refused call writes 0 rather than leaving the
    // value alone.
    uint32_t produced = 7, ancillaryBytes = 7, taken = 7;
    for (FrameDecoderHandle& fh : forged) {
        EXPECT_EQ(frameDecoderReset(&fh), kSscInvalidHandle);
        EXPECT_EQ(frameDecoderDecodeFloat(&fh, pcm, sizeof pcm, &produced, bytes, &ancillaryBytes), kSscInvalidHandle);
        EXPECT_EQ(produced, 0u);
        EXPECT_EQ(frameDecoderFeed(&fh, bytes, 8, &taken), kSscInvalidHandle);
        EXPECT_EQ(taken, 0u);
        EXPECT_EQ(frameDecoderEndOfInput(&fh), kSscInvalidHandle);
        EXPECT_FALSE(frameDecoderInputExhausted(&fh));
        EXPECT_EQ(frameDecoderTakeRemainingAncillary(&fh, bytes, 8), 0u);
        EXPECT_EQ(frameDecoderLastFrame(&fh), nullptr);
        EXPECT_EQ(frameDecoderHandleDestroy(&fh), kSscInvalidHandle);
    }
    EXPECT_EQ(decoder.resets, 0);
    EXPECT_EQ(decoder.fed, 0u);

    // The analyser entry points refuse bad handles the same way: init and seek give 0, information
    // gives false, and destroy gives kSscInvalidHandle.
    StreamAnalyserHandle badAnalyser[] = {{{'s', 'i', 'r', '\0'}, &analyser}, {{0, 0, 0, 0}, &analyser}};
    const std::vector<uint8_t> stream = vtest::mpeg1Frames(4, 0, 9);
    StreamInfoRecord record;
    for (StreamAnalyserHandle& ah : badAnalyser) {
        EXPECT_EQ(streamAnalyserInit(&ah, stream.data(), uint32_t(stream.size()), int64_t(stream.size())), 0);
        EXPECT_FALSE(streamAnalyserInformation(&ah, &record));
        EXPECT_EQ(streamAnalyserSeekOffset(&ah, 50.0f), 0);
        EXPECT_EQ(streamAnalyserHandleDestroy(&ah), kSscInvalidHandle);
    }
    EXPECT_EQ(frameDecoderReset(nullptr), kSscInvalidHandle);
}

// Clearing the tag inside an open handle makes every handle call fail without feeding input or
// using a scripted step. Restoring kFrameDecoderTag makes decoding work again, so the tag is
// checked on each call, not only at open.
TEST_F(HandleTest, EveryCallChecksTheFrameDecoderTag) {
    open(6);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2)};
    std::memset(h->frameDecoder->tag, 0, 4);
    EXPECT_EQ(decode(100).result, kSurdecError);
    EXPECT_EQ(surdecReset(h), kSurdecError);
    EXPECT_EQ(surdecEndOfInput(h), kSurdecError);
    EXPECT_EQ(surdecInputEnded(h), 0);
    EXPECT_EQ(fake->fed, 0u);
    EXPECT_EQ(fake->script.size(), 2u);
    std::memcpy(h->frameDecoder->tag, kFrameDecoderTag, 4);
    EXPECT_EQ(decode(100).result, kSurdecOk);
}

// 131072 is a power of two (2^17), yet it still fails, so being a power of two alone is not enough
// for init.
TEST_F(HandleTest, InitRefusesLengthsThatAreNotPowersOfTwo) {
    open(6);
    const std::vector<uint8_t> stream = vtest::mpeg1Frames(200, 0, 9);  // 83 kB of valid frames
    for (uint32_t length : {6000u, 0u, 3u, 8191u, 131072u})
        EXPECT_EQ(surdecInit(h, stream.data(), length, int64_t(stream.size()), 0), kSurdecFailed) << length;
    EXPECT_EQ(surdecInit(h, stream.data(), 8192, int64_t(stream.size()), 0), kSurdecOk);
    const std::vector<uint8_t> noise(4096, 0x55);
    // A power-of-two length passes the length check, but bytes that hold no frames get their own
    // code, distinct from kSurdecFailed.
    EXPECT_EQ(surdecInit(h, noise.data(), 4096, 4096, 0), kSurdecStreamRejected);
    SurdecInfo info;
    EXPECT_EQ(surdecInformation(h, &info), kSurdecError);  // the failed init left no record
}

TEST(HandleOpen, RefusesBadArgumentsAndClosesNull) {
    SurroundDecoder* h = nullptr;
    EXPECT_EQ(surdecOpenWith(&h, -1, new FakeFrameDecoder), kSurdecFailed);
    EXPECT_EQ(surdecOpenWith(&h, 9, new FakeFrameDecoder), kSurdecFailed);
    EXPECT_EQ(surdecOpenWith(nullptr, 6, new FakeFrameDecoder), kSurdecFailed);
    EXPECT_EQ(surdecOpenWith(&h, 6, nullptr), kSurdecFailed);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(surdecClose(nullptr), kSurdecOk);
}

// With the pre-scan flag set, init decodes frames and gives the first non-empty ancillary bytes
// ("side", from the second step) to the synthesiser. It configures the synthesiser with the
// stream's rate and channels, and resets the frame decoder around the scan. As the assertions
// show, rate index 1 and bitrate index 11 give 48000 Hz and 192 kbit/s.
TEST_F(HandleTest, InformationAndPreScanHandTheSideInformationToTheSynthesiser) {
    auto* synth = new vtest::FakeSurroundSynth;
    open(6, synth);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2, bytesOf("side")), pcmStep(1152, 2)};
    const std::vector<uint8_t> stream = vtest::mpeg1Frames(20, 1, 11);
    ASSERT_EQ(surdecInit(h, stream.data(), 4096, int64_t(stream.size()), 1), kSurdecOk);
    EXPECT_EQ(synth->primed, bytesOf("side"));
    EXPECT_EQ(synth->configuredRate, 48000);
    EXPECT_EQ(synth->configuredChannels, 2);
    EXPECT_EQ(fake->resets, 2);  // before and after the pre-scan
    SurdecInfo info;
    ASSERT_EQ(surdecInformation(h, &info), kSurdecOk);
    EXPECT_EQ(info.bitrate, 192000);
    EXPECT_EQ(info.streamChannels, 2);
    EXPECT_EQ(info.outputChannels, 6);
    EXPECT_EQ(info.sampleRate, 48000);
    // The length is bits divided by bitrate, in milliseconds. For example, 11520 bytes give 11520
    // * 8000 / 192000 = 480 ms.
    EXPECT_EQ(info.lengthMs, int32_t(int64_t(stream.size()) * 8000 / 192000));
    EXPECT_EQ(info.surroundPresent, 2);
    EXPECT_EQ(info.surroundDecoded, 0);
}

// The inserted need-data warning ends the first call after frame 0 is decoded, so the call takes
// all 500 bytes but gives out nothing. The next call decodes frame 1 and lets frame 0 go, together
// with the bytes read alongside frame 1.
TEST_F(HandleTest, FirstFrameLeavesOnlyOnceTheSecondIsDecoded) {
    open(6);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2, bytesOf("A")), pcmStep(1152, 2, bytesOf("B"))};
    ASSERT_EQ(surdecReset(h), kSurdecOk);
    // The first frame is decoded, the second is not yet there: nothing leaves.
    fake->script.insert(fake->script.begin() + 1, warningStep(kSscSyncNeedData));
    Call c = decode(500);
    EXPECT_EQ(c.result, kSurdecOk);
    EXPECT_EQ(c.consumed, 500u);
    EXPECT_EQ(c.produced, 0u);
    c = decode();
    // Each call delivers one whole frame: 1152 sample frames times 6 slots gives 6912 floats.
    ASSERT_EQ(c.produced, 1152u * 6);
    EXPECT_FLOAT_EQ(out[0], fakeSample(0, 0));
    // Index 6 * 1151 + 1 is slot 1 of the last sample frame, so the frame's values reach its end
    // interleaved.
    EXPECT_FLOAT_EQ(out[6 * 1151 + 1], fakeSample(0, 1));
    EXPECT_EQ(c.ancillary, bytesOf("A"));  // delivered with frame 2, belongs to frame 1
    c = decode();
    EXPECT_FLOAT_EQ(out[0], fakeSample(1, 0));
    EXPECT_EQ(c.ancillary, bytesOf("B"));
}

// The bytes read with the first frame ("x") are never handed out, because the first call already
// returns frame 0 with "A". The held last frame gets the decoder's remaining ancillary ("C")
// instead.
TEST_F(HandleTest, LastFrameLeavesWithTheRemainingAncillaryThenEndOfStreamOnce) {
    open(6);
    fake->script = {pcmStep(1152, 2, bytesOf("x")), pcmStep(1152, 2, bytesOf("A")), pcmStep(1152, 2, bytesOf("B"))};
    fake->remainingAncillary = bytesOf("C");
    EXPECT_EQ(decode().ancillary, bytesOf("A"));
    EXPECT_EQ(decode().ancillary, bytesOf("B"));
    ASSERT_EQ(surdecEndOfInput(h), kSurdecOk);
    // The end of input is only flagged while frame 2 is still held, so the input does not count as
    // ended yet.
    EXPECT_EQ(surdecInputEnded(h), 0);
    Call last = decode();
    EXPECT_EQ(last.result, kSurdecOk);
    EXPECT_EQ(last.produced, 1152u * 6);
    EXPECT_FLOAT_EQ(out[0], fakeSample(2, 0));
    EXPECT_EQ(last.ancillary, bytesOf("C"));
    EXPECT_NE(surdecInputEnded(h), 0);
    // End of stream repeats on every later call and takes none of the offered bytes.
    for (int i = 0; i < 2; ++i) {
        Call end = decode(10);
        EXPECT_EQ(end.result, kSurdecEndOfStream);
        EXPECT_EQ(end.produced, 0u);
        EXPECT_EQ(end.consumed, 0u);
    }
    EXPECT_EQ(fake->framesDelivered, 3);
}

// The first call decodes frames 0 and 1 and gives out frame 0. The reset drops held frame 1, so
// the next call gives out frame 2.
TEST_F(HandleTest, ResetRestartsTheDelay) {
    open(6);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2), pcmStep(1152, 2), pcmStep(1152, 2), pcmStep(1152, 2)};
    decode();
    ASSERT_EQ(surdecEndOfInput(h), kSurdecOk);
    ASSERT_EQ(surdecReset(h), kSurdecOk);
    // The frame held at the reset is dropped; output restarts with the next frame delivered.
    Call c = decode();
    EXPECT_EQ(c.produced, 1152u * 6);
    EXPECT_FLOAT_EQ(out[0], fakeSample(2, 0));
    EXPECT_FALSE(fake->ended);  // the reset also dropped the end of input
}

// The tag written into the first frame makes init mark that frame. The first call then gives
// nothing and the second gives frame 1, so the marked frame is dropped rather than delayed.
TEST_F(HandleTest, XingFrameAtTheStartIsNotPlayed) {
    open(6);
    std::vector<uint8_t> stream = vtest::mpeg1Frames(20, 0, 9);
    std::memcpy(&stream[36], "Xing\0\0\0\0", 8);
    ASSERT_EQ(surdecInit(h, stream.data(), 4096, int64_t(stream.size()), 0), kSurdecOk);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2), pcmStep(1152, 2)};
    EXPECT_EQ(decode().produced, 0u);
    EXPECT_EQ(decode().produced, 1152u * 6);
    EXPECT_FLOAT_EQ(out[0], fakeSample(1, 0));
    // After a seek the frame at hand is audio, whatever it is.
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2)};
    ASSERT_EQ(surdecReset(h), kSurdecOk);
    EXPECT_EQ(decode().produced, 1152u * 6);
    // The frame numbers keep counting across the reset: frame 2 was decoded and then dropped, so
    // frame 3 comes first.
    EXPECT_FLOAT_EQ(out[0], fakeSample(3, 0));
}

// With six output slots, the stream's channels fill the first slots and the rest are zero. With 0
// output channels, the slot count equals the stream's channel count. The -1 sentinel checks that
// nothing is written past the reported count.
TEST_F(HandleTest, StereoMonoAndStreamLayouts) {
    struct Case {
        int32_t outputChannels, streamChannels;
        uint32_t slots;
    };
    for (const Case& k : {Case{6, 2, 6}, Case{6, 1, 6}, Case{0, 2, 2}, Case{0, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << k.outputChannels << " slots, " << k.streamChannels << " channels");
        // Closes the previous case's handle. On the first pass h is still null, and TearDown
        // closes the last one.
        surdecClose(h);
        open(k.outputChannels);
        fake->script = {pcmStep(576, k.streamChannels), pcmStep(576, k.streamChannels)};
        std::fill(out.begin(), out.end(), -1.0f);
        const Call c = decode();
        ASSERT_EQ(c.produced, 576u * k.slots);
        for (uint32_t f = 0; f < 576; ++f)
            for (uint32_t s = 0; s < k.slots; ++s) {
                const float want = s < uint32_t(k.streamChannels) ? fakeSample(0, int(s)) : 0.0f;
                ASSERT_EQ(out[f * k.slots + s], want) << "frame " << f << " slot " << s;
            }
        EXPECT_EQ(out[c.produced], -1.0f);
    }
}

TEST_F(HandleTest, SurroundOnlyAt44100And48000) {
    for (int rateIndex : {0, 2}) {  // 44100, 32000
        SCOPED_TRACE(rateIndex);
        surdecClose(h);
        open(6, new vtest::FakeSurroundSynth);
        const std::vector<uint8_t> stream = vtest::mpeg1Frames(20, rateIndex, 9);
        ASSERT_EQ(surdecInit(h, stream.data(), 4096, int64_t(stream.size()), 0), kSurdecOk);
        fake->script = {pcmStep(1152, 2), pcmStep(1152, 2)};
        // Preset to 2 as a request. After the call it holds what was actually done: 2 at 44100 Hz
        // and 0 at 32000 Hz.
        int32_t surround = 2;
        ASSERT_EQ(decode(0, &surround).produced, 1152u * 6);
        const bool surroundWanted = rateIndex == 0;
        EXPECT_EQ(surround, surroundWanted ? 2 : 0);
        EXPECT_FLOAT_EQ(out[0], fakeSample(0, 0));
        EXPECT_FLOAT_EQ(out[1], fakeSample(0, 1));
        // Slots 2 to 5 hold 0.5 only when the fake surround synthesiser ran. Slots 0 and 1 carry
        // the stream either way.
        for (int s = 2; s < 6; ++s) EXPECT_EQ(out[s], surroundWanted ? 0.5f : 0.0f) << s;
    }
}

// The end of input, asked for before any data arrives, must reach the decoder only once all 1000
// offered bytes are taken. For example, a 300-byte feed limit takes them as 300, 300, 300 and 100.
TEST_F(HandleTest, EndOfInputWaitsUntilEveryOfferedByteIsTaken) {
    open(6);
    fake->feedLimit = 300;
    ASSERT_EQ(surdecEndOfInput(h), kSurdecOk);
    uint32_t left = 1000;
    while (left > 0) {
        EXPECT_FALSE(fake->ended);
        const Call c = decode(left);
        ASSERT_GT(c.consumed, 0u);
        left -= c.consumed;
    }
    EXPECT_TRUE(fake->ended);
}

// The capacity is one float short of 6912, so the call fails. The frame stays held, and the next
// call with full room returns frame 0.
TEST_F(HandleTest, TooSmallOutputLosesNoFrame) {
    open(6);
    fake->script = {pcmStep(1152, 2), pcmStep(1152, 2), pcmStep(1152, 2)};
    EXPECT_EQ(decode(0, nullptr, 1152 * 6 - 1).result, kSurdecError);
    Call c = decode();
    EXPECT_EQ(c.produced, 1152u * 6);
    EXPECT_FLOAT_EQ(out[0], fakeSample(0, 0));
}

// The ancillary bytes of the warning step ("A") stay with held frame 0. The bytes read with the
// next PCM frame ("junk") are not delivered with either frame.
TEST_F(HandleTest, AncillaryOfACallWithoutPcmStaysWithTheHeldFrame) {
    open(6);
    fake->script = {pcmStep(1152, 2), warningStep(kSscSyncLost, bytesOf("A")), pcmStep(1152, 2, bytesOf("junk")),
                    pcmStep(1152, 2, bytesOf("B"))};
    EXPECT_EQ(decode().produced, 0u);
    Call c = decode();
    EXPECT_FLOAT_EQ(out[0], fakeSample(0, 0));
    EXPECT_EQ(c.ancillary, bytesOf("A"));
    c = decode();
    EXPECT_FLOAT_EQ(out[0], fakeSample(1, 0));
    EXPECT_EQ(c.ancillary, bytesOf("B"));
}

// The wrong-layer status fails the call and stays readable through surdecLastStatus. Held frame 0
// survives and leaves on the next call.
TEST_F(HandleTest, ErrorsEndTheCallWithEightAndKeepTheirStatus) {
    open(6);
    fake->script = {pcmStep(1152, 2), warningStep(kSscWrongLayer), pcmStep(1152, 2)};
    EXPECT_EQ(decode().result, kSurdecError);
    EXPECT_EQ(surdecLastStatus(h), kSscWrongLayer);
    decode();
    EXPECT_FLOAT_EQ(out[0], fakeSample(0, 0));
    // Info codes are no errors: a CRC-damaged frame still leaves.
    fake->script = {FakeStep{kSscCrcError, 1152, 2, {}}};
    // A step with the CRC info status and PCM still decodes with kSurdecOk.
    EXPECT_EQ(decode().result, kSurdecOk);
}

// Every entry point given a null handle returns its failure value, and no call crashes.
TEST(HandleNullArguments, AreRefusedWithoutCrashing) {
    float pcm[16];
    uint32_t consumed = 0, produced = 0;
    EXPECT_EQ(surdecDecode(nullptr, nullptr, 0, &consumed, pcm, 16, &produced, nullptr, 0, 0, nullptr, 0, nullptr),
              kSurdecError);
    EXPECT_EQ(surdecInit(nullptr, nullptr, 1024, 0, 0), kSurdecFailed);
    EXPECT_EQ(surdecInformation(nullptr, nullptr), kSurdecError);
    EXPECT_EQ(surdecSeekOffset(nullptr, 50.0f), 0);
    EXPECT_EQ(surdecReset(nullptr), kSurdecError);
    EXPECT_EQ(surdecEndOfInput(nullptr), kSurdecError);
    EXPECT_EQ(surdecInputEnded(nullptr), 0);
}

}  // namespace
