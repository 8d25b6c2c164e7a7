// velmora_play on Windows: a hidden main window receives the end-of-file message; a watcher
// thread finds the plug-in's message boxes and dialogs among this process's windows, reports
// their contents and clicks their controls as a user would.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "velmora_play_desktop.h"
#include "velmora_play_log.h"
#include "velmora_play_output.h"

namespace velmora_play {
namespace {

std::atomic<int> gEndOfFile{0};

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHostEndOfFileMessage) {
        reportEndOfFile();
        ++gEndOfFile;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

std::string windowText(HWND window) {
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

struct DialogSearch {
    HWND found;
};

BOOL CALLBACK findOwnDialog(HWND window, LPARAM p) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (process == GetCurrentProcessId() && std::string(cls) == "#32770") {
        reinterpret_cast<DialogSearch*>(p)->found = window;
        return FALSE;
    }
    return TRUE;
}

// The first dialog-class window of this process, waiting up to 10 s for it to be shown (a dialog
// is shown once its initialisation has run).
HWND waitForDialog() {
    for (int i = 0; i < 1000; ++i) {
        DialogSearch s{nullptr};
        EnumWindows(findOwnDialog, reinterpret_cast<LPARAM>(&s));
        if (s.found != nullptr && IsWindowVisible(s.found) && GetWindow(s.found, GW_CHILD) != nullptr) return s.found;
        Sleep(10);
    }
    return nullptr;
}

std::string controlKind(HWND control, std::string& text) {
    char cls[64] = {};
    GetClassNameA(control, cls, sizeof cls);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    if (lstrcmpiA(cls, "Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) return "groupbox";
        if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) return "checkbox";
        return "button";
    }
    if (lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_BITMAP) {
        BITMAP b = {};
        HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageA(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (bitmap != nullptr) GetObjectA(bitmap, sizeof b, &b);
        text = "bitmap " + std::to_string(b.bmWidth) + "x" + std::to_string(b.bmHeight);
        return "picture";
    }
    return lstrcmpiA(cls, "Static") == 0 ? "text" : cls;
}

void reportDialog(HWND dialog, int id) {
    std::string font = "?";
    int points = 0;
    HFONT handle = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    LOGFONTA lf = {};
    if (handle != nullptr && GetObjectA(handle, sizeof lf, &lf) != 0) {
        font = lf.lfFaceName;
        HDC dc = GetDC(dialog);
        points = MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, GetDeviceCaps(dc, LOGPIXELSY));
        ReleaseDC(dialog, dc);
    }
    emitLine("dialog\t" + std::to_string(id) + "\t" + escaped(windowText(dialog)) + "\t" + font + "\t" +
             std::to_string(points));
    for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        std::string text = windowText(c);
        const std::string kind = controlKind(c, text);
        const int controlId = int(int16_t(GetDlgCtrlID(c)));
        const std::string check =
            kind == "checkbox" ? std::to_string(SendMessageA(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0) : "-";
        emitLine("control\t" + kind + "\t" + std::to_string(controlId) + "\t" + escaped(text) + "\t" + check);
    }
}

}  // namespace

bool loadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    plugin.library = library;
    using Entry = VelmoraInModule* (*)();
    auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(library, "winampGetInModule2")));
    if (entry == nullptr) {
        error = "no winampGetInModule2 export";
        return false;
    }
    plugin.module = entry();
    return plugin.module != nullptr;
}

void unloadPlugin(LoadedPlugin& plugin) {
    if (plugin.library != nullptr) FreeLibrary(static_cast<HMODULE>(plugin.library));
    plugin = {};
}

void* programModule() { return GetModuleHandleA(nullptr); }

velmora::platform::WindowHandle createMainWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = mainWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "velmora_play";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "velmora_play", "velmora_play", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400,
                           300, nullptr, nullptr, wc.hInstance, nullptr);
}

void destroyMainWindow(velmora::platform::WindowHandle window) { DestroyWindow(static_cast<HWND>(window)); }

int endOfFileCount() { return gEndOfFile.load(); }

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (GetTickCount() - start >= DWORD(timeoutMs)) return false;
        Sleep(1);
    }
}

namespace {

// Runs SHOW on this thread while WATCH answers its dialog from another one, then waits for the
// watcher with this thread's messages flowing: the watcher talks to the dialog with SendMessage,
// and a message it sent just as the dialog closed is only delivered when this thread pumps again,
// so a plain join could wait for it for ever.
void runWithWatcher(const std::function<void()>& show, const std::function<void()>& watch) {
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
        watch();
        finished = true;
    });
    show();
    waitUntil([&] { return finished.load(); }, 60000);
    watcher.join();
}

}  // namespace

void answerMessageBox(const std::function<void()>& show) {
    runWithWatcher(show, [] {
        HWND box = waitForDialog();
        if (box == nullptr) {
            emitLine("messagebox-missing");
            return;
        }
        char text[4096] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        // A box with an OK button only is of type MB_OK.
        const bool okOnly = GetDlgItem(box, IDCANCEL) == nullptr && GetDlgItem(box, IDNO) == nullptr;
        emitLine("messagebox\t" + escaped(windowText(box)) + "\t" + escaped(text) + "\t" + (okOnly ? "0" : "?"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
}

void answerDialog(int id, const std::vector<int>& clicks, int holdMs, const std::function<void()>& show) {
    runWithWatcher(show, [id, &clicks, holdMs] {
        HWND dialog = waitForDialog();
        if (dialog == nullptr) {
            emitLine("dialog-missing\t" + std::to_string(id));
            return;
        }
        Sleep(DWORD(holdMs));
        reportDialog(dialog, id);
        for (int click : clicks) {
            if (!IsWindow(dialog)) break;
            HWND control = GetDlgItem(dialog, click);
            if (control != nullptr)
                SendMessageA(control, BM_CLICK, 0, 0);
            else
                SendMessageA(dialog, WM_COMMAND, WPARAM(click), 0);
        }
        // Posted: a dialog that a click has just ended may be gone before a sent message arrives.
        if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    emitLine("dialog-end\t" + std::to_string(id));
}

}  // namespace velmora_play
