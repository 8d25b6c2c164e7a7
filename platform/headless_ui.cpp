// The platform layer's user interface where there is no Win32: message boxes, dialogs and posted
// window messages for a plug-in loaded by a command-line host.
//
// Every message box and dialog is written as tab-separated records to the UI log, the file named
// by VELMORA_UI_LOG ("-" for standard output; standard error when unset):
//   messagebox <caption> <text> <type>
//   dialog <id> <caption> <font> <points>         once the dialog has been initialised
//   control <kind> <id> <text> <check>            one per control, check "-" for non-check boxes
//   dialog-end <id>
// Line breaks and tabs in texts are written as \n and \t. A message box is answered with OK.
// A dialog is answered from VELMORA_UI_INPUT, "101:1000,1;105:2" meaning: in dialog 101 click
// control 1000 and then 1, in dialog 105 click 2; a dialog still open after its clicks is closed
// with Cancel, as the Escape key would.
//
// A posted message goes to the host's own PostMessageA, when the host program exports one
// (the window handles are the host's own values); otherwise it is logged as
//   post <message> <wParam> <lParam>
// and reported as undelivered.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace velmora::platform {
namespace {

std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p != '\0'; ++p) {
        switch (*p) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += *p;
        }
    }
    return out;
}

void logRecord(const std::string& record) {
    const char* path = std::getenv("VELMORA_UI_LOG");
    const bool toStdout = path != nullptr && std::strcmp(path, "-") == 0;
    FILE* f = path != nullptr && path[0] != '\0' && !toStdout ? std::fopen(path, "ab") : nullptr;
    FILE* target = f != nullptr ? f : toStdout ? stdout : stderr;
    std::fwrite(record.data(), 1, record.size(), target);
    std::fputc('\n', target);
    std::fflush(target);
    if (f != nullptr) std::fclose(f);
}

const char* kindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::GroupBox: return "groupbox";
        case ControlKind::CheckBox: return "checkbox";
        case ControlKind::Button: return "button";
        case ControlKind::Text: return "text";
        case ControlKind::Picture: return "picture";
    }
    return "?";
}

// The clicks VELMORA_UI_INPUT holds for one dialog.
std::vector<int> scriptedClicks(int dialogId) {
    std::vector<int> clicks;
    const char* input = std::getenv("VELMORA_UI_INPUT");
    if (input == nullptr) return clicks;
    const std::string all(input);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string entry = all.substr(start, end - start);
        const size_t colon = entry.find(':');
        if (colon != std::string::npos && std::atoi(entry.substr(0, colon).c_str()) == dialogId) {
            size_t p = colon + 1;
            while (p < entry.size()) {
                size_t comma = entry.find(',', p);
                if (comma == std::string::npos) comma = entry.size();
                clicks.push_back(std::atoi(entry.substr(p, comma - p).c_str()));
                p = comma + 1;
            }
        }
        start = end + 1;
    }
    return clicks;
}

// One open dialog; its address is the dialog's window handle.
struct HeadlessDialog {
    const DialogTemplate* form;
    std::vector<unsigned> checks;
    bool ended = false;
    intptr_t result = 0;

    int indexOf(int id) const {
        for (size_t i = 0; i < form->controlCount; ++i)
            if (form->controls[i].id == id && id != -1) return int(i);
        return -1;
    }
};

void logDialog(const HeadlessDialog& d) {
    const DialogTemplate& t = *d.form;
    logRecord("dialog\t" + std::to_string(t.id) + "\t" + escaped(t.caption) + "\t" + escaped(t.font) + "\t" +
              std::to_string(t.pointSize));
    for (size_t i = 0; i < t.controlCount; ++i) {
        const DialogControl& c = t.controls[i];
        const std::string check = c.kind == ControlKind::CheckBox ? std::to_string(d.checks[i]) : "-";
        logRecord(std::string("control\t") + kindName(c.kind) + "\t" + std::to_string(c.id) + "\t" + escaped(c.text) +
                  "\t" + check);
    }
}

using HostPostMessage = int (*)(void* window, unsigned message, uintptr_t wParam, intptr_t lParam);

}  // namespace

int messageBox(WindowHandle, const char* text, const char* caption, unsigned type) {
    try {
        logRecord("messagebox\t" + escaped(caption) + "\t" + escaped(text) + "\t" + std::to_string(type));
    } catch (...) {
    }
    return kIdOk;
}

intptr_t dialogBox(ModuleHandle, const DialogTemplate& dialogTemplate, WindowHandle, DialogProc procedure,
                   intptr_t parameter) {
    try {
        HeadlessDialog d{&dialogTemplate, std::vector<unsigned>(dialogTemplate.controlCount, kBstUnchecked)};
        WindowHandle self = &d;
        procedure(self, kWmInitDialog, 0, parameter);
        logDialog(d);
        for (int id : scriptedClicks(dialogTemplate.id)) {
            if (d.ended) break;
            const int i = d.indexOf(id);
            // An automatic check box changes its own state before it tells the dialog.
            if (i >= 0 && dialogTemplate.controls[size_t(i)].kind == ControlKind::CheckBox)
                d.checks[size_t(i)] = d.checks[size_t(i)] == kBstChecked ? kBstUnchecked : kBstChecked;
            procedure(self, kWmCommand, uintptr_t(uint16_t(id)), 0);
        }
        if (!d.ended) procedure(self, kWmCommand, uintptr_t(kIdCancel), 0);
        if (!d.ended) d.result = kIdCancel;
        logRecord("dialog-end\t" + std::to_string(dialogTemplate.id));
        return d.result;
    } catch (...) {
        return -1;
    }
}

void dialogCheckButton(WindowHandle dialog, int controlId, unsigned state) {
    auto* d = static_cast<HeadlessDialog*>(dialog);
    const int i = d != nullptr ? d->indexOf(controlId) : -1;
    if (i >= 0) d->checks[size_t(i)] = state;
}

void dialogEnd(WindowHandle dialog, intptr_t result) {
    auto* d = static_cast<HeadlessDialog*>(dialog);
    if (d == nullptr) return;
    d->ended = true;
    d->result = result;
}

bool postMessage(WindowHandle window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    auto post = reinterpret_cast<HostPostMessage>(dlsym(RTLD_DEFAULT, "PostMessageA"));
    if (post != nullptr) return post(window, message, wParam, lParam) != 0;
    try {
        logRecord("post\t" + std::to_string(message) + "\t" + std::to_string(wParam) + "\t" + std::to_string(lParam));
    } catch (...) {
    }
    return false;
}

}  // namespace velmora::platform
