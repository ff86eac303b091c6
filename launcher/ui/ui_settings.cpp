// The Settings view: the column layout, the row widgets and the video
// panel's DISPLAY rows.
#include "launcher/ui/ui_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "launcher/launcher_fields.h"
#include "launcher/launcher_panel_ops.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_panels.h"
#include "launcher/ui/ui_settings_internal.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

// The column decision of the last Settings frame.
bool s_two_col = false;

// Greyed text colour shared by the row labels and the note under an overridden VSync row.
ImVec4 dim(const LauncherTheme *t) { return settings_colour(t, kDimText, ImGuiCol_TextDisabled); }

// Narrowest width a row control may take. It also enters the column decision and places the boxes
// of field check rows, so raising it makes two columns appear later as well.
constexpr float kMinControl = 150.0f;
constexpr float kFixedPanelHeight = 240.0f;
// Height of the cycle buttons, including the disabled one in fmv_row, so a row keeps its height
// when it changes form.
constexpr float kRowButtonHeight = 30.0f;

// Whether the DISPLAY panel has rows beyond its basic ones. draw_settings and panel_video_draw
// both ask it, so the outer child and the inner panel agree on their form. A new optional row
// belongs in this test: without it the panel can stay in the 240-high form, whose inner child
// neither shows a scrollbar nor scrolls with the wheel, and the extra row would be cut off.
bool video_offers(const LauncherModel *m) {
    return m->offers_window_width || launcher_model_renderer_offered(m) || m->offers_antialiasing ||
           m->offers_fmv_filter || m->offers_frame_interp || m->offers_skip_fmv || m->offers_rewind ||
           m->aspect_caps != 0 || m->offers_shader || m->offers_vsync || m->offers_run_ahead;
}

// A panel column: a fixed 240-high child when two columns show a panel
// that offers nothing, else one that follows its content.
void column_child(const char *id, float width, bool fixed, LauncherModel *m, const LauncherTheme *t,
                  void (*draw)(LauncherModel *, const LauncherTheme *)) {
    if (fixed) {
        begin_container(id, ImVec2(width, kFixedPanelHeight), 0, 0);
        draw(m, t);
        ImGui::EndChild();
        // The fixed form is closed by hand: EndChild, then one pop for the colour begin_container
        // pushed. The other form has its own closing call.
        ImGui::PopStyleColor();
    } else {
        begin_content_container(id, width);
        draw(m, t);
        end_content_container();
    }
}

const char *const kTooltips[][2] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

} // namespace

// Counterpart of video_offers for the audio column: when none of these holds and two columns show,
// the audio child takes the fixed height.
bool audio_offers(const LauncherModel *m) {
    return m->offers_spu_hq || m->language_count > 0 || m->audio_device_count > 0;
}

// ---- layout ----

SettingsColumns settings_columns(float avail, float gap, float longest_label) {
    // Two columns need each half to hold the label, the narrowest control and three gaps. With a
    // gap of 16 and a label of 200, need is 200 + 150 + 48 = 398: at avail 800 a half is 392,
    // giving one column of 800; at 820 it is 402, giving two columns of 402.
    const float half = (avail - gap) * 0.5f;
    const float need = longest_label + kMinControl + 3.0f * gap;
    const bool two = half >= need;
    return {two, two ? half : avail};
}

// Holds the decision of the last draw_settings call, so a caller outside that view gets the value
// of an earlier frame, or false before the first.
bool settings_two_columns() { return s_two_col; }

const char *const *settings_panel_ids(const LauncherModel *m) { return launcher_settings_panels(m); }

// Places video first, audio beside or below it, then the remaining right-column panels under
// audio. Positions are carried in origin, right_x and the two bottoms, because ImGui's own cursor
// returns to the left edge after each child.
void draw_settings(LauncherModel *m, const LauncherTheme *t) {
    const float gap = gap_of(t);
    const float avail = ImGui::GetContentRegionAvail().x;
    // One fixed label is measured in its translated form, so the width at which two columns appear
    // depends on the interface language and font.
    const float longest = ImGui::CalcTextSize(tr("Affine background smoothing")).x;
    const SettingsColumns cols = settings_columns(avail, gap, longest);
    // Must be stored before any panel is drawn: panel_video_draw reads it in this same frame to
    // choose between growing and filling its parent.
    s_two_col = cols.two;
    const float cw = cols.width;
    const char *const *ids = settings_panel_ids(m);
    const LauncherPanel *video = find_composed(ids, "video", m);
    const LauncherPanel *audio = find_composed(ids, "audio", m);
    const LauncherPanel *hotkeys = find_composed(ids, "hotkeys", m);
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    float video_bottom = 0.0f, right_x = origin.x;
    if (video) {
        column_child("set_l", cw, cols.two && !video_offers(m), m, t, video->draw);
        // The item rectangle is that of the child just closed, so it has to be read before
        // anything else is submitted.
        video_bottom = ImGui::GetItemRectMax().y;
        if (audio && cols.two) {
            ImGui::SameLine(0.0f, gap);
            // Kept for the panels stacked below audio, which are placed by absolute position;
            // SameLine holds for one item only.
            right_x = ImGui::GetCursorScreenPos().x;
        } else if (audio) {
            ImGui::SetCursorScreenPos(ImVec2(origin.x, video_bottom + gap));
            right_x = origin.x;
        }
    } else {
        right_x = ImGui::GetCursorScreenPos().x;
    }
    if (!audio) {
        // Without an audio panel the other panels follow one another.
        for (const char *const *p = ids; p && *p; p++) {
            // Empty ids are skipped, and so are the two panels that have their own placement.
            if (!**p || !std::strcmp(*p, "video") || !std::strcmp(*p, "audio")) continue;
            // Drawn straight into the view, with no column child around the panel.
            if (const LauncherPanel *row = find_composed(ids, *p, m)) row->draw(m, t);
        }
        return;
    }
    // The cursor already stands where audio belongs: beside video, below it, or at the origin when
    // there is no video panel.
    column_child("set_r", cw, cols.two && !audio_offers(m), m, t, audio->draw);
    float right_bottom = ImGui::GetItemRectMax().y;
    bool placed = false;
    for (const char *const *p = ids; *p; p++) {
        if (!**p || !std::strcmp(*p, "video") || !std::strcmp(*p, "audio")) continue;
        const LauncherPanel *row = find_composed(ids, *p, m);
        // The hotkeys panel is taken whatever its column value; another panel has to ask for
        // column 1 to be drawn here.
        if (!row || (row != hotkeys && row->column != 1)) continue;
        char child[48];
        // Each stacked panel needs a child id of its own. The buffer leaves 41 characters for the
        // panel id, so ids must differ within that length.
        std::snprintf(child, sizeof child, "set_r_%s", *p);
        // In one column right_x equals origin.x, so the same step simply stacks the panel below
        // audio at the left edge.
        ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
        column_child(child, cw, false, m, t, row->draw);
        right_bottom = ImGui::GetItemRectMax().y;
        placed = true;
    }
    // The last absolute placement left the cursor under the right column alone. Moving it below
    // the taller column keeps what follows from overlapping video. Without stacked panels ImGui's
    // line layout already does this.
    if (placed) ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(video_bottom, right_bottom) + gap));
}

// ---- row widgets ----

float settings_fit_width(float content_w, float pad_x, float frame_h, bool arrow, float avail, float label_w,
                         float gap) {
    // Example with padding 8, frame height 24, avail 300, label 120 and gap 16, so room is 164:
    // content 100 with an arrow gives 140, raised to 150; content 200 gives 240, cut to 164.
    float w = content_w + 2.0f * pad_x + (arrow ? frame_h : 0.0f);
    w = std::max(w, kMinControl);
    const float room = avail - label_w - gap;
    // The minimum wins over the room: with only 114 left the control is still 150 wide and runs
    // past the row's end.
    if (w > room) w = room > kMinControl ? room : kMinControl;
    return w;
}

// Supplies the live font and style metrics. Call it before the row's label is drawn, because the
// available width is taken at the cursor and the label's width is subtracted from it.
float settings_fit_w(const char *label, const LauncherTheme *t, float content_w, bool with_arrow) {
    const ImGuiStyle &st = ImGui::GetStyle();
    return settings_fit_width(content_w, st.FramePadding.x, ImGui::GetFrameHeight(), with_arrow,
                              ImGui::GetContentRegionAvail().x, ImGui::CalcTextSize(tr(label)).x, gap_of(t));
}

// Callback for launcher_model_each_cycle_label. The user pointer is a float holding the running
// maximum, which the caller must have initialised.
void settings_measure_label(const char *label, void *user) {
    float *maxw = static_cast<float *>(user);
    *maxw = std::max(*maxw, ImGui::CalcTextSize(tr(label)).x);
}

// Sizing for the widest label instead of the current one keeps the button from changing width as
// the user clicks through the values.
float settings_cycle_w(LauncherModel *m, const char *label, const LauncherTheme *t, LauncherCycleFn cycle,
                       LauncherLabelFn label_of) {
    float maxw = 0.0f;
    launcher_model_each_cycle_label(m, cycle, label_of, settings_measure_label, &maxw);
    // The widest label with the padding is the content; no arrow.
    return settings_fit_w(label, t, maxw, false);
}

// The lookup compares the untranslated label exactly, so pass it before tr, and change a row's
// label together with its table entry or the tooltip disappears. A miss or a null label gives an
// empty string, never null, which lets the caller test the first character.
const char *settings_label_tooltip(const char *label) {
    if (!label) return "";
    for (const auto &row : kTooltips)
        if (std::strcmp(row[0], label) == 0) return row[1];
    return "";
}

// Left-aligned form: the control follows one gap after the label.
void row_label(const char *label, const LauncherTheme *t) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(dim(t), "%s", tr(label));
    ImGui::SameLine(0.0f, gap_of(t));
}

// Right-aligned form: w must be the width the caller then gives its control, since the cursor is
// moved so that a control of that width ends at the row's right edge.
void row_label_right(const char *label, const LauncherTheme *t, float w) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(dim(t), "%s", tr(label));
    const char *tip = settings_label_tooltip(label);
    // Hover refers to the last item submitted, so this has to come while that is still the label.
    if (*tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip));
    ImGui::SameLine(0.0f, 0.0f);
    const float x = ImGui::GetCursorPosX();
    const float room = ImGui::GetContentRegionAvail().x - w;
    // In a row 400 wide with a label of 120 and w of 150, room is 280 - 150 = 130 and the control
    // starts at 250. With a label of 280 room is -30, so the gap applies instead and the control
    // overruns the edge rather than covering the label.
    ImGui::SetCursorPosX(x + std::max(gap_of(t), room));
}

// ---- row shapes ----

namespace {

// A tooltip shown at once, also on a disabled item, and logged with it.
void tip_now(const char *text) { tooltip(tr(text)); }

} // namespace

// Cycle row: a button as wide as the widest label the cycle can show.
void settings_cycle_row(LauncherModel *m, const LauncherTheme *t, const char *label, const char *id,
                        LauncherCycleFn cycle, LauncherLabelFn label_of, const char *delayed_tip, bool enabled,
                        const char *instant_tip) {
    const float w = settings_cycle_w(m, label, t, cycle, label_of);
    row_label_right(label, t, w);
    // The button's own id is built from its visible text, so two rows both showing "Off" would
    // collide without this scope. A null id falls back to the label, which must then be unique in
    // the panel.
    ImGui::PushID(id ? id : label);
    if (!enabled) ImGui::BeginDisabled();
    char text[160];
    std::snprintf(text, sizeof text, "%s##cycle", tr(label_of(m)));
    const bool pressed = ImGui::Button(text, ImVec2(w, kRowButtonHeight));
    item_log_add(tr(label));
    // Both tooltips belong to the button, so they come before another item is drawn.
    if (delayed_tip) delayed_tooltip(tr(delayed_tip));
    if (instant_tip) tip_now(instant_tip);
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();
    // The model changes only after the row is complete and the id and disabled scopes are closed.
    // The button text was built earlier, so the new value shows from the next frame.
    if (pressed && enabled) cycle(m);
}

// Check row: the box shows whether the setting is on; a change runs the
// toggle (the box never writes the field itself).
bool settings_check_row(const LauncherTheme *t, const char *label, const char *id, bool on, float width,
                        bool enabled) {
    // A width of 0 reserves just the box itself, putting it at the right edge. A larger width
    // moves the box left, to where a control of that width would begin.
    row_label_right(label, t, width > 0.0f ? width : ImGui::GetFrameHeight());
    bool v = on;
    if (!enabled) ImGui::BeginDisabled();
    const bool changed = ImGui::Checkbox(id, &v);
    item_log_add(tr(label));
    if (!enabled) ImGui::EndDisabled();
    return changed && enabled;
}

void settings_heading(const char *text) {
    eyebrow_tracked(tr(text));
    item_log_add(tr(text));
}

// Whatever this returns, settings_panel_end must follow with the same grow value; the result only
// says whether drawing the content is worthwhile.
bool settings_panel_begin(const char *id, bool grow) {
    if (grow) return begin_content_container(id, 0.0f);
    // Pushes the colour already in use, so nothing looks different; it gives the pop in
    // settings_panel_end its partner.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyle().Colors[ImGuiCol_ChildBg]);
    return ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

// The two forms close differently, so a grow value other than the one given at the start would
// unbalance ImGui's child and colour stacks.
void settings_panel_end(bool grow) {
    if (grow) return end_content_container();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

namespace {

using QuorvalenV4::FieldChoice;
using Choices = std::span<const FieldChoice>;
// In these tables the number is the value stored in the settings and the order is the order of the
// list. Values must not be negative, because callers of choice_combo read a negative result as no
// choice.
constexpr FieldChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr FieldChoice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
constexpr FieldChoice kVsyncChoices[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

// Measures the translated labels, since those are what the combo shows; an empty table gives 0.
float widest(Choices choices) {
    float w = 0.0f;
    for (const FieldChoice &c : choices) w = std::max(w, ImGui::CalcTextSize(tr(c.label)).x);
    return w;
}

// Returns the untranslated label for the caller to translate, or an empty string when no entry has
// the value.
const char *choice_text(Choices choices, int v) {
    for (const FieldChoice &c : choices)
        if (c.value == v) return c.label;
    return "";
}

// Combo row over a fixed table: the chosen value, or -1 when none was
// chosen this frame.
int choice_combo(const LauncherTheme *t, const char *label, const char *id, Choices choices, int marked,
                 const char *preview, const char *tip = nullptr) {
    const float w = settings_fit_w(label, t, widest(choices), true);
    row_label_right(label, t, w);
    ImGui::SetNextItemWidth(w);
    int chosen = -1;
    const bool open = ImGui::BeginCombo(id, preview);
    item_log_add(tr(label));
    // Asked only while the list is closed, so the tip does not cover the entries.
    if (tip && !open) delayed_tooltip(tr(tip));
    if (open) {
        // The marked value and the preview text are independent: a marked value missing from the
        // table highlights no entry, while the preview still shows what the caller passed.
        for (const FieldChoice &c : choices)
            if (selectable(tr(c.label), c.value == marked)) chosen = c.value;
        ImGui::EndCombo();
    }
    return chosen;
}

const char kVsyncTip[] =
    "On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game fast.";
// The check box has two states, so this text leaves out Adaptive; otherwise it repeats kVsyncTip
// and should change along with it.
const char kVsyncCheckTip[] =
    "On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
const char kRunAheadTip[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\n"
    "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a "
    "peer's input cannot be predicted.";

// Like choice_combo, but the entries come from the model by index rather than from a fixed table.
void renderer_row(LauncherModel *m, const LauncherTheme *t) {
    const int n = launcher_model_renderer_count(m);
    float content = 0.0f;
    for (int i = 0; i < n; i++) {
        const char *l = launcher_model_renderer_label_at(m, i);
        // Entries with a null or empty label are left out here and in the list below. The index
        // still counts them, so the value set remains the model's own index.
        if (l && *l) content = std::max(content, ImGui::CalcTextSize(tr(l)).x);
    }
    const float w = settings_fit_w("Renderer", t, content, true);
    row_label_right("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    const bool open = ImGui::BeginCombo("##renderer", tr(launcher_model_renderer_label(m)));
    item_log_add(tr("Renderer"));
    // The combo's width is capped by the room in the row, so the tooltip gives the label in full
    // when the preview is cut.
    if (!open) tooltip(tr(launcher_model_renderer_label(m)));
    if (open) {
        for (int i = 0; i < n; i++) {
            const char *l = launcher_model_renderer_label_at(m, i);
            if (!l || !*l) continue;
            // Keeps entries with equal labels apart.
            ImGui::PushID(i);
            if (selectable(tr(l), i == m->settings.renderer)) launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void vsync_combo_row(LauncherModel *m, const LauncherTheme *t) {
    const int v = choice_combo(t, "VSync", "##vsync_mode", kVsyncChoices, m->settings.vsync_choice,
                               tr(launcher_model_vsync_label(m)), kVsyncTip);
    if (v >= 0) launcher_model_set_vsync(m, v);
}

void vsync_check_row(LauncherModel *m, const LauncherTheme *t) {
    // Any choice other than Off shows as ticked, so a stored Adaptive appears as on here.
    if (settings_check_row(t, "VSync", "##vsync", m->settings.vsync_choice != RECOMP_LAUNCHER_VSYNC_OFF))
        launcher_model_toggle_vsync(m);
    delayed_tooltip(tr(kVsyncCheckTip));
}

void fmv_row(LauncherModel *m, const LauncherTheme *t) {
    // The lock applies only when antialiasing is offered; otherwise the user would have no row
    // with which to lift it.
    if (m->offers_antialiasing && m->settings.antialiasing == 0) {
        // Hard pixels: the movie filter has nothing to smooth with.
        const float w = settings_cycle_w(m, "FMV filtering", t, launcher_model_cycle_fmv_filter,
                                         launcher_model_fmv_filter_label);
        row_label_right("FMV filtering", t, w);
        ImGui::BeginDisabled();
        // Display only: the stored filter is left alone and shows again once antialiasing is on.
        // The width comes from the same cycle as the live row, so switching does not resize the
        // button.
        ImGui::Button(tr("Nearest"), ImVec2(w, kRowButtonHeight));
        item_log_add(tr("FMV filtering"));
        ImGui::EndDisabled();
        tip_now("Antialiasing is off, so video is presented with hard pixels.");
        return;
    }
    settings_cycle_row(m, t, "FMV filtering", "fmv_filter", launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
}

void frame_interp_rows(LauncherModel *m, const LauncherTheme *t) {
    // Both rows are hidden while renderer index 0 is selected, whatever the stored interpolation
    // setting.
    if (!m->offers_frame_interp || m->settings.renderer == 0) return;
    if (settings_check_row(t, "Frame interpolation", "##fi", m->settings.frame_interpolation != 0))
        launcher_model_toggle_frame_interp(m);
    // Reads the setting after the box, so the target row appears or goes in the frame of the
    // click.
    if (m->settings.frame_interpolation)
        settings_cycle_row(m, t, "Presentation target", nullptr, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label);
}

void rewind_rows(LauncherModel *m, const LauncherTheme *t) {
    if (settings_check_row(t, "Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0))
        launcher_model_toggle_rewind_enabled(m);
    delayed_tooltip(tr("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears "
                       "the stored history."));
    // Read after the box: unticking greys these out in the same frame.
    const bool on = m->settings.rewind_enabled != 0;
    settings_cycle_row(m, t, "Rewind buffer", nullptr, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label,
              "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
              "memory.\nTakes effect on the next launch.",
              on);
    settings_cycle_row(m, t, "Rewind interval", nullptr, launcher_model_cycle_rewind_interval,
              launcher_model_rewind_interval_label,
              "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when "
              "choosing a moment.\nTakes effect on the next launch.",
              on);
}

void linear_filter_row(LauncherModel *m, const LauncherTheme *t) {
    // Unlike the offers_ flags, this one is negative: the row shows unless the model hides it.
    if (m->hide_linear_filter) return;
    if (settings_check_row(t, "Linear filtering", "##filter", m->settings.linear_filtering != 0))
        launcher_model_toggle_filter(m);
}

} // namespace

// ---- video ----

bool display_extended(const LauncherModel *m) {
    // Chooses the long list in draw_display_controls. Aspect, shader, VSync and run-ahead are not
    // in the test though video_offers counts them: a model offering only those gets a growing
    // panel with the short list.
    return m->offers_window_width || launcher_model_renderer_offered(m) || m->offers_antialiasing ||
           m->offers_fmv_filter || m->offers_frame_interp || m->offers_skip_fmv || m->offers_rewind;
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *t) {
    // The exact opposite of the fixed condition draw_settings passes for this column, so the panel
    // fills its parent only when the parent has the fixed height.
    const bool grow = video_offers(m) || !s_two_col;
    if (settings_panel_begin("disp", grow)) draw_display_controls(m, t);
    // Runs even when the begin call returned false, as ImGui requires for child windows.
    settings_panel_end(grow);
}

// Anything up to 1 reads as "1x", so an unset 0 has a preview; a value above 6 matches no entry
// and gives an empty one.
const char *window_scale_preview(int v) { return v <= 1 ? "1x" : choice_text(kScaleChoices, v); }

void row_window_scale(LauncherModel *m, const LauncherTheme *t) {
    const int v = m->settings.window_scale;
    const char *preview = window_scale_preview(v);
    const int chosen = choice_combo(t, "Window scale", "##window_scale", kScaleChoices, std::max(v, 1), tr(preview));
    // Every frame, so a stored value out of range is corrected at once.
    launcher_model_set_scale(m, chosen >= 0 ? chosen : std::max(v, 1));
}

// Draws the rows described by the field table for one section, in table order. Unlike most rows
// here, these write the setting through a pointer rather than through a model operation.
void settings_field_rows(LauncherModel *m, const LauncherTheme *t, const char *section,
                         std::span<const QuorvalenV4::SettingField> fields) {
    using namespace QuorvalenV4;
    for (const SettingField &f : fields) {
        const FieldView &v = f.view;
        // A field without a section, with another section, or with no value in the settings yields
        // null and gets no row.
        int32_t *value = v.section && std::strcmp(v.section, section) == 0 ? launcher_field_value(m->settings, f, fields)
                                                                              : nullptr;
        if (!value) continue;
        // Asked row by row, so ticking the row another needs frees it in
        // the same frame.
        bool enabled = true;
        // The needed field is searched by name across the whole table, so it may sit in another
        // section. If the name is not found the row stays enabled; if it is found but has no value
        // or holds 0, enabled becomes false.
        for (const SettingField &g : fields)
            if (v.needs && std::strcmp(g.name, v.needs) == 0) {
                const int32_t *on = launcher_field_value(m->settings, g, fields);
                enabled = on && *on != 0;
            }
        char id[64];
        // Built from the field's name rather than its label, so two fields may share a label; the
        // leading ## keeps it off the screen.
        std::snprintf(id, sizeof id, "##%s", f.name);
        if (v.widget == FieldWidget::Check) {
            // Any nonzero value counts as ticked and clears to 0; ticking stores exactly 1.
            if (settings_check_row(t, v.label, id, *value != 0, kMinControl, enabled)) *value = *value ? 0 : 1;
        } else if (v.widget == FieldWidget::Choice) {
            // A stored value out of range shows as the nearest end.
            const int shown = static_cast<int>(std::clamp<int64_t>(*value, f.lo, f.hi));
            // The preview uses the clamped value but the mark uses the stored one. With a range of
            // 0 to 3 and a stored 9, the preview shows the entry for 3, nothing in the list is
            // marked, and the 9 stays until the user picks an entry.
            const int chosen = choice_combo(t, v.label, id, v.choices, *value, tr(choice_text(v.choices, shown)));
            if (chosen >= 0) *value = chosen;
        }
        if (v.tip) delayed_tooltip(tr(v.tip));
    }
}

void row_run_ahead(LauncherModel *m, const LauncherTheme *t) {
    const int r = m->settings.run_ahead;
    const int chosen =
        choice_combo(t, "Run-ahead", "##run_ahead", kRunAheadChoices, r, tr(choice_text(kRunAheadChoices, r)), kRunAheadTip);
    // Called every frame, with the stored value when nothing was picked, so the model's setter
    // sees the setting even without a click.
    launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : r);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme *t) {
    // No capability bits means there is no ratio to choose, hence no row.
    if (!m->aspect_caps) return;
    const char *label = "Aspect ratio";
    const float w = settings_cycle_w(m, label, t, launcher_model_cycle_aspect, launcher_model_aspect_label);
    row_label_right(label, t, w);
    ImGui::PushID("aspect_ratio");
    char text[96];
    std::snprintf(text, sizeof text, "%s##aspect", launcher_model_aspect_label(m));
    const bool pressed = ImGui::Button(text, ImVec2(w, kRowButtonHeight));
    item_log_add(tr(label));
    ImGui::PopID();
    // Runs after the button is drawn, so the new ratio is shown from the next frame.
    if (pressed) launcher_model_cycle_aspect(m);
}

// Returns true when it has drawn the row, which tells the caller to leave out the interactive one.
// The stored VSync choice is not touched, so it shows again once no mod forces it off.
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherTheme *t) {
    const char *mod = launcher_model_vsync_forced_off_by(m);
    if (!mod) return false;
    // Same width as the live combo, so the control does not shift when a mod takes over.
    const float w = settings_fit_w("VSync", t, widest(kVsyncChoices), true);
    row_label_right("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // A disabled combo does not open, but the pairing rule still holds: EndCombo belongs to a
    // BeginCombo that returned true.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off"))) ImGui::EndCombo();
    item_log_add(tr("VSync"));
    ImGui::EndDisabled();
    char note[256];
    // A very long mod name is cut to fit the buffer. The note is later printed through "%s", so a
    // percent sign in the name is not read as a format.
    std::snprintf(note, sizeof note, "%s %s", tr("Off while this mod is on:"), mod);
    ImGui::PushStyleColor(ImGuiCol_Text, dim(t));
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
    item_log_add(note);
    return true;
}

// Draws one of two lists: the long one when display_extended holds, else the short one. They
// differ in row order, in the VSync control and in the sections shown, so a row meant for both
// must be added twice.
void draw_display_controls(LauncherModel *m, const LauncherTheme *t) {
    settings_heading("DISPLAY");
    if (display_extended(m)) {
        // Window size and window scale exclude each other; the long list shows exactly one of
        // them.
        if (m->offers_window_width)
            settings_cycle_row(m, t, "Window size", nullptr, [](LauncherModel *x) { launcher_model_cycle_window_size(x); },
                      launcher_model_window_size_label);
        else
            row_window_scale(m, t);
        if (launcher_model_renderer_offered(m)) renderer_row(m, t);
        settings_field_rows(m, t, "display");
        draw_aspect_row(m, t);
        linear_filter_row(m, t);
        if (m->offers_antialiasing)
            settings_cycle_row(m, t, "Antialiasing", "antialiasing", launcher_model_cycle_aa, launcher_model_aa_label);
        if (m->offers_fmv_filter) fmv_row(m, t);
        if (m->offers_shader) draw_shader_row(m, t);
        frame_interp_rows(m, t);
        // The override row is tried first, and only if it drew nothing does the combo follow, so
        // VSync never appears twice.
        if (m->offers_vsync && !draw_vsync_overridden_row(m, t)) vsync_combo_row(m, t);
        // The offer is tested first, which keeps the box from being drawn at all when skipping is
        // not offered.
        if (m->offers_skip_fmv && settings_check_row(t, "Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
            launcher_model_toggle_skip_fmv(m);
        if (m->offers_rewind) rewind_rows(m, t);
        if (m->offers_run_ahead) row_run_ahead(m, t);
        return;
    }
    row_window_scale(m, t);
    // The "render pipeline" section is asked for only in the short list, and before "display".
    if (launcher_model_render_pipeline_offered(m)) settings_field_rows(m, t, "render pipeline");
    settings_field_rows(m, t, "display");
    draw_aspect_row(m, t);
    linear_filter_row(m, t);
    if (m->offers_run_ahead) row_run_ahead(m, t);
    // The short list uses the two-state check box where the long one has the combo with Adaptive.
    if (m->offers_vsync && !draw_vsync_overridden_row(m, t)) vsync_check_row(m, t);
    if (m->offers_shader) draw_shader_row(m, t);
}

} // namespace ui
