// The dashboard's controller panel (one card per player: pad picture, pad
// mode, input source, Configure) and the Controller view that configures
// one player: source, gamepad name, dead zone, mouse and motion blocks,
// the 24 PlayStation controls bound to keys or gamepad inputs, and the
// shortcut block. Bindings change only through the binding operations;
// the capture step (ui_capture.cpp) completes the captures begun here.
#include "launcher/ui/ui_controller.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_frame.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"
#include "platform/sdl_seam.h"

namespace ui {

namespace {

// The Controller view's state across frames.
struct ControllerView {
    // The tab chosen on the dashboard. The Controller view does not use it; it takes its player
    // from the model's selected_player.
    int player_tab = 0;
    // The pad rename box: open or not, and the name being typed.
    char rename[64] = {};
    // A one-shot signal: source_block raises it on the click, and rename_modal lowers it again as
    // it opens the popup. From then on ImGui itself remembers whether the box is open.
    bool rename_open = false;
    // Until when "Input Profile Saved!" shows, for the gamepad and the keyboard.
    double saved_pad_until = 0.0, saved_keys_until = 0.0;
};
// One instance serves all players, so a save note that is still running stays visible when another
// player is selected.
ControllerView s_view;

// Makes p valid as an index into the model's per-player arrays: -1 becomes 0, and
// LAUNCHER_MAX_PLAYERS becomes the last player.
int clamp_player(int p) { return p < 0 ? 0 : p >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : p; }

// Loops here run over all LAUNCHER_CONTROLS, while a profile may list fewer buttons; an index past
// its list, or a missing profile, reads "?" and does not touch the array.
const char *control_name(const LauncherModel *m, int c) {
    const LauncherSystemProfile *pr = m->platform_profile;
    return pr && c >= 0 && c < pr->button_count ? pr->buttons[c].name : "?";
}

// A gamepad source with an empty guid does not count, so such a player gets the keyboard table and
// disabled rename and delete buttons.
bool on_gamepad(const LauncherModel *m, int p) {
    return m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->player_gamepad_guid[p][0];
}

// Every player's choices are kept; the game's console has controller port
// 1 only, so the session says so for a later player's device, and the
// controls say it on hover.
bool reaches_session(int p) { return p == 0; }
const char kOnlyPlayerOne[] = "Only player 1's input device reaches the game in this build.";

// Both branches push exactly four colours, and callers pop four. The text colour goes last because
// panel_controller_draw pops that one alone to replace it; keep the count and the order.
void colored_button_style(const LauncherTheme *t, bool selected) {
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, colour(t, kStrongAccent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t, kStrongAccent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t, kStrongAccent));
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kCtaLabel));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, colour(t, kControl));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(t, kControlHover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(t, kStrongAccent));
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kText));
    }
}

// A button logged under its shown label and under a name of its own, so
// that a script can click a binding whose label many buttons share.
bool named_button(const char *shown, const char *id, const char *name, ImVec2 size) {
    char label[160];
    // ImGui hides what follows ## but uses the whole string for the widget's identity, so many
    // buttons reading "(unbound)" stay distinct as long as id differs.
    std::snprintf(label, sizeof label, "%s##%s", shown, id);
    const bool pressed = ImGui::Button(label, size);
    item_log_handle(shown);
    item_log_handle(name);
    return pressed;
}

// The pad mode buttons: the profile's modes, else Analog and D-Pad.
void pad_mode_buttons(LauncherModel *m, const LauncherTheme *t, int p) {
    const LauncherSystemProfile *pr = m->platform_profile;
    static const int kDefaults[2] = {1, 2};
    const int *modes = pr && pr->pad_modes ? pr->pad_modes : kDefaults;
    const int n = pr && pr->pad_modes ? std::min(pr->pad_mode_count, 8) : 2;
    // A profile may have a mode list with a count of zero. Leaving here draws no buttons and keeps
    // n from being a zero divisor in the width below.
    if (n <= 0) return;
    // The gaps are taken off before the division: with 204 pixels and two modes each button gets
    // (204 - 4) / 2 = 100. The 4 must match the item spacing pushed next.
    const float w = (ImGui::GetContentRegionAvail().x - 4.0f * float(n - 1)) / float(n);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
    for (int k = 0; k < n; k++) {
        if (k) ImGui::SameLine();
        const int mode = modes[k];
        const char *label = mode == 1 ? "Analog" : mode == 2 ? "D-Pad" : "Mode";
        // With the default modes a keyboard player cannot pick Analog. A profile that brings its
        // own mode list lifts this limit, and pad_picture follows the same rule.
        const bool keyboard_analog = !(pr && pr->pad_modes) && mode == 1 &&
                                     m->player_source[p] == LAUNCHER_SOURCE_KEYBOARD;
        ImGui::PushID(k);
        ImGui::BeginDisabled(keyboard_analog);
        colored_button_style(t, m->player_pad_mode[p] == mode);
        if (button(tr(label), ImVec2(w, 28))) launcher_model_set_pad_mode(m, p, mode);
        if (!reaches_session(p)) tooltip(tr(kOnlyPlayerOne));
        ImGui::PopStyleColor(4);
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
}

void pad_picture(const LauncherModel *m, int p) {
    const LauncherSystemProfile *pr = m->platform_profile;
    const FramePictures &pic = frame_pictures();
    // A texture name of 0 means there is no analog picture; the plain pad picture is then used for
    // every mode.
    const bool has_analog = pic.pad_analog.name != 0;
    const bool lists_modes = pr && pr->pad_modes;
    const LauncherTexture *tex = &pic.pad;
    if (has_analog) {
        // Mode 2 shows the digital pad and other modes the analog one. A keyboard without a
        // profile mode list shows the digital pad whatever mode is stored.
        const bool analog = (m->player_source[p] != LAUNCHER_SOURCE_KEYBOARD || lists_modes) && m->player_pad_mode[p] != 2;
        tex = analog ? &pic.pad_analog : &pic.pad_digital;
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    float w = 120.0f;
    // Repeats the fit into the 120 by 78 box to learn the drawn width for centring. A 240 by 200
    // picture scales by min(0.5, 0.39), so w is 93.6. The size tests avoid a division by zero.
    if (tex->name && tex->width > 0 && tex->height > 0)
        w = float(tex->width) * std::fmin(120.0f / float(tex->width), 78.0f / float(tex->height));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) * 0.5f));
    image_fit(*tex, 120.0f, 78.0f);
}

void source_combo(LauncherModel *m, int p, const char *id, float width) {
    ImGui::SetNextItemWidth(width);
    char name[32];
    // Script names count players from 1, so index 0 is logged as source:P1.
    std::snprintf(name, sizeof name, "source:P%d", p + 1);
    const bool open = ImGui::BeginCombo(id, launcher_model_player_src_label(m, p));
    item_log_handle(name);
    if (!reaches_session(p)) tooltip(tr(kOnlyPlayerOne));
    if (open) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
}

void save_note(const LauncherTheme *t, double until) {
    // The start value 0.0 has already passed, so no note shows before the first save. The test
    // precedes SameLine so that an expired note leaves the layout alone.
    if (ImGui::GetTime() >= until) return;
    ImGui::SameLine();
    ImGui::TextColored(colour(t, kAccent), "%s", tr("Input Profile Saved!"));
}

void rename_modal(LauncherModel *m, int p) {
    // ImGui builds a popup's identity from the current id stack, so opening it here, next to
    // BeginPopupModal, guarantees that both calls mean the same popup.
    if (s_view.rename_open) {
        ImGui::OpenPopup("Rename Gamepad");
        s_view.rename_open = false;
    }
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The position is set on each call with a centred pivot, so the box stays in the middle when
    // its automatic size or the window changes.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // Passing keep gives the box a close button; when it is pressed ImGui closes the popup and the
    // call below returns false, so keep is not read here.
    bool keep = true;
    if (!ImGui::BeginPopupModal("Rename Gamepad", &keep, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##rename_pad", s_view.rename, sizeof s_view.rename, ImGuiInputTextFlags_EnterReturnsTrue);
    item_log_handle("rename_pad");
    if (button(tr("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    ImGui::BeginDisabled(!s_view.rename[0]);
    const bool ok = button(tr("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Disabling OK does not stop the Enter key in the text field, so the test for an empty name is
    // needed here too.
    if ((ok || enter) && s_view.rename[0]) {
        // The binding calls for rename, delete, reset, save and setting a slot count players from
        // 1, while the model's arrays and setters count from 0; hence p + 1.
        launcher_binds_rename_psx_gamepad(m, p + 1, s_view.rename);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void source_block(LauncherModel *m, const LauncherTheme *t, int p) {
    begin_content_container("cfg_src", ImGui::GetContentRegionAvail().x);
    ImGui::TextColored(colour(t, kAccent), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Input source"));
    ImGui::SameLine();
    source_combo(m, p, "##csrc", 200);
    const bool pad = on_gamepad(m, p);
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (button(tr("Rename Gamepad"))) {
        // The box starts with the current name, cut to the buffer if it is longer. Opening is left
        // to rename_modal below.
        std::snprintf(s_view.rename, sizeof s_view.rename, "%s", m->player_gamepad_name[p]);
        s_view.rename_open = true;
    }
    ImGui::SameLine();
    if (button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
    ImGui::EndDisabled();
    // Called after EndDisabled, so the box's own field and buttons do not inherit the disabled
    // state when the source is no longer a gamepad.
    rename_modal(m, p);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr("Deadzone"));
    ImGui::SameLine();
    int dz = m->player_deadzone[p];
    ImGui::SetNextItemWidth(240);
    // The slider works on a copy, and the model's setter is called only on a change. AlwaysClamp
    // also holds typed values to the range, which is why the maximum has to fit the stored value.
    const bool changed = ImGui::SliderInt("##dz", &dz, 0, deadzone_slider_max(dz), "%d%%", ImGuiSliderFlags_AlwaysClamp);
    item_log_handle("deadzone");
    if (!reaches_session(p)) tooltip(tr(kOnlyPlayerOne));
    if (changed) launcher_model_set_deadzone(m, p, dz);
    end_content_container();
}

void mouse_block(LauncherModel *m) {
    static const char *const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
    begin_content_container("cfg_mouse", ImGui::GetContentRegionAvail().x);
    eyebrow_tracked(tr("MOUSE"));
    // These widgets edit local copies that are read from the settings on each draw; changes reach
    // the settings through the model's setters.
    float sens = m->settings.mouse_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("Sensitivity##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
    // The model call flips the stored flag and takes no value, so it must run only when the
    // checkbox reports a change.
    if (checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    for (int r = 0; r < 3; r++) {
        // The three rows share the combo id ##mbtn; the pushed row number keeps them apart.
        ImGui::PushID(r);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr(kMouseRows[r]));
        ImGui::SameLine(140);
        const int bound = m->settings.mouse_bind[r];
        ImGui::SetNextItemWidth(200);
        // A stored index outside the control range is shown as None and does not reach
        // control_name. Choosing None stores -1.
        if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < LAUNCHER_CONTROLS ? control_name(m, bound) : tr("None"))) {
            if (selectable(tr("None"), bound < 0)) launcher_model_set_mouse_bind(m, r, -1);
            for (int c = 0; c < LAUNCHER_CONTROLS; c++)
                if (selectable(control_name(m, c), bound == c)) launcher_model_set_mouse_bind(m, r, c);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    end_content_container();
}

void motion_block(LauncherModel *m, const LauncherTheme *t) {
    begin_content_container("cfg_motion", ImGui::GetContentRegionAvail().x);
    eyebrow_tracked(tr("MOTION"));
    float g = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("Gyro sensitivity##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, g);
    int n = 0;
    const LauncherPadInfo *pads = controller_pads(&n);
    const LauncherPadInfo *pad = nullptr;
    // Motion looks at player 1 alone, which is why the indexes are fixed at 0 and the caller draws
    // this block just for p == 0.
    if (m->player_source[0] == LAUNCHER_SOURCE_GAMEPAD)
        for (int k = 0; k < n && !pad; k++)
            if (m->player_gamepad_ref[0] ? pads[k].id == uint32_t(m->player_gamepad_id[0])
                                         : std::strcmp(pads[k].guid, m->player_gamepad_guid[0]) == 0)
                pad = &pads[k];
    const bool gyro = pad && pad->gyro_valid;
    const float rate = gyro ? pad->gyro : 0.0f;
    // The sign is reversed, so a positive rate moves the bar left. At sensitivity 1.0 a rate of 1
    // rad/s gives -128, and the limit of 1536 is reached at 12 rad/s; at 4.0 it is reached at 3
    // rad/s.
    const float out = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -1536.0f, 1536.0f);
    ImGui::TextUnformatted(gyro ? pad->name : pad ? tr("Selected controller has no gyro sensor") : tr("No gyro controller detected"));
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Drawing through the draw list takes up no layout space; this invisible item reserves the
    // meter's area so that the text below does not overlap it.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w, h));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float r = t->metrics[kFrameRounding], cx = a.x + w * 0.5f;
    dl->AddRectFilled(a, ImVec2(a.x + w, a.y + h), colour_u32(t, kControl), r);
    dl->AddRect(a, ImVec2(a.x + w, a.y + h), colour_u32(t, kBorder), r);
    // Five marks stand a fifth of the width apart, from -0.4 to +0.4 of w around the centre; the
    // middle one is drawn thicker as the zero line.
    for (int k = -2; k <= 2; k++) {
        const float x = cx + float(k) * 0.2f * w;
        dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, a.y + h - 7), colour_u32(t, k ? kBorder : kDimText), k ? 1.0f : 2.0f);
    }
    // Full output reaches the edge of the meter: with w = 360, an output of 768 puts the marker 90
    // pixels right of the centre.
    const float x = cx + out / 1536.0f * w * 0.5f;
    if (out != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9), ImVec2(std::max(cx, x), a.y + h - 9), colour_u32(t, kStrongAccent), 3.0f);
    dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, a.y + h - 3), colour_u32(t, gyro ? kSuccess : kWarning), 3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(out), double(rate));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
    ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                "available as a fallback."));
    ImGui::PopStyleColor();
    end_content_container();
}

// The control names padded to the widest of the 24, at least 90.
float names_width(const LauncherModel *m) {
    float w = 90.0f;
    for (int c = 0; c < LAUNCHER_CONTROLS; c++) w = std::max(w, ImGui::CalcTextSize(control_name(m, c)).x);
    return w;
}

void begin_pad_capture(LauncherModel *m, int p, int c) {
    // Clicking a single control ends a running Map All, so the capture does not go on to further
    // controls.
    m->map_all_active = 0;
    m->capture_release_wait = 0;
    launcher_model_begin_pad_capture(m, c);
    const uint32_t dev = capture_target_pad(m, p);
    // A button still held when the capture begins must be let go first, or it could be taken as
    // the new binding. With no target pad (0) there is nothing to wait for.
    if (dev && !launcher_input_gamepad_at_rest(dev)) m->capture_release_wait = 1;
}

// The 24 controls as 3 column pairs of 8 rows in the fixed order, walked
// row by row: each cell the control's name, then its buttons.
template <typename Cell> void binding_table(const LauncherModel *m, const LauncherTheme *t, const char *id, Cell cell) {
    const float nw = names_width(m);
    // ImGui wants EndTable only after a BeginTable that returned true, so a table that is not
    // visible leaves here.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_SizingFixedFit)) return;
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 3; col++) {
            // ImGui fills the table row by row while the order list runs down the columns: row 2
            // of column 1 reads entry 1 * 8 + 2 = 10.
            const int c = launcher_psx_bind_order()[col * 8 + row];
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(colour(t, kDimText), "%s", control_name(m, c));
            ImGui::SameLine(nw + 8);
            ImGui::TableNextColumn();
            cell(c);
        }
    ImGui::EndTable();
}

// Map All, Reset to Defaults and Save Profile under a binding table.
void binding_buttons(LauncherModel *m, const LauncherTheme *t, int p, bool pad) {
    if (button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        // The keyboard table passes no device, so its Map All starts without waiting for a
        // release.
        const uint32_t dev = pad ? capture_target_pad(m, p) : 0;
        m->capture_release_wait = dev && !launcher_input_gamepad_at_rest(dev);
    }
    ImGui::SameLine();
    if (button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    // The two tables keep separate end times, so saving the gamepad profile does not show a note
    // under the keyboard table.
    double &until = pad ? s_view.saved_pad_until : s_view.saved_keys_until;
    if (button(tr("Save Profile"), ImVec2(120, 0))) {
        if (pad) launcher_binds_save_psx_gamepad(m, p + 1);
        else launcher_binds_save_psx_keyboard(m, p + 1);
        until = ImGui::GetTime() + 2.5;
    }
    save_note(t, until);
}

void gamepad_table(LauncherModel *m, const LauncherTheme *t, int p) {
    ImGui::TextColored(colour(t, kAccent), "%s %d", tr("GAMEPAD BINDINGS - PLAYER"), p + 1);
    binding_table(m, t, "psx_pad_binds", [&](int c) {
        // Captures for the shortcut block use the same model fields; excluding capture_assist
        // keeps a control with the same index from lighting up here.
        const bool capturing = m->capture_active && m->capture_pad && !m->capture_assist && m->capture_index == c;
        const char *shown = capturing ? (m->capture_release_wait ? "[ release button... ]" : "[ press a button... ]")
                            : m->pad_labels[p][c][0] ? m->pad_labels[p][c]
                                                     : tr("(unbound)");
        char id[16], name[48];
        std::snprintf(id, sizeof id, "pad%d", c);
        std::snprintf(name, sizeof name, "pad:%s", control_name(m, c));
        // The flag was read before the button is drawn, and the click below may start a capture
        // for this very control. Testing the saved value in both places keeps push and pop equal.
        if (capturing) colored_button_style(t, true);
        if (named_button(shown, id, name, ImVec2(140, 0))) begin_pad_capture(m, p, c);
        if (capturing) ImGui::PopStyleColor(4);
    });
    binding_buttons(m, t, p, true);
    if (m->capture_active && m->capture_pad && !m->capture_assist) {
        const char *tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
        const int c = m->capture_index;
        // While the wait flag is set the hint asks for a release; afterwards it names the control
        // being mapped. The index is checked first because it may lie outside the 24 controls.
        if (m->capture_release_wait)
            ImGui::TextColored(colour(t, kWarning), "Release Button (Esc cancels, Backspace unbinds)%s", tail);
        else
            ImGui::TextColored(colour(t, kWarning), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                               c >= 0 && c <= 23 ? control_name(m, c) : "?", tail);
    }
}

// A slot's label; "" when unbound (the store writes "(unbound)").
const char *key_label(const LauncherModel *m, int p, int c, int slot) {
    const char *l = slot ? m->alt_key_labels[p][c] : m->key_labels[p][c];
    return std::strcmp(l, "(unbound)") == 0 ? "" : l;
}

// The controls (other than this slot) whose keys read the same label.
void also_bound(const LauncherModel *m, int p, int c, int slot, char *out, size_t size) {
    out[0] = '\0';
    size_t used = 0;
    const char *mine = key_label(m, p, c, slot);
    for (int k = 0; k < LAUNCHER_CONTROLS; k++) {
        if (std::strcmp(key_label(m, p, k, 0), mine) != 0 && std::strcmp(key_label(m, p, k, 1), mine) != 0) continue;
        // The control itself is listed only when its other slot holds the same key, since slot ^ 1
        // swaps 0 and 1. One key in both slots of a control therefore names that control.
        const bool only_self = k == c && std::strcmp(key_label(m, p, c, slot ^ 1), mine) != 0;
        if (only_self) continue;
        const int n = std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", control_name(m, k));
        // snprintf returns the length it wanted to write. When that does not fit, the list ends
        // with a cut but terminated name, and used stays inside the buffer.
        if (n < 0 || size_t(n) >= size - used) break;
        used += size_t(n);
    }
}

void keyboard_table(LauncherModel *m, const LauncherTheme *t, int p) {
    ImGui::TextColored(colour(t, kAccent), "%s %d", tr("KEYBOARD BINDINGS - PLAYER"), p + 1);
    ImGui::SameLine();
    ImGui::TextColored(colour(t, kDimText), "%s",
                       tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    // Worked out once before the table, so all cells of this draw use the same marks; a binding
    // changed by a click shows its effect on the next frame.
    const uint64_t dup = duplicate_key_slots(m, p);
    binding_table(m, t, "psx_key_binds", [&](int c) {
        for (int slot = 0; slot < 2; slot++) {
            if (slot) ImGui::SameLine(0, 6);
            const char *label = key_label(m, p, c, slot);
            const bool capturing = m->capture_active && !m->capture_pad && !m->capture_assist &&
                                   m->capture_index == c && (m->capture_alt != 0) == (slot == 1);
            // Primary slots use bits 0 to 23 and alternates bits 24 to 47: the alternate of
            // control 3 is bit 27.
            const bool twice = (dup >> (slot ? 24 + c : c)) & 1;
            const char *shown = capturing ? "[ press... ]" : label[0] ? label : slot ? "-" : tr("(unbound)");
            // Counts the pushed colours, 4, 1 or 0, so that the pop after the button matches the
            // branch taken. A running capture takes precedence over the duplicate warning, and
            // that over the dimmed empty alternate.
            int colours = 0;
            if (capturing) colored_button_style(t, true), colours = 4;
            else if (twice) ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kWarning)), colours = 1;
            else if (slot && !label[0]) ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText)), colours = 1;
            char id[16], name[48];
            std::snprintf(id, sizeof id, "key%d_%d", c, slot);
            std::snprintf(name, sizeof name, "%s:%s", slot ? "alt" : "key", control_name(m, c));
            if (named_button(shown, id, name, ImVec2(112, 0))) {
                m->map_all_active = 0;
                launcher_model_begin_capture_slot(m, c, slot);
            }
            if (colours) ImGui::PopStyleColor(colours);
            // The hover test refers to the last item, the binding button, so no other widget may
            // be drawn between them. Key 0 clears the slot, and an empty slot is skipped.
            if (label[0] && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                launcher_binds_set_button_slot(m, p + 1, c, slot, 0);
            // No tooltip is shown during this slot's capture. The text is formatted into tip first
            // so that the log receives exactly what is displayed.
            if (!capturing && ImGui::IsItemHovered()) {
                char tip[400], others[160];
                const char *kind = slot ? "Alternate" : "Primary";
                if (twice) {
                    also_bound(m, p, c, slot, others, sizeof others);
                    std::snprintf(tip, sizeof tip,
                                  "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                  "right-click to clear",
                                  kind, label, others);
                } else {
                    std::snprintf(tip, sizeof tip,
                                  "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                                  kind, label[0] ? label : "(unbound)");
                }
                ImGui::SetTooltip("%s", tip);
                item_log_tooltip(tip);
            }
        }
    });
    binding_buttons(m, t, p, false);
    if (m->capture_active && !m->capture_pad && !m->capture_assist)
        ImGui::TextColored(colour(t, kWarning), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                           m->capture_alt ? "an alternate key / mouse button" : "a key",
                           control_name(m, m->capture_index), m->map_all_active ? " \xE2\x80\x94 Map All" : "");
}

} // namespace

bool profile_is_psx(const LauncherModel *m) {
    return m && m->platform_profile && m->platform_profile->word && std::strcmp(m->platform_profile->word, "psx") == 0;
}

const char *settings_pad_button_label(int button) {
    const char *n = qv_sdl_gamepad_button_name(button);
    // A missing or empty name from the platform layer becomes the plain word "button", so callers
    // can print the result without a check.
    if (!n || !*n) return "button";
    static const struct {
        const char *from, *to;
    } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    // Only the names in the table change to PlayStation terms; the others, such as the face
    // buttons, keep the name SDL gives them.
    for (const auto &r : kRenames)
        if (std::strcmp(n, r.from) == 0) return r.to;
    return n;
}

int settings_pad_label(int code, char *buf, size_t size) {
    if (!buf || !size) return 0;
    int n = 0;
    // The code's range selects its kind: 0 or less is unbound, 1 to 99 a button stored one higher
    // than its index, 100 to 999 half of an axis, and from 1000 on a set of buttons pressed
    // together.
    if (code <= 0) {
        n = std::snprintf(buf, size, "(unbound)");
    } else if (code < 100) {
        n = std::snprintf(buf, size, "%s", settings_pad_button_label(code - 1));
    } else if (code < 1000) {
        // Each axis takes two codes, the even one for minus and the odd one for plus. Code 100
        // gives 100 / 2 - 50 = 0 with minus, 101 the same axis with plus, and 103 axis 1 with
        // plus.
        const char *axis = qv_sdl_gamepad_axis_name(code / 2 - 50);
        n = std::snprintf(buf, size, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
    } else {
        char chord[96] = "";
        size_t used = 0;
        // What remains after subtracting 1000 is a bit mask of button indexes: 1005 leaves 5, so
        // buttons 0 and 2 are joined with a plus sign. Code 1000 itself has no bits and reads as
        // unbound.
        const uint32_t mask = uint32_t(code - 1000);
        for (int b = 0; b < 32; b++) {
            if (!(mask & (1u << b))) continue;
            const int w = std::snprintf(chord + used, sizeof chord - used, "%s%s", used ? " + " : "",
                                        settings_pad_button_label(b));
            // A chord too long for the buffer keeps the part that fitted; used stays above zero so
            // that the text is not replaced by "(unbound)".
            if (w < 0 || size_t(w) >= sizeof chord - used) {
                used = sizeof chord - 1;
                break;
            }
            used += size_t(w);
        }
        n = std::snprintf(buf, size, "%s", used ? chord : "(unbound)");
    }
    // Returns the number of bytes stored, not the length wanted: "(unbound)" has 9 characters, but
    // with size 8 the result is 7.
    return n < 0 ? 0 : std::min(n, int(size) - 1);
}

float controller_tab_width(int players, float avail) {
    if (players <= 1) return 0.0f;
    // Tabs share the width after the gaps and grow to 120 at most. With 500 pixels, two players
    // get 120 each and eight get (500 - 28) / 8 = 59. A single player has no tabs, hence the 0.
    return std::min(120.0f, (avail - 4.0f * float(players - 1)) / float(players));
}

// The usual range ends at 50, but a stored value above that, such as 70, widens it to 100 so that
// the slider can show it. Once the value is back at 50 or less, the next draw uses the short
// range.
int deadzone_slider_max(int value) { return value <= 50 ? 50 : 100; }

uint64_t duplicate_key_slots(const LauncherModel *m, int p) {
    if (!m) return 0;
    p = clamp_player(p);
    uint64_t out = 0;
    const char *labels[48];
    // Lays both slots of the 24 controls out as one list of 48; the index is also the bit number
    // in the result, which keyboard_table relies on.
    for (int c = 0; c < LAUNCHER_CONTROLS; c++) labels[c] = key_label(m, p, c, 0), labels[24 + c] = key_label(m, p, c, 1);
    for (int a = 0; a < 48; a++) {
        // Unbound slots have empty labels that equal one another, so without this test they would
        // all be marked as duplicates.
        if (!labels[a][0]) continue;
        for (int b = 0; b < 48; b++)
            if (a != b && std::strcmp(labels[a], labels[b]) == 0) {
                // Only slot a is marked; its partner gets its own bit when the outer loop reaches
                // it, so the search may stop at the first match.
                out |= uint64_t(1) << a;
                break;
            }
    }
    return out;
}

void draw_source_selectables(LauncherModel *m, int p) {
    p = clamp_player(p);
    if (selectable(tr("None"), m->player_source[p] == LAUNCHER_SOURCE_NONE)) {
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    const bool keyboard = m->player_source[p] == LAUNCHER_SOURCE_KEYBOARD;
    // When the mouse is offered, player 1 gets two keyboard entries that differ in mouse_enabled
    // alone. Other players get the single entry, which sets the source directly.
    if (p == 0 && m->offers_mouse) {
        if (selectable(tr("Keyboard + Mouse"), keyboard && m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 1);
        if (selectable(tr("Keyboard"), keyboard && !m->settings.mouse_enabled)) launcher_model_set_mouse_source(m, 0);
    } else if (selectable(tr("Keyboard"), keyboard)) {
        launcher_model_set_source(m, p, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
    }
    // Saved gamepad profiles first, then connected pads not yet listed.
    struct Entry {
        char guid[40], name[64];
        const LauncherPadInfo *pad;
    };
    // Saved profiles fill the list first, so when it reaches 32 entries the newly found pads are
    // the ones left out. The pad pointers are borrowed from controller_pads and are used within
    // this call.
    Entry list[32];
    int count = 0, npads = 0;
    const LauncherPadInfo *pads = controller_pads(&npads);
    auto connected = [&](const char *guid) -> const LauncherPadInfo * {
        for (int k = 0; k < npads; k++)
            if (std::strcmp(pads[k].guid, guid) == 0) return &pads[k];
        return nullptr;
    };
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known && count < 32; k++) {
        Entry &e = list[count];
        // An entry that cannot be read does not raise count, so the next profile reuses its place
        // and the list has no gaps.
        if (!launcher_binds_psx_known_at(k, e.guid, sizeof e.guid, e.name, sizeof e.name)) continue;
        e.pad = connected(e.guid);
        // A name the player chose is kept. Otherwise the name reported by the connected pad
        // replaces the saved one.
        if (!launcher_binds_psx_name_is_custom(e.guid) && e.pad) std::snprintf(e.name, sizeof e.name, "%s", e.pad->name);
        count++;
    }
    for (int k = 0; k < npads && count < 32; k++) {
        bool listed = false;
        // The guid decides whether a pad is already listed, so two pads with the same guid share
        // one entry, and that entry refers to the first of them.
        for (int j = 0; j < count && !listed; j++) listed = std::strcmp(list[j].guid, pads[k].guid) == 0;
        if (listed) continue;
        Entry &e = list[count++];
        std::snprintf(e.guid, sizeof e.guid, "%s", pads[k].guid);
        std::snprintf(e.name, sizeof e.name, "%s", pads[k].name);
        e.pad = &pads[k];
    }
    for (int k = 0; k < count; k++) {
        Entry &e = list[k];
        const char *name = !e.name[0] || std::strcmp(e.name, "Gamepad") == 0 ? tr("Controller") : e.name;
        char label[160];
        // The index after ## keeps entries with the same name apart for ImGui.
        if (e.pad) std::snprintf(label, sizeof label, "%s##pad%d", name, k);
        else std::snprintf(label, sizeof label, "%s %s##pad%d", name, tr("(disconnected)"), k);
        const bool sel = m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD && std::strcmp(m->player_gamepad_guid[p], e.guid) == 0;
        // Disconnected profiles stay visible but cannot be chosen. The added test of e.pad matters
        // as well, because the branch below reads the pad's id through that pointer.
        ImGui::BeginDisabled(!e.pad);
        const bool chosen = selectable(label, sel) && e.pad;
        ImGui::EndDisabled();
        if (chosen) {
            // The source is stored before the profile is applied for this player, and the refresh
            // comes last so that it follows both changes.
            launcher_model_set_source(m, p, LAUNCHER_SOURCE_GAMEPAD, int(e.pad->id), e.name, e.guid);
            launcher_binds_apply_psx_pad_profile(m, p);
            launcher_binds_refresh(m);
        }
    }
    if (npads == 0) {
        ImGui::BeginDisabled();
        selectable(tr("(no gamepad connected)"), false);
        ImGui::EndDisabled();
    }
}

void draw_player_panel(LauncherModel *m, const LauncherTheme *t, int p, float width) {
    p = clamp_player(p);
    char id[16];
    std::snprintf(id, sizeof id, "player%d", p);
    begin_content_container(id, width);
    char head[48];
    std::snprintf(head, sizeof head, "%s %d", tr("PLAYER"), p + 1);
    eyebrow_tracked(head);
    pad_picture(m, p);
    ImGui::Dummy(ImVec2(0, 6));
    // Both flags must be set, so a game may have pad modes and still not let the player choose one
    // here.
    if (m->offers_pad_mode && m->pad_mode_selectable) {
        pad_mode_buttons(m, t, p);
        ImGui::Dummy(ImVec2(0, 6));
    }
    source_combo(m, p, "##src", -1);
    ImGui::Dummy(ImVec2(0, 4));
    const float half = ImGui::GetContentRegionAvail().x * 0.5f;
    char cfg[32];
    std::snprintf(cfg, sizeof cfg, "%s##cfg%d", tr("Configure"), p);
    if (ImGui::Button(cfg, ImVec2(half - t->metrics[kGap], 32))) launcher_model_open_config(m, p);
    item_log_handle("Configure");
    ImGui::SameLine();
    const bool has_source = m->player_source[p] != LAUNCHER_SOURCE_NONE;
    const char *state = has_source ? tr("connected") : tr("not assigned");
    // The width of the dot (10), the gap (6) and the text together, needed to centre the group in
    // the right half of the card.
    const float tw = 10.0f + 6.0f + ImGui::CalcTextSize(state).x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The vertical centre lies 16 pixels down, half the height of the Configure button. The max
    // keeps a long translated text from starting left of its half, over that button.
    const float x0 = at.x + std::max(0.0f, (half - tw) * 0.5f), cy = at.y + 16.0f;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const int role = has_source ? kSuccess : kDimText;
    if (has_source) dl->AddCircleFilled(ImVec2(x0 + 5, cy), 5.0f, colour_u32(t, role));
    else dl->AddCircle(ImVec2(x0 + 5, cy), 5.0f, colour_u32(t, role), 0, 1.5f);
    ImGui::SetCursorScreenPos(ImVec2(x0 + 16.0f, cy - ImGui::GetTextLineHeight() * 0.5f));
    ImGui::TextColored(colour(t, role), "%s", state);
    item_log_add(state);
    end_content_container();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *t) {
    if (!m) return;
    // Kept within 1 to 8, so at least one card is drawn even if the model reports no players.
    const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
    // The number of players can shrink between frames; a tab that no longer exists falls back to
    // the first player.
    if (s_view.player_tab >= n) s_view.player_tab = 0;
    if (n > 1) {
        const float w = controller_tab_width(n, ImGui::GetContentRegionAvail().x);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
        for (int k = 0; k < n; k++) {
            if (k) ImGui::SameLine();
            const bool sel = k == s_view.player_tab;
            colored_button_style(t, sel);
            // Replaces just the text colour, the last of the four pushed, to dim a player without
            // a source. The total stays at four for the pop below.
            if (!sel && m->player_source[k] == LAUNCHER_SOURCE_NONE) {
                ImGui::PopStyleColor();
                ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
            }
            char label[48];
            // With ### ImGui takes the identity only from what follows, so the tab remains the
            // same widget when the translated word changes.
            std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), k + 1, k);
            // The highlight was chosen before this click and follows on the next frame, while the
            // card below already uses the new tab.
            if (ImGui::Button(label, ImVec2(w, 30))) s_view.player_tab = k;
            char name[24];
            // The logged name is not translated, so scripts find the tab in any language.
            std::snprintf(name, sizeof name, "PLAYER %d", k + 1);
            item_log_handle(name);
            ImGui::PopStyleColor(4);
        }
        ImGui::PopStyleVar();
        ImGui::Dummy(ImVec2(0, t->metrics[kSmallGap]));
    }
    begin_content_container("pc", ImGui::GetContentRegionAvail().x);
    draw_player_panel(m, t, s_view.player_tab, ImGui::GetContentRegionAvail().x);
    end_content_container();
}

void draw_controller_config_view(LauncherModel *m, const LauncherTheme *t) {
    if (!m) return;
    const int p = clamp_player(m->selected_player);
    // Runs before source_block, which uses the gamepad name for the rename box. The test limits
    // the call to a gamepad source that has a guid but no name yet.
    if (m->player_source[p] == LAUNCHER_SOURCE_GAMEPAD && m->player_gamepad_guid[p][0] && !m->player_gamepad_name[p][0])
        launcher_binds_hydrate_psx_pad_names(m);
    source_block(m, t, p);
    if (m->offers_mouse && m->player_source[p] == LAUNCHER_SOURCE_KEYBOARD) mouse_block(m);
    if (p == 0 && m->offers_gyro) motion_block(m, t);
    // The binding tables rely on the PlayStation control order, so other profiles end here. The
    // return comes before the container is opened, which keeps its begin and end paired.
    if (!profile_is_psx(m)) return;
    if (m->binds_error[0]) ImGui::TextColored(colour(t, kWarning), "%s", m->binds_error);
    begin_content_container("cfg_binds", ImGui::GetContentRegionAvail().x);
    // The keyboard table is also the choice for a player without a source, not only for a keyboard
    // player.
    if (on_gamepad(m, p)) gamepad_table(m, t, p);
    else keyboard_table(m, t, p);
    end_content_container();
    draw_controller_assist_binds(m, t);
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t) { draw_controller_config_view(m, t); }

} // namespace ui
