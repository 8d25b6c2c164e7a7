// The player host's input- and output-module records, version 0x100 of its input interface: plain
// C layout, default (cdecl) calling convention, slots in the host's order. Our test host
// (tools/velmora_play) fills the host's slots with the same declarations.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform.h"

extern "C" {

struct VelmoraOutModule {
    int version;  // 0x10
    char* description;
    intptr_t id;
    velmora::platform::WindowHandle hMainWindow;
    velmora::platform::ModuleHandle hDllInstance;
    void (*Config)(velmora::platform::WindowHandle parent);
    void (*About)(velmora::platform::WindowHandle parent);
    void (*Init)(void);
    void (*Quit)(void);
    // Returns the maximum latency in ms, < 0 on failure.
    int (*Open)(int sampleRate, int channels, int bitsPerSample, int bufferMs, int prebufferMs);
    void (*Close)(void);
    int (*Write)(char* buffer, int bytes);  // 0 on success
    int (*CanWrite)(void);                  // bytes that can be written now
    int (*IsPlaying)(void);                 // non-zero while buffered audio still plays
    int (*Pause)(int pause);                // returns the previous state
    void (*SetVolume)(int volume);          // -666 keeps the current volume
    void (*SetPan)(int pan);
    void (*Flush)(int ms);  // drops buffered audio, restarts the clock at ms
    int (*GetOutputTime)(void);
    int (*GetWrittenTime)(void);
};

struct VelmoraInModule {
    int version;  // 0x100
    char* description;
    velmora::platform::WindowHandle hMainWindow;    // host
    velmora::platform::ModuleHandle hDllInstance;   // host
    char* FileExtensions;  // "ext\0Description\0...\0\0"
    int is_seekable;
    int UsesOutputPlug;
    void (*Config)(velmora::platform::WindowHandle parent);
    void (*About)(velmora::platform::WindowHandle parent);
    void (*Init)(void);
    void (*Quit)(void);
    void (*GetFileInfo)(char* file, char* title, int* lengthMs);
    int (*InfoBox)(char* file, velmora::platform::WindowHandle parent);
    int (*IsOurFile)(char* file);
    int (*Play)(char* file);  // 0 ok, -1 file not found, other: error that stops the host
    void (*Pause)(void);
    void (*UnPause)(void);
    int (*IsPaused)(void);
    void (*Stop)(void);
    int (*GetLength)(void);
    int (*GetOutputTime)(void);
    void (*SetOutputTime)(int ms);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);
    // Visualisation and DSP entries (host).
    void (*SAVSAInit)(int maxLatencyMs, int sampleRate);
    void (*SAVSADeInit)(void);
    void (*SAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
    int (*SAGetMode)(void);
    void (*SAAdd)(void* data, int timestampMs, int mode);
    void (*VSAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
    int (*VSAGetMode)(int* specChannels, int* waveChannels);
    void (*VSAAdd)(void* data, int timestampMs);
    void (*VSASetInfo)(int sampleRate, int channels);
    int (*dsp_isactive)(void);
    // Returns sample frames, up to twice the frames given.
    int (*dsp_dosamples)(short* samples, int frames, int bits, int channels, int sampleRate);
    void (*EQSet)(int on, char data[10], int preamp);
    void (*SetInfo)(int bitrateKbps, int sampleRateKhz, int channels, int synched);  // host
    VelmoraOutModule* outMod;                                                     // host
};

}  // extern "C"

// The host's end-of-file message (WM_USER + 2).
constexpr unsigned kHostEndOfFileMessage = velmora::platform::kWmUser + 2;
constexpr int kInModuleVersion = 0x100;

// Where the host looks for each slot: one four-byte step per slot on 32-bit Windows; on 64-bit
// systems pointers take eight bytes and the two ints of slots 5 and 6 share one eight-byte step.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(VelmoraInModule) == 38 * 4, "the host reads 38 four-byte slots");
static_assert(sizeof(VelmoraOutModule) == 20 * 4, "the host reads 20 four-byte slots");
static_assert(offsetof(VelmoraInModule, is_seekable) == 5 * 4 && offsetof(VelmoraInModule, Config) == 7 * 4 &&
              offsetof(VelmoraInModule, SAVSAInit) == 24 * 4 && offsetof(VelmoraInModule, EQSet) == 35 * 4 &&
              offsetof(VelmoraInModule, outMod) == 37 * 4);
static_assert(offsetof(VelmoraOutModule, id) == 2 * 4 && offsetof(VelmoraOutModule, Open) == 9 * 4 &&
              offsetof(VelmoraOutModule, GetWrittenTime) == 19 * 4);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(VelmoraInModule) == 296 && sizeof(VelmoraOutModule) == 160);
static_assert(offsetof(VelmoraInModule, is_seekable) == 40 && offsetof(VelmoraInModule, UsesOutputPlug) == 44 &&
              offsetof(VelmoraInModule, Config) == 48 && offsetof(VelmoraInModule, SAVSAInit) == 48 + 17 * 8 &&
              offsetof(VelmoraInModule, EQSet) == 48 + 28 * 8 && offsetof(VelmoraInModule, outMod) == 48 + 30 * 8);
static_assert(offsetof(VelmoraOutModule, id) == 16 && offsetof(VelmoraOutModule, Open) == 40 + 4 * 8 &&
              offsetof(VelmoraOutModule, GetWrittenTime) == 40 + 14 * 8);
#endif
