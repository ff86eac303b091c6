// The Lobby view's footer row (leave, settings, mods, the host's PLAY or a
// guest's game-file button) and the host's start sequence.
#include "launcher/ui/ui_lobby_footer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }


void set_status(LauncherModel *m, const char *text) {
    std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", text);
}

// Translates the text itself, so callers pass the untranslated string, such as the one
// lobby_play_block_reason returns.
void hover_text(const char *text) { delayed_tooltip(tr(text)); }

void leave_lobby(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    // The view state is reset before the table's leave call, so a lobby joined later does not open
    // with this one's modals already showing.
    lobby_rom_dismissed() = false;
    m->direct_lobby = 0;
    m->lobby_settings_open = 0;
    m->lobby_mods_open = 0;
    m->room_size = 0;
    if (np->leave) np->leave(np->user);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    m->list_requested = 0;
}

} // namespace

// Turns the highest latency in milliseconds into an input delay. Rollback uses a fixed ladder from
// 4 to 10; without it the delay grows by one for each 33 ms. A negative latency counts as 0.
int lobby_auto_input_delay(int l, bool rollback) {
    if (l < 0) l = 0;
    if (rollback) {
        if (l <= 49) return 4;
        if (l <= 79) return 5;
        if (l <= 119) return 7;
        if (l <= 159) return 8;
        if (l <= 199) return 9;
        return 10;
    }
    // The formula below would give 3 for a latency of 0, so this line keeps the minimum at 4.
    if (l == 0) return 4;
    // The round-up of l / 33 plus 3, without overflow for any latency.
    const long long d = (static_cast<long long>(l) + 32) / 33 + 3;
    // A latency of 100 gives 132 / 33 + 3 = 7. The cap of 20 is reached from 529 ms upwards.
    return static_cast<int>(std::min<long long>(d, 20));
}

// The checks run in order and the first that fails supplies the text, so the player sees one
// obstacle at a time. A null result means the host may start.
const char *lobby_play_block_reason(const LobbySnapshot &s) {
    if (s.seated < 2) return "Waiting for another player to join";
    if (s.launch_blocked) return "Select your copy of the game first";
    if (s.local_missing_count > 0) return "Select the files this lobby's mods need first";
    if (s.not_ready_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.files_waiting_count > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void lobby_start_match(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    // A table that is no longer the model's current one is ignored, so nothing is sent to a lobby
    // that has been replaced.
    if (!np || np_table(m) != np) return;
    if (np->set_rollback) np->set_rollback(np->user, m->lobby_rollback ? 1 : 0);
    const bool rollback = m->lobby_rollback != 0;
    int highest = 0;
    if (np->member_count && np->member_get) {
        const int n = np->member_count(np->user);
        for (int i = 0; i < n; ++i) {
            LobbyMember mem{};
            if (!np->member_get(np->user, i, &mem)) continue;
            if (!mem.is_local) highest = std::max(highest, mem.latency_ms);
        }
    }
    // A delay the host set by hand is kept. With no remote member the highest latency stays 0,
    // which gives 4 in both modes.
    if (!m->lobby_manual_delay && np->set_input_delay) {
        m->lobby_input_delay = lobby_auto_input_delay(highest, rollback);
        np->set_input_delay(np->user, m->lobby_input_delay);
    }
    if (rollback && !m->lobby_manual_prediction && np->set_input_prediction) {
        // Builds on the delay, whether automatic or manual, so it has to come after the step
        // above. A delay of 7 gives 11, and the cap of 16 applies to delays above 12.
        m->lobby_input_prediction = std::min(std::max(m->lobby_input_delay, 2) + 4, 16);
        np->set_input_prediction(np->user, m->lobby_input_prediction);
    }
    // The host counts as ready when no mod is unavailable, or when the table has no slot to ask.
    if (np->set_ready) np->set_ready(np->user, np->mods_unavailable ? np->mods_unavailable(np->user) == 0 : 1);
    if (!np->start_match || np->start_match(np->user, &m->settings) != 0) {
        set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->netplay_status[0] = '\0';
    // If a launch is already pending it is tried at once; otherwise the status line shows that the
    // start was accepted.
    if (np->launch_pending && np->launch_pending(np->user))
        np_try_launch(m);
    else
        set_status(m, "Starting match\u2026");
}

void draw_lobby_footer(LauncherModel *m, const LauncherTheme *t, ImVec2 pos, float width) {
    const auto *np = np_table(m);
    if (!np) return;
    LobbySnapshot snap{};
    np_lobby_snapshot(m, np, &snap);
    const float x = pos.x, y = pos.y;

    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool leave = button(tr("Leave Lobby"), ImVec2(150.0f, 46.0f));
    // Must match the four pushes above and come before the early return, or the red button colours
    // would leak into later widgets.
    ImGui::PopStyleColor(4);
    if (leave) {
        leave_lobby(m, np);
        return;
    }

    ImGui::SetCursorScreenPos(ImVec2(x + 160.0f, y));
    if (button(tr(snap.is_host ? "Settings" : "Room Info"), ImVec2(130.0f, 46.0f))) {
        lobby_settings_synced() = false;
        m->lobby_settings_open = 1;
    }
    hover_text(snap.is_host ? "Room address, match settings, and the mod plan"
                            : "Room address and the settings the host chose");

    if (m->mod_provider) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300.0f, y));
        if (button(tr(snap.is_host ? "Mods" : "View Mods"), ImVec2(130.0f, 46.0f))) m->lobby_mods_open = 1;
        hover_text(snap.is_host ? "Pick the mods everyone in this lobby will run"
                                : "See the mods the host has enabled for this lobby");
    }

    ImGui::SetCursorScreenPos(ImVec2(x + width - 210.0f, y));
    if (snap.is_host) {
        const char *why = lobby_play_block_reason(snap);
        // The reason is tested again next to the click, so the match starts only when nothing
        // blocks it.
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210.0f, 46.0f), why == nullptr, true) && !why)
            lobby_start_match(m, np);
        if (why) hover_text(why);
    } else if (snap.launch_blocked) {
        const char *noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
        char label[96];
        // The translated text is the format string, so a translation has to keep the single %s. A
        // long noun is cut to fit the label.
        std::snprintf(label, sizeof label, tr("Select %s\u2026"), noun);
        if (neon_cta("##lobby_select_rom", label, ImVec2(210.0f, 46.0f), true, false)) lobby_pick_game_rom(m);
        hover_text("The match cannot start until you select your copy of the game.");
    } else {
        const char *text = tr("Waiting for the host to start\u2026");
        const float h = ImGui::GetTextLineHeight();
        // Centres the text in the 46 high row: a 16 high line starts 15 below the top.
        ImGui::SetCursorScreenPos(ImVec2(x + width - 210.0f, y + (46.0f - h) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        item_log_add(text);
    }
}

} // namespace ui
