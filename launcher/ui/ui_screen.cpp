// The screen drawn while no mod preparation runs: a header with the game's
// icon and title, the view (the dashboard with the disc, the BIOS, the
// setup host's steps and the controller panel; the settings rows; the
// controller and memory-card panels), the mods' status line and a footer
// with PLAY. Drawn with the shared widgets and the theme's style.
#include "launcher/ui/ui_screen.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"
#include "platform/sdl_seam.h"

namespace {

// Dialogs run their own frames, so a picker asked for inside a frame runs
// once that frame is shown.
bool s_pick_disc = false;
bool s_pick_bios = false;
int s_new_card_slot = -1;
// The game's icon beside its title, when the host has one.
LauncherTexture s_icon;

void pick_disc(LauncherModel *m) {
    char path[512];
    const LauncherSystemProfile *p = m->platform_profile;
    if (launcher_pick_file("Select game file", p->media_patterns, p->media_pattern_count, p->picker_filter_label, path,
                           sizeof path) == 1)
        launcher_model_set_rom(m, path);
}

void pick_bios(LauncherModel *m) {
    char path[512];
    static const char *const kAny[] = {"*"};
    if (launcher_pick_file("Select BIOS image", kAny, 1, "BIOS images", path, sizeof path) == 1)
        launcher_model_request_bios_path(m, path);
}

void pick_new_card(LauncherModel *m, int slot) {
    char path[512];
    static const char *const kCards[] = {"*.mcd", "*.mcr"};
    if (launcher_pick_save_file("New memory card", kCards, 2, "Memory cards (.mcd, .mcr)", path, sizeof path) == 1)
        launcher_model_new_memcard(m, slot, path);
}

const char *verdict_text(int verdict) {
    switch (verdict) {
    case RECOMP_LAUNCHER_DISC_GOOD: return "verified";
    case RECOMP_LAUNCHER_DISC_WARNING: return "accepted with a warning";
    case RECOMP_LAUNCHER_DISC_REFUSED: return "not accepted";
    default: return "not checked";
    }
}

// The pads the frame's poll found.
LauncherPadInfo s_pads[LAUNCHER_INPUT_SLOTS];
int s_pad_count = 0;

const char *control_label(const LauncherModel *m, int p, int b) {
    const char *l = m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD ? m->pad_labels[p][b] : m->key_labels[p][b];
    return l[0] ? l : "-";
}

// A capture is begun for the selected player's source: a gamepad button
// for a gamepad player, a key otherwise.
void begin_control_capture(LauncherModel *m, int b) {
    const int p = m->selected_player;
    if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD) launcher_model_begin_pad_capture(m, b);
    else launcher_model_begin_capture(m, b);
}

// What the frame's events give a running capture: the key or gamepad
// button is stored, and the capture ends (or map-all moves on).
void feed_capture(LauncherModel *m, const LauncherFrameInput &in) {
    if (!m->capture_active) return;
    const int p = m->selected_player, b = m->capture_index;
    if (in.escape) {
        launcher_model_cancel_capture(m);
        return;
    }
    bool stored = false;
    // Only the player's own pad binds its buttons.
    if (m->capture_pad && in.pad_button >= 0 && launcher_model_pad_is_players(m, p, in.pad_id)) {
        launcher_model_set_captured_pad(m, in.pad_button);
        stored = true;
    } else if (!m->capture_pad && in.key_scancode) {
        launcher_model_set_captured_key(m, in.key_scancode);
        if (b >= 0 && b < LAUNCHER_CONTROLS)
            std::snprintf(m->key_labels[p][b], sizeof m->key_labels[p][b], "%s", qv_sdl_get_scancode_name(in.key_scancode));
        stored = true;
    }
    if (!stored) return;
    if (m->map_all_active) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

// The host's hotkeys as config.ini's [KeyMap] holds them; a click captures
// the next key (with the modifiers held) for one.
void hotkey_table(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked("HOTKEYS");
    if (m->hotkey_capture_active)
        ImGui::TextColored(ui::colour(t, 15), "Press a key for %s (Escape cancels)",
                           launcher_binds_hotkey_name(m->hotkey_capture_index));
    if (!ImGui::BeginTable("##hotkeys", 3, ImGuiTableFlags_SizingStretchSame)) return;
    for (int i = 0; i < 18; i++) {
        ImGui::TableNextColumn();
        ImGui::PushID(300 + i);
        ImGui::TextDisabled("%s", launcher_binds_hotkey_name(i));
        ImGui::SameLine();
        char label[48];
        std::snprintf(label, sizeof label, "%s##hk", m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)");
        if (ui::small_button(label)) launcher_model_begin_hk_capture(m, i);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void controller_panel(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked("CONTROLLER");
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; p++) {
        ImGui::PushID(p);
        if (p) ImGui::SameLine();
        char name[32];
        std::snprintf(name, sizeof name, "Player %d", p + 1);
        if (ui::selectable(name, m->selected_player == p, ImVec2(t->metrics[6] * 2.0f, 0)))
            m->selected_player = p;
        ImGui::PopID();
    }
    const int p = m->selected_player;
    // The session takes player 1's device only: the other players' sources
    // are not offered until it takes theirs.
    if (p == 0) {
        ImGui::Text("Source: %s", launcher_model_player_src_label(m, p));
        ImGui::SameLine();
        if (ui::small_button("Change source")) launcher_model_cycle_player_src(m, p);
        for (int i = 0; i < s_pad_count; i++) {
            ImGui::PushID(100 + i);
            ImGui::TextDisabled("Gamepad %u: %s", s_pads[i].id, s_pads[i].name);
            ImGui::SameLine();
            if (ui::small_button("Use"))
                launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, int(s_pads[i].id), s_pads[i].name,
                                          s_pads[i].guid);
            ImGui::PopID();
        }
    } else {
        ImGui::TextDisabled("Player %d's input device cannot be chosen here yet; only player 1's is used.", p + 1);
    }

    if (m->capture_active) {
        const LauncherSystemProfile *pr = m->platform_profile;
        const int b = m->capture_index;
        ImGui::TextColored(ui::colour(t, 15), "Press a %s for %s (Escape cancels)", m->capture_pad ? "gamepad button" : "key",
                           b >= 0 && b < pr->button_count ? pr->buttons[b].name : "?");
    }
    if (ui::small_button("Map all")) launcher_model_begin_map_all(m);
    if (m->binds_error[0]) ImGui::TextColored(ui::colour(t, 14), "%s", m->binds_error);
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingStretchSame)) {
        const LauncherSystemProfile *pr = m->platform_profile;
        for (int b = 0; b < pr->button_count && b < LAUNCHER_CONTROLS; b++) {
            ImGui::TableNextColumn();
            ImGui::PushID(200 + b);
            ImGui::TextDisabled("%s", pr->buttons[b].name);
            ImGui::SameLine();
            if (ui::small_button(control_label(m, p, b))) begin_control_capture(m, b);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

void memcard_panel(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked("MEMORY CARDS");
    for (int slot = 0; slot < 2; slot++) {
        ImGui::PushID(slot);
        const RecompLauncherCSettings &s = m->settings;
        const char *path = slot == 0 ? s.memcard_card1 : s.memcard_card2;
        const bool on = (slot == 0 ? s.memcard_enable1 : s.memcard_enable2) != 0;
        ImGui::Text("Slot %d: %s", slot + 1, path[0] ? path : "(the game's folder)");
        if (m->memcard_inspected[slot])
            ImGui::TextDisabled("%s, %d of 15 blocks used", m->memcard_formatted[slot] ? "formatted" : "not formatted",
                                m->memcard_blocks_used[slot]);
        if (ui::button(on ? "On" : "Off")) launcher_model_toggle_memcard(m, slot);
        ImGui::SameLine();
        if (ui::button("New card...")) s_new_card_slot = slot;
        if (m->memcard_message[slot][0])
            ImGui::TextColored(ui::colour(t, m->memcard_new[slot] ? 13 : 14), "%s", m->memcard_message[slot]);
        ImGui::PopID();
    }
}

// The running job: its title, status and bar (a pulse while the fraction
// is unknown), or the last job's error.
void job_panel(LauncherModel *m, const LauncherTheme *t) {
    if (m->job_running) {
        if (m->job_title[0]) ImGui::TextUnformatted(m->job_title);
        ImGui::TextUnformatted(m->job_status);
        ImGui::ProgressBar(m->job_progress >= 0.0f ? m->job_progress : m->job_pulse, ImVec2(-1, 0),
                           m->job_progress >= 0.0f ? nullptr : "");
    } else if (m->job_status[0]) {
        ImGui::TextColored(ui::colour(t, 13), "%s", m->job_status);
    }
    if (m->job_error[0]) ImGui::TextColored(ui::colour(t, 14), "%s", m->job_error);
}

// The setup host's build tools and the FMV optimisation, where it offers them.
void setup_panel(LauncherModel *m, const LauncherTheme *t) {
    if (m->toolchain_step) {
        ImGui::Spacing();
        ui::eyebrow_tracked("BUILD TOOLS");
        const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
        if (m->toolchain_ready && !update) {
            ImGui::TextColored(ui::colour(t, 13), "ready");
        } else if (update) {
            ImGui::Text("Update available: %s \xE2\x86\x92 %s", m->toolchain_current_version, m->toolchain_latest_version);
            ImGui::BeginDisabled(m->job_running);
            if (ui::small_button("Update")) launcher_model_start_ensure_toolchain(m);
            ImGui::SameLine();
            if (ui::small_button("Keep current")) launcher_model_skip_toolchain_update(m);
            ImGui::EndDisabled();
        } else {
            ImGui::BeginDisabled(!launcher_model_can_advance_toolchain(m));
            if (ui::small_button("Install build tools")) launcher_model_start_ensure_toolchain(m);
            ImGui::EndDisabled();
        }
    }
    if (m->pgo_cb && m->media_set) {
        ImGui::BeginDisabled(m->job_running);
        if (ui::small_button("Optimize FMV playback...")) launcher_model_request_pgo_optimize(m);
        ImGui::EndDisabled();
    }
}

// Questions that must be answered before anything else.
bool questions(LauncherModel *m, const LauncherTheme *t) {
    if (m->close_when_done) {
        // Nothing more is taken in; the job goes on showing until it ends.
        ImGui::TextColored(ui::colour(t, 14), "Closing once the job has finished\xE2\x80\xA6");
        job_panel(m, t);
        return true;
    }
    if (m->close_confirm_pending) {
        ImGui::TextColored(ui::colour(t, 14), "A job is running. The launcher closes once it has finished.");
        if (ui::button("Close when done")) launcher_model_confirm_close(m, 1);
        ImGui::SameLine();
        if (ui::button("Keep open")) launcher_model_confirm_close(m, 0);
        return true;
    }
    if (m->bios_play_prompt) {
        ImGui::TextWrapped("%s", launcher_model_bios_prepare_note(m));
        if (ui::button(launcher_model_bios_prepare_button(m))) launcher_model_bios_play_generate(m);
        ImGui::SameLine();
        if (ui::button("Use OpenBIOS")) launcher_model_bios_play_use_openbios(m);
        ImGui::SameLine();
        if (ui::button("Cancel")) launcher_model_bios_play_cancel(m);
        return true;
    }
    if (m->pgo_confirm_pending) {
        ImGui::TextWrapped("Optimize FMV playback? The game is built with instrumentation, trained on its movies and "
                           "built again; the launcher closes while that runs.");
        if (ui::button("Optimize")) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (ui::button("Cancel")) launcher_model_pgo_confirm_cancel(m);
        return true;
    }
    if (m->bios_confirm_pending) {
        ImGui::TextWrapped("%s", m->bios_status);
        if (ui::button("Use this BIOS")) launcher_model_bios_confirm_accept(m);
        ImGui::SameLine();
        if (ui::button("Cancel")) launcher_model_bios_confirm_cancel(m);
        return true;
    }
    return false;
}

// The game's icon, title and platform above every view.
void header(LauncherModel *m, const LauncherTheme *t) {
    if (s_icon.name) {
        const float side = t->metrics[6];
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(s_icon.name)), ImVec2(side, side));
        ImGui::SameLine();
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    ImGui::TextColored(ui::colour(t, ui::kDimText), "%s%s%s", m->platform_profile->display_name,
                       m->region[0] ? " \xC2\xB7 " : "", m->region);
    ImGui::EndGroup();
    // The divider: a bar of the accent fading to the right.
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2),
                                                        ui::colour_u32(t, ui::kAccent, 0.9f),
                                                        ui::colour_u32(t, ui::kAccent, 0.15f),
                                                        ui::colour_u32(t, ui::kAccent, 0.15f),
                                                        ui::colour_u32(t, ui::kAccent, 0.9f));
    ImGui::Dummy(ImVec2(w, 14));
}

void dashboard(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked(m->media_word ? m->media_word : "Disc");
    if (m->media_set) {
        ImGui::Text("%s  %s", m->media_name, m->media_size_text);
        ImGui::TextColored(ui::colour(t, m->disc_verdict == RECOMP_LAUNCHER_DISC_REFUSED ? ui::kWarning : ui::kSuccess),
                           "%s", m->disc_message[0] ? m->disc_message : verdict_text(m->disc_verdict));
    } else {
        ImGui::TextColored(ui::colour(t, ui::kWarning), "No disc chosen");
    }
    if (!m->media_locked && ui::button("Choose disc...")) s_pick_disc = true;
    ImGui::Spacing();
    ui::eyebrow_tracked("BIOS");
    ImGui::TextUnformatted(m->bios_status[0] ? m->bios_status : (m->settings.bios_path[0] ? m->settings.bios_path : "built-in"));
    ImGui::TextColored(ui::colour(t, m->bios_ok ? ui::kSuccess : ui::kWarning), "%s", m->bios_ok ? "usable" : "not usable");
    if (!m->media_locked) {
        ImGui::SameLine();
        if (ui::small_button("Choose BIOS...")) s_pick_bios = true;
        if (m->settings.bios_path[0]) {
            ImGui::SameLine();
            if (ui::small_button("Use OpenBIOS")) launcher_model_request_bios_path(m, "");
        }
    }
    setup_panel(m, t);
    ImGui::Spacing();
    job_panel(m, t);
    ImGui::Separator();
    controller_panel(m, t);
}

// PLAY commits the mods first; a refusal stays in the status line.
void play(LauncherModel *m) {
    if (launcher_model_bios_blocks_play(m) || !launcher_model_can_launch(m)) {
        launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
        return;
    }
    if (ui::launch_commit_active()) return;
    if (!ui::mod_commit_launch(m)) {
        launcher_model_set_view(m, 4);
        return;
    }
    m->status_text[0] = '\0';
    launcher_model_request_action(m, LAUNCHER_ACTION_PLAY);
}

// The mods' status line and the footer's actions: PLAY is the default
// button (Enter starts the game), Escape closes.
void footer(LauncherModel *m, const LauncherTheme *t, const LauncherFrameInput &in) {
    if (m->status_text[0]) ImGui::TextColored(ui::colour(t, ui::kWarning), "%s", m->status_text);
    ImGui::Spacing();
    const float h = 46.0f, right = ImGui::GetWindowContentRegionMax().x;
    ImGui::PushStyleColor(ImGuiCol_Button, ui::colour(t, ui::kControl));
    const bool settings = m->view == LAUNCHER_VIEW_DASHBOARD && ui::button("Settings", ImVec2(110, h));
    if (m->view == LAUNCHER_VIEW_DASHBOARD) ImGui::SameLine();
    const bool close = ui::button(m->resume_mode ? "QUIT GAME" : "Close", ImVec2(110, h));
    ImGui::PopStyleColor();
    ImGui::SameLine(right - 210.0f);
    const bool can_play = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    const bool pressed = ui::neon_cta("##play", m->resume_mode ? "RESUME" : "PLAY", ImVec2(210, h), can_play, true);
    if (pressed || (in.enter && m->view == LAUNCHER_VIEW_DASHBOARD)) play(m);
    else if (close || in.escape) launcher_model_request_action(m, LAUNCHER_ACTION_CLOSE);
    else if (settings) launcher_model_set_view(m, LAUNCHER_VIEW_SETTINGS);
}

// The settings view's rows: a name, the current value's label, the
// operation a click runs, and whether the host offers the row at all.
struct SettingRow {
    const char *name;
    LauncherLabelFn label;
    LauncherCycleFn cycle;
    int (*offered)(const LauncherModel *m);
};

int always(const LauncherModel *) { return 1; }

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

void settings_view(LauncherModel *m, const LauncherTheme *t, const LauncherFrameInput &in) {
    ui::eyebrow_tracked("SETTINGS");
    if (m->confirm_skip_launcher) {
        ImGui::TextWrapped("The next start goes straight to the game. The launcher opens again with --launcher.");
        if (ui::button("Skip the launcher")) launcher_model_skip_confirm(m);
        ImGui::SameLine();
        if (ui::button("Keep it")) launcher_model_skip_cancel(m);
        return;
    }
    if (m->confirm_restore_defaults) {
        ImGui::TextWrapped("Put every setting back to the game's defaults?");
        if (ui::button("Restore")) launcher_model_restore_defaults(m);
        ImGui::SameLine();
        if (ui::button("Cancel")) launcher_model_cancel_restore_defaults(m);
        return;
    }
    if (ImGui::BeginTable("##settings", 2, ImGuiTableFlags_SizingStretchSame)) {
        int id = 0;
        for (const SettingRow &r : kSettingRows) {
            if (!r.offered(m)) continue;
            ImGui::PushID(id++);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(launcher_i18n_text(r.name));
            ImGui::TableNextColumn();
            if (ui::button(r.label(m), ImVec2(-1, 0))) r.cycle(m);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (const char *mod = launcher_model_vsync_forced_off_by(m))
        ImGui::TextColored(ui::colour(t, 14), "Vsync is off while the mod %s is enabled.", mod);
    ImGui::Spacing();
    if (ui::button("Back", ImVec2(0, t->metrics[6])) || in.escape) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
    if (launcher_model_can_restore_defaults(m)) {
        ImGui::SameLine();
        if (ui::button("Restore defaults", ImVec2(0, t->metrics[6]))) launcher_model_request_restore_defaults(m);
    }
}

} // namespace

namespace ui {

void screen_load(LauncherModel *m) { launcher_texture_load(&s_icon, m->icon_path); }
void screen_unload() { launcher_texture_free(&s_icon); }

void screen_set_pads(const LauncherPadInfo *pads, int count) {
    s_pad_count = count < 0 ? 0 : count > LAUNCHER_INPUT_SLOTS ? LAUNCHER_INPUT_SLOTS : count;
    for (int i = 0; i < s_pad_count; i++) s_pads[i] = pads[i];
}

bool screen_capture_step(LauncherModel *m, LauncherFrameInput *in) {
    if (m->hotkey_capture_active) {
        // Escape cancels; any other key, with the modifiers held, is the
        // hotkey's new binding in config.ini.
        if (in->escape) launcher_model_cancel_hk_capture(m);
        else if (in->hotkey_key) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, in->hotkey_key, in->hotkey_mods);
            launcher_model_cancel_hk_capture(m);
        }
        in->escape = in->enter = false;
        return true;
    }
    if (!m->capture_active) return false;
    feed_capture(m, *in);
    // The capture took the frame's keys: they act on nothing else.
    in->escape = in->enter = false;
    return true;
}

void draw_ui(LauncherModel *m, const LauncherTheme *t, int logical_width, const LauncherFrameInput &in) {
    (void)logical_width;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    header(m, t);
    // The body leaves the footer its 92 units.
    const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    begin_container("body", ImVec2(0, body_h), 0, 0);
    LauncherFrameInput body_in = in;
    if (questions(m, t)) {
    } else if (m->view == LAUNCHER_VIEW_SETTINGS) settings_view(m, t, body_in);
    else if (m->view == LAUNCHER_VIEW_CONTROLLER) {
        // The cards stay right under the bindings; the hotkeys follow them.
        controller_panel(m, t);
        ImGui::Separator();
        memcard_panel(m, t);
        ImGui::Separator();
        hotkey_table(m, t);
        if (ui::button("Back") || in.escape) launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
    } else dashboard(m, t);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Escape belongs to the body outside the dashboard (it goes back).
    LauncherFrameInput foot_in = in;
    if (m->view != LAUNCHER_VIEW_DASHBOARD) foot_in.escape = foot_in.enter = false;
    footer(m, t, foot_in);
    ImGui::End();
}

void screen_after_present(LauncherModel *m) {
    if (s_pick_disc && m->action == LAUNCHER_ACTION_NONE) pick_disc(m);
    if (s_pick_bios && m->action == LAUNCHER_ACTION_NONE) pick_bios(m);
    if (s_new_card_slot >= 0 && m->action == LAUNCHER_ACTION_NONE) pick_new_card(m, s_new_card_slot);
    s_pick_disc = s_pick_bios = false;
    s_new_card_slot = -1;
}

} // namespace ui
