// Stand-in for the controller, assist and save panels until their module
// lands: the players with their input source and key or pad bindings (a
// click captures the next key or button), the memory cards and the
// host's hotkeys. The Dashboard shows the players and bindings; the
// Controller view shows them with the cards and the hotkeys below.
#include "launcher/ui/ui_controller.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"

namespace {

using ui::tr;

const char *control_label(const LauncherModel *m, int p, int b) {
    const char *l = m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD ? m->pad_labels[p][b] : m->key_labels[p][b];
    return tr(l[0] ? l : "-");
}

// A capture is begun for the selected player's source: a gamepad button
// for a gamepad player, a key otherwise.
void begin_control_capture(LauncherModel *m, int b) {
    const int p = m->selected_player;
    if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD) launcher_model_begin_pad_capture(m, b);
    else launcher_model_begin_capture(m, b);
}

void pick_new_card(LauncherModel *m, int slot) {
    char path[512];
    static const char *const kCards[] = {"*.mcd", "*.mcr"};
    if (launcher_pick_save_file("New memory card", kCards, 2, "Memory cards (.mcd, .mcr)", path, sizeof path) == 1)
        launcher_model_new_memcard(m, slot, path);
}

// The host's hotkeys as config.ini's [KeyMap] holds them; a click captures
// the next key (with the modifiers held) for one.
void hotkey_table(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked(tr("HOTKEYS"));
    if (m->hotkey_capture_active)
        ImGui::TextColored(ui::colour(t, ui::kFocus), tr("Press a key for %s (Escape cancels)"),
                           tr(launcher_binds_hotkey_name(m->hotkey_capture_index)));
    if (!ImGui::BeginTable("##hotkeys", 3, ImGuiTableFlags_SizingStretchSame)) return;
    for (int i = 0; i < 18; i++) {
        ImGui::TableNextColumn();
        ImGui::PushID(300 + i);
        ImGui::TextDisabled("%s", tr(launcher_binds_hotkey_name(i)));
        ImGui::SameLine();
        char label[48];
        std::snprintf(label, sizeof label, "%s##hk", tr(m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)"));
        if (ui::small_button(label)) launcher_model_begin_hk_capture(m, i);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void controller_panel(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked(tr("CONTROLLER"));
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; p++) {
        ImGui::PushID(p);
        if (p) ImGui::SameLine();
        char name[64];
        std::snprintf(name, sizeof name, tr("Player %d"), p + 1);
        if (ui::selectable(name, m->selected_player == p, ImVec2(t->metrics[6] * 2.0f, 0))) m->selected_player = p;
        ImGui::PopID();
    }
    const int p = m->selected_player;
    // The session takes player 1's device only: the other players' sources
    // are not offered until it takes theirs.
    if (p == 0) {
        ImGui::Text(tr("Source: %s"), tr(launcher_model_player_src_label(m, p)));
        ImGui::SameLine();
        if (ui::small_button(tr("Change source"))) launcher_model_cycle_player_src(m, p);
        int count = 0;
        const LauncherPadInfo *pads = ui::screen_pads(&count);
        for (int i = 0; i < count; i++) {
            ImGui::PushID(100 + i);
            ImGui::TextDisabled(tr("Gamepad %u: %s"), pads[i].id, pads[i].name);
            ImGui::SameLine();
            if (ui::small_button(tr("Use")))
                launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, int(pads[i].id), pads[i].name, pads[i].guid);
            ImGui::PopID();
        }
    } else {
        ImGui::TextDisabled(tr("Player %d's input device cannot be chosen here yet; only player 1's is used."), p + 1);
    }

    if (m->capture_active) {
        const LauncherSystemProfile *pr = m->platform_profile;
        const int b = m->capture_index;
        ImGui::TextColored(ui::colour(t, ui::kFocus), tr("Press a %s for %s (Escape cancels)"),
                           tr(m->capture_pad ? "gamepad button" : "key"),
                           b >= 0 && b < pr->button_count ? tr(pr->buttons[b].name) : "?");
    }
    if (ui::small_button(tr("Map all"))) launcher_model_begin_map_all(m);
    if (m->binds_error[0]) ImGui::TextColored(ui::colour(t, ui::kWarning), "%s", tr(m->binds_error));
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingStretchSame)) {
        const LauncherSystemProfile *pr = m->platform_profile;
        for (int b = 0; b < pr->button_count && b < LAUNCHER_CONTROLS; b++) {
            ImGui::TableNextColumn();
            ImGui::PushID(200 + b);
            ImGui::TextDisabled("%s", tr(pr->buttons[b].name));
            ImGui::SameLine();
            if (ui::small_button(control_label(m, p, b))) begin_control_capture(m, b);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
}

void memcard_panel(LauncherModel *m, const LauncherTheme *t) {
    ui::eyebrow_tracked(tr("MEMORY CARDS"));
    for (int slot = 0; slot < 2; slot++) {
        ImGui::PushID(slot);
        const RecompLauncherCSettings &s = m->settings;
        const char *path = slot == 0 ? s.memcard_card1 : s.memcard_card2;
        const bool on = (slot == 0 ? s.memcard_enable1 : s.memcard_enable2) != 0;
        ImGui::Text(tr("Slot %d: %s"), slot + 1, path[0] ? path : tr("(the game's folder)"));
        if (m->memcard_inspected[slot])
            ImGui::TextDisabled(tr("%s, %d of 15 blocks used"), tr(m->memcard_formatted[slot] ? "formatted" : "not formatted"),
                                m->memcard_blocks_used[slot]);
        if (ui::button(tr(on ? "On" : "Off"))) launcher_model_toggle_memcard(m, slot);
        ImGui::SameLine();
        if (ui::button(tr("New card..."))) ui::screen_after_present_add(pick_new_card, slot);
        if (m->memcard_message[slot][0])
            ImGui::TextColored(ui::colour(t, m->memcard_new[slot] ? ui::kSuccess : ui::kWarning), "%s",
                               tr(m->memcard_message[slot]));
        ImGui::PopID();
    }
}

} // namespace

namespace ui {

void panel_controller_draw(LauncherModel *m, const LauncherTheme *t) {
    ImGui::Separator();
    controller_panel(m, t);
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t) {
    // The cards stay right under the bindings; the hotkeys follow them.
    controller_panel(m, t);
    ImGui::Separator();
    memcard_panel(m, t);
    ImGui::Separator();
    hotkey_table(m, t);
}

int avail_save(const LauncherModel *) { return 1; }
void panel_save_draw(LauncherModel *, const LauncherTheme *) {}
void draw_assist_tools(LauncherModel *, const LauncherTheme *) {}

} // namespace ui
