// velmora_play on POSIX systems: the plug-in's own platform layer answers its message boxes and
// dialogs from VELMORA_UI_INPUT and reports them to VELMORA_UI_LOG (here: our standard output),
// and delivers posted messages to the PostMessageA this program exports.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "velmora_play_desktop.h"
#include "velmora_play_output.h"
#include "velmora_play_log.h"

namespace velmora_play {
namespace {

std::atomic<int> gEndOfFile{0};
int gMainWindow = 0;  // its address is the main window's handle

}  // namespace

bool loadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error) {
    // The plug-in's dialogs and message boxes report into our output.
    setenv("VELMORA_UI_LOG", "-", 0);
    plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin.library == nullptr) {
        const char* e = dlerror();
        error = e ? e : "dlopen failed";
        return false;
    }
    using Entry = VelmoraInModule* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(plugin.library, "winampGetInModule2"));
    if (entry == nullptr) {
        error = "no winampGetInModule2 export";
        return false;
    }
    plugin.module = entry();
    return plugin.module != nullptr;
}

void unloadPlugin(LoadedPlugin& plugin) {
    if (plugin.library != nullptr) dlclose(plugin.library);
    plugin = {};
}

void* programModule() { return dlopen(nullptr, RTLD_NOW); }

velmora::platform::WindowHandle createMainWindow() { return &gMainWindow; }
void destroyMainWindow(velmora::platform::WindowHandle) {}

int endOfFileCount() { return gEndOfFile.load(); }

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void answerMessageBox(const std::function<void()>& show) { show(); }

void answerDialog(int id, const std::vector<int>& clicks, int, const std::function<void()>& show) {
    std::string input = std::to_string(id) + ":";
    for (size_t i = 0; i < clicks.size(); ++i) {
        if (i > 0) input += ',';
        input += std::to_string(clicks[i]);
    }
    setenv("VELMORA_UI_INPUT", input.c_str(), 1);
    show();
    unsetenv("VELMORA_UI_INPUT");
}

}  // namespace velmora_play

// The posted-message entry the plug-in's platform layer looks for in its host.
extern "C" __attribute__((visibility("default"))) int PostMessageA(void* window, unsigned message, uintptr_t,
                                                                   intptr_t) {
    if (window != &velmora_play::gMainWindow) return 0;
    if (message == kHostEndOfFileMessage) {
        velmora_play::reportEndOfFile();
        ++velmora_play::gEndOfFile;
    }
    return 1;
}
