// The netplay modals: Host Lobby, Player Name, the automatch queue picker
// with its "Match found" follow-up, Report Message, and the right-click
// player menu. Each modal opens while its request flag in the model is set
// and closes by clearing it; nothing here runs without the host's table.
// Host and peer texts (names, handles, queue labels, errors) are cleaned
// and drawn as text, never used as formats.
#include "launcher/ui/ui_netplay_modals.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_modals_text.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_errors.h"
#include "launcher/ui/ui_theme.h"

using launcher_util::put;

namespace {

using ui::tr;
using ui::modal_text::text_coloured;
using ui::modal_text::wrapped;

// The netplay modals' state across frames.
struct NetplayModals {
    // Host Lobby's own error line (the port and create failures), kept
    // only while the modal is open.
    char host_line[160] = {};
    // The player menus' ids drawn in the current frame (see push_menu_id).
    int menu_frame = -1;
    // Keys of the menus pushed so far in menu_frame. How often a key already occurs gives the next
    // menu with the same three texts its repeat number.
    std::vector<ImGuiID> menu_ids;
};
// One instance for all the modals here, used without a lock because the netplay views run on the
// launcher main thread.
NetplayModals s_modals;

// The code is what report_chat receives; the label goes through tr and is what the user sees.
struct Reason {
    const char *code, *label;
};
// report_reason in the model is an index into this table, so the order here decides what an index
// means, and entry 0 is the one a new report starts with.
constexpr Reason kReasons[] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
constexpr int kReasonCount = int(sizeof kReasons / sizeof kReasons[0]);

// A server offers a handful of queues; a count past this is not believed.
constexpr int kMaxQueues = 64;

// Auto-resize lets a dialog grow when an error line or an extra row appears; begin_modal narrows
// that to the height when it is given a width.
constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// Opens the modal while its flag is set, one dialog at a time (another
// one's flag waits until it closes), centred when it appears; width > 0
// fixes its width. A flag cleared elsewhere closes it. True while open.
bool begin_modal(const char *name, bool flag, float width) {
    // The name test keeps OpenPopup from running again while this dialog is up. The empty name
    // with AnyPopupId asks whether some popup is open at this level, and a right-click menu counts
    // as one too.
    if (flag && !ImGui::IsPopupOpen(name) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup(name);
    // Position and size requests apply to the next window begun, so both must come before
    // BeginPopupModal.
    ui::modal_text::centre_next_window(ImGuiCond_Appearing);
    // Equal minimum and maximum widths pin the width, while a height range of 0 to FLT_MAX leaves
    // the height to auto-resize.
    if (width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    if (!ImGui::BeginPopupModal(name, nullptr, kModalFlags)) return false;
    // On true the caller is inside the popup and must call EndPopup; on false it must not.
    if (flag) return true;
    // CloseCurrentPopup acts on the popup being drawn, so a dialog whose flag was cleared
    // elsewhere has to be begun once more to be closed, and is ended here.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
}

void spacing(float h = 6.0f) { ImGui::Dummy(ImVec2(0, h)); }

// A fixed-size text field filled by the host: a full one carries no
// terminator of its own.
template <size_t N> void terminate(char (&field)[N]) { field[N - 1] = '\0'; }

// A host or peer text in its emoji display form, drawn as text in a theme
// colour and logged; wrap > 0 wraps it that far from the cursor.
void peer_text(const LauncherTheme *t, int role, const char *s, float wrap = 0.0f) {
    // Cleaning comes first so that emoji_display gets well-formed UTF-8. Texts past 511 bytes are
    // cut at a character boundary.
    char clean[512], shown[512];
    ui::np_clean_text(s, clean, sizeof clean);
    ui::emoji_display(clean, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::colour(t, role));
    // The wrap position counts from the window's left edge, not from the cursor, hence the
    // cursor's X is added to the width.
    if (wrap > 0.0f) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    // Drawn without a format, so a percent sign in a player's name stays a plain character.
    ImGui::TextUnformatted(shown);
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ui::item_log_add(shown);
}

// One of our own formats filled with a host or peer text as its argument.
void peer_line(const LauncherTheme *t, int role, const char *format, const char *s) {
    // The peer text is an argument and the translated string of ours is the format: "@%s" with the
    // handle "fox" gives "@fox". The colour, the emoji form and the logging are left to peer_text.
    char clean[256], line[512];
    ui::np_clean_text(s, clean, sizeof clean);
    std::snprintf(line, sizeof line, tr(format), clean);
    peer_text(t, role, line);
}

// ---- Host Lobby ----

bool host_address_usable(const char *ip) {
    // host_ip holds either an address or one of these two status words, so a non-empty field is
    // not enough to enable Create Lobby.
    return ip[0] && std::strcmp(ip, "Unavailable") != 0 && std::strcmp(ip, "Detecting...") != 0;
}

// The model's own reason wins. The callers pass different fallbacks, one for the tooltip and one
// for the error line.
const char *disc_reason(const LauncherModel *m, const char *fallback) {
    return m->netplay_disc_reason[0] ? m->netplay_disc_reason : fallback;
}

// One entry of the advertised-address combo: "label (address)", or the
// bare address without a label.
void address_label(const RecompLauncherCLanAddress &a, char *out, size_t size) {
    // Each part is cut to 63 bytes, so the longest result is 63 + 2 + 63 + 1 = 129 bytes and fits
    // the caller's 160-byte buffer.
    char address[64], label[64];
    ui::np_clean_text(a.address, address, sizeof address);
    ui::np_clean_text(a.label, label, sizeof label);
    if (label[0]) std::snprintf(out, size, "%s (%s)", label, address);
    else std::snprintf(out, size, "%s", address);
}

// Shows the address that host_create will put into the endpoint: a read-only field when there is
// nothing to choose between, else a combo of the known addresses.
void host_address_cell(LauncherModel *m) {
    // A tiny negative width stretches the field to the right edge of the table cell.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The count is held to the array's size, since it bounds the loops below that index
    // host_ip_choices.
    const int count = std::clamp(m->host_ip_count, 0, int(sizeof m->host_ip_choices / sizeof m->host_ip_choices[0]));
    if (count < 2) {
        // Read-only but still an input box, so the address can be selected and copied. It also
        // shows the status words that host_ip may hold.
        ImGui::InputText("##host_ip", m->host_ip, sizeof m->host_ip, ImGuiInputTextFlags_ReadOnly);
        ui::item_log_handle("host_ip");
        return;
    }
    int current = 0;
    // The compare stops at the size of the choice's field, so a choice that fills it without a
    // terminator is not read past its end.
    for (int i = 0; i < count; i++)
        if (std::strncmp(m->host_ip_choices[i].address, m->host_ip, sizeof m->host_ip_choices[i].address) == 0) {
            current = i;
            break;
        }
    char label[160];
    address_label(m->host_ip_choices[current], label, sizeof label);
    if (ImGui::BeginCombo("##host_ip", label)) {
        for (int i = 0; i < count; i++) {
            address_label(m->host_ip_choices[i], label, sizeof label);
            // The index goes into the item id, so two entries with the same text remain separate
            // items.
            ImGui::PushID(i);
            if (ui::selectable(label, i == current)) {
                char address[64];
                ui::np_clean_text(m->host_ip_choices[i].address, address, sizeof address);
                // host_ip is what this lobby advertises and preferred_ip is the remembered choice.
                // Both are set before the save so that the settings are written from the new
                // values.
                put(m->host_ip, address);
                put(m->preferred_ip, address);
                ui::np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ui::item_log_handle("host_ip");
}

// The lobby type row, when the host lets the user choose; true when shown.
bool host_kind_row(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, int *kind) {
    *kind = 0;
    // Without the callback, or when it answers 0, no row is drawn, the kind stays 0 and
    // host_max_players is left as the user chose it.
    if (!np->lobby_kind_available || !np->lobby_kind_available(np->user)) return false;
    static const char *const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
    *kind = np->lobby_kind && np->lobby_kind(np->user) == 1 ? 1 : 0;
    text_coloured(t, ui::kDimText, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", tr(kKinds[*kind]))) {
        for (int k = 0; k < 2; k++)
            if (ui::selectable(tr(kKinds[k]), k == *kind)) {
                // The choice goes to the host and also into *kind, so the note and the player
                // count below already follow it in this frame. The next frame asks the host again.
                if (np->set_lobby_kind) np->set_lobby_kind(np->user, k);
                *kind = k;
            }
        ImGui::EndCombo();
    }
    ui::item_log_handle("host_lobby_kind");
    if (*kind == 1) {
        ImGui::SameLine();
        text_coloured(t, ui::kDimText, "P1/P2 on console A, P3/P4 on console B");
    }
    // Set on each frame the row is shown: the lobby type decides the player count here, and
    // host_players_row disables its combo to match.
    m->host_max_players = *kind == 1 ? 4 : 2;
    return true;
}

// Must run after host_kind_row, whose result says whether the count is still the user's to pick.
void host_players_row(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                      bool kind_row, int kind) {
    // Despite its name this is the cap of the mode now chosen: the LAN limit when host_lan is set,
    // else the same online limit as online_cap.
    const int lan_cap = std::clamp(launcher_model_netplay_room_max_players(m, m->host_lan ? 1 : 0), 2, 8);
    const int online_cap = std::clamp(launcher_model_netplay_room_max_players(m, 0), 2, 8);
    // Brings an old choice into the present range: 6 with a cap of 4 becomes 4, and 0 becomes 2.
    // It runs each frame, so switching between LAN and online lowers the count at once.
    m->host_max_players = std::min(std::clamp(m->host_max_players, 2, 8), lan_cap);
    text_coloured(t, ui::kDimText, "Max Players");
    // Nothing can be picked when the cap is 2 or when the lobby type has set the count.
    const bool fixed = lan_cap < 3 || kind_row;
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
    ImGui::BeginDisabled(fixed);
    ImGui::SetNextItemWidth(140);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= lan_cap; n++) {
            char item[16];
            std::snprintf(item, sizeof item, "%d", n);
            if (ui::selectable(item, n == m->host_max_players)) {
                m->host_max_players = n;
                // The host may tie rollback to the player count. A negative answer, or no
                // callback, leaves lobby_rollback alone; 0 turns it off and a positive value turns
                // it on.
                const int rollback = np->rollback_for_players ? np->rollback_for_players(np->user, n) : -1;
                if (rollback >= 0) m->lobby_rollback = rollback != 0;
            }
        }
        ImGui::EndCombo();
    }
    ui::item_log_handle("host_max_players");
    ImGui::EndDisabled();
    char note[96];
    // Tested before the fixed notes, because a LAN cap of 2 would also make the combo fixed. With
    // caps of 2 and 4 the user reads that LAN rooms are 2-player and that hosting online allows up
    // to 4, not that the game itself is 2-player.
    if (!kind_row && m->host_lan && lan_cap < online_cap) {
        ImGui::SameLine();
        std::snprintf(note, sizeof note, tr("(LAN / Direct IP rooms are %d-player)"), lan_cap);
        text_coloured(t, ui::kDimText, note);
        std::snprintf(note, sizeof note, tr("Host online for up to %d players."), online_cap);
        text_coloured(t, ui::kDimText, note);
    } else if (fixed) {
        // Without a lobby type row, fixed can mean only a cap of 2, so the note blames the game;
        // with the row, it names the type that set the count.
        ImGui::SameLine();
        text_coloured(t, ui::kDimText,
                      !kind_row ? "(this game is 2-player)" : kind == 1 ? "(set by lobby type)" : "(one console seats 2)");
    }
}

void host_connection_table(LauncherModel *m, const LauncherTheme *t) {
    // EndTable belongs to a BeginTable that returned true, hence the early return.
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
    ImGui::TableSetupColumn("Advertised IP Address", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("Port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text_coloured(t, ui::kDimText, "Advertised IP Address");
    ImGui::TableNextColumn();
    text_coloured(t, ui::kDimText, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    host_address_cell(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The decimal filter also lets through characters such as '.', '+' and '-', so this field
    // alone does not guarantee a port; the Create Lobby button checks the text with
    // port_text_valid.
    ImGui::InputText("##host_port", m->net_port_text, sizeof m->net_port_text, ImGuiInputTextFlags_CharsDecimal);
    // Asks about the last item, so it is read before anything else is drawn. It is true once, when
    // the user leaves the field after a change, which saves the settings once and not at each key.
    const bool port_left = ImGui::IsItemDeactivatedAfterEdit();
    ui::item_log_handle("host_port");
    if (port_left) ui::np_save_network_settings(m);
    ImGui::EndTable();
}

// Create Lobby pressed: the checks, the port probe, the lobby options and
// the table's create; false leaves the modal open with its error line.
bool host_create(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    // Only a typed name is checked; the default name used further down is not. This error goes to
    // host_error, drawn under the name field, while the other failures go to host_line under the
    // buttons.
    if (np->name_rejected && m->lobby_name[0] && np->name_rejected(np->user, m->lobby_name)) {
        put(m->host_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    // The button is disabled by the same test, so this one keeps create from being reached without
    // a valid disc whatever the caller did.
    if (!launcher_model_netplay_disc_ok(m)) {
        put(s_modals.host_line, disc_reason(m, "Disc TOC not valid for netplay."));
        return false;
    }
    if (!np->create) return false;
    const bool lan = m->host_lan != 0;
    if (!lan) ui::np_connect_and_list(m);
    // An empty port is never sent; nor is an empty address (the loopback
    // then, never every interface).
    const char *port_text = m->net_port_text[0] ? m->net_port_text : "7777";
    // The one string that carries address and port from here on: the port search may rewrite it,
    // create receives it, and the model is filled from it afterwards.
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_ip[0] ? m->host_ip : "127.0.0.1", port_text);
    const int port = launcher_endpoint_port(endpoint);
    // Written before the checks in both branches, because the same sentence is needed again if
    // create itself returns -4.
    char port_error[160];
    if (lan) {
        std::snprintf(port_error, sizeof port_error,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
        // A LAN lobby stays on the port the user gave: if it is taken, the lobby is refused and
        // the user must pick another.
        if (!launcher_udp_port_available(port)) {
            put(s_modals.host_line, port_error);
            return false;
        }
    } else {
        std::snprintf(port_error, sizeof port_error, "No free UDP port near %s. Try again.", port_text);
        // An online lobby may move to another port. If 7777 is taken and 7779 comes back, the
        // endpoint is rewritten to 7779. A negative result means that no free port was found, and
        // a nonzero result from the rewrite also stops the creation.
        const int free_port = launcher_udp_find_free_port(port, LAUNCHER_PORT_TRIES);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            put(s_modals.host_line, port_error);
            return false;
        }
    }
    // The default goes to create only; the model's lobby_name stays empty.
    const char *name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
    // The wish is clamped to 2..8, lowered to the room cap and then raised to at least 2: a wish
    // of 8 with a cap of 4 gives 4, and a cap of 0 still gives 2.
    const int players =
        std::max(2, std::min(launcher_model_netplay_room_max_players(m, lan ? 1 : 0), std::clamp(m->host_max_players, 2, 8)));
    m->host_max_players = players;
    // The three options are handed over before create, so that the host has them when the lobby is
    // made. Each callback is optional.
    if (np->set_rollback) np->set_rollback(np->user, m->lobby_rollback ? 1 : 0);
    if (np->set_input_prediction) np->set_input_prediction(np->user, m->lobby_input_prediction);
    if (np->set_input_delay) np->set_input_delay(np->user, m->lobby_input_delay);
    // 0 means created. -4 is reported as the port being the trouble, for a port can be lost
    // between the probe above and this call; other values get the general sentence.
    const int r = np->create(np->user, name, endpoint, m->host_password, &m->settings, lan ? 1 : 0, players);
    if (r != 0) {
        put(s_modals.host_line, r == -4 ? port_error : "Could not create lobby.");
        return false;
    }
    // Searches from the right, since the port follows the last colon. The port really used goes
    // back into the field, so after a move from 7777 to 7779 the user sees 7779, and that is what
    // is saved.
    const char *colon = std::strrchr(endpoint, ':');
    put(m->net_port_text, colon ? colon + 1 : port_text);
    put(m->lobby_endpoint, endpoint);
    put(m->preferred_ip, m->host_ip);
    ui::np_save_network_settings(m);
    m->room_size = players;
    s_modals.host_line[0] = '\0';
    // An online lobby also counts as direct when the host reports no server connection after
    // create. Without the connected callback, only a LAN lobby does.
    m->direct_lobby = lan || (np->connected && np->connected(np->user) == 0);
    // Clears the flag only; the popup is closed by draw_netplay_host_modal when it gets true. Both
    // are needed, as an open flag would bring the dialog back.
    m->host_modal_open = 0;
    return true;
}

// ---- Player Name ----

// Save or Enter with a non-empty name; false keeps the modal open.
bool player_save(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, bool signed_in) {
    char name[sizeof m->name_edit];
    put(name, m->name_edit);
    const char *refused = "That name can't be used. Please pick another one.";
    // Asked first for guests and accounts alike, so a refused name changes nothing in the
    // settings.
    if (np->name_rejected && np->name_rejected(np->user, name)) {
        put(m->name_error, refused);
        return false;
    }
    // When signed in, the name belongs to the account: a nonzero auth_rename keeps the modal open,
    // and settings.player_name is left as it was.
    if (signed_in) {
        if (np->auth_rename && np->auth_rename(np->user, name)) {
            put(m->name_error, refused);
            return false;
        }
        if (np->set_display_name) np->set_display_name(np->user, name);
    } else {
        // A lobby name still made from the old player name follows the
        // rename; one the user typed stays.
        char old_lobby[sizeof m->lobby_name];
        // Must be built before player_name is overwritten. With the player "Fox", a lobby called
        // "Fox's Lobby" or an empty one follows the rename to "Owl" and becomes "Owl's Lobby",
        // while "Fox's Arena" stays. The buffer has lobby_name's size, so a long name is cut the
        // same way on both sides of the compare.
        std::snprintf(old_lobby, sizeof old_lobby, "%s's Lobby", m->settings.player_name);
        const bool follows = !m->lobby_name[0] || std::strcmp(m->lobby_name, old_lobby) == 0;
        put(m->settings.player_name, name);
        if (follows) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", ui::np_effective_name(m));
        if (np->set_display_name) np->set_display_name(np->user, m->settings.player_name);
    }
    m->name_modal_open = 0;
    m->name_error[0] = '\0';
    return true;
}

// The sign-in block; its state (2: signed in) and the name field's label.
int player_signin_block(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                        const char **field_label) {
    *field_label = "Player name";
    // Without sign-in support nothing is drawn, not even the separator, and state 0 makes the
    // caller treat the user as a guest.
    if (!np->auth_state || !np->auth_available || !np->auth_available(np->user)) return 0;
    const int state = np->auth_state(np->user);
    // State 2 is signed in and 1 is waiting for the browser. The others offer the sign-in button,
    // with 3 also showing why the last attempt failed.
    if (state == 2) {
        text_coloured(t, ui::kDimText, "Signed in as");
        ImGui::SameLine(0, 6);
        const char *shown = np->auth_display_name ? np->auth_display_name(np->user) : nullptr;
        if (shown && *shown) peer_text(t, ui::kSuccess, shown);
        else text_coloured(t, ui::kSuccess, "Signed in");
        const char *handle = np->auth_handle ? np->auth_handle(np->user) : nullptr;
        if (handle && *handle) {
            ImGui::SameLine();
            peer_line(t, ui::kDimText, "@%s", handle);
        }
        // The state was read above, so this frame still returns 2 after a sign-out; the next frame
        // reads the new one.
        if (ui::button(tr("Sign out"), ImVec2(120, 32))) {
            if (np->auth_sign_out) np->auth_sign_out(np->user);
            m->name_error[0] = '\0';
        }
        *field_label = "Display name (other players see this)";
    } else if (state == 1) {
        text_coloured(t, ui::kAccent, "Waiting for Discord\xE2\x80\xA6");
        wrapped(t, ui::kDimText,
                "Finish signing in on the page that opened in your browser, then come back here.", 360);
    } else {
        wrapped(t, ui::kDimText,
                "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
                "guest.",
                360);
        if (ui::button(tr("Sign in with Discord"), ImVec2(200, 32)) && np->auth_begin) {
            // A nonzero result means the sign-in did not start. The reason goes to name_error,
            // which the modal draws under the name field, and a new start clears it.
            if (np->auth_begin(np->user) != 0) {
                const char *why = np->auth_error ? np->auth_error(np->user) : nullptr;
                ui::np_clean_text(why && *why ? why : "Could not start the sign-in.", m->name_error,
                                  sizeof m->name_error);
            } else {
                m->name_error[0] = '\0';
            }
        }
        if (state == 3) {
            // This error belongs to an attempt that did start, so it comes from the host on each
            // frame and is not kept in the model.
            const char *why = np->auth_error ? np->auth_error(np->user) : nullptr;
            if (why && *why) peer_text(t, ui::kWarning, why, 360);
        }
    }
    ImGui::Separator();
    // draw_netplay_player_modal compares this with 2 to choose between renaming the account and
    // renaming the local player.
    return state;
}

// ---- Automatch ----

void automatch_picker(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    if (!begin_modal("Automatch", m->automatch_open, 0)) return;
    wrapped(t, ui::kText,
            "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
            "queueing here, so neither side can change them once a pair is found.",
            420);
    spacing();
    // A missing callback counts as no queues and gives the same warning.
    const int count = np->automatch_ruleset_count ? np->automatch_ruleset_count(np->user) : 0;
    if (count == 0) text_coloured(t, ui::kWarning, "This server has no automatch queues.");
    bool chosen = false;
    // The loop ends once a queue is chosen, because the popup has been closed by then. A count of
    // 100 would be tried up to index 63.
    for (int i = 0; i < std::min(count, kMaxQueues) && !chosen; i++) {
        // Starts zeroed, so a field the host leaves unfilled reads as empty and its line is
        // skipped.
        RecompLauncherCAutomatchRuleset rule{};
        if (!np->automatch_ruleset_get || !np->automatch_ruleset_get(np->user, i, &rule)) continue;
        // All four fields get their terminator before any of them is read as a string.
        terminate(rule.id);
        terminate(rule.label);
        terminate(rule.description);
        terminate(rule.release);
        // The id stands in for a missing label. Only the drawn text is cleaned; the queue request
        // gets rule.id as the host gave it.
        char label[sizeof rule.label];
        ui::np_clean_text(rule.label[0] ? rule.label : rule.id, label, sizeof label);
        ImGui::PushID(i);
        if (ui::button(label, ImVec2(280, 34))) {
            // The picker closes whether or not this succeeds; a failure shows in the netplay
            // status line.
            ui::np_automatch_queue(m, rule.id);
            m->automatch_open = 0;
            // The flag and the popup have to go together. With the flag left set, begin_modal
            // would open the picker again on a later frame.
            ImGui::CloseCurrentPopup();
            chosen = true;
        }
        ImGui::PopID();
        if (rule.description[0]) peer_text(t, ui::kDimText, rule.description, 420);
        if (rule.release[0]) peer_line(t, ui::kDimText, "Release %s", rule.release);
        spacing();
    }
    if (!chosen && ui::button(tr("Cancel"), ImVec2(120, 32))) {
        m->automatch_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void match_found_body(const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, int state) {
    RecompLauncherCAutomatchOffer offer{};
    // Without offer data the dialog still opens and can be answered, but it shows neither the
    // opponent nor the countdown.
    const bool known = np->automatch_found_get && np->automatch_found_get(np->user, &offer);
    terminate(offer.name);
    terminate(offer.handle);
    terminate(offer.country);
    terminate(offer.queue);
    if (known) {
        ui::np_draw_country_flag(t, offer.country);
        if (offer.name[0]) peer_text(t, ui::kText, offer.name);
        else text_coloured(t, ui::kText, "Opponent");
        if (offer.handle[0]) {
            ImGui::SameLine();
            peer_line(t, ui::kDimText, "@%s", offer.handle);
        }
        spacing();
        if (offer.queue[0]) peer_line(t, ui::kDimText, "Queue: %s", offer.queue);
        char line[64];
        // A negative latency means it was not measured: -1 reads as unknown, 48 as "~48 ms".
        if (offer.latency_ms < 0) std::snprintf(line, sizeof line, "%s", tr("Estimated latency: unknown"));
        else std::snprintf(line, sizeof line, tr("Estimated latency: ~%d ms"), int(offer.latency_ms));
        text_coloured(t, ui::kDimText, line);
        spacing();
    } else {
        text_coloured(t, ui::kText, "An opponent is ready.");
        spacing();
    }
    // match_found lets only states 2 and 3 through: 2 waits for this player's answer, 3 for the
    // other player's.
    if (state == 2) {
        if (known) {
            // A countdown that has run below zero shows 0. The text is in the normal colour down
            // to 6 seconds and in the warning colour from 5.
            const int left = std::max(0, int(offer.seconds_left));
            char line[64];
            std::snprintf(line, sizeof line, tr("Auto-declines in %ds"), left);
            text_coloured(t, left > 5 ? ui::kText : ui::kWarning, line);
        }
        spacing();
        // Neither button closes the dialog. The answer goes to the host, and match_found closes
        // the popup once the state has changed.
        if (ui::button(tr("Accept"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user, 1);
        ImGui::SameLine();
        if (ui::button(tr("Decline"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user, 0);
        text_coloured(t, ui::kDimText, "Declining or letting this lapse puts you on a short queue cooldown.");
    } else {
        // The format is translated inside peer_line, but its argument is not, so the fallback
        // words pass through tr here.
        peer_line(t, ui::kAccent, "Waiting for %s to accept...",
                  known && offer.name[0] ? offer.name : tr("the other player"));
        spacing();
        text_coloured(t, ui::kDimText, "If they decline you go back to the front of the queue, not the back.");
    }
}

// "Match found" follows the server's automatch state: opened once when an
// offer arrives (over any other dialog, whose flag brings it back after),
// closed when the state leaves 2 and 3.
void match_found(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    // Without the callback the state is 0, which counts as no offer.
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    if (state != 2 && state != 3) {
        // Rearms the dialog, so that the next offer opens it again.
        m->match_found_shown = 0;
        // The open test comes first so that nothing is begun in the usual case without an offer.
        // As in begin_modal, closing must happen between begin and end.
        if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found", nullptr, kModalFlags)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // The queue picker has nothing left to pick once a pair is found.
    m->automatch_open = 0;
    // Opens on the first frame of an offer only. Going from state 2 to 3 keeps the flag, so the
    // same popup stays and just its body changes.
    if (!m->match_found_shown) {
        ImGui::OpenPopup("Match found");
        m->match_found_shown = 1;
    }
    ui::modal_text::centre_next_window(ImGuiCond_Appearing);
    if (!ImGui::BeginPopupModal("Match found", nullptr, kModalFlags)) return;
    match_found_body(t, np, state);
    ImGui::EndPopup();
}

// ---- the player menu ----

// The menu's popup id: one per (account, name, message) and per repeat of
// the same three within a frame, so that each name drawn has a menu of its
// own and the menu never moves to another player when a list changes.
void push_menu_id(const char *account_id, const char *name, const char *message_id) {
    // The repeat numbers hold within one frame. The first menu of a new frame empties the list,
    // else the numbers would keep growing and the menu ids would change from frame to frame.
    if (ImGui::GetFrameCount() != s_modals.menu_frame) {
        s_modals.menu_frame = ImGui::GetFrameCount();
        s_modals.menu_ids.clear();
    }
    ImGui::PushID(account_id ? account_id : "");
    ImGui::PushID(name ? name : "");
    ImGui::PushID(message_id ? message_id : "");
    // Hashed under the three pushed texts, so the key differs when any of them does.
    const ImGuiID key = ImGui::GetID("##player_menu");
    // Counted before the key is added: the first menu with these texts gets 0, a second one in the
    // same frame gets 1.
    ImGui::PushID(int(std::count(s_modals.menu_ids.begin(), s_modals.menu_ids.end(), key)));
    s_modals.menu_ids.push_back(key);
}

// Undoes the four pushes of push_menu_id, the three texts and the repeat number. It has to run
// whether or not the popup was open.
void pop_menu_id() {
    for (int i = 0; i < 4; i++) ImGui::PopID();
}

// A moderation change, its failure (an unsaved file, an id that cannot be
// kept) shown in the status line.
void moderate(LauncherModel *m, const char *account_id, const char *name, int level) {
    // Level 0 takes the player back to neither ignored nor blocked. The status line is touched
    // only if there is an error to take.
    recomp_moderation_set(account_id, name, level);
    char why[sizeof m->netplay_status];
    if (recomp_moderation_take_error(why, sizeof why)) ui::np_clean_text(why, m->netplay_status, sizeof m->netplay_status);
}

// Returns true on the frame the entry is clicked. The caller passes the unchanged label, as
// translation and logging happen here; a null tip gives no tooltip.
bool menu_item(const char *label, bool checked, bool enabled, const char *tip) {
    ImGui::BeginDisabled(!enabled);
    const bool chosen = ImGui::MenuItem(tr(label), nullptr, checked);
    ui::item_log_add(tr(label));
    ImGui::EndDisabled();
    if (tip) ui::tooltip(tr(tip));
    return chosen && enabled;
}

void player_menu_items(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                       const char *account_id, const char *name, const char *message_id) {
    if (name[0]) peer_text(t, ui::kDimText, name);
    else text_coloured(t, ui::kDimText, "Player");
    ImGui::Separator();
    // The account id is also empty when np_player_menu dropped one that could not be kept. The
    // menu then ends after this note, without the report and the list entries.
    if (!account_id[0]) {
        text_coloured(t, ui::kDimText, "Signed-out players cannot be ignored:");
        text_coloured(t, ui::kDimText, "there is no account to remember.");
        return;
    }
    // Read afresh while the menu is drawn, so the check marks follow a change made elsewhere.
    const int level = recomp_moderation_level(account_id);
    const bool blocked = level == RECOMP_MODERATION_BLOCKED;
    // Checked at either level, since blocking includes ignoring, and disabled while blocked. A
    // click can therefore only switch between 0 and ignored.
    if (menu_item("Ignore Player", level != 0, !blocked,
                  blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby."))
        moderate(m, account_id, name, level == 0 ? RECOMP_MODERATION_IGNORED : 0);
    // Unblocking goes to level 0, not back to ignored, even if the player was ignored before being
    // blocked.
    if (menu_item("Block Player", blocked, true,
                  "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."))
        moderate(m, account_id, name, blocked ? 0 : RECOMP_MODERATION_BLOCKED);
    // Offered only when the menu belongs to a message with an id and the host can take reports.
    if (message_id && message_id[0] && np->report_chat) {
        ImGui::Separator();
        if (menu_item("Report Message...", false, true,
                      "Send this line to the server's moderation queue. The server records what IT relayed, not text "
                      "from here.")) {
            // Copied into the model, because the report dialog is drawn on later frames, when the
            // texts passed to this menu need no longer exist. What was left of an earlier report
            // is cleared with it.
            put(m->report_message_id, message_id);
            put(m->report_sender, name[0] ? name : "Player");
            m->report_note[0] = '\0';
            m->report_error[0] = '\0';
            m->report_reason = 0;
            // A request only: begin_modal holds the dialog back until this menu has closed.
            m->report_open = 1;
        }
    }
    ImGui::Separator();
    if (menu_item("Moderation list...", false, true, nullptr)) m->moderation_list_open = 1;
}

} // namespace

namespace ui {

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    // Runs before begin_modal so that a modal closed from elsewhere also loses its old error and
    // does not show it when opened again.
    if (!m->host_modal_open) s_modals.host_line[0] = '\0';
    if (!begin_modal("Host Lobby", m->host_modal_open, 520)) return;
    // The modal names the address it will advertise: look for one when
    // none is known yet.
    if (ImGui::IsWindowAppearing() && (!m->host_ip[0] || std::strcmp(m->host_ip, "Unavailable") == 0))
        np_refresh_host_ip(m);
    text_coloured(t, kDimText, "Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->lobby_name, sizeof m->lobby_name);
    // Refers to the name field just drawn, so it is read before any other item. Typing removes the
    // refusal, as it applied to the old name.
    const bool renamed = ImGui::IsItemEdited();
    item_log_handle("host_lobby_name");
    if (renamed) m->host_error[0] = '\0';
    else if (m->host_error[0]) wrapped(t, kWarning, m->host_error, 430);
    int kind = 0;
    // Comes before the players row, because it sets host_max_players and decides whether that row
    // is locked.
    const bool kind_row = host_kind_row(m, t, np, &kind);
    host_players_row(m, t, np, kind_row, kind);
    // Shown for online lobbies when the host can both report and change the setting. The value
    // lives with the host and is read again each frame.
    if (np->allow_spectators && np->set_allow_spectators && !m->host_lan) {
        bool allow = np->allow_spectators(np->user) != 0;
        if (checkbox(tr("Allow Spectators"), &allow)) np->set_allow_spectators(np->user, allow ? 1 : 0);
        ImGui::SameLine();
        char note[80];
        std::snprintf(note, sizeof note, tr("up to %d, on top of the players"), 4);
        text_coloured(t, kDimText, note);
    }
    host_connection_table(m, t);
    text_coloured(t, kDimText, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    item_log_handle("host_password");
    spacing(8);
    // Cancel clears the flag, the error and the popup together. The Create button is not drawn on
    // that frame, so both cannot act at once.
    if (button(tr("Cancel"), ImVec2(120, 32))) {
        m->host_modal_open = 0;
        s_modals.host_line[0] = '\0';
        ImGui::CloseCurrentPopup();
    } else {
        ImGui::SameLine();
        const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
        // Needs a valid port text, a real address and not a status word, and an accepted disc.
        // Only the disc case is explained, by the tooltip below.
        const bool enabled = modal_text::port_text_valid(m->net_port_text) && host_address_usable(m->host_ip) && disc_ok;
        ImGui::BeginDisabled(!enabled);
        const bool pressed = button(tr("Create Lobby"), ImVec2(150, 32));
        ImGui::EndDisabled();
        if (!disc_ok) tooltip(tr(disc_reason(m, "Mount the supported .cue dump for netplay.")));
        // On success host_create has already cleared the flag and only the popup is left to close;
        // on failure the dialog stays open with the user's input.
        if (pressed && enabled && host_create(m, np)) ImGui::CloseCurrentPopup();
    }
    // Drawn after the button, so a failure shows on the same frame as the click.
    if (s_modals.host_line[0]) wrapped(t, kWarning, s_modals.host_line, 430);
    ImGui::EndPopup();
}

void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    if (!begin_modal("Player Name", m->name_modal_open, 0)) return;
    const char *field_label = "Player name";
    // Drawn first because it also decides the field's label and how Save stores the name.
    const int state = player_signin_block(m, t, np, &field_label);
    text_coloured(t, kDimText, field_label);
    ImGui::SetNextItemWidth(320);
    // With this flag the return value reports Enter and not a change, hence the separate
    // IsItemEdited below.
    const bool enter =
        ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool edited = ImGui::IsItemEdited();
    item_log_handle("player_name");
    if (edited) m->name_error[0] = '\0';
    else if (m->name_error[0]) wrapped(t, kWarning, m->name_error, 320);
    spacing(8);
    if (button(tr("Cancel"), ImVec2(120, 32))) {
        // Cancel drops the typed text. If there is a name to go on with, the field returns to it
        // and the user stays on the netplay screens.
        const char *name = np_effective_name(m);
        if (name && *name) {
            put(m->name_edit, name);
            m->name_modal_open = 0;
        } else {
            // No name at all: back to the dashboard, and the first visit
            // of the netplay screens asks again.
            m->name_edit[0] = '\0';
            m->name_modal_open = 0;
            m->name_prompt_done = 0;
            launcher_model_set_view(m, 0);
        }
        m->name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    } else {
        ImGui::SameLine();
        const bool empty = m->name_edit[0] == '\0';
        ImGui::BeginDisabled(empty);
        const bool save = button(tr("Save"), ImVec2(120, 32));
        ImGui::EndDisabled();
        // Enter reaches this line even while Save is disabled, so the empty test has to be
        // repeated here.
        if ((save || enter) && !empty && player_save(m, np, state == 2)) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    // Goes first because it clears automatch_open when a pair is found, which makes the picker
    // below close in the same frame.
    match_found(m, t, np);
    automatch_picker(m, t, np);
}

void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    if (!begin_modal("Report Message", m->report_open, 520)) return;
    text_coloured(t, kDimText, "Reporting a message from");
    ImGui::SameLine(0, 5);
    peer_text(t, kText, m->report_sender);
    spacing();
    // The index comes from the model and is used on kReasons twice below, so an index outside the
    // table falls back to 0 first.
    if (m->report_reason < 0 || m->report_reason >= kReasonCount) m->report_reason = 0;
    text_coloured(t, kDimText, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
        for (int i = 0; i < kReasonCount; i++)
            if (selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    item_log_handle("report_reason");
    text_coloured(t, kDimText, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note, sizeof m->report_note);
    item_log_handle("report_note");
    wrapped(t, kDimText,
            "The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.",
            460);
    if (m->report_error[0]) wrapped(t, kWarning, m->report_error, 460);
    spacing(8);
    if (button(tr("Cancel"), ImVec2(120, 32))) {
        m->report_open = 0;
        ImGui::CloseCurrentPopup();
    } else {
        ImGui::SameLine();
        // Without a message id there is nothing for the server to look up, so the button stays
        // disabled.
        const bool enabled = np->report_chat && m->report_message_id[0];
        ImGui::BeginDisabled(!enabled);
        const bool pressed = button(tr("Send Report"), ImVec2(150, 32));
        ImGui::EndDisabled();
        if (pressed && enabled) {
            // The callback takes a list of message ids and its length; this dialog reports one
            // message at a time.
            const char *ids[1] = {m->report_message_id};
            // 0 means the report was taken. Otherwise the dialog stays open with the reason and
            // the note intact, and the user can press Send again.
            if (np->report_chat(np->user, ids, 1, kReasons[m->report_reason].code, m->report_note) == 0) {
                m->report_open = 0;
                put(m->netplay_status, "Report sent to the moderation queue.");
                ImGui::CloseCurrentPopup();
            } else {
                put(m->report_error, "Could not send the report. Are you still connected?");
            }
        }
    }
    ImGui::EndPopup();
}

// Call it right after drawing the player's name: the popup attaches to the last item and opens on
// a right-click there.
void np_player_menu(LauncherModel *m, const LauncherTheme *t, const char *account_id, const char *name,
                    const char *message_id) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    // The menu exists only in netplay mode 2; in other modes the name is plain text.
    if (!np || m->netplay_mode != 2) return;
    // The texts as the moderation list will keep them: cut and cleaned.
    char account[RECOMP_MODERATION_ID_MAX + 1], shown_name[RECOMP_MODERATION_NAME_MAX + 1];
    // The buffers have the moderation list's own limits plus the terminator, so what passes here
    // fits there.
    np_clean_text(account_id, account, sizeof account);
    np_clean_text(name, shown_name, sizeof shown_name);
    // An id the list could not keep as it came (too long, control bytes)
    // is never cut or cleaned into another player's id.
    if (account_id && std::strcmp(account, account_id) != 0) account[0] = '\0';
    // Built from the texts as they came, not from the cleaned copies, so two players whose ids
    // were both dropped still have separate menus.
    push_menu_id(account_id, name, message_id);
    if (ImGui::BeginPopupContextItem("##player_menu")) {
        // The account passed on is either exactly the given id or empty, which the menu treats as
        // signed out.
        player_menu_items(m, t, np, account, shown_name, message_id);
        ImGui::EndPopup();
    }
    pop_menu_id();
}

void np_automatch_queue(LauncherModel *m, const char *queue_id) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || !np->automatch_queue) return;
    // 0 means queued and clears an older message. A null queue id is sent as an empty string.
    if (np->automatch_queue(np->user, queue_id ? queue_id : "") == 0) {
        m->netplay_status[0] = '\0';
        return;
    }
    // The host's reason is cleaned before it reaches the status line; a null or empty one gives
    // the general sentence.
    const char *why = np->automatch_error ? np->automatch_error(np->user) : nullptr;
    np_clean_text(why && *why ? why : "Could not join the automatch queue.", m->netplay_status,
                  sizeof m->netplay_status);
}

} // namespace ui
