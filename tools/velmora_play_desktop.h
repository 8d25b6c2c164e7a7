// What velmora_play needs of the system it runs on: loading the plug-in, a main window that
// receives the end-of-file message, waiting while messages are handled, and answering the
// plug-in's message boxes and dialogs the way a user would (reporting what they show).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host_abi.h"

namespace velmora_play {

struct LoadedPlugin {
    void* library = nullptr;
    VelmoraInModule* module = nullptr;
};

bool loadPlugin(const std::string& path, LoadedPlugin& plugin, std::string& error);
void unloadPlugin(LoadedPlugin& plugin);
// The host program's own module handle.
void* programModule();

velmora::platform::WindowHandle createMainWindow();
void destroyMainWindow(velmora::platform::WindowHandle window);

// End-of-file messages received so far.
int endOfFileCount();
// Waits (handling window messages) until `done` holds or the time is up; returns done().
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// Calls `show`, which opens a message box, answers it with OK and reports
//   messagebox <caption> <text> <type>
void answerMessageBox(const std::function<void()>& show);
// Calls `show`, which opens dialog `id`; after holdMs reports
//   dialog <id> <caption> <font> <points>, control <kind> <id> <text> <check> ...
// clicks the controls in `clicks`, closes the dialog with Cancel if it is still open, and
// reports dialog-end <id>.
void answerDialog(int id, const std::vector<int>& clicks, int holdMs, const std::function<void()>& show);

}  // namespace velmora_play
