// Stand-in for the top-level modals until their module lands: draws nothing.
#include "launcher/ui/ui_modals.h"

namespace ui {

void draw_top_level_modals(LauncherModel *, const LauncherTheme *) {}
void draw_setup_wizard_modal(LauncherModel *, const LauncherTheme *) {}
void draw_setup_progress_modal(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
