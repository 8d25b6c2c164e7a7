// Our streams through peer decoders: ffmpeg and mpg123 must decode every one without a word of
// warning, to exactly the frames we wrote, with the input delayed by exactly 1201 samples, its
// level kept and its spectrum stopping at the configured bandwidth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pipeline_helpers.h"
#include "process.h"
#include "signals.h"
#include "wav_io.h"

namespace {

using mp3test::EncodeOptions;

// Kinds of test input; makeSignal adds each one on top of silence, channel by channel.
enum class Signal { Tone, Noise, Clicks, Silence, Square, Music };

// Builds seconds*rate frames of silence, truncated to whole frames, then adds the chosen signal to
// every channel. Tone frequency and noise seeds change with the channel index, so the channels of
// a stereo input differ. For example, 1.5 s at 44100 gives 66150 frames.
vtest::Audio makeSignal(Signal s, int rate, int channels, double seconds) {
    vtest::Audio a = vtest::makeSilence(rate, channels, int64_t(seconds * rate));
    for (int ch = 0; ch < channels; ++ch) {
        switch (s) {
            case Signal::Tone: vtest::addSine(a, ch, 997.0 + 500.0 * ch, 0.5); break;
            case Signal::Noise: vtest::addNoise(a, ch, 0.25, 11 + ch); break;
            case Signal::Clicks:
                // Clicks start a quarter second in and repeat every third of a second. At 44100
                // over 66150 frames they land at frames 11025, 25725, 40425 and 55125.
                for (int64_t f = rate / 4; f < a.frames(); f += rate / 3) vtest::addClick(a, ch, f, 0.9f);
                break;
            case Signal::Silence: break;
            case Signal::Square:
                // Full-scale square wave with a period of 100 frames. Frames 0–49 are -1 because
                // (f/50)%2 is 0 there, and frames 50–99 are +1. At 44100 this is 441 Hz.
                for (int64_t f = 0; f < a.frames(); ++f) a.at(f, ch) = (f / 50) % 2 ? 1.0f : -1.0f;
                break;
            case Signal::Music:
                vtest::addSine(a, ch, 196.0 * (ch + 1), 0.25);
                vtest::addSweep(a, ch, 300.0, 12000.0, 0.05);
                vtest::addNoise(a, ch, 0.02, 5 + ch);
                // Clicks here start at a fifth of a second and repeat every half second.
                for (int64_t f = rate / 5; f < a.frames(); f += rate / 2) vtest::addClick(a, ch, f, 0.5f);
                break;
        }
    }
    return a;
}

// ok is set only when the peer exited with status 0 and its output file was read back. messages
// holds the peer's stderr, which the test requires to be empty.
struct Decoded {
    bool ok = false;
    std::string messages;
    vtest::Audio audio;
};

// At verbosity "error", any stderr text is an error. The output is headerless 16-bit little-endian
// PCM, so the reader is given channels and rate. With crc set, -err_detect crccheck makes ffmpeg
// check the frame CRCs.
Decoded decodeFfmpeg(const std::string& mp3, const std::string& raw, int channels, int rate, bool crc) {
    Decoded d;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    if (crc) argv.insert(argv.end(), {"-err_detect", "crccheck"});
    argv.insert(argv.end(), {"-i", mp3, "-f", "s16le", "-acodec", "pcm_s16le", raw});
    const auto r = vtest::run(argv);
    d.messages = r.err;
    d.ok = r.status == 0 && vtest::readRawPcm16(raw, channels, rate, d.audio);
    return d;
}

// mpg123 writes a WAV file, whose header carries the channel count and rate, so readWav needs
// neither.
Decoded decodeMpg123(const std::string& mp3, const std::string& wav) {
    Decoded d;
    const auto r = vtest::run({"mpg123", "-q", "-w", wav, mp3});
    d.messages = r.err;
    d.ok = r.status == 0 && vtest::readWav(wav, d.audio);
    return d;
}

// When outputs is below channels, the case asks for a downmix (2 in, 1 out). name becomes the
// suffix of the test name.
struct OracleCase {
    const char* name;
    Signal signal;
    int rate, channels, outputs;
    bool crc;
};

class PeerDecoders : public ::testing::TestWithParam<OracleCase> {};

TEST_P(PeerDecoders, DecodeCleanlyToTheExactLength) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    const OracleCase& c = GetParam();
    const auto input = makeSignal(c.signal, c.rate, c.channels, 1.5);
    EncodeOptions o;
    o.rate = c.rate;
    o.channels = c.channels;
    o.outputChannels = c.outputs;
    o.crc = c.crc;
    const auto r = mp3test::encodeAudio(input, o);
    ASSERT_EQ(r.status, 0);
    // The expected frame count is the input plus the 1201-sample delay, rounded up to 1152-sample
    // frames. At 44100: (66150+1201+1151)/1152 = 59, since 58 frames (66816) fall short of 67351.
    const int64_t frames = (input.frames() + 1201 + 1151) / 1152;
    ASSERT_EQ(int64_t(r.frameSizes.size()), frames);

    vtest::TempDir dir;
    const std::string mp3 = dir.file("x.mp3");
    ASSERT_TRUE(vtest::writeFile(mp3, r.bytes));
    // The same stream goes to each peer in turn, each writing to its own file in the temporary
    // directory.
    for (int which = 0; which < 2; ++which) {
        const Decoded d = which == 0 ? decodeFfmpeg(mp3, dir.file("x.raw"), c.outputs, c.rate, c.crc)
                                     : decodeMpg123(mp3, dir.file("x.wav"));
        const char* peer = which == 0 ? "ffmpeg" : "mpg123";
        ASSERT_TRUE(d.ok) << peer << ": " << d.messages;
        // Any stderr text counts as a failure, even when the decode succeeded.
        EXPECT_EQ(d.messages, "") << peer;
        EXPECT_EQ(d.audio.channels, c.outputs) << peer;
        // The decoded length must equal exactly the frames written, so a peer that drops or adds
        // samples fails here.
        EXPECT_EQ(d.audio.frames(), frames * 1152) << peer;

        // Level: the decoded signal, aligned by the encoder delay, keeps the input's RMS.
        for (int ch = 0; ch < c.outputs; ++ch) {
            double in = 0, out = 0, err = 0;
            for (int64_t f = 0; f < input.frames(); ++f) {
                double x = input.at(f, ch);
                // In the downmix case the reference is the mean of left and right.
                if (c.outputs < c.channels) {
                    x = 0.5 * (input.at(f, 0) + input.at(f, 1));
                }
                // Output frame f+1201 lines up with input frame f. The index stays in range
                // because the length check above covers the input plus 1201.
                const double y = d.audio.at(f + 1201, ch);
                in += x * x;
                out += y * y;
                err += (x - y) * (x - y);
            }
            // Silence must decode to exact zeros. Skipping the checks below also avoids taking
            // log10 of 0/0.
            if (c.signal == Signal::Silence) {
                EXPECT_EQ(out, 0.0) << peer;
                continue;
            }
            // Output energy must lie within ±0.5 dB of input energy.
            EXPECT_NEAR(10 * std::log10(out / in), 0.0, 0.5) << peer << " channel " << ch;
            if (c.signal == Signal::Tone) {
                // For the tone, the signal-to-error ratio must exceed 20 dB, so the waveform must
                // match and not just the level.
                EXPECT_GT(10 * std::log10(in / err), 20.0) << peer;
            }
        }
    }
}

// Each instance is named after OracleCase::name, for example ToneStereo44.
INSTANTIATE_TEST_SUITE_P(
    Streams, PeerDecoders,
    ::testing::Values(OracleCase{"ToneStereo44", Signal::Tone, 44100, 2, 2, false},
                      OracleCase{"ToneMono48Crc", Signal::Tone, 48000, 1, 1, true},
                      OracleCase{"NoiseStereo48", Signal::Noise, 48000, 2, 2, false},
                      OracleCase{"NoiseMono44", Signal::Noise, 44100, 1, 1, false},
                      OracleCase{"ClicksStereo44Crc", Signal::Clicks, 44100, 2, 2, true},
                      OracleCase{"SilenceStereo44", Signal::Silence, 44100, 2, 2, false},
                      OracleCase{"SquareStereo48Crc", Signal::Square, 48000, 2, 2, true},
                      OracleCase{"MusicDownmix44", Signal::Music, 44100, 2, 1, false},
                      OracleCase{"MusicStereo44Crc", Signal::Music, 44100, 2, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A single click comes out exactly 1201 samples later in both peers, in both builds.
TEST(PeerDecoders, DelayIsExactly1201Samples) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    VTEST_REQUIRE_TOOL("mpg123");
    // Covers the forced generic build and the default build, at both rates. o.channels stays at
    // its default of 2.
    for (bool generic : {true, false}) {
        for (int rate : {44100, 48000}) {
            // One second of stereo silence. The two clicks have opposite signs, so swapped or
            // merged channels fail the polarity check below.
            vtest::Audio a = vtest::makeSilence(rate, 2, rate);
            const int64_t at = 20000;
            vtest::addClick(a, 0, at, 0.9f);
            vtest::addClick(a, 1, at, -0.9f);
            EncodeOptions o;
            o.rate = rate;
            o.generic = generic;
            const auto r = mp3test::encodeAudio(a, o);
            ASSERT_EQ(r.status, 0);
            vtest::TempDir dir;
            ASSERT_TRUE(vtest::writeFile(dir.file("c.mp3"), r.bytes));
            for (int which = 0; which < 2; ++which) {
                const Decoded d = which == 0 ? decodeFfmpeg(dir.file("c.mp3"), dir.file("c.raw"), 2, rate, false)
                                             : decodeMpg123(dir.file("c.mp3"), dir.file("c.wav"));
                ASSERT_TRUE(d.ok);
                for (int ch = 0; ch < 2; ++ch) {
                    int64_t peakAt = 0;
                    float peak = 0;
                    // Finds the largest absolute sample over the whole decode. The strict > keeps
                    // the first frame when two samples tie.
                    for (int64_t f = 0; f < d.audio.frames(); ++f)
                        if (std::fabs(d.audio.at(f, ch)) > peak) {
                            peak = std::fabs(d.audio.at(f, ch));
                            peakAt = f;
                        }
                    EXPECT_EQ(peakAt - at, 1201) << (which ? "mpg123" : "ffmpeg") << " rate " << rate << " generic " << generic;
                    EXPECT_GT(peak, 0.5f);
                    // The left peak must be positive and the right peak negative.
                    EXPECT_EQ(d.audio.at(peakAt, ch) > 0, ch == 0) << "polarity";
                }
            }
        }
    }
}

// White noise coded with a 16000 Hz bandwidth: the decoded spectrum stops there.
TEST(PeerDecoders, SpectrumStopsAtTheBandwidth) {
    VTEST_REQUIRE_TOOL("ffmpeg");
    const int rate = 44100;
    // One second of mono noise. makeConfig takes the output channels from channels, so the stream
    // is mono too.
    vtest::Audio a = vtest::makeSilence(rate, 1, rate);
    vtest::addNoise(a, 0, 0.3, 21);
    EncodeOptions o;
    o.channels = 1;
    o.bandwidth = 16000.0f;
    const auto r = mp3test::encodeAudio(a, o);
    ASSERT_EQ(r.status, 0);
    vtest::TempDir dir;
    ASSERT_TRUE(vtest::writeFile(dir.file("n.mp3"), r.bytes));
    const Decoded d = decodeFfmpeg(dir.file("n.mp3"), dir.file("n.raw"), 1, rate, false);
    ASSERT_TRUE(d.ok);
    // Band energies by a plain DFT over 1024-sample blocks (Hann window).
    const int n = 1024;
    std::vector<double> power(n / 2, 0.0);
    // Six blocks starting at frame 4096, past the 1201 frames of delay. The last block ends at
    // frame 10240, inside the 44100 decoded frames.
    for (int64_t start = 4096; start < 4096 + 6 * n; start += n) {
        // Bins 1 to 511, skipping DC. Bin k lies at k*44100/1024 ≈ 43.07k Hz.
        for (int k = 1; k < n / 2; k += 1) {
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
                const double x = w * d.audio.at(start + i, 0);
                re += x * std::cos(2 * M_PI * k * i / n);
                im -= x * std::sin(2 * M_PI * k * i / n);
            }
            power[size_t(k)] += re * re + im * im;
        }
    }
    double pass = 0, stop = 0;
    for (int k = 1; k < n / 2; ++k) {
        const double hz = double(k) * rate / n;
        // Dividing by band width turns each sum into power per Hz. The passband is about bins
        // 47–348 (2–15 kHz) and the stopband bins 391–511 (16.8 kHz up to 22050 Hz).
        if (hz > 2000 && hz < 15000) pass += power[size_t(k)] / (15000 - 2000);
        if (hz > 16800) stop += power[size_t(k)] / (rate / 2.0 - 16800);
    }
    // Stopband density must be at least 40 dB below the passband.
    EXPECT_LT(10 * std::log10(stop / pass), -40.0);
}

}  // namespace
