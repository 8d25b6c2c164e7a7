// The platform layer on Windows: each call is the Win32 function of the same role.
#include <windows.h>

#include <new>

#include "platform.h"

namespace velmora::platform {

// The new thread gets this record as its parameter and reads entry and argument from it.
// threadClose deletes it, so the record must outlive the thread's start.
struct Thread {
    HANDLE handle;
    ThreadEntry entry;
    void* argument;
};

namespace {

// Adapts ThreadEntry to the Win32 thread-start signature; the thread's exit code is always 0.
DWORD WINAPI threadTrampoline(LPVOID p) {
    auto* t = static_cast<Thread*>(p);
    t->entry(t->argument);
    return 0;
}

}  // namespace

Thread* threadStart(ThreadEntry entry, void* argument) {
    // With nothrow, a failed allocation yields nullptr instead of throwing. The handle stays null
    // until CreateThread returns.
    auto* t = new (std::nothrow) Thread{nullptr, entry, argument};
    if (t == nullptr) return nullptr;
    // The thread may already be running before the handle is stored; the trampoline never reads
    // handle, so this order is harmless.
    t->handle = CreateThread(nullptr, 0, threadTrampoline, t, 0, nullptr);
    if (t->handle == nullptr) {
        delete t;
        return nullptr;
    }
    return t;
}

WaitResult threadWait(Thread* t) {
    // With INFINITE the wait cannot time out in practice. Abandoned or failed waits map to Failed.
    switch (WaitForSingleObject(t->handle, INFINITE)) {
        case WAIT_OBJECT_0: return WaitResult::Ended;
        case WAIT_TIMEOUT: return WaitResult::TimedOut;
        default: return WaitResult::Failed;
    }
}

void threadTerminate(Thread* t) { TerminateThread(t->handle, 0); }

// A null thread is accepted. Closing the handle does not stop the thread.
void threadClose(Thread* t) {
    if (t == nullptr) return;
    CloseHandle(t->handle);
    delete t;
}

// Negative durations are clamped to 0, so -5 becomes Sleep(0).
void sleepMs(int milliseconds) { Sleep(DWORD(milliseconds < 0 ? 0 : milliseconds)); }

bool hostProgramPath(char* out, size_t size) {
    if (size == 0) return false;
    const DWORD n = GetModuleFileNameA(nullptr, out, DWORD(size));
    // On truncation GetModuleFileNameA returns size itself. For example, with size 10 and a
    // 20-character path, n is 10 and the result is false.
    return n > 0 && n < size;
}

uint32_t profileGetString(const char* section, const char* key, const char* fallback, char* out, uint32_t size,
                          const char* path) {
    // Returns the number of characters copied, not counting the terminator.
    return GetPrivateProfileStringA(section, key, fallback, out, size, path);
}

bool profileWriteString(const char* section, const char* key, const char* value, const char* path) {
    return WritePrivateProfileStringA(section, key, value, path) != 0;
}

int messageBox(WindowHandle owner, const char* text, const char* caption, unsigned type) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

intptr_t dialogBox(ModuleHandle instance, const DialogTemplate& dialogTemplate, WindowHandle parent,
                   DialogProc procedure, intptr_t parameter) {
    // The dialogs are resources of this library. A host that filled the instance slot with
    // another module's handle, or left it empty, still gets them from here.
    HINSTANCE module = static_cast<HINSTANCE>(instance);
    // The fallback takes the module that contains dialogBox's own code. With UNCHANGED_REFCOUNT no
    // FreeLibrary is owed. If the lookup fails, the given handle is used as it is.
    if (module == nullptr || FindResourceA(module, MAKEINTRESOURCEA(dialogTemplate.id), RT_DIALOG) == nullptr) {
        HMODULE self = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&dialogBox), &self))
            module = self;
    }
    return DialogBoxParamA(module, MAKEINTRESOURCEA(dialogTemplate.id), static_cast<HWND>(parent),
                           reinterpret_cast<DLGPROC>(procedure), parameter);
}

void dialogCheckButton(WindowHandle dialog, int controlId, unsigned state) {
    CheckDlgButton(static_cast<HWND>(dialog), controlId, state);
}

void dialogEnd(WindowHandle dialog, intptr_t result) { EndDialog(static_cast<HWND>(dialog), result); }

bool postMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    return PostMessageA(static_cast<HWND>(window), message, wParam, lParam) != 0;
}

}  // namespace velmora::platform
