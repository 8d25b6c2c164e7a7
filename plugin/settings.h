// The plug-in's two settings, kept in the host's INI file beside its program.
#pragma once
#include <stddef.h>

namespace velmora {

constexpr size_t kSettingTextBytes = 260;
constexpr size_t kIniPathBytes = 1024;
constexpr int kSurroundOn = 2;
constexpr int kSurroundOff = 0;

struct Settings {
    int surround = kSurroundOn;  // 2 on, 0 off
    int readTags = 1;
    // The text of each key as last read or chosen; written back at quit.
    char surroundText[kSettingTextBytes] = {};
    char readTagsText[kSettingTextBytes] = {};
    char iniPath[kIniPathBytes] = {};
};

// The host program's path with everything after the last '.' of its file name replaced by
// "ini"; a name without '.' gets ".ini" appended. False when the result does not fit.
bool iniPathFromProgram(const char* program, char* out, size_t size);

// init: finds the INI file and reads both keys (the current texts are the defaults).
void settingsRead(Settings& s);
// quit: writes both keys from their texts.
void settingsWrite(const Settings& s);
// The configuration dialog's check boxes.
void toggleSurround(Settings& s);
void toggleReadTags(Settings& s);

}  // namespace velmora
