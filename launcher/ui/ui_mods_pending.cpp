// Stand-in for the Mods pages until their module lands: the mods' status
// line (the last refusal or preparation failure).
#include "launcher/ui/ui_mods.h"

#include <imgui.h>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

void draw_mod_packages(LauncherModel *m, const LauncherTheme *t) {
    if (m->status_text[0]) ImGui::TextColored(colour(t, kWarning), "%s", launcher_i18n_text(m->status_text));
}
void draw_mod_features(LauncherModel *m, const LauncherTheme *t) { draw_mod_packages(m, t); }
void draw_quick_mods(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
