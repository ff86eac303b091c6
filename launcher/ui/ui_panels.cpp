/*
 * Holds the constant table of panels and decides which of them a view may draw. A view takes an id
 * list from the platform profile and passes it with an id to find_composed, which checks the list,
 * then the table, then the row's own test. The caller then calls the draw function of the row it
 * gets back.
 */
#include "launcher/ui/ui_panels.h"

#include <cstring>

#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_game.h"
#include "launcher/ui/ui_settings.h"

namespace {

// The transfer pak and the solar sensor belong to other consoles' games:
// this platform never has either.
int avail_tpak(const LauncherModel *) { return 0; }
int avail_solar(const LauncherModel *) { return 0; }
// With a test that answers 0, find_composed does not hand out this row; the empty body still gives
// the table a callable draw function.
void panel_tpak_draw(LauncherModel *, const LauncherTheme *) {}
void panel_solar_draw(LauncherModel *, const LauncherTheme *) {}

// The rows in their fixed order, ended by a row whose id is null.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, ui::panel_game_draw},
    {"controller", 0, 1, nullptr, ui::panel_controller_draw},
    {"identity", 0, 1, ui::avail_identity, ui::panel_identity_draw},
    {"save", 0, 2, ui::avail_save, ui::panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, ui::panel_video_draw},
    {"audio", 1, 1, nullptr, ui::panel_audio_draw},
    {"input", 1, 1, ui::avail_input, ui::panel_input_draw},
    {"system", 1, 1, ui::avail_system, ui::panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, ui::panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, ui::panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

} // namespace

const char *launcher_backend_name() { return "Dear ImGui"; }

const LauncherPanel *launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
    if (!id) return nullptr;
    // The null id ends the walk, so a new row must stand before that last one to be found.
    for (const LauncherPanel *p = kPanelRegistry; p->id; p++)
        if (std::strcmp(p->id, id) == 0) return p;
    return nullptr;
}

int launcher_panel_available(const LauncherPanel *panel, const LauncherModel *m) {
    if (!panel) return 0;
    if (!panel->avail) return 1;
    return panel->avail(m) != 0 ? 1 : 0;
}

const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *m) {
    if (!list || !id) return nullptr;
    bool listed = false;
    // The !listed test stops the scan at a match; without it the next comparison would overwrite
    // the result. For "game" in {"game", "save"}, only the first entry is compared.
    for (const char *const *it = list; *it && !listed; it++) listed = std::strcmp(*it, id) == 0;
    if (!listed) return nullptr;
    const LauncherPanel *p = launcher_panel_find(id);
    // A listed id that has no row in the table gives null, like one whose test fails.
    return p && launcher_panel_available(p, m) ? p : nullptr;
}

namespace {

// The index is not checked: which must be 0, 1 or 2, as passed below. A null result makes
// find_composed refuse every id.
const char *const *profile_list(const LauncherModel *m, int which) {
    return m && m->platform_profile ? m->platform_profile->dashboard_columns[which] : nullptr;
}

} // namespace

const char *const *launcher_dashboard_panels(const LauncherModel *m) { return profile_list(m, 0); }
const char *const *launcher_settings_panels(const LauncherModel *m) { return profile_list(m, 1); }
const char *const *launcher_controller_panels(const LauncherModel *m) { return profile_list(m, 2); }
