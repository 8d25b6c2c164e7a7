// The configuration dialog (101) and the about dialog (105).
#pragma once
#include "platform.h"
#include "settings.h"

namespace velmora {

// Modal; the check boxes change `settings` at once, and closing never undoes a change.
void runConfigDialog(platform::ModuleHandle instance, platform::WindowHandle parent, Settings& settings);
void runAboutDialog(platform::ModuleHandle instance, platform::WindowHandle parent);

}  // namespace velmora
