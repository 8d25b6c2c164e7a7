// The streams the plug-in tests play, made once per test program by this build's encoders, and
// what the decoder tool makes of them (the reference the plug-in's output is held to).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "signals.h"

namespace ptest {

struct Stream {
    std::string mp3;        // the file
    std::string reference;  // velmora_decoder's six-slot 16-bit WAV of it
};

struct Material {
    std::string problem;  // why the material could not be made ("" when it was)
    Stream velmora;       // 8 s of six-channel content through velmora_encoder
    Stream stereo;        // 70 s of plain stereo MP3, a different tone pair every second
    Stream mono;          // 5 s of plain mono MP3
    std::string tagged;   // `stereo` behind a 100 KiB ID3v2 tag (artist Band, title Song)
};

const Material& material();

// Reads a 16-bit WAV the host or the decoder tool wrote.
vtest::Audio readPcm(const std::string& path);

// ID3v2 tag bytes: a 10-byte header of the given version, the frames, `padding` zero bytes.
std::vector<uint8_t> id3v2Tag(int version, const std::vector<uint8_t>& frames, size_t padding = 0);
// One text frame (encoding byte 0 and the text) with the frame header of the version.
std::vector<uint8_t> id3v2TextFrame(int version, const std::string& id, const std::string& text);
// A 128-byte ID3v1 tag; fields padded with spaces.
std::vector<uint8_t> id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                              const std::string& comment, int8_t track);

}  // namespace ptest
