// The host's shortcut actions (rewind, the save-state menu, fast-forward
// and its toggle): the Assist Tools view and the Controller view's
// shortcut block, with the fast-forward speed and mode. A shortcut's pad
// code lives in the model's assist bindings (handed to the session as its
// pad hotkeys); its key is the host hotkey of the same action, captured as
// the hotkey panel captures it.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_controller.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_settings.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

// The session's fast-forward speed: 1.0x to 5.0x in tenths.
constexpr int kFfSteps = 10, kFfMin = 10, kFfMax = 50;
// The host hotkey that is each shortcut's key.
constexpr int kShortcutHotkey[4] = {14, 15, 4, 17};

// How many shortcuts get a row: the smaller of the model's and the game's counts, at most 4
// because rows index kShortcutHotkey. With no game_info it is 0 and the callers skip the table,
// which is what lets action_name use game_info unchecked.
int action_count(const LauncherModel *m) {
    const RecompLauncherCGameInfo *gi = m->game_info;
    if (!gi || m->assist_action_count <= 0) return 0;
    int n = m->assist_action_count < gi->host_shortcut_count ? m->assist_action_count : gi->host_shortcut_count;
    return n > 4 ? 4 : n;
}

const char *action_name(const LauncherModel *m, int i) {
    const char *n = m->game_info->host_shortcuts[i];
    return n ? n : "?";
}

void dim_line(const LauncherTheme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
    ImGui::TextWrapped("%s", tr(text));
    ImGui::PopStyleColor();
    item_log_add(tr(text));
}

// True while either half of a shortcut is being captured: a pad capture flagged capture_assist, or
// a hotkey capture whose index is in kShortcutHotkey. Capturing another host hotkey does not
// count, so the listening line stays off for it.
bool shortcut_capture(const LauncherModel *m) {
    if (m->capture_active && m->capture_assist) return true;
    if (!m->hotkey_capture_active) return false;
    for (int h : kShortcutHotkey)
        if (m->hotkey_capture_index == h) return true;
    return false;
}

void listening_line(const LauncherModel *m, const LauncherTheme *t) {
    if (shortcut_capture(m))
        ImGui::TextColored(colour(t, kWarning), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

// Meant for when assist_pad_column_available is false: if the source is already a gamepad, the
// remaining reason is that no listed pad matched it.
void hidden_line(const LauncherModel *m, const LauncherTheme *t) {
    dim_line(t, m->player_source[0] == LAUNCHER_SOURCE_GAMEPAD
                    ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                    : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

// One row's two buttons; wide is the button width (-1 fills the cell).
void shortcut_row(LauncherModel *m, int i, bool pad_column, float wide, bool short_texts) {
    // Rows can show equal button texts, such as two unbound keys, so the row index keeps their
    // ImGui ids apart.
    ImGui::PushID(i);
    // No row is started explicitly: TableNextColumn wraps to a new row after the last column, so
    // the cells drawn here must match the column count set in shortcut_table.
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(action_name(m, i));
    ImGui::TableNextColumn();
    const int hk = kShortcutHotkey[i];
    const bool key_capturing = m->hotkey_capture_active && m->hotkey_capture_index == hk;
    const char *key = key_capturing ? (short_texts ? "[ key... ]" : "[ press a key... ]")
                      : m->hotkey_labels[hk][0] ? m->hotkey_labels[hk]
                                                : tr("(unbound)");
    char label[128], name[64];
    // ImGui hides what follows ##; the suffix keeps the key and pad buttons of one row distinct
    // when their texts are equal.
    std::snprintf(label, sizeof label, "%s##key", key);
    std::snprintf(name, sizeof name, "shortcut key:%s", action_name(m, i));
    if (ImGui::Button(label, ImVec2(wide, 0))) launcher_model_begin_hk_capture(m, hk);
    item_log_add(key);
    item_log_handle(name);
    if (pad_column) {
        ImGui::TableNextColumn();
        const bool pad_capturing = m->capture_active && m->capture_assist && m->capture_pad && m->capture_index == i;
        char text[112];
        if (pad_capturing) std::snprintf(text, sizeof text, "%s", short_texts ? "[ button... ]" : "[ press a button... ]");
        else assist_pad_text(m->assist_pad_bind[i], profile_is_psx(m), text, sizeof text);
        std::snprintf(label, sizeof label, "%s##pad", text);
        std::snprintf(name, sizeof name, "shortcut pad:%s", action_name(m, i));
        if (ImGui::Button(label, ImVec2(wide, 0))) launcher_model_begin_assist_capture(m, i, 1);
        item_log_add(text);
        item_log_handle(name);
    }
    ImGui::PopID();
}

// The n shortcuts' table and the line under it: in the Controller view
// (compact) stretched columns and short capture texts, in the Assist Tools
// view fixed widths.
void shortcut_table(LauncherModel *m, const LauncherTheme *t, int n, bool compact) {
    // Decided once per draw, so that the column count, the headers, the cells of each row and the
    // line below agree.
    const bool pad_column = assist_pad_column_available(m);
    const int sizing = compact ? ImGuiTableFlags_SizingStretchProp : ImGuiTableFlags_SizingFixedFit;
    const int width = compact ? ImGuiTableColumnFlags_WidthStretch : ImGuiTableColumnFlags_WidthFixed;
    if (ImGui::BeginTable(compact ? "controller_assist_binds" : "assist_binds", pad_column ? 3 : 2, sizing)) {
        // The last argument is a weight for stretched columns and a width in pixels for fixed
        // ones. With three compact columns, Action gets 1.1 of 3.1 parts, about 35% of the width.
        ImGui::TableSetupColumn(tr("Action"), width, compact ? 1.1f : 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), width, compact ? 1.0f : 180.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), width, compact ? 1.0f : 180.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; i++) shortcut_row(m, i, pad_column, compact ? -1.0f : 170.0f, compact);
        ImGui::EndTable();
    }
    if (pad_column) draw_assist_pad_chord_hint(m, t);
    else hidden_line(m, t);
}

void fine_fast_forward(LauncherModel *m) {
    ImGui::Separator();
    ImGui::TextUnformatted(tr("FAST FORWARD"));
    // The stored speed in whole tenths, 2.5 becoming 25. It is also the fallback when an entered
    // value is not finite.
    const int steps = int(std::lround(m->settings.fast_forward_speed * kFfSteps));
    float v = float(steps) / kFfSteps;
    ImGui::SetNextItemWidth(220);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, float(kFfMin) / kFfSteps, float(kFfMax) / kFfSteps, "%.1fx");
    item_log_handle("ff_slider");
    tooltip(tr("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
               "original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // The |= keeps the number field drawn in a frame where the slider changed; a short-circuiting
    // || would skip it.
    changed |= ImGui::InputFloat("Speed", &v, 0.1f, 1.0f, "%.1f");
    item_log_add("Speed");
    tooltip(tr("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    // The field accepts numbers outside the range, so the result is clamped and rounded: 7.26 is
    // stored as 5.0 and 2.34 as 2.3.
    if (changed)
        m->settings.fast_forward_speed = double(assist_speed_steps(double(v), kFfMin, kFfMax, kFfSteps, steps)) / kFfSteps;
    for (int n = 2; n <= 5; n++) {
        if (n > 2) ImGui::SameLine();
        char preset[8];
        std::snprintf(preset, sizeof preset, "%dx", n);
        // Runs after the store above, so a preset wins within a frame. v was read earlier, so the
        // slider shows the preset from the next frame.
        if (button(preset)) m->settings.fast_forward_speed = double(n);
        tooltip(tr("Select this fast-forward speed preset."));
    }
    static const char *const kModes[2] = {"Hold", "Toggle"};
    int mode = m->settings.fast_forward_mode ? 1 : 0;
    ImGui::SetNextItemWidth(160);
    if (ImGui::Combo("Shortcut mode", &mode, kModes, 2)) m->settings.fast_forward_mode = mode;
    item_log_add("Shortcut mode");
    tooltip(tr("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    ImGui::TextWrapped("%s", tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                                "Fast-forward Toggle always switches on/off independently."));
}

} // namespace

// Outside the PSX profile the column is there whatever the input source. On PSX, player 1 must use
// a gamepad that is in the current pad list, matched by id or by GUID.
bool assist_pad_column_available(const LauncherModel *m) {
    if (!profile_is_psx(m)) return true;
    if (m->player_source[0] != LAUNCHER_SOURCE_GAMEPAD) return false;
    int n = 0;
    const LauncherPadInfo *pads = controller_pads(&n);
    for (int k = 0; k < n; k++) {
        if (m->player_gamepad_ref[0] && pads[k].id == uint32_t(m->player_gamepad_id[0])) return true;
        // An empty stored GUID is skipped, or it would match a pad whose GUID is empty too.
        if (m->player_gamepad_guid[0][0] && std::strcmp(pads[k].guid, m->player_gamepad_guid[0]) == 0) return true;
    }
    return false;
}

int assist_pad_text(int code, bool on_psx, char *buf, size_t size) {
    if (!buf || !size) return 0;
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // On PSX, codes 1 to 999 fire with Select held, hence the prefix. assist_has_single_input
    // tests the same range, so the two must change together.
    const int n = on_psx && code >= 1 && code <= 999 ? std::snprintf(buf, size, "select + %s", label)
                                                     : std::snprintf(buf, size, "%s", label);
    // snprintf reports the untruncated length, so it is cut to what the buffer holds: "select + x"
    // into 8 bytes leaves 7 characters and returns 7.
    return n < 0 ? 0 : n >= int(size) ? int(size) - 1 : n;
}

bool assist_has_single_input(const LauncherModel *m) {
    if (!m) return false;
    for (int i = 0; i < m->assist_action_count && i < 8; i++)
        if (m->assist_pad_bind[i] >= 1 && m->assist_pad_bind[i] <= 999) return true;
    return false;
}

// Converts a speed to whole steps; NaN, infinity or a non-positive ff_steps returns current.
// Clamping comes before rounding, so lround gets a bounded value however large the input. With
// limits 10 and 50 at 10 steps per 1x, 2.34 gives 23 and 9.0 gives 50.
int assist_speed_steps(double v, int ff_min, int ff_max, int ff_steps, int current) {
    if (!std::isfinite(v) || ff_steps <= 0) return current;
    const double lo = double(ff_min) / ff_steps, hi = double(ff_max) / ff_steps;
    v = v < lo ? lo : v > hi ? hi : v;
    return int(std::lround(v * ff_steps));
}

// False at 10 steps per 1x. draw_controller_assist_binds tests the opposite, kFfSteps > 1, so the
// two views do not both offer a speed control.
bool assist_whole_speed_shown(int ff_min, int ff_max, int ff_steps) { return ff_steps < 2 && ff_min < ff_max; }

void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme *t) {
    if (!profile_is_psx(m) || m->assist_action_count <= 0) return;
    if (!assist_has_single_input(m)) return;
    ImGui::TextColored(colour(t, kDimText), "%s",
                       tr("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                          "without Select."));
}

// The early returns come before begin_content_container, which end_content_container has to
// balance.
void draw_controller_assist_binds(LauncherModel *m, const LauncherTheme *t) {
    if (!m) return;
    const int n = action_count(m);
    if (n <= 0) return;
    begin_content_container("cfg_assist_binds", ImGui::GetContentRegionAvail().x);
    const bool assist = m->assist_tools_enabled != 0;
    ImGui::TextColored(colour(t, kAccent), "%s", tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    const char *note = tr(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    ImGui::TextColored(colour(t, kDimText), "%s", note);
    item_log_add(note);
    if (kFfSteps > 1) fine_fast_forward(m);
    shortcut_table(m, t, n, true);
    listening_line(m, t);
    hotkey_conflict_lines(m, t, false);
    end_content_container();
}

void draw_assist_tools(LauncherModel *m, const LauncherTheme *t) {
    if (!m) return;
    begin_container("assist_tools_page", ImVec2(0, 0), 0, 0);
    eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
    bool enabled = m->settings.assist_enabled != 0;
    if (checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_enabled = enabled ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    dim_line(t, "This optional host mode enables game-specific convenience features. The game window should disclose "
                "when it is active.");
    // Whole speeds only where the host counts speed in whole steps; this
    // session counts tenths, which the Controller view's block sets.
    if (assist_whole_speed_shown(kFfMin, kFfMax, kFfSteps)) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(colour(t, kAccent), "%s", tr("FAST-FORWARD SPEED"));
        dim_line(t, "Target emulation speed while Fast-forward is held or latched.");
        // This branch needs one step per 1x, which is why kFfMin and kFfMax can serve as slider
        // limits undivided.
        int speed = int(std::lround(m->settings.fast_forward_speed));
        ImGui::SetNextItemWidth(360);
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, kFfMin, kFfMax, "%dx"))
            m->settings.fast_forward_speed = double(speed);
    }
    const int n = action_count(m);
    if (n > 0) {
        // The wording follows assist_tools_enabled, a different field from the
        // settings.assist_enabled that the checkbox above writes.
        const bool assist = m->assist_tools_enabled != 0;
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(colour(t, kAccent), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
        dim_line(t, assist ? "Global controls; they only operate while Assist Tools is enabled."
                           : "Press a controller button or chord.");
        shortcut_table(m, t, n, false);
        // A reset covers both halves of the rows: the pad codes through the model, then the keys
        // of the first n entries of kShortcutHotkey.
        if (button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
            launcher_model_reset_assist_bindings(m);
            launcher_binds_reset_hotkeys(m, kShortcutHotkey, n);
        }
        listening_line(m, t);
        hotkey_conflict_lines(m, t, true);
    }
    // Closes the child window and the style colour that begin_container leaves open; a return
    // added before this would unbalance ImGui's stacks.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

} // namespace ui
