/*
 * Describes the configuration and about dialogs as constant control tables and runs each one
 * modally through platform::dialogBox with its own procedure. runConfigDialog publishes the
 * caller's Settings through a file-scope pointer for exactly the length of the modal call.
 * configProc reads that pointer to set the check boxes when the dialog opens, and changes the
 * settings as each box is clicked. Both procedures close their dialog on OK or Cancel and return
 * that command id as the dialog's result.
 */
#include "dialogs.h"

#include <iterator>

#include "resource_ids.h"

namespace velmora {
namespace {

using platform::ControlKind;
using platform::DialogControl;
using platform::DialogTemplate;

// Control order here is the order of the dialog's items, with the OK button last; the ids must
// match those that configProc tests.
constexpr DialogControl kConfigControls[] = {
    {ControlKind::GroupBox, IDC_VELMORA_STATIC, VELMORA_CONFIG_DECODER_GROUP},
    {ControlKind::CheckBox, IDC_DISABLE_SURROUND, VELMORA_CONFIG_DISABLE_SURROUND},
    {ControlKind::GroupBox, IDC_VELMORA_STATIC, VELMORA_CONFIG_TAGS_GROUP},
    {ControlKind::CheckBox, IDC_READ_ID3_TITLE, VELMORA_CONFIG_READ_ID3},
    {ControlKind::Button, platform::kIdOk, VELMORA_OK_TEXT},
};
constexpr DialogTemplate kConfigDialog = {IDD_VELMORA_CONFIG, VELMORA_CONFIG_CAPTION, VELMORA_DIALOG_FONT,
                                          VELMORA_DIALOG_POINTS, kConfigControls, std::size(kConfigControls)};

constexpr DialogControl kAboutControls[] = {
    {ControlKind::Picture, IDC_VELMORA_STATIC, VELMORA_LOGO_TEXT},
    {ControlKind::Text, IDC_VELMORA_STATIC, VELMORA_ABOUT_TEXT},
    {ControlKind::Text, IDC_VELMORA_STATIC, VELMORA_ABOUT_NOTICE_1},
    {ControlKind::Text, IDC_VELMORA_STATIC, VELMORA_ABOUT_NOTICE_2},
    {ControlKind::Button, platform::kIdOk, VELMORA_OK_TEXT},
};
constexpr DialogTemplate kAboutDialog = {IDD_VELMORA_ABOUT, VELMORA_ABOUT_CAPTION, VELMORA_DIALOG_FONT,
                                         VELMORA_DIALOG_POINTS, kAboutControls, std::size(kAboutControls)};

// The dialog procedures have no other way to reach the plug-in's settings: the host runs one
// modal dialog at a time on its own thread.
Settings* gConfigSettings = nullptr;

// The command id is the low word of wParam. For example, 0x00010001 gives 1 and drops the
// notification code in the high word.
int commandId(uintptr_t wParam) { return int(wParam & 0xFFFF); }

// A return of 1 marks the message as handled; 0 leaves it to the default dialog handling.
intptr_t VELMORA_CALLBACK configProc(platform::WindowHandle dialog, unsigned message, uintptr_t wParam, intptr_t) {
    Settings& s = *gConfigSettings;
    if (message == platform::kWmInitDialog) {
        // The box is phrased as "disable", so it is checked exactly when surround is off.
        platform::dialogCheckButton(dialog, IDC_DISABLE_SURROUND,
                                    s.surround == kSurroundOff ? platform::kBstChecked : platform::kBstUnchecked);
        platform::dialogCheckButton(dialog, IDC_READ_ID3_TITLE,
                                    s.readTags == 1 ? platform::kBstChecked : platform::kBstUnchecked);
        return 1;
    }
    if (message != platform::kWmCommand) return 0;
    switch (commandId(wParam)) {
        case platform::kIdOk:
        // OK and Cancel end alike, because every toggle has already been applied to the settings.
        case platform::kIdCancel: platform::dialogEnd(dialog, intptr_t(commandId(wParam))); return 1;
        // The toggle is applied at once, so the settings change before the dialog closes.
        case IDC_DISABLE_SURROUND: toggleSurround(s); return 1;
        case IDC_READ_ID3_TITLE: toggleReadTags(s); return 1;
        default: return 0;
    }
}

intptr_t VELMORA_CALLBACK aboutProc(platform::WindowHandle dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == platform::kWmInitDialog) return 1;
    if (message == platform::kWmCommand &&
        (commandId(wParam) == platform::kIdOk || commandId(wParam) == platform::kIdCancel)) {
        platform::dialogEnd(dialog, intptr_t(commandId(wParam)));
        return 1;
    }
    return 0;
}

}  // namespace

void runConfigDialog(platform::ModuleHandle instance, platform::WindowHandle parent, Settings& settings) {
    // This must be set before dialogBox, since configProc dereferences it on the init message. It
    // is cleared afterwards so no later message can reach a stale Settings.
    gConfigSettings = &settings;
    platform::dialogBox(instance, kConfigDialog, parent, configProc, 0);
    gConfigSettings = nullptr;
}

void runAboutDialog(platform::ModuleHandle instance, platform::WindowHandle parent) {
    platform::dialogBox(instance, kAboutDialog, parent, aboutProc, 0);
}

}  // namespace velmora
