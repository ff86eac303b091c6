/* What the Settings view's files share among themselves: the theme's
 * spacing and colours, the row shapes and the pickers the panels ask for.
 * Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_SETTINGS_INTERNAL_H
#define PSX_LAUNCHER_UI_SETTINGS_INTERNAL_H

#include <span>

#include "config/settings_fields.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

// The theme's gaps and colours, or the toolkit style's without a theme.
inline float gap_of(const LauncherTheme *t) { return t ? t->metrics[kGap] : ImGui::GetStyle().ItemSpacing.x; }
inline float small_gap_of(const LauncherTheme *t) {
    return t ? t->metrics[kSmallGap] : ImGui::GetStyle().ItemSpacing.y;
}
inline ImVec4 settings_colour(const LauncherTheme *t, int role, ImGuiCol fallback) {
    return t ? colour(t, role) : ImGui::GetStyle().Colors[fallback];
}

// An audio choice beyond the volume is offered (the panel then follows its
// content in two columns too).
bool audio_offers(const LauncherModel *m);

// The row shapes every panel shares. Cycle row: label, then a button as
// wide as the widest label of the cycle, with an optional tooltip after
// the usual delay or at once.
void settings_cycle_row(LauncherModel *m, const LauncherTheme *t, const char *label, const char *id,
                        LauncherCycleFn cycle, LauncherLabelFn label_of, const char *delayed_tip = nullptr,
                        bool enabled = true, const char *instant_tip = nullptr);
// Check row: true when the box was changed (the caller runs the toggle).
bool settings_check_row(const LauncherTheme *t, const char *label, const char *id, bool on, float width = 0.0f,
                        bool enabled = true);
// The rows of the settings' table whose view is drawn at section, in table
// order: a check row for a boolean, a list for a choice, each editing the
// launcher record's value of its row (launcher/launcher_fields.h).
void settings_field_rows(LauncherModel *m, const LauncherTheme *t, const char *section,
                         std::span<const QuorvalenV4::SettingField> fields = QuorvalenV4::setting_fields());
// A section heading, logged under its text.
void settings_heading(const char *text);
// A panel's own bordered child: following its content when grow, else
// filling the column's fixed height without scrolling.
bool settings_panel_begin(const char *id, bool grow);
void settings_panel_end(bool grow);

void settings_request_shader_picker();
void settings_request_bios_picker();
// Stores a preset chosen with the file picker in its stored form.
void settings_store_picked_shader(LauncherModel *m, const char *path);

} // namespace ui

#endif
