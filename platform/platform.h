// The thin layer between the player plug-in and the operating system: threads, sleeping, the
// host program's path, INI profile strings, message boxes, dialogs and posted window messages.
// On Windows every call is the Win32 function of the same role; elsewhere the layer is our own
// (see headless_ui.cpp for how its message boxes and dialogs are observed and answered).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#define VELMORA_CALLBACK __stdcall  // Win32 calls dialog procedures with the stdcall convention
#else
#define VELMORA_CALLBACK
#endif

namespace velmora::platform {

using WindowHandle = void*;  // HWND on Windows; elsewhere whatever value the host hands over
using ModuleHandle = void*;  // HINSTANCE of the plug-in

// Window messages and codes of the Win32 user interface.
constexpr unsigned kWmInitDialog = 0x0110;
constexpr unsigned kWmCommand = 0x0111;
constexpr unsigned kWmUser = 0x0400;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr unsigned kBstUnchecked = 0;
constexpr unsigned kBstChecked = 1;
constexpr unsigned kMbOk = 0;

// ---- threads ----
struct Thread;  // opaque
using ThreadEntry = void (*)(void* argument);
enum class WaitResult { Ended, TimedOut, Failed };

// Starts `entry(argument)` on a new thread with the default stack; null when it cannot start.
Thread* threadStart(ThreadEntry entry, void* argument);
// Waits without limit for the thread to end.
WaitResult threadWait(Thread* thread);
// Last resort for a thread that does not end: stops it wherever it is.
void threadTerminate(Thread* thread);
// Releases the handle (the thread must have ended or been terminated).
void threadClose(Thread* thread);
void sleepMs(int milliseconds);

// ---- the host program ----
// Full path of the running program (the host); false when it does not fit into `size` bytes.
bool hostProgramPath(char* out, size_t size);

// ---- INI profile strings (GetPrivateProfileStringA / WritePrivateProfileStringA) ----
// Copies the value of `key` in `section` of the INI file at `path`, or `fallback` when the file,
// the section or the key is missing; at most size-1 characters, always terminated. Returns the
// number of characters copied.
uint32_t profileGetString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                          const char* path);
// Sets `key` in `section` to `value`, creating the file and the section as needed; a null value
// removes the key. False when the file cannot be written.
bool profileWriteString(const char* section, const char* key, const char* value, const char* path);

// ---- user interface ----
// Shows a modal message box owned by `owner`; returns the button pressed (kIdOk).
int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned type);

using DialogProc = intptr_t(VELMORA_CALLBACK*)(WindowHandle dialog, unsigned message, uintptr_t wParam,
                                               intptr_t lParam);

enum class ControlKind { GroupBox, CheckBox, Button, Text, Picture };
struct DialogControl {
    ControlKind kind;
    int id;            // -1 for controls that send no commands
    const char* text;  // caption, or the bitmap resource number as text for a picture
};
// What a dialog resource holds, for systems without a resource loader (the Windows build loads
// the compiled resource of the same number from the plug-in and ignores the rest).
struct DialogTemplate {
    int id;
    const char* caption;
    const char* font;
    int pointSize;
    const DialogControl* controls;
    size_t controlCount;
};

// Runs the modal dialog; returns the value given to dialogEnd, or -1 when it cannot be shown.
intptr_t dialogBox(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle parent,
                   DialogProc procedure, intptr_t parameter);
void dialogCheckButton(WindowHandle dialog, int controlId, unsigned state);
void dialogEnd(WindowHandle dialog, intptr_t result);

// Places a message in the window's queue and returns at once; false when it cannot be delivered.
bool postMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam);

}  // namespace velmora::platform
