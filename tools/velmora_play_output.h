// velmora_play's output module: a simulated sound card. Written samples go to a WAV file; a
// playback clock (optionally running faster than real time) drains the buffer, so that
// CanWrite, IsPlaying, Pause, Flush and the output and written times behave as a card's would.
// Also the host's DSP and visualisation entries, which can be switched and counted.
#pragma once
#include <string>

#include "host_abi.h"

namespace velmora_play {

struct OutputSettings {
    double speed = 1.0;      // playback clock rate relative to real time
    int bufferMs = 2000;     // buffer size
    bool full = false;       // CanWrite reports no room
    bool failOpen = false;   // Open reports failure
    std::string recordPath;  // where written samples go ("" = nowhere)
};

enum class DspMode { Off, Double, Overclaim };

// The host's slots 24-34 and 36, and its output module, wired to the simulation.
void fillHostSlots(VelmoraInModule& module, OutputSettings& settings);
void setDspMode(DspMode mode);

struct OutputState {
    bool open;
    long long writtenMs, playedMs;
    bool playing;
};
OutputState outputState();
// Reports the arrival of the end-of-file message with the output's state at that moment:
//   eof-message playing <0|1> written <ms> played <ms>
void reportEndOfFile();
// Finishes the WAV file; safe to call more than once.
void closeRecording();
// Counters for the summary line: visualisation calls, DSP calls, largest vis timestamp step.
std::string hostCounters();

}  // namespace velmora_play
