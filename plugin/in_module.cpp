// The plug-in's export: the host's input-module record and the functions in its slots.
#include <cstring>

#include "dialogs.h"
#include "host_abi.h"
#include "id3_tags.h"
#include "player.h"
#include "settings.h"
#include "stream_info.h"
#include "titles.h"

namespace velmora {
namespace {

constexpr int kInfoTextBytes = 2048;
constexpr int kTitleBytes = 260;  // the host's title buffer holds at least this many bytes

char gDescription[] = "Draveth Velmora Decoder V1.1.0";
// Pairs of extension and description, closed by an empty string.
char gExtensions[] = "mp3\0MP3 Audio File (*.mp3)\0";

// One file plays at a time; the host owns the record and calls every slot from its own thread.
Settings gSettings;
TagRecord gTags;
Player gPlayer;
extern VelmoraInModule gModule;

void config(platform::WindowHandle parent) { runConfigDialog(gModule.hDllInstance, parent, gSettings); }
void about(platform::WindowHandle parent) { runAboutDialog(gModule.hDllInstance, parent); }
void connectPlayer() {
    gPlayer.module = &gModule;
    gPlayer.settings = &gSettings;
}
void init() {
    connectPlayer();
    settingsRead(gSettings);
}
void quit() {
    // The host may quit without stopping (after the end-of-file message, or in the middle of a
    // song) and unload the library as soon as this returns: nothing of ours may run after it.
    playerStop(gPlayer);
    settingsWrite(gSettings);
}

void getFileInfo(char* file, char* title, int* lengthMs) {
    const char* path = gPlayer.currentPath;
    const TagRecord* tags = &gPlayer.tags;
    if (file != nullptr && file[0] != '\0') {
        path = file;
        tags = &gTags;
        readTags(file, gTags);
        if (lengthMs != nullptr) {
            SurdecInfo info;
            *lengthMs = streamInformation(file, info) == 0 ? info.lengthMs : 0;
        }
    } else if (lengthMs != nullptr) {
        *lengthMs = gPlayer.lengthMs;
    }
    if (title != nullptr) playlistTitle(path, *tags, gSettings.readTags != 0, title, kTitleBytes);
}

int infoBox(char* file, platform::WindowHandle parent) {
    SurdecInfo info;
    streamInformation(file, info);
    readTags(file, gTags);
    char text[kInfoTextBytes];
    infoBoxText(file, info, gTags, text, sizeof text);
    platform::messageBox(parent, text, gDescription, platform::kMbOk);
    return 0;
}

int isOurFile(char*) { return 0; }  // chosen by extension alone
int play(char* file) { return playerPlay(gPlayer, file); }
void pause() { playerPause(gPlayer); }
void unPause() { playerUnpause(gPlayer); }
int isPaused() { return gPlayer.paused; }
void stop() { playerStop(gPlayer); }
int getLength() { return gPlayer.lengthMs; }
int getOutputTime() { return playerOutputTime(gPlayer); }
void setOutputTime(int ms) { playerRequestSeek(gPlayer, ms); }
void setVolume(int volume) {
    if (gModule.outMod && gModule.outMod->SetVolume) gModule.outMod->SetVolume(volume);
}
void setPan(int pan) {
    if (gModule.outMod && gModule.outMod->SetPan) gModule.outMod->SetPan(pan);
}
void eqSet(int, char*, int) {}

VelmoraInModule gModule = {
    kInModuleVersion, gDescription, nullptr, nullptr, gExtensions, 1, 1, config, about, init, quit, getFileInfo,
    infoBox, isOurFile, play, pause, unPause, isPaused, stop, getLength, getOutputTime, setOutputTime, setVolume,
    setPan, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    eqSet, nullptr, nullptr,
};

}  // namespace
}  // namespace velmora

#ifdef _WIN32
#define VELMORA_EXPORT __declspec(dllexport)
#else
#define VELMORA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELMORA_EXPORT VelmoraInModule* winampGetInModule2(void) {
    velmora::connectPlayer();
    return &velmora::gModule;
}
