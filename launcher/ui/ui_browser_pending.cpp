// Stand-in for the built-in file browser until its module lands: draws nothing.
#include "launcher/ui/ui_browser.h"

namespace ui {

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme *, bool) {}

} // namespace ui
