// The Settings view's audio, system, input and hotkeys panels, the
// Dashboard's identity panel, and the pickers they ask for.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_panel_ops.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_settings.h"
#include "launcher/ui/ui_settings_internal.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

// The console's audio runs at its own fixed rate: no rate choice.
bool fixed_audio_rate(const LauncherModel *m) {
    // A profile that is missing, or that has no word, counts as not fixed, so the sample rate row
    // is then drawn.
    const LauncherSystemProfile *p = m->platform_profile;
    return p && p->word && std::strcmp(p->word, "psx") == 0;
}

// A tooltip in a box wrapped at 320, logged with its item.
void wrapped_tip(const char *text) {
    // Logged before the hover test, so the log gets the text whenever the item is drawn and not
    // just while the mouse is over it.
    item_log_tooltip(text);
    // The flag lets the tip appear over a disabled item too. The test reads the item submitted
    // last, so the call has to come straight after its widget.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The text goes through a "%s" format, so a percent sign inside it is printed as it stands.
// Without a theme the colour falls back to the toolkit's disabled text.
void muted_wrapped(const LauncherTheme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, settings_colour(t, kDimText, ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// The volume row adds up to the 150 given to row_label_right: button 32, step 6, value slot 74,
// step 6, button 32. Changing one of these means changing that 150 as well, or the plus button no
// longer ends at the column's right edge.
constexpr float kVolButton = 32.0f, kVolSlot = 74.0f, kVolStep = 6.0f, kRowH = 30.0f;
constexpr float kSysButtonW = 96.0f, kSysButtonH = 34.0f;
// The cell width is the divisor in hotkey_columns. The button width is fixed so that long and
// short key names give the same column of buttons.
constexpr float kHotkeyCell = 280.0f, kHotkeyButton = 130.0f;

} // namespace

// ---- audio ----

void panel_audio_draw(LauncherModel *m, const LauncherTheme *t) {
    // One value serves both the begin and the end call, which have to agree on how the child was
    // opened. The panel keeps the fixed height only in two columns with nothing but the volume to
    // show.
    const bool grow = audio_offers(m) || !settings_two_columns();
    if (settings_panel_begin("audio", grow)) draw_audio_controls(m, t);
    // Runs whatever settings_panel_begin returned; only the content is skipped when it returns
    // false.
    settings_panel_end(grow);
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme *t) {
    settings_heading("AUDIO");
    if (!fixed_audio_rate(m))
        settings_cycle_row(m, t, "Sample rate", nullptr, [](LauncherModel *x) { launcher_model_cycle_freq(x); },
                           launcher_model_freq_label, nullptr, true,
                           "Choose the host audio output sample rate. Game and music speed stay unchanged.");

    row_label_right("Volume", t, 150.0f);
    // The scope keeps the ids of "-" and "+" apart from other buttons with those labels in the
    // same window.
    ImGui::PushID("vol");
    const bool down = button(tr("-"), ImVec2(kVolButton, kRowH));
    ImGui::SameLine(0.0f, kVolStep);
    // The slot's left edge is kept because both the centred value and the plus button are placed
    // from it. Placing the button after the text instead would make it move when the value goes
    // from 5% to 100%.
    const float slot_x = ImGui::GetCursorPosX();
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", m->settings.volume_percent, "%");
    const float tw = ImGui::CalcTextSize(value).x;
    // Half of the unused slot width goes on the left: a text 30 wide starts (74 - 30) / 2 = 22
    // after slot_x.
    ImGui::SetCursorPosX(slot_x + (kVolSlot - tw) * 0.5f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(value);
    item_log_add(tr(value));
    ImGui::SameLine(slot_x + kVolSlot + kVolStep);
    const bool up = button(tr("+"), ImVec2(kVolButton, kRowH));
    tooltip(tr("Adjust the game's output volume."));
    ImGui::PopID();
    // The step is applied after the row is drawn, so the percentage already submitted in this
    // frame is the old one. No limit is tested here; the model gets plus or minus 5 whatever the
    // current value.
    if (up) launcher_model_volume_delta(m, +5);
    else if (down) launcher_model_volume_delta(m, -5);

    // Both the count and the array are needed; without either there is no device row at all.
    if (m->audio_device_count > 0 && m->audio_devices) {
        row_label("Output device", t);
        ImGui::SetNextItemWidth(-1.0f);
        // The result is kept so that the closed combo can be logged before entries are submitted.
        // EndCombo may run only when this returned true.
        const bool open = ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)));
        item_log_add(tr("Output device"));
        if (open) {
            // An empty stored name stands for the system default, and choosing that entry passes
            // null to the model.
            if (selectable(tr("(system default)"), m->settings.audio_device[0] == '\0'))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->audio_device_count; i++) {
                const char *name = m->audio_devices[i];
                // A nameless entry is passed over; its empty name would also compare equal to the
                // stored value that means the system default.
                if (!name || !*name) continue;
                // The index is the id, so two devices with the same name remain separate entries.
                // The mark is found by name, so both would be marked.
                ImGui::PushID(i);
                if (selectable(name, std::strcmp(name, m->settings.audio_device) == 0))
                    launcher_model_set_audio_device(m, name);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }

    if (m->offers_spu_hq) {
        if (settings_check_row(t, "High-quality SPU", "##spuhq", m->settings.spu_hq != 0))
            launcher_model_toggle_spu_hq(m);
        tooltip(tr("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                   "original mix; other unsupported mixes fall back after verification. No extra delay is added."));
    }

    // One language is enough for the heading and the row; with none, both are left out.
    if (m->language_count >= 1) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        settings_heading("LOCALIZATION");
        settings_cycle_row(m, t, "Language", nullptr, launcher_model_cycle_language, launcher_model_language_label);
    }
}

// ---- system ----

int avail_system(const LauncherModel *m) { return launcher_model_bios_applies(m); }

void panel_system_draw(LauncherModel *m, const LauncherTheme *t) {
    if (settings_panel_begin("system", true)) draw_system_controls(m, t);
    settings_panel_end(true);
}

void draw_system_controls(LauncherModel *m, const LauncherTheme *t) {
    // The larger padding holds for the whole panel, the optimization part included, and is popped
    // at the single exit below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    const float sg = small_gap_of(t);
    settings_heading("SYSTEM");
    row_label("BIOS", t);
    const char *bios = m->settings.bios_path;
    // An empty path means the bundled OpenBIOS; its name is then shown in the dim colour in place
    // of a path.
    if (bios[0]) {
        char shown[320];
        // The path gets what the Browse button and a small gap leave over, but at least 50. With
        // 300 of room and a gap of 6 that is 300 - 96 - 6 = 198; with 120 it would be 18, so 50 is
        // used.
        elide_left(bios, std::max(50.0f, ImGui::GetContentRegionAvail().x - kSysButtonW - sg), shown, sizeof shown);
        ImGui::TextColored(settings_colour(t, kText, ImGuiCol_Text), "%s", shown);
    } else {
        ImGui::TextColored(settings_colour(t, kDimText, ImGuiCol_TextDisabled), "%s", tr("OpenBIOS"));
    }
    // The log gets the full path, not the shortened text on screen.
    item_log_add(tr(bios[0] ? bios : "OpenBIOS"));
    // Placed from the right edge of the content, so the button stays put whatever the length of
    // the path.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - kSysButtonW);
    if (button(tr("Browse##bios"), ImVec2(kSysButtonW, kSysButtonH))) settings_request_bios_picker();

    // Indents by the label's width and the gap, which puts the button under the start of the path
    // text.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + gap_of(t));
    // Read once, before the button. A click may change the path, and the BeginDisabled and
    // EndDisabled calls must still come in a pair.
    const bool chosen = bios[0] != '\0';
    if (!chosen) ImGui::BeginDisabled();
    if (button(tr("Use OpenBIOS"), ImVec2(0.0f, kSysButtonH)) && chosen) launcher_model_request_bios_path(m, "");
    tooltip(tr(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
    if (!chosen) ImGui::EndDisabled();

    if (m->pgo_cb) {
        ImGui::Dummy(ImVec2(0.0f, 14.0f));
        muted_wrapped(t, tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                            "rollback netplay \xe2\x80\x94 each peer may optimize independently."));
        ImGui::Dummy(ImVec2(0.0f, 8.0f));
        // Four conditions together: a disc is set, its path is not empty, its size text is not
        // "--", and no job is running. The same value guards the click and the disabled pair.
        const bool ready = m->media_set && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0 &&
                           !m->job_running;
        if (!ready) ImGui::BeginDisabled();
        if (button(tr("Optimize FMV Playback"), ImVec2(0.0f, kSysButtonH)) && ready)
            launcher_model_request_pgo_optimize(m);
        if (ready)
            tooltip(tr("Instrument \xe2\x86\x92 play intro (~3 min) \xe2\x86\x92 rebuild with PGO. Uses existing "
                       "generated C (no setup wizard)."));
        else
            tooltip(tr(m->job_running ? "A build job is already running." : "Select a disc image first."));
        if (!ready) ImGui::EndDisabled();
    }
    ImGui::PopStyleVar();
}

// ---- input ----

int avail_input(const LauncherModel *m) {
    // Nonzero as soon as one of the panel's two boxes can be shown, the same tests
    // panel_input_draw makes for each box.
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m);
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *t) {
    if (settings_panel_begin("input", true)) {
        settings_heading("INPUT");
        // Shared by the box calls, so the gap falls between boxes only. When just the analog box
        // is offered, it is the first and gets no gap above it.
        bool first = true;
        auto box = [&](const char *label, bool state, void (*toggle)(LauncherModel *), const char *tip) {
            if (!first) ImGui::Dummy(ImVec2(0.0f, small_gap_of(t)));
            first = false;
            // The checkbox edits this copy. The model's toggle changes the real state, which the
            // next frame reads again.
            bool v = state;
            if (checkbox(label, &v) && v != state) toggle(m);
            wrapped_tip(tr(tip));
        };
        if (launcher_model_multitap_available(m))
            box("Multitap", launcher_model_multitap_enabled(m) != 0, launcher_model_toggle_multitap,
                "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                "ports. Netplay lobbies with 3 or more players always use multitap.");
        if (launcher_model_multitap_analog_available(m))
            box("Multitap analog (hack)", launcher_model_multitap_analog_enabled(m) != 0,
                launcher_model_toggle_multitap_analog,
                "Allow DualShock sticks on multitap tap seats (not faithful \xe2\x80\x94 many titles expect digital "
                "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    }
    settings_panel_end(true);
}

// ---- hotkeys ----

void hotkey_conflict_lines(const LauncherModel *m, const LauncherTheme *t, bool with_error) {
    if (with_error && m->binds_error[0]) ImGui::TextColored(colour(t, kWarning), "%s", m->binds_error);
    char conflict[256];
    if (launcher_binds_conflict_text(m, conflict, sizeof conflict))
        ImGui::TextColored(colour(t, kWarning), "%s", conflict);
}

// One column for each full 280 of width, held to 1..3: 600 gives 2, 200 gives 0 and so 1, and 2000
// gives 7 and so 3.
int hotkey_columns(float avail) { return std::clamp(int(avail / kHotkeyCell), 1, 3); }

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t) {
    if (settings_panel_begin("hotkeys", true)) {
        settings_heading("HOTKEYS");
        // Bit i of the mask stands for hotkey i, in the measuring loop and in the drawing loop
        // alike.
        const unsigned mask = launcher_binds_hotkeys_shown(m);
        // The widest shown name is measured before the table starts, after translation, so that
        // the buttons line up in each column.
        float c = 0.0f;
        for (int i = 0; i < 18; i++)
            if (mask & (1u << i)) c = std::max(c, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
        if (ImGui::BeginTable("hk", hotkey_columns(ImGui::GetContentRegionAvail().x))) {
            for (int i = 0; i < 18; i++) {
                // Tested before the next column is taken, so a hotkey that is not shown leaves no
                // empty cell.
                if (!(mask & (1u << i))) continue;
                ImGui::TableNextColumn();
                ImGui::PushID(i);
                const char *name = tr(launcher_hotkey_name(i));
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(settings_colour(t, kDimText, ImGuiCol_TextDisabled), "%s", name);
                // Makes each button start 16 after the widest name. With c at 100 and a name 60
                // wide the spacing is 56, and 60 + 56 = 116.
                ImGui::SameLine(0.0f, c + 16.0f - ImGui::CalcTextSize(name).x);
                const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
                char label[64];
                if (capturing) std::snprintf(label, sizeof label, "%s##hkb", "[ press... ]");
                else std::snprintf(label, sizeof label, "%s##hkb",
                                   tr(m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)"));
                if (capturing)
                    ImGui::PushStyleColor(ImGuiCol_Button, settings_colour(t, kStrongAccent, ImGuiCol_ButtonActive));
                const bool pressed = button(label, ImVec2(kHotkeyButton, 0.0f));
                if (capturing) ImGui::PopStyleColor();
                ImGui::PopID();
                // Started after the colour and the id are popped; the capture look tested above
                // therefore first appears in the next frame.
                if (pressed) launcher_model_begin_hk_capture(m, i);
            }
            ImGui::EndTable();
        }
        hotkey_conflict_lines(m, t, true);
    }
    settings_panel_end(true);
}

// ---- identity ----

int avail_identity(const LauncherModel *m) { return m->offers_identity; }

void panel_identity_draw(LauncherModel *m, const LauncherTheme *t) {
    if (settings_panel_begin("identity", true)) {
        settings_heading("ONLINE");
        ImGui::TextUnformatted(tr("Player name"));
        ImGui::SetNextItemWidth(-1.0f);
        // Edits the settings record's own buffer in place, bounded by its size; no separate store
        // step follows. The hint shows while the name is empty.
        ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.player_name,
                                 sizeof m->settings.player_name);
        item_log_add(tr("Player name"));
        tooltip(tr("The name other players see online (the console nickname). Leave empty for the default."));
        if (m->identity_note && *m->identity_note) {
            ImGui::Dummy(ImVec2(0.0f, 4.0f));
            muted_wrapped(t, m->identity_note);
        }
    }
    settings_panel_end(true);
}

// ---- pickers ----

// The pickers run frames of their own: each is served once the frame that
// asked for it has been shown.
namespace {

// The int is part of the callback shape screen_after_present_add takes and is not used. Only a
// result of 1 means path was filled; on any other result the stored shader stays as it is.
void pick_shader(LauncherModel *m, int) {
    static const char *const kShaders[] = {"*.glsl", "*.glslp"};
    char path[512];
    if (launcher_pick_file("Select GLSL shader", kShaders, 2, "GLSL shader (.glsl .glslp)", path, sizeof path) == 1)
        settings_store_picked_shader(m, path);
}

// The pattern accepts every file name, so the choice is not narrowed by extension. A result other
// than 1 leaves the BIOS path alone.
void pick_bios(LauncherModel *m, int) {
    static const char *const kAny[] = {"*"};
    char path[512];
    if (launcher_pick_file("Select BIOS file", kAny, 1, "BIOS images", path, sizeof path) == 1)
        launcher_model_request_bios_path(m, path);
}

} // namespace

void settings_request_shader_picker() { screen_after_present_add(pick_shader, 0); }
void settings_request_bios_picker() { screen_after_present_add(pick_bios, 0); }

} // namespace ui
