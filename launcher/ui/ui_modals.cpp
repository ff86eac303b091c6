// The screen's top-level modals, drawn after the footer in one fixed order
// while no mod preparation job is queued: the setup wizard, the BIOS and
// FMV confirmations, the built-in browser's own host, the skip-launcher
// and restore-defaults questions, the network and join dialogs and the
// moderation list. Each opens while its request flag is set. Also the
// sign-in page and the netplay footer, both drawn only with the host's
// netplay table.
#include "launcher/ui/ui_modals.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_browser.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_modals_text.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher/ui/ui_screen.h"
#include "launcher/ui/ui_theme.h"

using launcher_util::put;

namespace {

using ui::tr;

// Seconds of ImGui time since the sign-in page began waiting; 0 when not.
double s_signin_waiting_since = 0.0;

// The netplay views' guard: the table only while netplay is available.
const RecompLauncherCNetplayCallbacks *netplay_table(const LauncherModel *m) { return ui::np_table(m); }

// Opens the popup while its flag is set (opening an open one changes
// nothing) and begins it; true while it is open this frame.
bool begin_flagged(const char *name, bool flag, float width = 0.0f) {
    // One dialog at a time: another one's flag waits until it closes.
    if (flag && !ImGui::IsPopupOpen(name) && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup(name);
    // Next-window settings apply to the following Begin, so both calls stay ahead of
    // BeginPopupModal. The Appearing condition places the dialog on the frame it shows up and
    // leaves it alone afterwards, so a user can drag it away.
    ui::modal_text::centre_next_window(ImGuiCond_Appearing);
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    // A true result obliges the caller to reach EndPopup, and false forbids it. The null open
    // pointer leaves out the title bar's close button, so a dialog ends through its own buttons or
    // through a close call made in code.
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

// A dialog that its flag alone keeps open: once the flag is cleared (its
// answer given elsewhere) the popup closes. True while it is open.
bool begin_while_flagged(const char *name, bool flag) {
    // ImGui remembers an open popup by itself, so begin_flagged can return true on a frame where
    // the flag is already down. That case is handled below.
    if (!begin_flagged(name, flag)) return false;
    if (flag) return true;
    // CloseCurrentPopup acts on the popup being drawn, so it has to sit between begin and end.
    // EndPopup is called here because the caller gets false and will skip its own.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
}

using ui::modal_text::text;
using ui::modal_text::text_coloured;
using ui::modal_text::wrapped;

// The BIOS questions' first button: the host's prepare action, or a
// generate that needs a disc and a generator.
bool bios_first_button(LauncherModel *m) {
    // The two ways to enable the button are independent: an available prepare action needs no
    // disc, while generating needs both a mounted disc and one of the two disc callbacks. With a
    // callback but no disc, the button is grey unless prepare is available.
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    const bool has_generate = m->prepare_disc_progress_cb || m->prepare_disc_cb;
    // The set flag is not enough on its own; the path must also hold text.
    const bool media = m->media_set && m->media_path[0];
    const bool enabled = prepare || (media && has_generate);
    ImGui::BeginDisabled(!enabled);
    // Label and action follow the same prepare test, so the caption matches what the press will
    // start.
    const bool pressed =
        ui::button(prepare ? tr(launcher_model_bios_prepare_button(m)) : tr("Generate & rebuild\xE2\x80\xA6"),
                   ImVec2(200, 32));
    ImGui::EndDisabled();
    if (!enabled)
        ui::tooltip(!has_generate ? tr("Generate is unavailable (project/SDK not found).\nLaunch from Kestrune "
                                       "Launcher, or run the game from its source tree (src/current).")
                    : !media      ? tr("Select a disc image first")
                                  : tr("Generate is unavailable."));
    // The press is combined with the enabled state, so a caller can act on true without testing
    // the conditions again.
    return pressed && enabled;
}

// Steps 2 and 3: the two BIOS questions, one layout with their own texts
// and answers.
struct BiosQuestion {
    // The name is both the dialog's title and its ImGui popup ID, so two questions must not share
    // one.
    const char *name;
    float wrap;
    const char *fallback_body, *selected_word;
    // The three answers are plain functions on the model, which lets bios_question draw the
    // buttons without knowing which question it is asking.
    void (*accept)(LauncherModel *);
    void (*use_openbios)(LauncherModel *);
    void (*cancel)(LauncherModel *);
};

// None of the buttons closes the popup here. An answer is expected to lower the flag, and
// begin_while_flagged then closes the dialog on the next frame. An answer that left the flag up
// would leave the question on screen.
void bios_question(LauncherModel *m, const LauncherTheme *t, const BiosQuestion &q, bool flag, const char *path) {
    if (!begin_while_flagged(q.name, flag)) return;
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    // The host's own note replaces the built-in body while a prepare action is available, since
    // that body speaks of generating and rebuilding.
    wrapped(t, ui::kText, prepare ? launcher_model_bios_prepare_note(m) : q.fallback_body, q.wrap);
    ImGui::Dummy(ImVec2(0, 8));
    char line[600];
    // A null or empty path stands for OpenBIOS, so the line then reads for example "Selected:
    // OpenBIOS" in place of a file path.
    if (path && *path) {
        text_coloured(t, ui::kDimText, q.selected_word);
        ImGui::SameLine();
        wrapped(t, ui::kText, path, q.wrap);
    } else {
        std::snprintf(line, sizeof line, "%s OpenBIOS", tr(q.selected_word));
        text_coloured(t, ui::kDimText, line);
    }
    // The status is read anew each frame, so a message set by an answer appears in the dialog
    // while it stays open.
    if (m->bios_status[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(t, ui::kWarning, m->bios_status, q.wrap);
    }
    ImGui::Dummy(ImVec2(0, 12));
    // An answer runs in the middle of drawing. The other buttons and EndPopup still follow in the
    // same frame, which keeps ImGui's begin and end calls paired.
    if (bios_first_button(m)) q.accept(m);
    ImGui::SameLine();
    if (ui::button(tr("Use OpenBIOS"), ImVec2(130, 32))) q.use_openbios(m);
    ImGui::SameLine();
    if (ui::button(tr("Cancel"), ImVec2(100, 32))) q.cancel(m);
    ImGui::EndPopup();
}

// The pending question is cancelled first, so that the cancel applies to the old choice and not to
// the request made right after it.
void switch_to_openbios(LauncherModel *m) {
    launcher_model_bios_confirm_cancel(m);
    launcher_model_request_bios_path(m, "");
}

// Shows the path still waiting for confirmation, not the one in the settings. The question is a
// static constant because its texts and answers do not change between frames.
void modal_switch_bios(LauncherModel *m, const LauncherTheme *t) {
    static const BiosQuestion q{
        "Switch BIOS?", 420,
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
        "use Use OpenBIOS instead.",
        "Selected:", launcher_model_bios_confirm_accept, switch_to_openbios, launcher_model_bios_confirm_cancel};
    bios_question(m, t, q, m->bios_confirm_pending, m->bios_pending_path);
}

// Asked about the BIOS already stored in the settings, so it shows that path, and its answers
// belong to the interrupted Play and not to a change of selection.
void modal_bios_play_blocked(LauncherModel *m, const LauncherTheme *t) {
    static const BiosQuestion q{
        "BIOS not ready to Play", 440,
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
        "Current selection:", launcher_model_bios_play_generate, launcher_model_bios_play_use_openbios,
        launcher_model_bios_play_cancel};
    bios_question(m, t, q, m->bios_play_prompt, m->settings.bios_path);
}

// Steps 4 and 5: a wrapped body, a warning, a dim note and two buttons.
struct FmvQuestion {
    // As with the BIOS questions, the name doubles as title and popup ID. The accept field is a
    // button caption, translated when it is drawn.
    const char *name, *body, *warning, *note, *accept;
    float accept_width;
};

// Returns whether Cancel was pressed and reports the other button through the pointer. The pointer
// is written before the early return, so a closed dialog gives false for both and the caller does
// nothing.
bool fmv_question(const LauncherTheme *t, const FmvQuestion &q, bool flag, bool *accept) {
    *accept = false;
    if (!begin_while_flagged(q.name, flag)) return false;
    wrapped(t, ui::kText, q.body, 460);
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(t, ui::kWarning, q.warning, 460);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(t, ui::kDimText, q.note, 460);
    ImGui::Dummy(ImVec2(0, 12));
    *accept = ui::button(tr(q.accept), ImVec2(q.accept_width, 32));
    ImGui::SameLine();
    // The press is kept in a variable because EndPopup must run before the function returns.
    const bool cancel = ui::button(tr("Cancel"), ImVec2(100, 32));
    ImGui::EndPopup();
    return cancel;
}

// The answer is carried out after fmv_question has ended the popup. The if and else chain lets at
// most one of the two handlers run per frame.
void modal_pgo(LauncherModel *m, const LauncherTheme *t) {
    static const FmvQuestion q{
        "Optimize FMV Playback?",
        "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
        "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
        "the setup wizard is not run.",
        "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
        "Each peer may run this independently for rollback netplay. Digests must still match.", "Start training", 160};
    bool accept = false;
    if (fmv_question(t, q, m->pgo_confirm_pending, &accept)) launcher_model_pgo_confirm_cancel(m);
    else if (accept) launcher_model_pgo_confirm_accept(m);
}

// Works like modal_pgo with its own flag and handlers: Cancel is tested first, and accept counts
// only when Cancel was not pressed.
void modal_fmv_timing(LauncherModel *m, const LauncherTheme *t) {
    static const FmvQuestion q{
        "Apply FMV Timing Opt?",
        "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
        "disable load-delay and does not run PGO training.",
        "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
        "Both peers need the same load_charge_batch setting for matching rollback digests.", "Generate & rebuild", 180};
    bool accept = false;
    if (fmv_question(t, q, m->fmv_timing_confirm_pending, &accept)) launcher_model_fmv_timing_confirm_cancel(m);
    else if (accept) launcher_model_fmv_timing_confirm_accept(m);
}

// Steps 7 and 16: a wrapped question, Cancel and the action.
void question(LauncherModel *m, const LauncherTheme *t, const char *name, bool flag, const char *body,
              const char *action, float action_width, void (*cancel)(LauncherModel *), void (*accept)(LauncherModel *)) {
    // Unlike the BIOS and FMV questions, this one does not follow its flag down. Clearing the flag
    // elsewhere leaves the popup open, so both buttons close it themselves.
    if (!begin_flagged(name, flag)) return;
    wrapped(t, ui::kText, body, 440);
    if (ui::button(tr("Cancel"), ImVec2(120, 32))) {
        cancel(m);
        // Closing is not enough by itself: if the cancel function left the flag set, begin_flagged
        // would open the question again on a later frame. The same holds for the action below.
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui::button(tr(action), ImVec2(action_width, 32))) {
        accept(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The flag asks for the question and the setting changes through the confirm function, so raising
// the flag alone does not skip anything.
void modal_skip(LauncherModel *m, const LauncherTheme *t) {
    question(m, t, "Skip the launcher on boot?", m->confirm_skip_launcher,
             "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
             "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back.",
             "Skip on Boot", 140, launcher_model_skip_cancel, launcher_model_skip_confirm);
}

// Why the last Play did not start the game: the host came back to the
// launcher with the reason, which stays until the user closes it.
void modal_start_failure(LauncherModel *m, const LauncherTheme *t) {
    // The failure text is its own flag: any text opens the dialog, and an empty buffer means there
    // is nothing to report.
    if (!begin_flagged("The game could not start", m->start_failure[0] != '\0', 520)) return;
    wrapped(t, ui::kWarning, m->start_failure, 480);
    wrapped(t, ui::kDimText, "Choose another disc or BIOS here, then press Play again.", 480);
    if (ui::button(tr("OK"), ImVec2(120, 32))) {
        // Emptying the text is what lowers the flag. Without it the popup would open again right
        // after being closed.
        m->start_failure[0] = '\0';
        // The wizard is held back until the message has been dismissed. The request is cleared as
        // it is used, so one failure opens the wizard at most once.
        if (m->setup_after_failure) m->setup_open = 1, m->setup_after_failure = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The field edits the model's lobby_server buffer directly, so an unsaved URL already sits in the
// model while the user types. Cancel therefore has to put the host's value back, and Save has to
// pass the new one on.
void modal_network_settings(LauncherModel *m, const LauncherTheme *t) {
    if (!begin_flagged("Network Settings", m->network_settings_open, 520)) return;
    const RecompLauncherCNetplayCallbacks *np = netplay_table(m);
    text_coloured(t, ui::kDimText, "Lobby server URL");
    ImGui::SetNextItemWidth(440);
    // With this flag the call returns true when Enter is pressed, not on each edit, so Enter can
    // serve as a second way to save.
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_server, sizeof m->lobby_server,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ui::item_log_add("lobby_server_url");
    if (ui::button(tr("Cancel"), ImVec2(120, 32))) {
        // Undoes the typing by reading the URL from the host again. Without a table, or with a
        // null URL, the field ends up empty.
        const char *url = np && np->lobby_server ? np->lobby_server(np->user) : nullptr;
        put(m->lobby_server, url ? url : "");
        m->network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Taken after the Cancel branch, which may just have replaced the text.
    const bool empty = m->lobby_server[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool save = ui::button(tr("Save"), ImVec2(120, 32));
    ImGui::EndDisabled();
    // Enter in the text field is not held back by the greyed Save button, so the empty test is
    // repeated for both ways in.
    if ((save || enter) && !empty) {
        // The order matters: the host gets the new URL before the settings are saved and before
        // the connection and list request that should use it.
        if (np && np->set_lobby_url) np->set_lobby_url(np->user, m->lobby_server);
        ui::np_save_network_settings(m);
        ui::np_connect_and_list(m);
        m->network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The guest's local UDP endpoint for a join; false (with the status) when
// no port near 7778 is free.
bool bind_guest(LauncherModel *m, char *bind, size_t size) {
    // Zero means success, with the endpoint written into the caller's buffer. On failure the
    // reason goes into the netplay status, which both join dialogs display.
    if (launcher_udp_prepare_guest_bind(bind, size) == 0) return true;
    put(m->netplay_status, "No free UDP port near 7778. Try again.");
    return false;
}

void modal_join_password(LauncherModel *m, const LauncherTheme *t) {
    // Joins the row chosen in the lobby list. The typed password and the status line are shared
    // with the Join Direct dialog.
    if (!begin_flagged("Join Lobby", m->join_password_open)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("Password", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    ui::item_log_add("Password");
    // This is where a failed Join is explained: the dialog stays open, and the text set further
    // down appears here on the next frame.
    if (m->netplay_status[0]) wrapped(t, ui::kWarning, m->netplay_status, 440);
    if (ui::button(tr("Cancel"), ImVec2(120, 32))) {
        m->join_password_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const RecompLauncherCNetplayCallbacks *np = netplay_table(m);
    RecompLauncherCLobbyRow row{};
    char bind[32];
    // The conditions run left to right. The row is fetched from the host at the moment of the
    // press, by the selected index, and the port is looked for last, so that search and its error
    // message happen only once a row is in hand.
    if (ui::button(tr("Join"), ImVec2(120, 32)) && np && np->list_get && np->join &&
        np->list_get(np->user, m->selected_lobby, &row) && bind_guest(m, bind, sizeof bind)) {
        // The host fills fixed fields: a full one carries no terminator.
        row.id[sizeof row.id - 1] = '\0';
        row.name[sizeof row.name - 1] = '\0';
        const int r = np->join(np->user, &row, m->join_password, bind);
        if (r != 0) {
            // Both codes named here have their own text and any other non-zero result gets the
            // general one. The popup is not closed, so another password can be tried at once.
            put(m->netplay_status, r == -2   ? "Incorrect password."
                                   : r == -3 ? "No LAN/Direct IP lobby at that address."
                                             : "Could not join lobby.");
        } else {
            // The id's first four characters tell the two kinds apart: "lan:" marks a direct
            // lobby, and its id is then kept as the endpoint. For other lobbies the endpoint is
            // emptied, so that none is left over from an earlier join.
            m->direct_lobby = std::strncmp(row.id, "lan:", 4) == 0;
            put(m->lobby_endpoint, m->direct_lobby ? row.id : "");
            // A row's own maximum counts from 2 upwards: 4 gives a room of 4, while 0 or 1 falls
            // back to the model's figure for a lobby that is not direct.
            m->room_size = row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, 0);
            m->join_password_open = 0;
            m->netplay_status[0] = '\0';
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Builds a lobby row by hand from the typed host and port, then joins through the same host
// callback as the lobby list does.
void modal_join_direct(LauncherModel *m, const LauncherTheme *t) {
    if (!begin_flagged("Join Direct", m->join_direct_open)) return;
    wrapped(t, ui::kText,
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
            "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Pyrn) lobbies: join from the server list instead.",
            480);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Host IP", m->direct_host, sizeof m->direct_host);
    ui::item_log_add("Host IP");
    ImGui::SetNextItemWidth(160);
    // ImGui's decimal filter also lets through signs, dots and arithmetic characters, so the text
    // still has to pass port_text_valid below.
    ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
    ui::item_log_add("Port");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("Password (optional)", m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    ui::item_log_add("Password (optional)");
    if (m->netplay_status[0]) wrapped(t, ui::kWarning, m->netplay_status, 480);
    if (ui::button(tr("Cancel"), ImVec2(120, 32))) {
        m->join_direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Both parts are needed before the button works; the password may stay empty.
    const bool enabled = m->direct_host[0] && ui::modal_text::port_text_valid(m->direct_port);
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ui::button(tr("Join Direct"), ImVec2(140, 32));
    ImGui::EndDisabled();
    const RecompLauncherCNetplayCallbacks *np = netplay_table(m);
    char bind[32];
    if (pressed && enabled && np && np->join) {
        RecompLauncherCLobbyRow row{};
        // Larger than a lobby id on purpose of the length test: an overlong host is cut by
        // snprintf at 95 characters, which is still too long for the id and so is refused. With a
        // four-digit port the prefix, colon and port take 9 of the 39 characters, so a host of 30
        // fits and one of 31 does not.
        char endpoint[96];
        std::snprintf(endpoint, sizeof endpoint, "lan:%s:%s", m->direct_host[0] ? m->direct_host : "127.0.0.1",
                      m->direct_port[0] ? m->direct_port : "7777");
        // A lobby id holds 39 bytes: a longer address is refused, not cut.
        if (std::strlen(endpoint) >= sizeof row.id) put(m->netplay_status, "That host address is too long.");
        else if (put(row.id, endpoint), bind_guest(m, bind, sizeof bind)) {
            // The row holds nothing but the id, the rest being zero, so the host has to find the
            // lobby from that address.
            const int r = np->join(np->user, &row, m->join_password, bind);
            if (r != 0) {
                put(m->netplay_status,
                    r == -2   ? "Incorrect password."
                    : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                "forwarded, and the firewall allows the game port."
                              : "Could not join (lobby full, already started, or game/version mismatch).");
            } else {
                // All of this is set only after the join succeeded; a failed attempt leaves the
                // room state as it was and keeps the dialog open with the reason.
                m->direct_lobby = 1;
                put(m->lobby_endpoint, row.id);
                // The hand-made row has no player maximum to read, so the size comes from the
                // model, asked here for a direct lobby.
                m->room_size = launcher_model_netplay_room_max_players(m, 1);
                m->netplay_status[0] = '\0';
                m->join_direct_open = 0;
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

// Step 14: the moderation list, one row per entry with its Remove button.
void modal_moderation(LauncherModel *m, const LauncherTheme *t) {
    if (!begin_flagged("Ignored & Blocked", m->moderation_list_open, 520)) return;
    // Counted again each frame, so a removal shows up on the next one without any cached copy to
    // update.
    const int count = recomp_moderation_count();
    if (count < 1) {
        text_coloured(t, ui::kDimText, "Nobody is ignored or blocked.");
        text_coloured(t, ui::kDimText, "Right-click a player's name to add one.");
    } else {
        text_coloured(t, ui::kDimText,
                      "Names are only labels -- the list follows the account, so renaming does not escape it.");
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; i++) {
                // The id and name buffers have one byte more than the list's maximum lengths,
                // which leaves room for the terminator.
                char id[RECOMP_MODERATION_ID_MAX + 1], name[RECOMP_MODERATION_NAME_MAX + 1], shown[256];
                int level = 0;
                // An entry that cannot be read ends the loop. EndTable below is still reached, as
                // it is after a removal.
                if (!recomp_moderation_get(i, id, sizeof id, name, sizeof name, &level)) break;
                ui::emoji_display(name[0] ? name : "(unknown)", shown, sizeof shown);
                // The Remove buttons share one caption, so the row index is pushed to give each
                // its own ImGui ID. It is popped before the removal test, because the break there
                // would otherwise leave the ID stack unbalanced.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                if (level == RECOMP_MODERATION_BLOCKED) text_coloured(t, ui::kWarning, "Blocked");
                else text_coloured(t, ui::kDimText, "Ignored");
                ImGui::TableNextColumn();
                const bool removed = ui::button(tr("Remove"), ImVec2(84, 0));
                ImGui::PopID();
                // The list has changed under the loop: the rest shows next frame.
                if (removed) {
                    // The entry is addressed by its account id, not by its row or name, and level
                    // 0 takes it off the list.
                    recomp_moderation_set(id, "", 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    if (ui::button(tr("Close"), ImVec2(120, 32))) {
        m->moderation_list_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Uses the same layout as the skip question: the defaults are restored through the accept
// function, and Cancel goes through its own.
void modal_restore_defaults(LauncherModel *m, const LauncherTheme *t) {
    question(m, t, "Restore default settings?", m->confirm_restore_defaults,
             "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
             "are not changed.",
             "Restore Defaults", 150, launcher_model_cancel_restore_defaults, launcher_model_restore_defaults);
}

// The footer's automatch control, as the table reports it.
struct Automatch {
    // The defaults describe a missing table: nothing offered, nobody queued, all counts zero.
    bool table = false, offered = false, queued = false, pending = false;
    int waiting = 0, seconds = 0;
};

// Takes one snapshot per frame, so label, tooltip and enabled state agree. Each callback is
// optional and a missing one counts as false or zero. State 1 means queued, 2 and 3 both mean an
// offer is pending, and any other value is neither; state 3, for instance, gives pending without
// queued.
Automatch read_automatch(const RecompLauncherCNetplayCallbacks *np) {
    Automatch a;
    if (!np) return a;
    a.table = true;
    a.offered = np->automatch_offered && np->automatch_offered(np->user);
    const int state = np->automatch_state ? np->automatch_state(np->user) : 0;
    a.queued = state == 1;
    a.pending = state == 2 || state == 3;
    a.waiting = np->automatch_waiting ? np->automatch_waiting(np->user) : 0;
    a.seconds = np->automatch_queued_seconds ? np->automatch_queued_seconds(np->user) : 0;
    return a;
}

// The tests run from the broadest obstacle to the normal case, and the first that applies wins. A
// pending offer is therefore named ahead of the queue texts.
const char *automatch_tooltip(const Automatch &a) {
    if (!a.table) return "This build has no automatch support yet";
    if (!a.offered) return "This lobby server does not offer automatch";
    if (a.pending) return "Answer the match offer to continue";
    if (a.queued)
        return a.waiting <= 0 ? "Nobody else is waiting yet - click to leave"
                              : "Others are waiting in this queue - click to leave";
    return "Queue for a match against anyone else waiting";
}

void automatch_press(const RecompLauncherCNetplayCallbacks *np, const Automatch &a) {
    // Joining the queue is the netplay view's service; leaving is the table's.
    if (a.queued && np->automatch_leave) np->automatch_leave(np->user);
}

// Checks the disc, then the player name, and opens the host dialog only when both are there. With
// no name it opens the name dialog and stops, so hosting has to be pressed again afterwards.
void footer_host_lobby(LauncherModel *m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        put(m->netplay_status, m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char *name = ui::np_effective_name(m);
    if (!name[0]) {
        ui::np_open_name_modal(m);
        return;
    }
    // Mode 1 is the LAN mode, the same test the footer uses. Other modes connect to the lobby
    // server first, which a LAN lobby does not need.
    m->host_lan = m->netplay_mode == 1;
    if (!m->host_lan) ui::np_connect_and_list(m);
    ui::np_refresh_host_ip(m);
    // The name is filled in only when empty, so one typed earlier survives: "Player" gives
    // "Player's Lobby". The password, in contrast, is cleared on each opening and has to be
    // entered again.
    if (!m->lobby_name[0]) std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", name);
    m->host_password[0] = '\0';
    m->host_modal_open = 1;
}

// Loads the host's current URL before raising the flag, so the dialog starts from the value in use
// and not from old typing. The table is used without a null test, so the caller must have checked
// it, as the footer does.
void footer_network_settings(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    const char *url = np->lobby_server ? np->lobby_server(np->user) : nullptr;
    put(m->lobby_server, url ? url : "");
    m->network_settings_open = 1;
}

} // namespace

namespace ui {

// The order also settles who goes first. A dialog begun with begin_flagged does not open while
// another popup is up, so with several flags set the earlier call opens and the later ones wait,
// the start failure ahead of the rest.
void draw_top_level_modals(LauncherModel *m, const LauncherTheme *t) {
    // Once a launch is being committed no dialog is drawn, whatever flags are still set.
    if (!m || launch_commit_active()) return;
    modal_start_failure(m, t);
    draw_setup_wizard_modal(m, t);
    modal_switch_bios(m, t);
    modal_bios_play_blocked(m, t);
    modal_pgo(m, t);
    modal_fmv_timing(m, t);
    // 6: the built-in browser in a modal of its own (a request made from
    // inside the wizard is drawn by the wizard instead).
    draw_builtin_picker_modal(m, t);
    modal_skip(m, t);
    // 8, 10, 13, 15: the netplay modals, each drawn only with the table.
    if (np_table(m)) draw_netplay_player_modal(m, t);
    // This dialog and the two join dialogs are called without a table test because they check the
    // table and its callbacks themselves before using them.
    modal_network_settings(m, t);
    if (np_table(m)) draw_netplay_host_modal(m, t);
    modal_join_password(m, t);
    modal_join_direct(m, t);
    if (np_table(m)) draw_netplay_automatch_modal(m, t);
    modal_moderation(m, t);
    if (np_table(m)) draw_netplay_report_modal(m, t);
    modal_restore_defaults(m, t);
}

// Redrawn from the host's sign-in state each frame: 1 is waiting, 2 is signed in and leaves the
// page, 3 adds an error text to the start button. The buttons do not change the state here; the
// page follows what the host reports.
void draw_signin_page(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = m ? netplay_table(m) : nullptr;
    if (!np) return;
    // Pumped before the state is read, so that progress made by the pump is seen in this frame.
    if (np->pump) np->pump(np->user);
    const int state = np->auth_state ? np->auth_state(np->user) : 0;
    if (state == 2) {
        m->netplay_mode = 2;
        m->list_requested = 0;
        put(m->netplay_status, "Connecting to lobby server\xE2\x80\xA6");
        // The waiting time is dropped on success so that a later wait is timed from its own start.
        // The return below keeps the rest of the page from being drawn after the view has changed.
        s_signin_waiting_since = 0.0;
        launcher_model_set_view(m, 3);
        return;
    }
    text_coloured(t, kAccent, "SIGN IN");
    wrapped(t, kText,
            "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
            "any other that uses it.",
            640);
    wrapped(t, kDimText,
            "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick those "
            "to play without signing in.",
            640);
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        const double now = ImGui::GetTime();
        // Set on the first waiting frame and kept on the following ones, since zero marks a wait
        // that has not begun.
        if (s_signin_waiting_since <= 0.0) s_signin_waiting_since = now;
        text_coloured(t, kAccent, "Waiting for Discord\xE2\x80\xA6");
        wrapped(t, kDimText,
                "Finish signing in on the page that opened in your browser. This screen will move on by itself.", 640);
        // The retry stays hidden for the first ten seconds: a wait begun at 42.0 shows it once the
        // clock passes 52.0.
        if (now - s_signin_waiting_since > 10.0) {
            wrapped(t, kText, "Still waiting. If the browser never opened, or you closed the page, start again:", 640);
            if (button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
                if (np->auth_begin) np->auth_begin(np->user);
                // Restarting the clock hides the retry button for another ten seconds, so it
                // cannot be pressed again straight away.
                s_signin_waiting_since = ImGui::GetTime();
            }
        }
    } else {
        // Any state but waiting ends the timing, so an error followed by a new attempt gets its
        // full ten seconds.
        s_signin_waiting_since = 0.0;
        if (button(tr("Sign in with Discord"), ImVec2(240, 40)) && np->auth_begin) np->auth_begin(np->user);
        // The error is drawn below the sign-in button, which stays usable for another try. A null
        // or empty reason draws nothing.
        if (state == 3) {
            const char *why = np->auth_error ? np->auth_error(np->user) : nullptr;
            if (why && *why) wrapped(t, kWarning, why, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// Draws one of two layouts from the same state: a single menu button when narrow, a row of buttons
// when wide. The last place goes to Join Direct in LAN mode and to automatch otherwise.
void draw_netplay_footer(LauncherModel *m, const LauncherTheme *t, float left, float width) {
    const RecompLauncherCNetplayCallbacks *np = m ? netplay_table(m) : nullptr;
    if (!np) return;
    const Automatch a = read_automatch(np);
    char label[80];
    // Minutes are not padded and seconds are: 125 seconds read as 2:05.
    if (a.queued)
        std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), a.seconds / 60, a.seconds % 60);
    else std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s", tr("Automatch"));
    // A pending offer locks the control, while being queued does not, because the same button is
    // then used to leave the queue.
    const bool automatch_enabled = a.offered && !a.pending;
    const bool lan = m->netplay_mode == 1;
    // Read once, because each button moves ImGui's cursor down and the whole row must share this
    // height.
    const float y = ImGui::GetCursorPosY();
    // The wide row needs 500 units for the three left buttons with their gaps and 190 for the
    // right one, 690 in all. At 708 that leaves 18 between the groups; below it the menu is used.
    if (width < 708.0f) {
        ImGui::SetCursorPos(ImVec2(left, y));
        if (button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            // EndChild is called whatever BeginChild returns, as ImGui requires for child windows,
            // unlike EndPopup, which belongs inside the true branch.
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (selectable(tr("Host Lobby"), false)) footer_host_lobby(m);
            if (selectable(tr("Network Settings"), false)) footer_network_settings(m, np);
            if (selectable(tr("Refresh"), false)) np_connect_and_list(m);
            if (lan) {
                // Only raises the flag; the dialog itself is drawn by draw_top_level_modals,
                // outside this menu.
                if (selectable(tr("Join Direct"), false)) m->join_direct_open = 1;
            } else {
                ImGui::BeginDisabled(!automatch_enabled);
                const bool chosen = selectable(label, false);
                ImGui::EndDisabled();
                tooltip(tr(automatch_tooltip(a)));
                if (chosen && automatch_enabled) automatch_press(np, a);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(left, y));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false)) footer_host_lobby(m);
    // Offsets are the previous button's start and width plus a gap of 10: 0 + 190 + 10 gives 200,
    // and 200 + 170 + 10 gives 380.
    ImGui::SetCursorPos(ImVec2(left + 200, y));
    if (button(tr("Network Settings"), ImVec2(170, 46))) footer_network_settings(m, np);
    ImGui::SetCursorPos(ImVec2(left + 380, y));
    if (button(tr("Refresh"), ImVec2(120, 46))) np_connect_and_list(m);
    tooltip(tr("Reload server lobbies and rescan LAN/Direct IP"));
    const float right = left + width;
    // Placed from the right edge by the button's own width of 190, so it stays aligned there as
    // the footer widens.
    ImGui::SetCursorPos(ImVec2(right - 190, y));
    if (lan) {
        if (button(tr("Join Direct"), ImVec2(190, 46))) m->join_direct_open = 1;
        return;
    }
    const bool pressed = neon_cta("##np_automatch", label, ImVec2(190, 46), automatch_enabled, false);
    tooltip(tr(automatch_tooltip(a)));
    if (pressed && automatch_enabled) automatch_press(np, a);
    if (a.queued) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
        const float w = ImGui::CalcTextSize(waiting).x;
        // The button runs from right - 190 to right, so its middle is right - 95, and half the
        // text width is taken off to centre the text: one 60 wide starts at right - 125. It sits 2
        // below the button's height of 46.
        ImGui::SetCursorPos(ImVec2(right - 95 - w * 0.5f, y + 46 + 2));
        text_coloured(t, kDimText, waiting);
    }
}

} // namespace ui
