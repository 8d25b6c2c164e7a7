/* velmora_strict_host PLUGIN SCENARIO [FILE] - a second, deliberately strict host for input
 * plug-ins, written from the host interface's description alone (its records are declared here
 * again, in C, rather than taken from plugin/host_abi.h). It fills the host's slots as a scenario
 * asks, calls the plug-in in orders a player may use, and checks every call the plug-in makes
 * into it: the output module is opened before it is written, flushed or closed, and closed as
 * often as it is opened; visualisation calls come between its init and de-init; every argument
 * has the meaning the interface gives it. Each breach is reported as a line "violation: ...".
 *
 * Scenarios:
 *   slots             the record as returned: version, texts, flags, which slots are filled;
 *                     then quit without init, and unload
 *   order FILE        everything filled; calls before play (stop, file info of the playing file,
 *                     volume, pan, pause, seek), play twice, play to the end, stop twice, quit
 *   bare FILE         no visualisation, DSP or set-info entries, an output module with only
 *                     open, close, write, can-write and is-playing; play with a seek, to the end
 *   quit-playing FILE quit (no stop) while the decode thread waits on a full output; unload
 *   quit-at-end FILE  quit (no stop) after the end-of-file message; unload
 * Last lines: "violations N" and "done". Exit status 0 unless the host itself could not run. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
/* Every slot and callback below is declared with this, so host and plug-in agree on the calling
   convention: __cdecl on Windows, nothing elsewhere. */
#define HOSTCALL __cdecl
#else
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>
#define HOSTCALL
#endif

/* Window and module handles are opaque to the host: it only stores them, passes them on and
   compares them. */
typedef void* HostWindow;
typedef void* HostModule;

/* The output record the host hands to the plug-in; the plug-in reaches fields by position, so
   their order and types must match the interface's layout. */
typedef struct OutModule {
    int version;
    char* description;
    intptr_t id;
    HostWindow hMainWindow;
    HostModule hDllInstance;
    void(HOSTCALL* Config)(HostWindow parent);
    void(HOSTCALL* About)(HostWindow parent);
    void(HOSTCALL* Init)(void);
    void(HOSTCALL* Quit)(void);
    int(HOSTCALL* Open)(int sampleRate, int nch, int bits, int bufferMs, int prebufferMs);
    void(HOSTCALL* Close)(void);
    int(HOSTCALL* Write)(char* buf, int bytes);
    int(HOSTCALL* CanWrite)(void);
    int(HOSTCALL* IsPlaying)(void);
    int(HOSTCALL* Pause)(int pause);
    void(HOSTCALL* SetVolume)(int volume);
    void(HOSTCALL* SetPan)(int pan);
    void(HOSTCALL* Flush)(int ms);
    int(HOSTCALL* GetOutputTime)(void);
    int(HOSTCALL* GetWrittenTime)(void);
} OutModule;

/* The input record the plug-in returns. The plug-in fills description, flags and its own entry
   points; hMainWindow, hDllInstance, the visualisation, DSP and SetInfo slots and outMod belong to
   the host and are filled by fillHostSlots. */
typedef struct InModule {
    int version;
    char* description;
    HostWindow hMainWindow;
    HostModule hDllInstance;
    char* FileExtensions;
    int is_seekable;
    int UsesOutputPlug;
    void(HOSTCALL* Config)(HostWindow parent);
    void(HOSTCALL* About)(HostWindow parent);
    void(HOSTCALL* Init)(void);
    void(HOSTCALL* Quit)(void);
    void(HOSTCALL* GetFileInfo)(char* file, char* title, int* lengthMs);
    int(HOSTCALL* InfoBox)(char* file, HostWindow parent);
    int(HOSTCALL* IsOurFile)(char* file);
    int(HOSTCALL* Play)(char* file);
    void(HOSTCALL* Pause)(void);
    void(HOSTCALL* UnPause)(void);
    int(HOSTCALL* IsPaused)(void);
    void(HOSTCALL* Stop)(void);
    int(HOSTCALL* GetLength)(void);
    int(HOSTCALL* GetOutputTime)(void);
    void(HOSTCALL* SetOutputTime)(int ms);
    void(HOSTCALL* SetVolume)(int volume);
    void(HOSTCALL* SetPan)(int pan);
    void(HOSTCALL* SAVSAInit)(int maxLatencyMs, int sampleRate);
    void(HOSTCALL* SAVSADeInit)(void);
    void(HOSTCALL* SAAddPCMData)(void* pcm, int nch, int bits, int timestampMs);
    int(HOSTCALL* SAGetMode)(void);
    void(HOSTCALL* SAAdd)(void* data, int timestampMs, int mode);
    void(HOSTCALL* VSAAddPCMData)(void* pcm, int nch, int bits, int timestampMs);
    int(HOSTCALL* VSAGetMode)(int* specNch, int* waveNch);
    void(HOSTCALL* VSAAdd)(void* data, int timestampMs);
    void(HOSTCALL* VSASetInfo)(int sampleRate, int nch);
    int(HOSTCALL* dsp_isactive)(void);
    int(HOSTCALL* dsp_dosamples)(short* samples, int frames, int bits, int nch, int sampleRate);
    void(HOSTCALL* EQSet)(int on, char data[10], int preamp);
    void(HOSTCALL* SetInfo)(int bitrateKbps, int sampleRateKhz, int channels, int synched);
    OutModule* outMod;
} InModule;

/* kEndOfFileMessage is WM_USER + 2; kLatencyMs is what outOpen returns and what visInit must then
   receive; kTitleBytes is the title buffer size GetFileInfo may use, terminator included. */
enum { kEndOfFileMessage = 0x0400 + 2, kLatencyMs = 500, kTitleBytes = 260 };

/* ---- a lock, a clock and the library ---- */
#ifdef _WIN32
static CRITICAL_SECTION gLock;
static void lockInit(void) { InitializeCriticalSection(&gLock); }
static void lock(void) { EnterCriticalSection(&gLock); }
static void unlock(void) { LeaveCriticalSection(&gLock); }
static void sleepMs(int ms) { Sleep((DWORD)ms); }
static long long nowMs(void) { return (long long)GetTickCount(); }
#else
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static void lockInit(void) {}
static void lock(void) { pthread_mutex_lock(&gLock); }
static void unlock(void) { pthread_mutex_unlock(&gLock); }
static void sleepMs(int ms) {
    /* Splits milliseconds into seconds and nanoseconds: 1500 gives {1, 500000000}. */
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}
static long long nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    /* CLOCK_MONOTONIC does not jump when the system time is set, so the deadlines in waitFor stay
       valid. */
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}
#endif

/* Count of breaches, printed at the end as "violations N"; changed only inside violation, under
   the lock. */
static int gViolations;

/* Callbacks may run on the plug-in's decode thread, so counting and printing happen under the lock
   and each violation line stays whole; fflush makes it visible even if the process dies
   afterwards. */
static void violation(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lock();
    ++gViolations;
    printf("violation: ");
    vprintf(format, args);
    printf("\n");
    fflush(stdout);
    unlock();
    va_end(args);
}

/* Prints one result line under the same lock, so it never interleaves with a violation line. */
static void report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lock();
    vprintf(format, args);
    printf("\n");
    fflush(stdout);
    unlock();
    va_end(args);
}

/* ---- the host's state, as its callbacks see it ---- */
static struct {
    /* open is 1 between outOpen and outClose, and opens and closes count those calls; rate and nch
       are the last open's format, which the other checks compare against. */
    int open, opens, closes;
    int rate, nch;
    int stuck;              /* the output takes one second of audio and never plays it */
    long long writtenBytes; /* since open */
    /* visOpen is 1 between visInit and visDeInit; the two counts are reported as "vis
       inits/de-inits". */
    int visOpen, visInits, visDeInits;
    /* Count of end-of-file messages received, reported as "eof N". */
    int endOfFile;
} gHost;

/* Outside Windows the main window is the address of this static int, non-null and unique so
   endOfFile can compare against it; on Windows createMainWindow replaces it with a real window. */
static int gMainWindowTag;
static HostWindow gMainWindow = &gMainWindowTag;

/* Records the format for later checks and restarts the written count; violations are raised only
   after unlock because violation takes the same lock, and the default pthread mutex is not
   recursive. */
static int HOSTCALL outOpen(int rate, int nch, int bits, int bufferMs, int prebufferMs) {
    (void)bufferMs;
    (void)prebufferMs;
    lock();
    const int wasOpen = gHost.open;
    gHost.open = 1;
    ++gHost.opens;
    gHost.rate = rate;
    gHost.nch = nch;
    gHost.writtenBytes = 0;
    unlock();
    if (wasOpen) violation("output opened while open");
    if (rate <= 0 || nch < 1 || bits != 16) violation("output opened with %d Hz, %d channels, %d bits", rate, nch, bits);
    return kLatencyMs;
}

/* Reads the open flag under the lock and reports a call on a closed output; callers use the result
   to skip their own work. */
static int requireOpen(const char* call) {
    lock();
    const int open = gHost.open;
    unlock();
    if (!open) violation("output %s while closed", call);
    return open;
}

static void HOSTCALL outClose(void) {
    requireOpen("close");
    lock();
    gHost.open = 0;
    ++gHost.closes;
    unlock();
}

/* A write must carry whole 16-bit frames: with 2 channels a frame is 4 bytes, so 4608 bytes pass
   and 4610 are a violation. A write to a closed output is reported and returns 1. */
static int HOSTCALL outWrite(char* buf, int bytes) {
    if (!requireOpen("write")) return 1;
    lock();
    const int frameBytes = gHost.nch * 2;
    gHost.writtenBytes += bytes;
    unlock();
    if (buf == NULL || bytes <= 0 || bytes % frameBytes != 0) violation("output write of %d bytes", bytes);
    return 0;
}

static int HOSTCALL outCanWrite(void) {
    if (!requireOpen("can-write")) return 0;
    lock();
    /* With stuck set the output takes one second of audio, rate * nch * 2 bytes (176400 at 44100
       Hz stereo), then offers no room until a flush; otherwise it always offers 1 MiB. */
    const int room = gHost.stuck && gHost.writtenBytes >= (long long)gHost.rate * gHost.nch * 2 ? 0 : 1 << 20;
    unlock();
    return room;
}

static int HOSTCALL outIsPlaying(void) {
    requireOpen("is-playing");
    lock();
    /* Reports playing only while a stuck output holds written audio, so with stuck clear nothing
       is pending after the last write. */
    const int playing = gHost.stuck && gHost.writtenBytes > 0;
    unlock();
    return playing;
}

static int HOSTCALL outPause(int pause) {
    (void)pause;
    return 0;
}
static void HOSTCALL outSetVolume(int volume) {
    /* -666 is let through as it is; any other volume must lie in 0..255. */
    if (volume != -666 && (volume < 0 || volume > 255)) violation("output volume %d", volume);
}
static void HOSTCALL outSetPan(int pan) {
    /* Pan must lie in -127..127. */
    if (pan < -127 || pan > 127) violation("output pan %d", pan);
}
/* A flush discards the written audio, so a stuck output has room again. */
static void HOSTCALL outFlush(int ms) {
    requireOpen("flush");
    if (ms < 0) violation("output flush to %d ms", ms);
    lock();
    gHost.writtenBytes = 0;
    unlock();
}
static int HOSTCALL outTime(void) { return 0; }
static void HOSTCALL outWindow(HostWindow w) { (void)w; }
static void HOSTCALL outNothing(void) {}

static char gOutDescription[] = "strict host output";
/* Positional initialisation in field order: version 0x10, no id or handles yet, outWindow for
   Config and About, outNothing for Init and Quit, and outTime for both time queries. */
static OutModule gOut = {0x10, gOutDescription, 0, NULL, NULL, outWindow, outWindow, outNothing, outNothing,
                         outOpen, outClose, outWrite, outCanWrite, outIsPlaying, outPause, outSetVolume,
                         outSetPan, outFlush, outTime, outTime};
/* What a host without a mixer, pause or clock of its own offers. */
static OutModule gBareOut = {0x10, gOutDescription, 0, NULL, NULL, NULL, NULL, NULL, NULL, outOpen, outClose,
                             outWrite, outCanWrite, outIsPlaying, NULL, NULL, NULL, NULL, NULL, NULL};

/* Must come while the visualisation is not initialised, with the latency outOpen returned and the
   output's rate: after an open at 44100 Hz, visInit(500, 44100) passes and visInit(0, 44100) is a
   violation. */
static void HOSTCALL visInit(int latencyMs, int rate) {
    lock();
    const int wasOpen = gHost.visOpen, outRate = gHost.rate;
    gHost.visOpen = 1;
    ++gHost.visInits;
    unlock();
    if (wasOpen) violation("visualisation init while initialised");
    if (latencyMs != kLatencyMs || rate != outRate)
        violation("visualisation init (%d ms, %d Hz) after an output open of %d Hz returning %d ms", latencyMs, rate,
                  outRate, (int)kLatencyMs);
}
/* A de-init without a prior init is a breach; the counts appear in the final line. */
static void HOSTCALL visDeInit(void) {
    lock();
    const int wasOpen = gHost.visOpen;
    gHost.visOpen = 0;
    ++gHost.visDeInits;
    unlock();
    if (!wasOpen) violation("visualisation de-init without init");
}
/* Shared check for both PCM feeds: only inside visualisation init, with non-null data, the
   output's channel count, 16 bits and a non-negative timestamp. */
static void checkPcm(const char* call, void* pcm, int nch, int bits, int timestampMs) {
    lock();
    const int visOpen = gHost.visOpen, outNch = gHost.nch;
    unlock();
    if (!visOpen) violation("%s outside visualisation init", call);
    if (pcm == NULL || nch != outNch || bits != 16 || timestampMs < 0)
        violation("%s(%d channels, %d bits, %d ms) for an output of %d channels", call, nch, bits, timestampMs, outNch);
}
static void HOSTCALL saAddPcm(void* pcm, int nch, int bits, int timestampMs) {
    checkPcm("SAAddPCMData", pcm, nch, bits, timestampMs);
}
static void HOSTCALL vsaAddPcm(void* pcm, int nch, int bits, int timestampMs) {
    checkPcm("VSAAddPCMData", pcm, nch, bits, timestampMs);
}
/* Both visualisation modes report 0; their data calls are accepted without checks. */
static int HOSTCALL saGetMode(void) { return 0; }
static void HOSTCALL saAdd(void* data, int timestampMs, int mode) {
    (void)data;
    (void)timestampMs;
    (void)mode;
}
/* Tolerates null out-pointers. */
static int HOSTCALL vsaGetMode(int* spectrum, int* wave) {
    if (spectrum) *spectrum = 0;
    if (wave) *wave = 0;
    return 0;
}
static void HOSTCALL vsaAdd(void* data, int timestampMs) {
    (void)data;
    (void)timestampMs;
}
/* The format given to the visualisation must equal the output's. */
static void HOSTCALL vsaSetInfo(int rate, int nch) {
    lock();
    const int outRate = gHost.rate, outNch = gHost.nch;
    unlock();
    if (rate != outRate || nch != outNch)
        violation("VSASetInfo(%d Hz, %d channels) for an output of %d Hz, %d channels", rate, nch, outRate, outNch);
}
/* The DSP claims to be active, so samples are expected through dsp_dosamples; returning frames
   keeps each block's length unchanged. */
static int HOSTCALL dspActive(void) { return 1; }
static int HOSTCALL dspSamples(short* samples, int frames, int bits, int nch, int rate) {
    lock();
    const int outRate = gHost.rate, outNch = gHost.nch;
    unlock();
    if (samples == NULL || frames <= 0 || bits != 16 || nch != outNch || rate != outRate)
        violation("dsp_dosamples(%d frames, %d bits, %d channels, %d Hz) for an output of %d channels, %d Hz", frames,
                  bits, nch, rate, outNch, outRate);
    return frames;
}
/* khz is compared with the output rate in whole kHz, truncated: 44100 Hz accepts 44, 22050 Hz
   accepts 22. */
static void HOSTCALL setInfo(int kbps, int khz, int channels, int synched) {
    lock();
    const int outRate = gHost.rate;
    unlock();
    if (kbps <= 0 || khz != outRate / 1000 || channels < 1 || channels > 2 || synched < 0)
        violation("SetInfo(%d kbit/s, %d kHz, %d channels, %d)", kbps, khz, channels, synched);
}

/* Counts only the end-of-file message, which must name the main window and carry zero wParam and
   lParam. */
static void endOfFile(HostWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message != kEndOfFileMessage) return;
    if (window != gMainWindow || wParam != 0 || lParam != 0)
        violation("end-of-file message with wParam %lu, lParam %ld", (unsigned long)wParam, (long)lParam);
    lock();
    ++gHost.endOfFile;
    unlock();
}

/* ---- the platform: library, main window, waiting ---- */
#ifdef _WIN32
static LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    /* Handles the end-of-file message itself and leaves every other message to the default
       procedure. */
    if (message == kEndOfFileMessage) {
        endOfFile(window, message, wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
static void createMainWindow(void) {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "velmora_strict_host";
    RegisterClassA(&wc);
    /* Style 0, 10 by 10 pixels and never shown; it only has to exist so the plug-in can post to
       it. */
    gMainWindow = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
}
/* Drains this thread's queue without blocking, so a message posted from the decode thread is
   dispatched here on the main thread. */
static void handleMessages(void) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
/* A fault in the plug-in ends the host with a report, instead of waiting for a debugger. */
static LONG WINAPI reportFault(EXCEPTION_POINTERS* e) {
    /* Exit code 3 makes the run's status non-zero, which StrictHost::run reports as a failure. */
    printf("fault 0x%lx\n", (unsigned long)e->ExceptionRecord->ExceptionCode);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}
static void* loadLibrary(const char* path) {
    /* Keeps the system from showing error dialogs for this process, so a failure ends the run
       rather than waiting for a user. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportFault);
    return (void*)LoadLibraryA(path);
}
static void* findSymbol(void* library, const char* name) {
    return (void*)GetProcAddress((HMODULE)library, name);
}
static void unloadLibrary(void* library) { FreeLibrary((HMODULE)library); }
#else
static void createMainWindow(void) {}
static void handleMessages(void) {}
/* Without a window system the plug-in delivers posted messages to this exported function; a
 * posted message is only queued, never handled inside the call. */
static struct {
    HostWindow window;
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    int pending;
} gPosted;
/* Has the Windows function's name and default visibility so the plug-in's call reaches it; there
   is one slot only, so a second post before handlePosted replaces the first. */
__attribute__((visibility("default"))) int PostMessageA(void* window, unsigned message, uintptr_t wParam,
                                                        intptr_t lParam) {
    lock();
    gPosted.window = window;
    gPosted.message = message;
    gPosted.wParam = wParam;
    gPosted.lParam = lParam;
    gPosted.pending = 1;
    unlock();
    return 1;
}
/* Takes and clears the pending flag under the lock, then delivers the message on the calling
   thread, later than the post, as a queued message would be. */
static void handlePosted(void) {
    lock();
    const int pending = gPosted.pending;
    gPosted.pending = 0;
    unlock();
    if (pending) endOfFile(gPosted.window, gPosted.message, gPosted.wParam, gPosted.lParam);
}
/* RTLD_NOW resolves every undefined symbol at load, so a missing one fails dlopen rather than a
   later call; RTLD_LOCAL keeps the plug-in's symbols out of global lookup. */
static void* loadLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* findSymbol(void* library, const char* name) { return dlsym(library, name); }
static void unloadLibrary(void* library) { dlclose(library); }
#endif

/* Delivers any queued message first, so the count includes an end-of-file message posted since the
   last check. */
static int endOfFileCount(void) {
    handleMessages();
#ifndef _WIN32
    handlePosted();
#endif
    lock();
    const int n = gHost.endOfFile;
    unlock();
    return n;
}

static long long written(void) {
    lock();
    const long long n = gHost.writtenBytes;
    unlock();
    return n;
}

/* Waits up to `seconds` for the end-of-file message (when `eof`) or for written audio. */
static int waitFor(int eof, int seconds) {
    /* Polls every 2 ms until the deadline: waitFor(1, 60) gives 1 as soon as one end-of-file
       message has arrived and 0 after 60000 ms without; with eof 0 it waits for the first written
       byte instead. */
    const long long end = nowMs() + seconds * 1000LL;
    while (nowMs() < end) {
        if (eof ? endOfFileCount() > 0 : written() > 0) return 1;
        sleepMs(2);
    }
    return 0;
}

/* ---- scenarios ---- */
static InModule* gModule;

/* Fills the host's side of the record before Init: the main window, the library handle as the
   plug-in's instance, and the chosen output module; with bare the visualisation, DSP and SetInfo
   slots are left untouched. */
static void fillHostSlots(InModule* m, HostModule library, int bare) {
    OutModule* out = bare ? &gBareOut : &gOut;
    m->hMainWindow = gMainWindow;
    m->hDllInstance = library;
    out->hMainWindow = gMainWindow;
    out->hDllInstance = library;
    m->outMod = out;
    if (bare) return;
    m->SAVSAInit = visInit;
    m->SAVSADeInit = visDeInit;
    m->SAAddPCMData = saAddPcm;
    m->SAGetMode = saGetMode;
    m->SAAdd = saAdd;
    m->VSAAddPCMData = vsaAddPcm;
    m->VSAGetMode = vsaGetMode;
    m->VSAAdd = vsaAdd;
    m->VSASetInfo = vsaSetInfo;
    m->dsp_isactive = dspActive;
    m->dsp_dosamples = dspSamples;
    m->SetInfo = setInfo;
}

/* Runs only in the slots scenario, on the record as returned and before any host filling, so every
   host slot must still be NULL. */
static void checkSlots(const InModule* m) {
    if (m->version != 0x100) violation("version 0x%x", (unsigned)m->version);
    if (m->description == NULL || m->description[0] == '\0') violation("no description");
    if (m->FileExtensions == NULL) {
        violation("no extension list");
    } else {
        /* "ext\0Description\0...\0\0": pairs closed by an empty string. */
        const char* p = m->FileExtensions;
        int strings = 0;
        /* Stops at the empty string that closes the list, or after 64 strings, so a list without
           that closing string cannot run on. */
        while (*p != '\0' && strings < 64) {
            report("extension-text %s", p);
            p += strlen(p) + 1;
            ++strings;
        }
        /* Strings come in extension/description pairs, so their count must be even and non-zero. */
        if (strings == 0 || strings % 2 != 0) violation("extension list of %d strings", strings);
    }
    if (m->is_seekable != 1 || m->UsesOutputPlug != 1)
        violation("seekable %d, uses output %d", m->is_seekable, m->UsesOutputPlug);
    const void* hostSlots[] = {m->hMainWindow,   m->hDllInstance,  (void*)m->SAVSAInit,    (void*)m->SAVSADeInit,
                               (void*)m->SAAddPCMData, (void*)m->SAGetMode, (void*)m->SAAdd, (void*)m->VSAAddPCMData,
                               (void*)m->VSAGetMode, (void*)m->VSAAdd, (void*)m->VSASetInfo, (void*)m->dsp_isactive,
                               (void*)m->dsp_dosamples, (void*)m->SetInfo, (void*)m->outMod};
    /* The index in the message is the position in hostSlots: 0 is hMainWindow, 14 is outMod. */
    for (size_t i = 0; i < sizeof hostSlots / sizeof hostSlots[0]; ++i)
        if (hostSlots[i] != NULL) violation("host slot %u already filled", (unsigned)i);
    const void* pluginSlots[] = {(void*)m->Config,  (void*)m->About,     (void*)m->Init,          (void*)m->Quit,
                                 (void*)m->GetFileInfo, (void*)m->InfoBox, (void*)m->IsOurFile,   (void*)m->Play,
                                 (void*)m->Pause,   (void*)m->UnPause,   (void*)m->IsPaused,      (void*)m->Stop,
                                 (void*)m->GetLength, (void*)m->GetOutputTime, (void*)m->SetOutputTime,
                                 (void*)m->SetVolume, (void*)m->SetPan, (void*)m->EQSet};
    /* Every entry point the host calls must be present; the index is the position in pluginSlots,
       17 being EQSet. */
    for (size_t i = 0; i < sizeof pluginSlots / sizeof pluginSlots[0]; ++i)
        if (pluginSlots[i] == NULL) violation("plug-in slot %u empty", (unsigned)i);
}

/* GetFileInfo into a buffer of exactly the promised 260 bytes followed by a guard. */
static void fileInfo(const char* file) {
    /* The name goes through a writable copy because the slot takes char*; a NULL file is passed on
       as NULL. The title gets 260 bytes plus 16 guard bytes, all set to 0x5A beforehand, so a
       write past byte 259 shows as a changed guard byte. */
    char name[400];
    char title[kTitleBytes + 16];
    int length = -1;
    memset(title, 0x5A, sizeof title);
    if (file != NULL) snprintf(name, sizeof name, "%s", file);
    gModule->GetFileInfo(file != NULL ? name : NULL, title, &length);
    for (int i = kTitleBytes; i < (int)sizeof title; ++i)
        if (title[i] != 0x5A) {
            violation("GetFileInfo wrote past the %d-byte title buffer", (int)kTitleBytes);
            break;
        }
    /* Without a zero in the first 260 bytes the title is not printed at all. */
    if (memchr(title, '\0', kTitleBytes) == NULL) violation("GetFileInfo left the title unterminated");
    else report("title %s length %d", title, length);
}

/* Plays through a writable 400-byte copy of the path and reports the plug-in's return value, which
   the scenarios treat as success when 0. */
static int play(const char* file) {
    char name[400];
    snprintf(name, sizeof name, "%s", file);
    const int r = gModule->Play(name);
    report("play %d", r);
    return r;
}

/* Output and visualisation must both be closed at this point. */
static void expectBalanced(const char* when) {
    lock();
    const int open = gHost.open, visOpen = gHost.visOpen;
    unlock();
    if (open) violation("output still open %s", when);
    if (visOpen) violation("visualisation still initialised %s", when);
}

static void scenarioOrder(const char* file) {
    char eq[10] = {0};
    /* 296 'n' plus ".mp3" and its zero fill 301 bytes: a 300-character name, longer than the title
       buffer. */
    char longName[301];
    memset(longName, 'n', 296);
    memcpy(longName + 296, ".mp3", 5);
    /* Everything a player may do before anything has played. */
    gModule->Stop();
    /* Stopping twice with nothing playing must not touch the output; a close here would be
       reported by requireOpen. */
    gModule->Stop();
    /* File info for NULL and for an empty name before anything plays; the test expects both as "
       length 0". */
    fileInfo(NULL);
    fileInfo("");
    fileInfo(longName);
    report("paused %d length %d time %d ours %d", gModule->IsPaused(), gModule->GetLength(),
           gModule->GetOutputTime(), gModule->IsOurFile(longName));
    gModule->SetVolume(200);
    gModule->SetPan(-20);
    gModule->EQSet(1, eq, 0);
    gModule->Pause();
    gModule->UnPause();
    gModule->SetOutputTime(1000);
    expectBalanced("before play");
    /* Play twice: the second play replaces the first. */
    if (play(file) != 0 || play(file) != 0) return;
    /* Waits up to a minute for the end-of-file message of the second play. */
    report("end %d", waitFor(1, 60));
    /* File info for NULL after the end, the fourth title line the test expects. */
    fileInfo(NULL);
    gModule->Stop();
    gModule->Stop();
    expectBalanced("after stop");
}

/* Runs against gBareOut: volume, pan, pause and time queries before and during play, where the
   output offers none of those entries. */
static void scenarioBare(const char* file) {
    gModule->SetVolume(100);
    gModule->SetPan(10);
    gModule->Pause();
    gModule->UnPause();
    report("time %d", gModule->GetOutputTime());
    if (play(file) != 0) return;
    /* Seeks 1500 ms into the playing file, then pauses and resumes. */
    gModule->SetOutputTime(1500);
    gModule->Pause();
    gModule->UnPause();
    report("end %d", waitFor(1, 60));
    gModule->GetOutputTime();
    gModule->Stop();
    expectBalanced("after stop");
}

int main(int argc, char** argv) {
    /* Status 2 marks a host that could not run: bad arguments, an unloadable library, no input
       module or an unknown scenario; violations alone leave the status 0. */
    if (argc < 3) {
        fprintf(stderr, "usage: velmora_strict_host PLUGIN SCENARIO [FILE]\n");
        return 2;
    }
    const char* scenario = argv[2];
    const char* file = argc > 3 ? argv[3] : "";
    lockInit();
    createMainWindow();
    void* library = loadLibrary(argv[1]);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    typedef InModule*(HOSTCALL * GetInModule)(void);
    /* The plug-in's only entry point; its result is the record every later call goes through. */
    GetInModule entry = (GetInModule)findSymbol(library, "winampGetInModule2");
    gModule = entry != NULL ? entry() : NULL;
    if (gModule == NULL) {
        fprintf(stderr, "no input module in %s\n", argv[1]);
        return 2;
    }
    /* Quit without Init, then unload: the plug-in must cope with never having been started. */
    if (strcmp(scenario, "slots") == 0) {
        checkSlots(gModule);
        gModule->Quit();
        unloadLibrary(library);
    } else {
        const int bare = strcmp(scenario, "bare") == 0;
        fillHostSlots(gModule, library, bare);
        /* Init comes only after the host slots are filled. */
        gModule->Init();
        if (strcmp(scenario, "order") == 0) {
            scenarioOrder(file);
        } else if (bare) {
            scenarioBare(file);
        } else if (strcmp(scenario, "quit-playing") == 0 || strcmp(scenario, "quit-at-end") == 0) {
            const int atEnd = strcmp(scenario, "quit-at-end") == 0;
            /* quit-playing makes the output stick after one second, so the decode thread is left
               waiting for room when Quit comes; quit-at-end lets the file play through. */
            gHost.stuck = !atEnd;
            /* quit-playing reports whether any audio was written, quit-at-end whether the
               end-of-file message arrived, each within 60 seconds. */
            if (play(file) == 0) report(atEnd ? "end %d" : "written %d", waitFor(atEnd, 60));
        } else {
            fprintf(stderr, "unknown scenario %s\n", scenario);
            return 2;
        }
        gModule->Quit();
        /* A player may unload the plug-in as soon as quit returns. */
        expectBalanced("after quit");
        unloadLibrary(library);
        sleepMs(300);
        /* The counts the test compares, e.g. "opens 1 closes 1 vis 1/1 eof 1" for quit-at-end. */
        report("opens %d closes %d vis %d/%d eof %d", gHost.opens, gHost.closes, gHost.visInits, gHost.visDeInits,
               gHost.endOfFile);
    }
    /* Printed last, after every scenario including slots. */
    report("violations %d", gViolations);
    report("done");
    return 0;
}
