/*
 * Keeps each setting as a number and as the text stored under its key, read and written through
 * the platform's profile-string calls. settingsRead must run first: settingsWrite does nothing
 * until it has found the INI path, and the toggles change number and text together.
 */
#include "settings.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace velmora {
namespace {

constexpr const char* kSection = "Draveth Velmora Decoder Winamp Plugin";
constexpr const char* kSurroundKey = "config_surroundonoff";
constexpr const char* kReadTagsKey = "config_readID3Title";

// The text goes in as data through %s, cut to kSettingTextBytes - 1 characters and always
// terminated.
void setText(char* buffer, const char* text) {
    std::snprintf(buffer, kSettingTextBytes, "%s", text);
}

}  // namespace

bool iniPathFromProgram(const char* program, char* out, size_t size) {
    if (program == nullptr || size == 0) return false;
    out[0] = '\0';
    const size_t length = std::strlen(program);
    size_t nameStart = 0;
    for (size_t i = 0; i < length; ++i)
        if (program[i] == '\\' || program[i] == '/') nameStart = i + 1;
    size_t keep = length;  // characters of the program path kept in front of the extension
    const char* extension = ".ini";
    // The scan stops at nameStart, so a '.' in a directory is not taken for the extension:
    // C:\a.b\prog becomes C:\a.b\prog.ini.
    for (size_t i = length; i > nameStart; --i) {
        if (program[i - 1] == '.') {
            keep = i;
            extension = "ini";
            break;
        }
    }
    const size_t extensionLength = std::strlen(extension);
    // The +1 is the terminator copied with the extension.
    if (keep + extensionLength + 1 > size) return false;
    std::memcpy(out, program, keep);
    std::memcpy(out + keep, extension, extensionLength + 1);
    return true;
}

void settingsRead(Settings& s) {
    char program[kIniPathBytes];
    if (!platform::hostProgramPath(program, sizeof program) || !iniPathFromProgram(program, s.iniPath, sizeof s.iniPath)) {
        s.iniPath[0] = '\0';
        return;
    }
    char text[kSettingTextBytes];
    // The field's current text is passed as the default, so an absent key keeps it; setText then
    // copies the result back.
    platform::profileGetString(kSection, kSurroundKey, s.surroundText, text, sizeof text, s.iniPath);
    setText(s.surroundText, text);
    platform::profileGetString(kSection, kReadTagsKey, s.readTagsText, text, sizeof text, s.iniPath);
    setText(s.readTagsText, text);
    // Only these exact texts turn a setting off; any other text leaves the number as it was.
    if (std::strcmp(s.surroundText, "surround off") == 0) s.surround = kSurroundOff;
    if (std::strcmp(s.readTagsText, "no") == 0) s.readTags = 0;
}

void settingsWrite(const Settings& s) {
    if (s.iniPath[0] == '\0') return;
    platform::profileWriteString(kSection, kSurroundKey, s.surroundText, s.iniPath);
    platform::profileWriteString(kSection, kReadTagsKey, s.readTagsText, s.iniPath);
}

void toggleSurround(Settings& s) {
    const bool wasOn = s.surround == kSurroundOn;
    s.surround = wasOn ? kSurroundOff : kSurroundOn;
    setText(s.surroundText, wasOn ? "surround off" : "surround on");
}

void toggleReadTags(Settings& s) {
    const bool wasOn = s.readTags == 1;
    s.readTags = wasOn ? 0 : 1;
    setText(s.readTagsText, wasOn ? "no" : "yes");
}

}  // namespace velmora
