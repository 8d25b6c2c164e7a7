// Playback of one file at a time: the host's play, stop, pause and seek calls and the state they
// share with the decode thread.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "host_abi.h"
#include "id3_tags.h"
#include "platform.h"
#include "settings.h"
#include "surround_decoder.h"

namespace velmora {

constexpr int kPathBytes = 260;           // the host's path limit (MAX_PATH)
constexpr int kInputBytes = 8192;         // compressed bytes read from the file at a time
constexpr int kBlockFrames = 576;         // sample frames per block handed to the output
constexpr int kMaxOutputChannels = 6;
constexpr int kFloatBlockSamples = 1152 * kMaxOutputChannels;  // one MPEG-1 frame at six slots
constexpr int kHalfBlockSamples = kFloatBlockSamples / 2;
constexpr int kDspHeadroom = 2;           // the host's DSP may return twice the frames it was given

struct Player {
    VelmoraInModule* module = nullptr;  // the host's slots: windows, output, visualisation, DSP
    Settings* settings = nullptr;
    // The playing file's tags, read at play: the host's file information for "the playing file"
    // comes from here, whatever other files it has asked about since.
    TagRecord tags = {};

    int outputChannels = kMaxOutputChannels;
    int streamChannels = 2;
    int sampleRate = 44100;
    int bitsPerSample = 16;
    int surroundActive = kSurroundOn;           // 2 when this file was found to carry surround, else 0
    int surroundRequest = kSurroundOn;          // the user's choice at play: asked of every decode call
    std::atomic<int> surroundDecoded{0};        // what the decoder last did (for display only)
    int lengthMs = 0;
    int paused = 0;

    // Shared between the host's thread and the decode thread.
    std::atomic<int> seekRequest{-1};     // ms, -1 = none
    std::atomic<int> kill{0};
    std::atomic<int> decodePositionMs{0};

    // What play opened and stop closes (host thread only): the output module it opened, null when
    // none is open, and whether the visualisation was initialised.
    VelmoraOutModule* output = nullptr;
    bool visualisationOpen = false;

    platform::Thread* thread = nullptr;
    SurroundDecoder* decoder = nullptr;
    FILE* file = nullptr;
    int64_t streamStart = 0;  // file offset of the first byte given to the decoder

    // Decode thread only while it runs.
    uint8_t input[kInputBytes] = {};
    uint32_t inputFill = 0, inputPosition = 0;
    bool inputEnded = false;
    float floatBlock[kFloatBlockSamples] = {};
    uint32_t floatCount = 0;  // floats of the frame held in floatBlock
    int halfIndex = 0;        // which half of floatBlock goes out next
    int16_t sampleBlock[kDspHeadroom * kHalfBlockSamples] = {};
    int64_t positionBaseMs = 0;    // where the decode position was last set (play or seek)
    int64_t framesSinceBase = 0;   // sample frames handed to the output since then
    int idleCalls = 0;             // consecutive decode calls that neither took nor gave anything

    char currentPath[kPathBytes] = {};
};

int playerPlay(Player& p, const char* path);
void playerStop(Player& p);
void playerPause(Player& p);
void playerUnpause(Player& p);
int playerOutputTime(const Player& p);
void playerRequestSeek(Player& p, int ms);

// The decode thread (decode_thread.cpp); `argument` is the Player.
void decodeThreadMain(void* argument);

}  // namespace velmora
