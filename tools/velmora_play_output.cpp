/*
 * Simulates a sound card behind the plug-in's output module and answers the host's visualisation
 * and DSP slots. fillHostSlots must run first, because every card call reads the settings through
 * the pointer it stores. The plug-in then calls cardOpen, and cardWrite and cardCanWrite
 * repeatedly. Each card call takes gCard.lock and first runs advance(), which moves a
 * played-frames clock forward by elapsed time × speed × rate, never past the frames written.
 * Written bytes are appended to an optional WAV file, whose header is rewritten with the current
 * frame count at open and again in closeRecording. The visualisation and DSP counters are atomics,
 * so they are read and written without the lock.
 */
#include "velmora_play_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "velmora_play_log.h"

namespace velmora_play {
namespace {

using Clock = std::chrono::steady_clock;

// The card's whole state, shared by the card entries and outputState; each of them reads or
// changes it only while holding lock.
struct Card {
    std::mutex lock;
    OutputSettings* settings = nullptr;
    bool open = false;
    int rate = 44100, channels = 2, bits = 16;
    long long baseMs = 0;          // clock position set by the last flush
    long long writtenFrames = 0;   // since the last flush
    // Kept as a double so that the fractional frames of many short intervals add up instead of
    // being lost.
    double playedFrames = 0;       // since the last flush
    bool paused = false;
    // Updated on every advance(), even while the card is closed or paused, so that such time is
    // never played later.
    Clock::time_point last = Clock::now();
    // The recording.
    FILE* wav = nullptr;
    // Fixed by the first open that creates the file; later opens append to the same file under
    // this header's format.
    int wavChannels = 0, wavRate = 0;
    long long recordedFrames = 0;
};

Card gCard;
std::atomic<int> gDspMode{int(DspMode::Off)};
std::atomic<long long> gVisCalls{0}, gDspCalls{0}, gVisLastTimestamp{-1};

// For example, 2 channels at 16 bits give 4 bytes.
int bytesPerFrame() { return gCard.channels * gCard.bits / 8; }

// Lets the clock run up to now; it never plays what has not been written.
void advance() {
    const Clock::time_point now = Clock::now();
    // For example, 10 ms elapsed at speed 2 and 44100 Hz adds 0.01 × 2 × 44100 = 882 frames.
    const double seconds = std::chrono::duration<double>(now - gCard.last).count();
    gCard.last = now;
    if (!gCard.open || gCard.paused) return;
    gCard.playedFrames = std::min(double(gCard.writtenFrames),
                                  gCard.playedFrames + seconds * gCard.settings->speed * gCard.rate);
}

// Truncates: 22049.9 frames at 44100 Hz give 499 ms.
long long framesToMs(double frames) { return (long long)(frames * 1000.0 / gCard.rate); }

void putLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

void writeWavHeader() {
    uint8_t h[44];
    // Two bytes per sample, which holds because cardOpen refuses any depth but 16 bits.
    const uint32_t dataBytes = uint32_t(gCard.recordedFrames * gCard.wavChannels * 2);
    std::memcpy(h, "RIFF", 4);
    putLe(h + 4, 36 + dataBytes, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe(h + 16, 16, 4);
    putLe(h + 20, 1, 2);
    putLe(h + 22, uint32_t(gCard.wavChannels), 2);
    putLe(h + 24, uint32_t(gCard.wavRate), 4);
    putLe(h + 28, uint32_t(gCard.wavRate * gCard.wavChannels * 2), 4);
    putLe(h + 32, uint32_t(gCard.wavChannels * 2), 2);
    putLe(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    putLe(h + 40, dataBytes, 4);
    // Rewinds to overwrite the 44 header bytes, then returns to the end so that later sample
    // writes still append.
    std::fseek(gCard.wav, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, gCard.wav);
    std::fseek(gCard.wav, 0, SEEK_END);
}

int cardOpen(int rate, int channels, int bits, int bufferMs, int prebufferMs) {
    std::lock_guard<std::mutex> g(gCard.lock);
    emitLine("out-open " + std::to_string(rate) + " " + std::to_string(channels) + " " + std::to_string(bits) + " " +
             std::to_string(bufferMs) + " " + std::to_string(prebufferMs));
    // Logged before the check, so refused opens also appear in the report; a refusal changes no
    // state.
    if (gCard.settings->failOpen || rate <= 0 || channels <= 0 || bits != 16) return -1;
    gCard.open = true;
    gCard.rate = rate;
    gCard.channels = channels;
    gCard.bits = bits;
    gCard.baseMs = 0;
    gCard.writtenFrames = 0;
    gCard.playedFrames = 0;
    gCard.paused = false;
    gCard.last = Clock::now();
    // "wb+" truncates; writing the header at once with zero frames makes the samples start at byte
    // 44.
    if (gCard.wav == nullptr && !gCard.settings->recordPath.empty()) {
        gCard.wav = std::fopen(gCard.settings->recordPath.c_str(), "wb+");
        gCard.wavChannels = channels;
        gCard.wavRate = rate;
        gCard.recordedFrames = 0;
        if (gCard.wav != nullptr) writeWavHeader();
    }
    // The configured buffer length in ms is the open's return value, whatever the arguments asked
    // for.
    return gCard.settings->bufferMs;
}

void cardClose() {
    std::lock_guard<std::mutex> g(gCard.lock);
    gCard.open = false;
    emitLine("out-close");
}

int cardWrite(char* buffer, int bytes) {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    // A write that is not a whole number of frames is logged and not counted.
    if (!gCard.open || bytes < 0 || bytes % bytesPerFrame() != 0) {
        emitLine("out-bad-write " + std::to_string(bytes));
        return 1;
    }
    gCard.writtenFrames += bytes / bytesPerFrame();
    if (gCard.wav != nullptr) {
        std::fwrite(buffer, 1, size_t(bytes), gCard.wav);
        gCard.recordedFrames += bytes / bytesPerFrame();
    }
    return 0;
}

int cardCanWrite() {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    if (!gCard.open || gCard.settings->full) return 0;
    const double bufferFrames = double(gCard.settings->bufferMs) * gCard.rate / 1000.0;
    // With 2000 ms at 44100 Hz the buffer holds 88200 frames; 100000 written and 20000 played
    // leave 80000 queued, so room is 8200 frames, 32800 bytes at 4 bytes a frame.
    const double room = bufferFrames - (double(gCard.writtenFrames) - gCard.playedFrames);
    return room <= 0 ? 0 : int(room) * bytesPerFrame();
}

int cardIsPlaying() {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    // Playing means the clock has not yet caught up with the frames written since the last flush.
    return gCard.open && gCard.playedFrames < double(gCard.writtenFrames) ? 1 : 0;
}

int cardPause(int pause) {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    // The previous pause state is the return value.
    const bool previous = gCard.paused;
    gCard.paused = pause != 0;
    return previous ? 1 : 0;
}

void cardSetVolume(int volume) { emitLine("out-volume " + std::to_string(volume)); }
void cardSetPan(int pan) { emitLine("out-pan " + std::to_string(pan)); }

void cardFlush(int ms) {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    // The clock restarts at ms with an empty buffer; recordedFrames is kept, so the log line shows
    // where in the recording the flush fell.
    gCard.baseMs = ms;
    gCard.writtenFrames = 0;
    gCard.playedFrames = 0;
    emitLine("out-flush " + std::to_string(ms) + " at " + std::to_string(gCard.recordedFrames));
}

int cardOutputTime() {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    return int(gCard.baseMs + framesToMs(gCard.playedFrames));
}

int cardWrittenTime() {
    std::lock_guard<std::mutex> g(gCard.lock);
    // No advance() here: the written time does not depend on the clock.
    return int(gCard.baseMs + framesToMs(double(gCard.writtenFrames)));
}

void cardIgnoreWindow(velmora::platform::WindowHandle) {}
void cardNothing() {}

// Visualisation and DSP.
void visInit(int latency, int rate) { emitLine("vis-init " + std::to_string(latency) + " " + std::to_string(rate)); }
void visDeInit() { emitLine("vis-deinit"); }
// Serves both the SA and the VSA PCM slots; only the newest timestamp is kept.
void visAddPcm(void*, int, int, int timestamp) {
    ++gVisCalls;
    gVisLastTimestamp.store(timestamp);
}
int visGetMode() { return 0; }
void visAdd(void*, int, int) {}
int vsaGetMode(int* spectrum, int* wave) {
    if (spectrum) *spectrum = 0;
    if (wave) *wave = 0;
    return 0;
}
void vsaAdd(void*, int) {}
void vsaSetInfo(int rate, int channels) {
    emitLine("vis-setinfo " + std::to_string(rate) + " " + std::to_string(channels));
}
int dspIsActive() { return gDspMode.load() != int(DspMode::Off) ? 1 : 0; }

// Doubles every sample frame in place (the block holds room for twice the frames given).
int dspDoSamples(short* samples, int frames, int bits, int channels, int) {
    ++gDspCalls;
    // Any other format passes through unchanged, with the frame count it came with.
    if (bits != 16 || channels <= 0) return frames;
    // Runs from the last frame down: frame i lands at 2i and 2i+1, both at or above i, so no frame
    // below i is overwritten before it is read.
    for (int i = frames - 1; i >= 0; --i) {
        for (int c = 0; c < channels; ++c) {
            const short v = samples[i * channels + c];
            samples[(2 * i) * channels + c] = v;
            samples[(2 * i + 1) * channels + c] = v;
        }
    }
    // An overclaiming DSP reports more than it can have written.
    return gDspMode.load() == int(DspMode::Overclaim) ? 5 * frames : 2 * frames;
}

void setInfo(int bitrate, int rate, int channels, int synched) {
    emitLine("setinfo " + std::to_string(bitrate) + " " + std::to_string(rate) + " " + std::to_string(channels) + " " +
             std::to_string(synched));
}

char gOutDescription[] = "velmora_play simulated output";
// Aggregate initialisation in field order; the window and instance handles are copied in by
// fillHostSlots.
VelmoraOutModule gOut = {
    0x10,          gOutDescription, 0,          nullptr,       nullptr,      cardIgnoreWindow, cardIgnoreWindow,
    cardNothing,   cardNothing,     cardOpen,   cardClose,     cardWrite,    cardCanWrite,     cardIsPlaying,
    cardPause,     cardSetVolume,   cardSetPan, cardFlush,     cardOutputTime, cardWrittenTime,
};

}  // namespace

// Keeps a pointer to settings, so that object must outlive all card use; the module's window and
// instance handles must already be set, since they are copied into gOut here.
void fillHostSlots(VelmoraInModule& m, OutputSettings& settings) {
    gCard.settings = &settings;
    gOut.hMainWindow = m.hMainWindow;
    gOut.hDllInstance = m.hDllInstance;
    m.SAVSAInit = visInit;
    m.SAVSADeInit = visDeInit;
    m.SAAddPCMData = visAddPcm;
    m.SAGetMode = visGetMode;
    m.SAAdd = visAdd;
    m.VSAAddPCMData = visAddPcm;
    m.VSAGetMode = vsaGetMode;
    m.VSAAdd = vsaAdd;
    m.VSASetInfo = vsaSetInfo;
    m.dsp_isactive = dspIsActive;
    m.dsp_dosamples = dspDoSamples;
    m.SetInfo = setInfo;
    m.outMod = &gOut;
}

void setDspMode(DspMode mode) { gDspMode.store(int(mode)); }

OutputState outputState() {
    std::lock_guard<std::mutex> g(gCard.lock);
    advance();
    // The same arithmetic as the written time, output time and playing entries, taken under one
    // lock so the three values agree.
    return {gCard.open, gCard.baseMs + framesToMs(double(gCard.writtenFrames)), gCard.baseMs + framesToMs(gCard.playedFrames),
            gCard.open && gCard.playedFrames < double(gCard.writtenFrames)};
}

void reportEndOfFile() {
    const OutputState s = outputState();
    emitLine("eof-message playing " + std::to_string(s.playing ? 1 : 0) + " written " + std::to_string(s.writtenMs) +
             " played " + std::to_string(s.playedMs));
}

void closeRecording() {
    std::lock_guard<std::mutex> g(gCard.lock);
    // gCard.wav is null after a close, so a second call returns here.
    if (gCard.wav == nullptr) return;
    // Rewrites the header with the final frame count before closing.
    writeWavHeader();
    std::fclose(gCard.wav);
    gCard.wav = nullptr;
}

std::string hostCounters() {
    // Three separate atomic loads, so the line is not a single snapshot while the decode thread is
    // running.
    return "vis-calls " + std::to_string(gVisCalls.load()) + " dsp-calls " + std::to_string(gDspCalls.load()) +
           " vis-last " + std::to_string(gVisLastTimestamp.load());
}

}  // namespace velmora_play
