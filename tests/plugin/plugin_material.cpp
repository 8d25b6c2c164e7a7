/*
 * Makes the shared MP3 test streams and their reference decodes once per build tree, and builds
 * ID3 tag bytes for tests. material() holds one lazily made Material. make() fills in the file
 * names and takes an exclusive lock on a file beside the material folder, so concurrent test
 * processes never write the files at once. It calls makeFiles only when the stamp is missing or
 * older than one of the three tools. makeFiles encodes, decodes the references, writes the tagged
 * copy and the stamp last, stopping at the first problem, so a failed run leaves no stamp.
 */
#include "plugin_material.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "process.h"
#include "wav_io.h"

namespace ptest {
namespace {

// Writes the audio as a 16-bit WAV, passing true as writeWav's last argument only for more than
// two channels. It runs the encoder tool on it and deletes the WAV whether or not encoding
// succeeded. Returns "" on success, else the reason.
std::string encode(const std::string& encoder, const vtest::Audio& audio, const std::string& wav,
                   const std::string& mp3) {
    if (!vtest::writeWav(wav, audio, vtest::WavFormat::Pcm16, audio.channels > 2)) return "cannot write " + wav;
    const vtest::RunResult r = vtest::run({vtest::builtProgram(encoder), wav, mp3});
    std::remove(wav.c_str());
    if (r.status != 0 || !vtest::fileExists(mp3)) return encoder + " failed: " + r.err;
    return "";
}

std::string decodeReference(const Stream& s) {
    const vtest::RunResult r = vtest::run({vtest::builtProgram("tools/velmora_decoder"), s.mp3, s.reference});
    return r.status == 0 ? "" : "velmora_decoder failed: " + r.err;
}

constexpr const char* kTools[] = {"encoder/velmora_encoder", "tools/velmora_mp3enc", "tools/velmora_decoder"};

// The material lives in the build tree and is made again only when one of the tools that made
// it has been rebuilt since; every test process of the build shares it.
struct MaterialDir {
    std::string path = vtest::builtProgram("tests/plugin/material");
    std::string file(const std::string& name) const { return path + "/" + name; }
    // Out of date when the stamp is missing, when any tool is missing, or when any tool was
    // rebuilt after the stamp.
    bool current() const {
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(file("stamp"), ec);
        if (ec) return false;
        for (const char* tool : kTools) {
            const auto built = std::filesystem::last_write_time(vtest::builtProgram(tool), ec);
            if (ec || built > stamp) return false;
        }
        return true;
    }
};

std::string makeFiles(const MaterialDir& dir, Material& m) {

    // Each later step runs only while problem is still empty, so the first failure is the one
    // reported and nothing after it is made.
    std::string problem = encode("encoder/velmora_encoder", vtest::makeSixChannelMix(44100, 8 * 44100, 7),
                                 dir.file("six.wav"), m.velmora.mp3);

    // Each second its own pair of tones, so that a position in the stream shows in its sound.
    vtest::Audio stereo = vtest::makeSilence(44100, 2, 70 * 44100);
    for (int64_t i = 0; i < stereo.frames(); ++i) {
        // Frame 12 * 44100 + 5 lies in second 12, so it gets 420 Hz on the left and 820 Hz on the
        // right. A seek test can tell the second from the sound.
        const int second = int(i / 44100);
        const double t = double(i) / 44100.0;
        stereo.at(i, 0) = float(0.3 * std::sin(2 * M_PI * (300.0 + 10.0 * second) * t));
        stereo.at(i, 1) = float(0.3 * std::sin(2 * M_PI * (700.0 + 10.0 * second) * t));
    }
    // Distinct seeds per channel, so the two channels' noise differs.
    vtest::addNoise(stereo, 0, 0.02, 11);
    vtest::addNoise(stereo, 1, 0.02, 12);
    if (problem.empty()) problem = encode("tools/velmora_mp3enc", stereo, dir.file("stereo.wav"), m.stereo.mp3);

    vtest::Audio mono = vtest::makeSilence(44100, 1, 5 * 44100);
    vtest::addSine(mono, 0, 440.0, 0.3);
    vtest::addNoise(mono, 0, 0.05, 13);
    if (problem.empty()) problem = encode("tools/velmora_mp3enc", mono, dir.file("mono.wav"), m.mono.mp3);

    for (Stream* s : {&m.velmora, &m.stereo, &m.mono})
        if (problem.empty()) problem = decodeReference(*s);

    if (problem.empty()) {
        // Two version-3 text frames, then 100 KiB of padding, then the unchanged stereo stream.
        // The audio therefore starts 10 + frame bytes + 102400 bytes in.
        std::vector<uint8_t> frames = id3v2TextFrame(3, "TPE1", "Band");
        const std::vector<uint8_t> title = id3v2TextFrame(3, "TIT2", "Song");
        frames.insert(frames.end(), title.begin(), title.end());
        std::vector<uint8_t> bytes = id3v2Tag(3, frames, 100 * 1024);
        const std::vector<uint8_t> stream = vtest::readFile(m.stereo.mp3);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        if (!vtest::writeFile(m.tagged, bytes)) problem = "cannot write " + m.tagged;
    }
    // The stamp is written last, so it only exists when every file was made.
    if (problem.empty() && !vtest::writeFile(dir.file("stamp"), {})) problem = "cannot write the stamp";
    return problem;
}

Material make() {
    const MaterialDir dir;
    Material m;
    m.velmora.mp3 = dir.file("velmora.mp3");
    m.stereo.mp3 = dir.file("stereo.mp3");
    m.mono.mp3 = dir.file("mono.mp3");
    m.tagged = dir.file("tagged.mp3");
    for (Stream* s : {&m.velmora, &m.stereo, &m.mono}) s->reference = s->mp3 + ".ref.wav";
    std::error_code ec;
    std::filesystem::create_directories(dir.path, ec);
    // The lock file sits beside the folder (path + ".lock"), not inside it.
    const int lock = open((dir.path + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock < 0) {
        m.problem = "cannot lock " + dir.path;
        return m;
    }
    // Blocks while another process holds the lock. That process has written the stamp by then, so
    // current() is true here and nothing is made twice.
    flock(lock, LOCK_EX);
    if (!dir.current()) {
        // The stamp is removed before remaking, so a run interrupted halfway leaves the material
        // out of date.
        std::filesystem::remove(dir.file("stamp"), ec);
        m.problem = makeFiles(dir, m);
    }
    flock(lock, LOCK_UN);
    close(lock);
    return m;
}

// Four bytes of seven bits each, most significant first, top bit always clear: 200 gives 00 00 01
// 48. Bits above the 28th are dropped.
void putSyncSafe(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(uint8_t((v >> shift) & 0x7F));
}

}  // namespace

const Material& material() {
    // A static local is initialised once, even across threads. Every test in the process shares
    // it, its problem included.
    static const Material m = make();
    return m;
}

vtest::Audio readPcm(const std::string& path) {
    vtest::Audio a;
    EXPECT_TRUE(vtest::readWav(path, a)) << path;
    return a;
}

std::vector<uint8_t> id3v2Tag(int version, const std::vector<uint8_t>& frames, size_t padding) {
    // "ID3", the major version, revision 0, flags 0. The size that follows counts frames plus
    // padding, not the 10-byte header.
    std::vector<uint8_t> out = {'I', 'D', '3', uint8_t(version), 0, 0};
    putSyncSafe(out, uint32_t(frames.size() + padding));
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(out.size() + padding, 0);
    return out;
}

std::vector<uint8_t> id3v2TextFrame(int version, const std::string& id, const std::string& text) {
    std::vector<uint8_t> out(id.begin(), id.end());
    // The size covers the encoding byte plus the text, with no terminator.
    const uint32_t size = uint32_t(text.size() + 1);
    // Version 2 gets a three-byte plain big-endian size and no flags. Other versions get a
    // four-byte sync-safe size and two flag bytes.
    if (version == 2) {
        out.push_back(uint8_t(size >> 16));
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size));
    } else {
        putSyncSafe(out, size);
        out.push_back(0);  // flags
        out.push_back(0);
    }
    out.push_back(0);  // text encoding: ISO-8859-1
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::vector<uint8_t> id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                              const std::string& comment, int8_t track) {
    // "TAG" at 0, title at 3, artist at 33, album at 63, comment at 97 (28 bytes). Bytes 93 to 96
    // stay spaces. A zero at 125 followed by the track at 126 is the ID3v1.1 track layout. Longer
    // text is cut to its width.
    std::vector<uint8_t> out(128, ' ');
    std::copy_n("TAG", 3, out.begin());
    auto put = [&out](size_t at, const std::string& text, size_t width) {
        std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + std::ptrdiff_t(at));
    };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(97, comment, 28);
    out[125] = 0;
    out[126] = uint8_t(track);
    out[127] = 0;
    return out;
}

}  // namespace ptest
