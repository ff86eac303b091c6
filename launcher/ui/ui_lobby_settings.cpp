// The "Lobby Settings" modal: where the room can be reached and the match
// settings (connection type, input delay, prediction, multitap analog).
// The host edits them; a guest mirrors the host table every frame.
#include "launcher/ui/ui_lobby_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

// True once the host has copied the table's values into the model. From then on the modal leaves
// the model's frame values alone, so the host's edits are not overwritten on the next frame.
bool g_lobby_settings_synced = false;

const char *tr(const char *text) { return launcher_i18n_text(text); }

// Copies at most limit bytes and cuts them to fit size - 1, so out always ends in a zero byte. A
// null text gives an empty string, and a null out or zero size does nothing. The cut counts bytes,
// not characters.
void copy_text(char *out, size_t size, const char *text, size_t limit) {
    if (!out || size == 0) return;
    // strnlen stops at limit, so text needs no terminator within its first limit bytes.
    size_t n = text ? strnlen(text, limit) : 0;
    if (n >= size) n = size - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

void wrapped_tooltip(const char *text) { delayed_tooltip(tr(text)); }

void dim(const LauncherTheme *t, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
    ImGui::TextUnformatted(tr(text));
    ImGui::PopStyleColor();
    item_log_add(tr(text));
}

// In ids such as "?##public_ip_help" only the "?" is shown; the rest keeps the ImGui id unique.
// The log call and the tooltip both refer to the button just drawn, so no other item may come
// between them.
void help_button(const char *id, const char *text) {
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    lobby_log_item(id);
    wrapped_tooltip(text);
}

// One frames field: every edit is cut to lo..hi, stored and sent; leaving
// the field after an edit sends the stored value again.
void frames_field(const char *id, int *value, int lo, int hi, const RecompLauncherCNetplayCallbacks *np,
                  void (*send)(void *, int)) {
    ImGui::SetNextItemWidth(140.0f);
    // The widget edits a copy, so the stored value stays inside lo..hi even while the typed text
    // does not. In a 2..20 field, typing 12 first stores and sends 2 for the "1", then 12; typing
    // 45 ends as 20.
    int v = *value;
    const bool edited = ImGui::InputInt(id, &v, 1, 1);
    lobby_log_item(id);
    if (edited) {
        *value = std::clamp(v, lo, hi);
        if (send) send(np->user, *value);
    }
    // This asks about the last item, so the input must still be that item here.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(*value, lo, hi);
        if (send) send(np->user, *value);
    }
}

// Copies from the table into the model, never back. A missing callback keeps the model's value,
// which is still clamped. The limits 2..20 and 2..16 match those of the two rows in the modal;
// change them together.
void read_match_settings(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    if (np->input_delay) m->lobby_input_delay = np->input_delay(np->user);
    m->lobby_input_delay = std::clamp(m->lobby_input_delay, 2, 20);
    if (np->input_prediction) m->lobby_input_prediction = np->input_prediction(np->user);
    m->lobby_input_prediction = std::clamp(m->lobby_input_prediction, 2, 16);
    if (np->rollback) m->lobby_rollback = np->rollback(np->user) != 0;
}

// Works straight from the table each frame and keeps nothing in the model. The count, the entries
// and the current id are all required; the setter is optional, and without it a pick has no
// effect.
void draw_connection_type(const RecompLauncherCNetplayCallbacks *np) {
    if (!np->connection_type_count || !np->connection_type_get || !np->connection_type) return;
    const int count = np->connection_type_count(np->user);
    if (count <= 0) return;
    const int current = np->connection_type(np->user);
    // Stays null when no labelled entry has the current id, which brings up the "Unsupported
    // connection type" text. The pointer is used after further connection_type_get calls, so
    // labels must stay valid across the loop.
    const char *preview = nullptr;
    for (int i = 0; i < count; ++i) {
        int id = 0;
        const char *label = np->connection_type_get(np->user, i, &id);
        if (label && id == current) preview = label;
    }
    // Labels come from the host: drawn as text, never as formats.
    const bool combo = ImGui::BeginCombo(tr("Connection type"), preview ? preview : tr("Unsupported connection type"));
    item_log_add(preview ? preview : tr("Unsupported connection type"));
    if (combo) {
        for (int i = 0; i < count; ++i) {
            int id = 0;
            const char *label = np->connection_type_get(np->user, i, &id);
            if (!label) continue;
            // The index keeps entries with equal labels apart for ImGui. The setter gets the
            // entry's id, not its index: an entry at index 1 with id 5 sends 5.
            ImGui::PushID(i);
            if (selectable(label, id == current) && np->set_connection_type)
                np->set_connection_type(np->user, id);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// Tooltip text only: none of its figures feed a calculation here.
constexpr const char *kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\u00a759/\u00a760 WAN-aware):\n  0\u201350 ms \u2192 4, 50\u201380 \u2192 5, 80\u2013120 \u2192 7,\n  "
    "120\u2013160 \u2192 8, 160\u2013200 \u2192 9, 200+ \u2192 10.\nForced TURN floors at 6 (lobby RTT "
    "underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz "
    "plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets "
    "arrive late. Too high adds input lag for everyone.";
constexpr const char *kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
// The text names the "Port", "Public IP Address" and "LAN IP Address" fields and says "shown
// above", so it depends on the labels and order in draw_lobby_room_panel.
constexpr const char *kPublicIpHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// One manual frames setting: its label, the switch, the field (enabled
// only while the switch is on) and the help button.
struct FramesRow {
    const char *label, *switch_id, *switch_help, *field_id;
    // Both ends are allowed values.
    int lo, hi;
    const char *help_id, *help;
};

// manual and value point into the model and are changed in place. Only the frame value goes
// through send, which may be null; the edit then stays in the model.
void frames_row(const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, const FramesRow &row,
                uint8_t *manual, int *value, void (*send)(void *, int)) {
    ImGui::TextUnformatted(tr(row.label));
    ImGui::SameLine();
    dim(t, "(frames)");
    bool on = *manual != 0;
    if (ImGui::Checkbox(row.switch_id, &on)) *manual = on;
    lobby_log_item(row.switch_id);
    wrapped_tooltip(row.switch_help);
    ImGui::SameLine();
    // Reads the switch after the checkbox has updated it, so the field follows a click in the same
    // frame. The help button sits outside this block and stays usable while the switch is off,
    // unless the caller has disabled the whole row.
    ImGui::BeginDisabled(!*manual);
    frames_field(row.field_id, value, row.lo, row.hi, np, send);
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button(row.help_id, row.help);
}

} // namespace

bool &lobby_settings_synced() { return g_lobby_settings_synced; }

// Splits a local copy at the last ':', so earlier colons stay in the address: "a:b:9000" gives
// "a:b" and "9000". Plain "host" gives "host" and "7777", because the default port is written
// first and replaced only when a colon is found.
void lobby_split_endpoint(const char *endpoint, char *address, size_t address_size, char *port, size_t port_size) {
    char whole[64];
    copy_text(whole, sizeof whole, endpoint, 63);
    copy_text(port, port_size, "7777", 4);
    const char *colon = std::strrchr(whole, ':');
    if (colon) {
        copy_text(port, port_size, colon + 1, 15);
        // colon points to const, so its offset is used to end the writable copy there.
        whole[colon - whole] = '\0';
    }
    copy_text(address, address_size, whole, sizeof whole);
}

void draw_lobby_room_panel(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    if (!np || np_table(m) != np) return;
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kAccent));
    ImGui::TextUnformatted(tr("ROOM"));
    ImGui::PopStyleColor();
    item_log_add(tr("ROOM"));
    ImGui::Spacing();
    if (m->direct_lobby) {
        char address[64], port[16];
        lobby_split_endpoint(m->lobby_endpoint, address, sizeof address, port, sizeof port);
        if (!m->lobby_public_ip_done) {
            // Set before the lookup, so a failure also counts as done. Otherwise the callback
            // would run again on every frame the panel is drawn.
            m->lobby_public_ip_done = 1;
            char ip[64] = {};
            if (np->public_ip && np->public_ip(np->user, ip, sizeof ip) && ip[0]) {
                copy_text(m->lobby_public_ip, sizeof m->lobby_public_ip, ip, sizeof ip);
            } else {
                copy_text(m->lobby_public_ip, sizeof m->lobby_public_ip, "Unavailable", 11);
            }
        }
        // Measured before anything is drawn on the row. The address takes w - 104, the gap 8 and
        // the port 96, which add up to w; the "Port" label starts at w - 96, right above its
        // field.
        const float w = ImGui::GetContentRegionAvail().x;
        const float x0 = ImGui::GetCursorPosX();
        dim(t, "LAN IP Address");
        ImGui::SameLine(x0 + w - 96.0f);
        dim(t, "Port");
        ImGui::SetNextItemWidth(w - 104.0f);
        np_copyable_readonly_input("##lobby_ip", address, sizeof address, t);
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::SetNextItemWidth(96.0f);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
        ImGui::Spacing();
        dim(t, "Public IP Address");
        const float side = ImGui::GetFrameHeight();
        // Leaves room for the 8 pixel gap and the square help button, whose side is also the frame
        // height.
        ImGui::SetNextItemWidth(w - side - 8.0f);
        np_copyable_readonly_input("##lobby_public_ip", m->lobby_public_ip, sizeof m->lobby_public_ip, t);
        ImGui::SameLine(0.0f, 8.0f);
        help_button("?##public_ip_help", kPublicIpHelp);
    } else {
        char server[256];
        const char *url = np->lobby_url ? np->lobby_url(np->user) : nullptr;
        // Falls back from the table's URL to the model's server, then to a fixed text, so the
        // field is never blank.
        if (!url || !url[0]) url = m->lobby_server[0] ? m->lobby_server : "lobby server";
        copy_text(server, sizeof server, url, sizeof server);
        dim(t, "Lobby Server");
        ImGui::SetNextItemWidth(-1.0f);
        np_copyable_readonly_input("##lobby_server", server, sizeof server, t);
        if (np->match_relay_info) {
            char info[200] = {};
            if (np->match_relay_info(np->user, info, sizeof info) && info[0]) {
                // Ends the text even if the callback filled all 200 bytes.
                info[sizeof info - 1] = '\0';
                copy_text(m->lobby_relay_info, sizeof m->lobby_relay_info, info, sizeof info);
                ImGui::Spacing();
                dim(t, "Match Relay");
                ImGui::TextWrapped("%s", m->lobby_relay_info);
                item_log_add(m->lobby_relay_info);
            }
        }
    }
}

void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                               const LobbySnapshot &snap) {
    if (!np || np_table(m) != np) return;
    // Also the popup's id: the open check, OpenPopup and BeginPopupModal must all use this same
    // string.
    const char *title = "Lobby Settings";
    if (m->lobby_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f));
    bool open = m->lobby_settings_open != 0;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The window's own close button makes BeginPopupModal close the popup and return false
        // with open cleared. Without this reset the check above would open it again on the next
        // frame. EndPopup must not be called on this path.
        if (!open) m->lobby_settings_open = 0;
        return;
    }
    const bool host = snap.is_host;
    draw_lobby_room_panel(m, t, np);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kAccent));
    ImGui::TextUnformatted(tr("MATCH SETTINGS"));
    ImGui::PopStyleColor();
    item_log_add(tr("MATCH SETTINGS"));
    if (!host) {
        ImGui::SameLine();
        dim(t, " (set by the host)");
    }
    // A guest reads on every frame and leaves the flag untouched; the host reads only while it is
    // false.
    if (!host || !g_lobby_settings_synced) {
        read_match_settings(m, np);
        if (host) g_lobby_settings_synced = true;
    }

    // Covers every match setting down to the multitap box. The room panel and the Close button lie
    // outside, so a guest can still use them.
    ImGui::BeginDisabled(!host);
    draw_connection_type(np);

    const FramesRow delay{"Manual Input Delay", "##manual_input_delay",
                          "Off (default): at match start the host sets input delay from the highest peer latency in "
                          "the lobby.\n\nOn: use the frame value to the right for every player.",
                          "##lobby_input_delay", 2, 20, "?##input_delay_help", kDelayHelp};
    frames_row(t, np, delay, &m->lobby_manual_delay, &m->lobby_input_delay, np->set_input_delay);

    // Nested in the host check: the prediction row needs both host rights and rollback, while the
    // delay row needs only the first.
    ImGui::BeginDisabled(!m->lobby_rollback);
    const FramesRow prediction{"Manual Input Prediction", "##manual_input_prediction",
                               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                               "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
                               "##lobby_input_prediction", 2, 16, "?##input_prediction_help", kPredictionHelp};
    frames_row(t, np, prediction, &m->lobby_manual_prediction, &m->lobby_input_prediction, np->set_input_prediction);
    ImGui::EndDisabled();

    if (launcher_model_multitap_analog_available(m)) {
        // The table's state wins over the saved setting, which is shown only when there is no
        // getter. A click updates the setting first, then sends that value.
        bool on = np->multitap_analog ? np->multitap_analog(np->user) != 0 : m->settings.multitap_analog != 0;
        if (checkbox(tr("Multitap analog (hack)"), &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            if (np->set_multitap_analog) np->set_multitap_analog(np->user, m->settings.multitap_analog);
        }
        wrapped_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                        "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                        "launch.");
    }
    ImGui::EndDisabled();

    end_lobby_modal(&m->lobby_settings_open, open);
}

void lobby_log_item(const char *label) {
    // An empty label is fine, since the second character is read only after a first '#'.
    // "##lobby_ip" is logged as "lobby_ip", while "?##input_delay_help" is logged whole. label
    // must not be null.
    if (label[0] == '#' && label[1] == '#')
        item_log_handle(label + 2);
    else
        item_log_add(label);
}

// Call only after BeginPopupModal returned true, because this always ends the popup. The button
// comes first in the test, so it is drawn even when open is false. Clearing the flag keeps the
// modal from reopening on the next frame.
void end_lobby_modal(uint8_t *open_flag, bool open) {
    ImGui::Spacing();
    if (button(tr("Close"), ImVec2(120.0f, 0.0f)) || !open) {
        *open_flag = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

} // namespace ui
