/* The Settings view and its panels (video and display, audio, input,
 * system, hotkeys, identity): the two-column layout, the row widgets that
 * give every panel one look (a dim label on the left, a control ending at
 * the column's right edge, widths from the widest text a control can
 * show), the DISPLAY rows in their extended and compact arrangements, and
 * the post-effect presets found under assets/shaders. Launcher main
 * thread. */
#ifndef PSX_LAUNCHER_UI_SETTINGS_H
#define PSX_LAUNCHER_UI_SETTINGS_H

#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings.h"

namespace ui {

void draw_settings(LauncherModel *m, const LauncherTheme *t);

// Registry rows of the Settings view and the Dashboard's identity panel.
void panel_video_draw(LauncherModel *m, const LauncherTheme *t);
void panel_audio_draw(LauncherModel *m, const LauncherTheme *t);
int avail_input(const LauncherModel *m);
void panel_input_draw(LauncherModel *m, const LauncherTheme *t);
int avail_system(const LauncherModel *m);
void panel_system_draw(LauncherModel *m, const LauncherTheme *t);
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t);
int avail_identity(const LauncherModel *m);
void panel_identity_draw(LauncherModel *m, const LauncherTheme *t);

// ---- layout ----

// True while the frame's Settings view is in two columns (decided by
// draw_settings at the start of every frame; panels drawn elsewhere read
// the last value).
bool settings_two_columns();

// The column rule: two columns when half of the room (less one gap) holds
// the longest video label, a 150-wide control and three gaps; the column
// width is that half, else the whole room.
struct SettingsColumns {
    bool two;
    float width;
};
SettingsColumns settings_columns(float avail, float gap, float longest_label);

// The settings panel ids of the platform profile, null-terminated.
const char *const *settings_panel_ids(const LauncherModel *m);

// The width rule of a combo box or button whose widest text is content_w:
// the text plus the frame padding (and the arrow's frame height when
// asked), at least 150; when that does not fit the room beside the label
// it takes the room, or 150 when the room is narrower.
float settings_fit_width(float content_w, float pad_x, float frame_h, bool arrow, float avail, float label_w,
                         float gap);

// The same rules measured in the current frame.
float settings_fit_w(const char *label, const LauncherTheme *t, float content_w, bool with_arrow);
// The widest label the cycle can show (every label, not only the current
// one), plus the frame padding, at least 150, with the room clamp.
float settings_cycle_w(LauncherModel *m, const char *label, const LauncherTheme *t, LauncherCycleFn cycle,
                       LauncherLabelFn label_of);
// launcher_model_each_cycle_label's callback: widens *(float *)user to the
// width of the looked-up label.
void settings_measure_label(const char *label, void *user);

// The label in the dim text colour, then the next item on the same line
// after the gap.
void row_label(const char *label, const LauncherTheme *t);
// The label with its tooltip, and the cursor placed so that a control of
// width w ends at the column's right edge (at least a gap after the
// label).
void row_label_right(const char *label, const LauncherTheme *t, float w);
// The tooltip of a row label ("" for a label without one).
const char *settings_label_tooltip(const char *label);

// ---- video ----

// Extended when the host offers any of the richer display options.
bool display_extended(const LauncherModel *m);
void draw_display_controls(LauncherModel *m, const LauncherTheme *t);
void row_window_scale(LauncherModel *m, const LauncherTheme *t);
// The window scale's preview: "1x" up to 1, the choice for 2..6, nothing
// above (the row then puts 6 in its place).
const char *window_scale_preview(int v);
void row_run_ahead(LauncherModel *m, const LauncherTheme *t);
void draw_aspect_row(LauncherModel *m, const LauncherTheme *t);
// A mod that forces vsync off replaces the VSync control: true when it
// drew that row.
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherTheme *t);

// ---- post-effect presets ----

struct ShaderPresetEntry {
    std::string label;
    std::string path; // full path, '/' separators
};
// The presets of the last scan, sorted by label.
const std::vector<ShaderPresetEntry> &shader_presets();
// The preset folder: assets/shaders below the program's folder.
std::string shader_preset_folder();
// Rescans the preset folder (links are not followed; a folder that
// cannot be read ends the walk with what was found).
void refresh_shader_presets();
// The label of a preset from its path below the folder: "crt/royale_fast"
// gives "Crt Royale Fast".
std::string shader_preset_label(const std::string &relative_without_extension);
// Whether the stored setting names that preset's file (the same file, in
// whatever form the path was written).
bool shader_path_matches(const std::string &preset_path, const char *stored);
// The form a chosen preset is stored in: "assets/shaders/..." below the
// program's folder (found again with asset, whatever the working folder),
// else the absolute path.
std::string shader_stored_form(const std::string &preset_path);
// What the closed combo shows: the matching preset's label, "Custom" for
// a stored path that is none of them, "None" for an empty one.
std::string shader_preview(const char *stored);
void draw_shader_row(LauncherModel *m, const LauncherTheme *t);
// Opens a folder in the file manager (the desktop's by default).
using FolderOpener = bool (*)(const char *path);
void set_folder_opener(FolderOpener opener);

// ---- audio, system, hotkeys ----

void draw_audio_controls(LauncherModel *m, const LauncherTheme *t);
void draw_system_controls(LauncherModel *m, const LauncherTheme *t);
// The hotkeys panel's column count for a width (the hotkeys it shows are
// launcher_binds_hotkeys_shown's).
int hotkey_columns(float avail);
// Under a table of hotkeys: a key two of them share, and (with_error) the
// last refusal or write failure.
void hotkey_conflict_lines(const LauncherModel *m, const LauncherTheme *t, bool with_error);

} // namespace ui

#endif
