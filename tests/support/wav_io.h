// Minimal WAV writing and reading for fixtures and for reading what peer tools
// (ffmpeg, mpg123, sox) produce. Independent of the library under test on purpose.
#pragma once
#include <string>

#include "signals.h"

namespace vtest {

enum class WavFormat { Pcm8, Pcm16, Pcm24, Pcm32, Float32, Float64 };

// extensible: write a WAVE_FORMAT_EXTENSIBLE header (channel mask of the first
// `channels` speakers). Integer samples are rounded and clipped.
bool writeWav(const std::string& path, const Audio& a, WavFormat fmt = WavFormat::Pcm16, bool extensible = false);
// Reads 8/16/24/32-bit PCM and 32/64-bit float WAV (plain or extensible). False on anything else.
bool readWav(const std::string& path, Audio& out);
// Reads headerless little-endian 16-bit PCM.
bool readRawPcm16(const std::string& path, int channels, int rate, Audio& out);

}  // namespace vtest
