// The Lobby view: every frame the room is read again from the host's
// netplay table into a snapshot, drawn as seat tables with their notes,
// the swap-request and game-copy prompts, the room chat, and the Lobby
// Settings and Lobby Mods modals. The view keeps no room state of its own
// beyond the swap-decline deadline and the dismissed game-copy prompt.
#include "launcher/ui/ui_lobby.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_settings.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_lobby_mods.h"
#include "launcher/ui/ui_lobby_seats.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_errors.h"
#include "launcher/ui/ui_picker.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

struct LobbyView {
    // Until then (ImGui time, seconds) incoming swap requests are declined
    // without asking.
    double swap_decline_until = 0.0;
    // "Later" in the game-copy prompt: it stays closed until the copy has
    // been valid once again.
    bool rom_dismissed = false;
};
LobbyView s_lobby;

// A room holds at most 12 seats; a member count beyond this many records
// is the host's fault and is not walked every frame.
constexpr int kMemberWalkLimit = 256;

constexpr const char *kSaveStateNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";

const char *media_noun(const LauncherModel *m) {
    // The host's netplay word, else the game medium's word this launcher
    // shows everywhere else ("Disc" here).
    if (m->media_noun && *m->media_noun) return m->media_noun;
    if (m->media_word && *m->media_word) return m->media_word;
    return "ROM";
}
const char *game_title(const LauncherModel *m) { return m->title && *m->title ? m->title : "this game"; }

// Peer and host texts are drawn as text, never as formats; every drawn
// note is logged so that scripts and tests can read what a frame showed.
void say(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    item_log_add(text);
}
void say_wrapped(const LauncherTheme *t, int role, const char *text, float wrap_x = 0.0f) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::PushTextWrapPos(wrap_x);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    item_log_add(text);
}

// Appends text to a fixed buffer, ", " before every item but the first;
// what does not fit is cut at a character boundary.
template <size_t N> void append_item(char (&buf)[N], const char *text) {
    size_t at = ::strnlen(buf, N - 1);
    const char *parts[2] = {at ? ", " : "", text ? text : ""};
    for (const char *p : parts) {
        const size_t n = launcher_util::utf8_fit(p, N - 1 - at);
        std::memcpy(buf + at, p, n);
        at += n;
        buf[at] = '\0';
    }
}

// The host fills fixed fields; a missing terminator or a control character
// in a peer's name must not reach the layout.
void clean_member(LobbyMember &r) {
    r.name[sizeof r.name - 1] = '\0';
    r.player_id[sizeof r.player_id - 1] = '\0';
    r.country[sizeof r.country - 1] = '\0';
    r.files_needed[sizeof r.files_needed - 1] = '\0';
    for (char &c : r.name)
        if ((c > 0 && c < 0x20) || c == 0x7F) c = ' ';
}

void table_columns(const char *player_heading) {
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32.0f);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40.0f);
    ImGui::TableSetupColumn(tr(player_heading), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100.0f);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72.0f);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56.0f);
    ImGui::TableHeadersRow();
}

// One seat table over seats first..last-1 of view.
void seat_table(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, const char *id,
                const LobbySeatView &view, int first, int last, const LobbySeatView *views, int view_count,
                bool is_host) {
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable(id, 6, flags)) return;
    item_log_add(id);
    table_columns(view.spectator_table ? "Spectator" : "Player");
    const float line = ImGui::GetTextLineHeight();
    for (int i = std::max(first, 0); i < last && i < view.count; i++)
        draw_lobby_seat_row(m, t, np, &view, i, views, view_count, is_host, line);
    ImGui::EndTable();
}

void bios_note(const LauncherTheme *t, const LobbySnapshot &s) {
    bool any = false, host_seen = false, host_openbios = false, all_agree = true;
    for (int i = 0; i < s.seat_count && i < 8; i++) {
        if (!s.seat_taken[i]) continue;
        const LobbyMember &p = s.seats[i];
        any = true;
        if (!p.bios_known || !p.has_scph1001) all_agree = false;
        if (p.is_host) {
            host_seen = true;
            host_openbios = !p.bios_known || p.uses_openbios;
        }
    }
    if (!any || !host_seen) return;
    std::string note;
    int role = kSuccess;
    if (host_openbios) {
        note = "Host has selected OpenBIOS for this session.";
    } else if (all_agree) {
        note = "All users agree on proprietary BIOS SCPH1001.bin for this session.";
    } else {
        note = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
        role = kWarning;
    }
    note += kSaveStateNote;
    ImGui::Spacing();
    say_wrapped(t, role, tr(note.c_str()));
}

void own_swap_request(const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    if (!np->swap_status) return;
    switch (np->swap_status(np->user)) {
    case 1: say(t, kDimText, tr("Waiting for the other player to accept the seat swap…")); break;
    case -1:
        say(t, kWarning, tr("That player kept their seat."));
        ImGui::SameLine();
        if (small_button(tr("OK##swapres")) && np->swap_status_clear) np->swap_status_clear(np->user);
        break;
    case 2:
        if (np->swap_status_clear) np->swap_status_clear(np->user);
        break;
    default: break;
    }
}

void chat_side(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    if (np->room_chat_send && np->room_chat_count && np->room_chat_get) {
        const ChatPanelIo io{np->user, np->room_chat_send, np->room_chat_count, np->room_chat_get};
        draw_chat_panel(m, t, &io, "lobby_chat", tr("CHAT"), tr("Say hello — everyone in the room sees this."),
                        tr("Message the lobby…"), tr("Chat is not available in this room."), m->lobby_chat_input,
                        &m->lobby_chat_seen, &m->lobby_chat_refocus);
        return;
    }
    say(t, kAccent, tr("CHAT"));
    say_wrapped(t, kDimText, tr("This build does not have lobby chat."));
}

// Another member's request to swap seats: asked in a modal, or declined at
// once while the player chose to keep their seat.
void incoming_swap(const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, const LobbySnapshot &s) {
    if (!np->swap_request_get) return;
    char name[64] = {};
    int from = -1;
    const bool asked = np->swap_request_get(np->user, name, sizeof name, &from) != 0;
    name[sizeof name - 1] = '\0';
    const char *popup = "Swap seats?";
    if (asked && ImGui::GetTime() < s_lobby.swap_decline_until) {
        if (np->swap_request_answer) np->swap_request_answer(np->user, 0);
    } else if (asked && !ImGui::IsPopupOpen(popup) &&
               (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || ImGui::IsPopupOpen("Game ROM needed"))) {
        // Modals opened from one level replace each other: the request
        // waits (the host keeps it) while another modal is up, but it goes
        // before the game-copy prompt, which reopens afterwards.
        ImGui::OpenPopup(popup);
    }
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // A request the other member withdrew closes the prompt.
    if (!asked) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char line[192];
    std::snprintf(line, sizeof line, tr("%s wants to swap seats with you."), name[0] ? name : tr("Another player"));
    say(t, kText, line);
    if (from >= 0) {
        if (s.spectator_base < 1 || from < s.spectator_base)
            std::snprintf(line, sizeof line, tr("They are in P%d; you would move there."), from + 1);
        else
            std::snprintf(line, sizeof line,
                          tr("They are watching from S%d; you would move there and they would take your seat."),
                          from - s.spectator_base + 1);
        say(t, kDimText, line);
    }
    ImGui::Spacing();
    if (button(tr("Swap"), ImVec2(120, 0))) {
        if (np->swap_request_answer) np->swap_request_answer(np->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (np->swap_request_answer) np->swap_request_answer(np->user, 0);
        s_lobby.swap_decline_until = ImGui::GetTime() + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void game_rom_prompt(LauncherModel *m, const LauncherTheme *t, const LobbySnapshot &s) {
    const char *popup = "Game ROM needed";
    if (!s.launch_blocked) s_lobby.rom_dismissed = false;
    else if (!s_lobby.rom_dismissed && !builtin_picker_open() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup(popup);
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!s.launch_blocked) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char *noun = tr(media_noun(m));
    const char *title = game_title(m);
    char text[512];
    std::snprintf(text, sizeof text,
                  tr("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
                  title, noun);
    const float wrap = ImGui::GetCursorPosX() + 520.0f;
    say_wrapped(t, kText, text, wrap);
    if (m->media_set && m->media_name[0]) {
        ImGui::Spacing();
        std::snprintf(text, sizeof text, tr("%s is not a recognized copy of %s."), m->media_name, title);
        say_wrapped(t, kWarning, text, wrap);
    }
    ImGui::Spacing();
    char label[96];
    std::snprintf(label, sizeof label, tr("Select %s…"), noun);
    if (button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (button(tr("Later"), ImVec2(120, 0))) {
        s_lobby.rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void view_size_combo(LauncherModel *m) {
    const int n = std::min(m->netplay_view_size_count, 16);
    const int at = m->netplay_view_size >= 0 && m->netplay_view_size < n ? m->netplay_view_size : -1;
    const char *shown = at >= 0 && m->netplay_view_sizes[at] ? m->netplay_view_sizes[at] : "";
    ImGui::SetNextItemWidth(200.0f);
    const bool open = ImGui::BeginCombo(tr("Your display##netplay_view"), shown);
    item_log_add("Your display");
    tooltip(tr("Only changes your view. Other players can use a different size."));
    if (open) {
        for (int i = 0; i < n; i++) {
            ImGui::PushID(i);
            const char *name = m->netplay_view_sizes[i] ? m->netplay_view_sizes[i] : "";
            if (ImGui::Selectable("##size", i == at)) m->netplay_view_size = i;
            ImGui::SameLine(0, 0);
            ImGui::TextUnformatted(name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::Spacing();
}

// The seat tables of a standard or a link room, with their notes.
void seats_block(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                 LobbySnapshot &s) {
    LobbySeatView views[2] = {{s.seats, s.seat_taken, s.seat_count, 0, false, "P"},
                              {s.spectators, s.spectator_taken, s.spectator_capacity, s.spectator_base, true, "S"}};
    const int view_count = s.spectator_capacity > 0 ? 2 : 1;
    if (!s.link_mode) {
        if (s.spectator_capacity > 0) say(t, kDimText, tr("Players"));
        seat_table(m, t, np, "lobby_players", views[0], 0, s.seat_count, views, view_count, s.is_host);
    } else {
        say(t, kStrongAccent, tr("PSX-Link lobby"));
        ImGui::SameLine(0, 0);
        say(t, kDimText, tr(" — two linked consoles, 2 players each"));
        say(t, kDimText, tr("Console A — Players 1 & 2"));
        seat_table(m, t, np, "lobby_players_a", views[0], 0, 2, views, view_count, s.is_host);
        ImGui::Spacing();
        say(t, kDimText, tr("Console B — Players 3 & 4"));
        seat_table(m, t, np, "lobby_players_b", views[0], 2, std::min(s.seat_count, 4), views, view_count,
                   s.is_host);
        if (s.seat_count < 3 || (!s.seat_taken[2] && (s.seat_count == 3 || !s.seat_taken[3])))
            say(t, kDimText, tr("Console B is empty — the match will start as a standard 2-player race."));
    }
    const LobbyMember &p2 = s.seats[1];
    if (s.seat_count > 1 && s.seat_taken[1] && np->set_memcard_offer && lobby_is_psx(m) && p2.memcard_capable &&
        p2.has_memcard && p2.memcard_offered &&
        (!np->guest_memcards_allowed || np->guest_memcards_allowed(np->user))) {
        char line[192];
        std::snprintf(line, sizeof line, tr("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                      p2.name);
        say(t, kDimText, line);
    }
    if (s.spectator_capacity > 0) {
        ImGui::Spacing();
        say(t, kDimText, tr("Spectators"));
        seat_table(m, t, np, "lobby_spectators", views[1], 0, s.spectator_capacity, views, view_count, s.is_host);
        bool host_watching = false;
        for (int i = 0; i < s.spectator_capacity && i < 4; i++)
            host_watching |= s.spectator_taken[i] && s.spectators[i].is_host;
        if (host_watching)
            say_wrapped(t, kDimText,
                        s.is_host ? tr("You are hosting from the spectator table: you keep save states and the host "
                                       "controls; your controller is not in the game.")
                                  : tr("The host is spectating and still runs the match."));
    }
}

} // namespace

bool &lobby_rom_dismissed() { return s_lobby.rom_dismissed; }

bool lobby_is_psx(const LauncherModel *m) {
    return m && m->platform_profile && m->platform_profile->word && std::strcmp(m->platform_profile->word, "psx") == 0;
}

int lobby_have_card(const LauncherModel *m) {
    if (!m->settings.memcard_enable1) return 0;
    if (!m->settings.memcard_card1[0]) return 1;
    return m->memcard_inspected[0] && !m->memcard_formatted[0] ? 0 : 1;
}

void np_lobby_snapshot(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, LobbySnapshot *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    if (!np_table(m) || !np) return;
    LobbySnapshot &s = *out;
    // 1. Who hosts.
    s.is_host = np->is_host && np->is_host(np->user) != 0;
    // 2. Player seats: the room's own count, else the one the model kept.
    int seats = 0;
    if (np->max_players) {
        const int r = np->max_players(np->user);
        if (r > 1) {
            m->room_size = r;
            seats = std::min(r, 8);
        }
    }
    if (!seats) {
        int r = m->room_size;
        if (r < 1) r = launcher_model_netplay_room_max_players(m, m->direct_lobby);
        seats = r > 1 ? std::min(r, 8) : 2;
    }
    s.seat_count = seats;
    // 3. Spectator seats.
    if (np->spectators_enabled && np->spectators_enabled(np->user)) {
        const int cap = np->max_spectators ? np->max_spectators(np->user) : 0;
        s.spectator_capacity = std::clamp(cap, 0, 4);
        s.spectator_base = np->spectator_slot_base ? np->spectator_slot_base(np->user, 0) : 0;
        if (s.spectator_base < 1) s.spectator_capacity = 0;
    }
    // 4. Members, placed by wire slot; a later record for a seat wins.
    const int members = np->member_count && np->member_get ? np->member_count(np->user) : 0;
    for (int i = 0; i < members && i < kMemberWalkLimit; i++) {
        LobbyMember r;
        std::memset(&r, 0, sizeof r);
        if (!np->member_get(np->user, i, &r)) continue;
        clean_member(r);
        const bool taken = r.name[0] != '\0';
        if (r.spectator) {
            if (s.spectator_capacity <= 0) continue;
            const long long seat = static_cast<long long>(r.slot) - s.spectator_base;
            if (seat < 0 || seat >= s.spectator_capacity) continue;
            s.spectators[seat] = r;
            s.spectator_taken[seat] = taken;
        } else if (r.slot >= 0 && r.slot < 8) {
            s.seats[r.slot] = r;
            s.seat_taken[r.slot] = taken;
        }
    }
    // 5. and 6. Seated members; guests who wait on files or are not ready.
    for (int i = 0; i < s.seat_count; i++) {
        if (!s.seat_taken[i]) continue;
        s.seated++;
        const LobbyMember &p = s.seats[i];
        if (p.is_host) continue;
        if (p.mods_known && !p.is_local && p.missing_mods == 0 && p.missing_files > 0) {
            s.files_waiting_count++;
            const std::string labels = lobby_files_labels(m, p.files_needed);
            char item[384];
            std::snprintf(item, sizeof item, "%s (%s)", p.name, labels.c_str());
            append_item(s.files_waiting_text, item);
        }
        if (!p.ready || (p.mods_known && p.missing_mods > 0)) {
            s.not_ready_count++;
            append_item(s.not_ready_names, p.name);
        }
    }
    // 7. The local player's own missing mod files.
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, np);
    s.local_missing_count = static_cast<int32_t>(missing.size());
    for (const LobbyMissingFile &f : missing) {
        char label[sizeof f.resource.label];
        launcher_util::put(label, f.resource.label);
        append_item(s.local_missing_text, label);
    }
    // 8. and 9.
    s.launch_blocked = !launcher_model_can_launch(m);
    if (s.seat_count > 3) {
        if (np->lobby_kind) s.link_mode = np->lobby_kind(np->user) == 1;
        else s.link_mode = np->lobby_kind_available && np->lobby_kind_available(np->user) != 0;
    }
}

void draw_lobby(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    if (!t) t = current_theme();
    // 1. The picture size of this player's own view.
    if (m->netplay_view_sizes && m->netplay_view_size_count > 1) view_size_combo(m);
    // 2. to 5. Service the client, take its errors, report the card and
    // whether this launcher could launch, and take a match hand-over.
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->set_memcard_offer && lobby_is_psx(m)) np->set_memcard_offer(np->user, lobby_have_card(m), -1);
    if (np->set_can_launch) np->set_can_launch(np->user, launcher_model_can_launch(m));
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    // 6. Still in the room?
    const bool in_room = np->in_lobby ? np->in_lobby(np->user) != 0 : m->direct_lobby != 0;
    if (!in_room) {
        say(t, kDimText, tr("Leaving lobby…"));
        return;
    }
    // 7. and 8. The room, and the seat container.
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    const float avail_w = ImGui::GetContentRegionAvail().x;
    const bool wide = avail_w >= 920.0f;
    const float seats_h = wide ? 0.0f : std::max(ImGui::GetContentRegionAvail().y - 332.0f, 160.0f);
    begin_container("lobby_seats", ImVec2(wide ? avail_w - 400.0f : avail_w, seats_h), 0, 0);
    say(t, kAccent, tr("PLAYERS"));
    ImGui::SameLine(0, 0);
    char line[96];
    std::snprintf(line, sizeof line, tr("  %d / %d seated"), s.seated, s.seat_count);
    say(t, kDimText, line);
    if (m->netplay_status[0]) {
        char status[sizeof m->netplay_status];
        launcher_util::put(status, m->netplay_status);
        say_wrapped(t, kWarning, status);
    }
    ImGui::Spacing();
    // 9. to 11. The tables and their notes.
    seats_block(m, t, np, s);
    // 12. Which BIOS the match runs.
    if (lobby_is_psx(m) && s.seat_count > 0) bios_note(t, s);
    // 13. and 14. The local player's own swap request.
    own_swap_request(t, np);
    const double now = ImGui::GetTime();
    if (now < s_lobby.swap_decline_until) {
        std::snprintf(line, sizeof line, tr("Declining seat requests for another %d s."),
                      static_cast<int>(s_lobby.swap_decline_until - now) + 1);
        say(t, kDimText, line);
    }
    // 15. How the host moves players.
    if (s.is_host && (np->move_member || np->kick)) {
        ImGui::Spacing();
        say(t, kDimText,
            s.spectator_capacity < 1
                ? tr("Drag a row to move a player to another seat.")
                : tr("Drag a row to move a player; drag between the tables to move somebody in or out of play."));
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // 16. The chat beside (or under) the seats.
    if (wide) ImGui::SameLine(0, 20.0f);
    else ImGui::Dummy(ImVec2(0, 12.0f));
    begin_container("lobby_side", ImVec2(wide ? 380.0f : avail_w, wide ? 0.0f : 320.0f), 0, 0);
    chat_side(m, t, np);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // 17. to 20. The modals and prompts.
    draw_lobby_settings_modal(m, t, np, s);
    incoming_swap(t, np, s);
    game_rom_prompt(m, t, s);
    if (m->mod_provider) draw_lobby_mods_modal(m, t, np, s.is_host);
    if (m->lobby_mods_open) return;
    if (!s.launch_blocked) draw_lobby_mod_files_popup(m, t, np, s.is_host);
}

void lobby_pick_game_rom(LauncherModel *m) {
    if (!np_table(m)) return;
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", media_noun(m));
    const LauncherSystemProfile *p = m->platform_profile;
    const char *const *patterns = nullptr;
    int count = 0;
    const char *label = nullptr;
    // The host gives no game patterns of its own: the profile's serve.
    if (p && p->media_patterns && p->media_pattern_count > 0) {
        patterns = p->media_patterns;
        count = p->media_pattern_count;
        label = p->picker_filter_label;
    }
    request_rom_picker(m, title, patterns, count, label, false);
}

void lobby_reset_for_test() {
    s_lobby = LobbyView{};
}

} // namespace ui
