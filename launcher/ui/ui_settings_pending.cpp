// Stand-in for the Settings view until its module lands: one row per
// setting the host offers, with the current value's label as a button
// that steps the value on.
#include "launcher/ui/ui_settings.h"

#include <imgui.h>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"

namespace {

using ui::tr;

// The settings view's rows: a name, the current value's label, the
// operation a click runs, and whether the host offers the row at all.
struct SettingRow {
    // Kept untranslated; draw_settings passes it through tr each time the row is drawn.
    const char *name;
    LauncherLabelFn label;
    // Runs once per click. An on/off toggle fits here as well as a cycle, since both take just the
    // model.
    LauncherCycleFn cycle;
    // Any nonzero result draws the row. It is asked again in every frame, so a row can come and go
    // as the model changes.
    int (*offered)(const LauncherModel *m);
};

// Gives rows without a condition something to call, so offered is never null in the table.
int always(const LauncherModel *) { return 1; }

// The order here is the order on screen. The lambdas capture nothing, which is what lets them
// convert to the plain function pointers of SettingRow. Rows that belong together test the same
// field: both rewind rows ask offers_rewind, and both interpolation rows ask offers_frame_interp.
const SettingRow kSettingRows[] = {
    {"Renderer", launcher_model_renderer_label, launcher_model_toggle_renderer, launcher_model_renderer_offered},
    {"Window size", launcher_model_window_size_label, [](LauncherModel *m) { launcher_model_cycle_window_size(m); },
     [](const LauncherModel *m) { return int(m->offers_window_width); }},
    {"Fullscreen", launcher_model_fullscreen_label, [](LauncherModel *m) { launcher_model_cycle_fullscreen(m); }, always},
    {"Aspect", launcher_model_aspect_label, launcher_model_cycle_aspect,
     [](const LauncherModel *m) { return int(m->aspect_caps != 0); }},
    {"Vsync", launcher_model_vsync_label, launcher_model_cycle_vsync,
     [](const LauncherModel *m) { return int(m->offers_vsync); }},
    {"Frame interpolation", [](const LauncherModel *m) { return m->settings.frame_interpolation ? "On" : "Off"; },
     [](LauncherModel *m) { launcher_model_toggle_frame_interp(m); },
     [](const LauncherModel *m) { return int(m->offers_frame_interp); }},
    {"Interpolated rate", launcher_model_interp_fps_label, launcher_model_cycle_interp_fps,
     [](const LauncherModel *m) { return int(m->offers_frame_interp); }},
    {"FMV filter", launcher_model_fmv_filter_label, launcher_model_cycle_fmv_filter,
     [](const LauncherModel *m) { return int(m->offers_fmv_filter); }},
    {"Audio rate", launcher_model_freq_label, [](LauncherModel *m) { launcher_model_cycle_freq(m); },
     [](const LauncherModel *m) { return int(m->offers_audio_rate); }},
    {"Rewind depth", launcher_model_rewind_depth_label, launcher_model_cycle_rewind_depth,
     [](const LauncherModel *m) { return int(m->offers_rewind); }},
    {"Rewind interval", launcher_model_rewind_interval_label, launcher_model_cycle_rewind_interval,
     [](const LauncherModel *m) { return int(m->offers_rewind); }},
    {"Language", launcher_model_language_label, launcher_model_cycle_language,
     [](const LauncherModel *m) { return int(m->language_count > 0); }},
    {"Stick dead zone", launcher_model_deadzone_pct_label, [](LauncherModel *m) { launcher_model_cycle_deadzone_pct(m); },
     always},
    {"Multitap", [](const LauncherModel *m) { return launcher_model_multitap_enabled(m) ? "On" : "Off"; },
     launcher_model_toggle_multitap, launcher_model_multitap_available},
    {"Multitap analog", [](const LauncherModel *m) { return launcher_model_multitap_analog_enabled(m) ? "On" : "Off"; },
     launcher_model_toggle_multitap_analog, launcher_model_multitap_analog_available},
    {"Skip launcher", [](const LauncherModel *m) { return m->settings.skip_launcher ? "On" : "Off"; },
     launcher_model_request_skip_toggle, always},
};

} // namespace

namespace ui {

// Walks kSettingRows and takes two table cells for each offered row, the name on the left and a
// button with the current value on the right. Nothing is kept between frames; the labels come from
// the model each time.
void draw_settings(LauncherModel *m, const LauncherTheme *t) {
    eyebrow_tracked(tr("SETTINGS"));
    // EndTable may be called only when this returned true, so it sits inside the block.
    if (ImGui::BeginTable("##settings", 2, ImGuiTableFlags_SizingStretchSame)) {
        int id = 0;
        for (const SettingRow &r : kSettingRows) {
            // Tested before a cell is taken, so a row that is not offered leaves no blank line.
            if (!r.offered(m)) continue;
            // The buttons are labelled by value, and several can read "On" at once; the number
            // keeps their ids apart. It counts drawn rows only, so it depends on which rows above
            // are offered.
            ImGui::PushID(id++);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(r.name));
            ImGui::TableNextColumn();
            // The label is fetched before the click is handled, so the new value appears in the
            // next frame. A width of -1 stretches the button to the cell's right edge.
            if (button(tr(r.label(m)), ImVec2(-1, 0))) r.cycle(m);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // The name is null when no mod forces vsync off. The translated text is itself the format
    // string, so each translation has to keep its single %s for the name.
    if (const char *mod = launcher_model_vsync_forced_off_by(m))
        ImGui::TextColored(colour(t, kWarning), tr("Vsync is off while the mod %s is enabled."), mod);
}

// Empty bodies that satisfy the declarations in ui_settings.h. ui_settings_panels.cpp defines
// several of the same functions, so one program can link only one of the two files.
void panel_video_draw(LauncherModel *, const LauncherTheme *) {}
void panel_audio_draw(LauncherModel *, const LauncherTheme *) {}
int avail_input(const LauncherModel *) { return 1; }
void panel_input_draw(LauncherModel *, const LauncherTheme *) {}
int avail_system(const LauncherModel *) { return 1; }
void panel_system_draw(LauncherModel *, const LauncherTheme *) {}
void panel_hotkeys_draw(LauncherModel *, const LauncherTheme *) {}
int avail_identity(const LauncherModel *) { return 0; }
void panel_identity_draw(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
