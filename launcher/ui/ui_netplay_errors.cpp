// The lobby client's error codes as the sentences the user sees: each code
// lands in the Player Name modal, the Host Lobby modal or the netplay status
// line, and is acknowledged so that it shows once.
#include "launcher/ui/ui_netplay_errors.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_netplay.h"

namespace ui {

namespace {

// The length of the well-formed UTF-8 character at s (1..4), or 0 when the
// bytes there are not one (stray continuation, overlong form, surrogate,
// past U+10FFFF, or cut short by the terminator).
size_t utf8_char(const unsigned char *s) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    if (s[1] < lo || s[1] > hi) return 0;
    for (size_t i = 2; i < n; i++)
        if ((s[i] & 0xC0) != 0x80) return 0;
    return n;
}

template <size_t N> void keep(char (&field)[N], const char *text) { np_clean_text(text, field, N); }

void status_of(LauncherModel *m, const char *sentence) { keep(m->netplay_status, sentence); }

// The codes whose sentence goes straight to the status line, after the
// relay codes have had their turn.
struct StatusCode {
    const char *code, *sentence;
};
constexpr StatusCode kStatusCodes[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tarnwick main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// One code's effect. Codes compare exactly: a code in other letter case is
// an unknown one and is shown as it came.
void apply(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, const char *code) {
    if (std::strcmp(code, "name_rejected") == 0) {
        keep(m->name_error, "That name can't be used. Please pick another one.");
        m->settings.player_name[0] = '\0';
        m->name_modal_open = 1;
        m->name_prompt_done = 1;
        return;
    }
    if (std::strcmp(code, "lobby_name_rejected") == 0) {
        keep(m->host_error, "That lobby name can't be used. Please rename the lobby.");
        m->host_modal_open = 1;
        return;
    }
    if (std::strcmp(code, "password_invalid") == 0)
        return status_of(m, "That password can't be used. Use a shorter one without control characters.");
    if (std::strcmp(code, "need_players") == 0) return status_of(m, "Need two players before starting.");
    if (std::strcmp(code, "missing_endpoints") == 0)
        return status_of(m, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play.");
    const int via_ice = np->relay_via_ice && np->relay_via_ice(np->user, 0) ? 1 : 0;
    if (const char *relay = launcher_model_relay_error_text(code, via_ice)) return status_of(m, relay);
    for (const StatusCode &row : kStatusCodes)
        if (std::strcmp(code, row.code) == 0) return status_of(m, row.sentence);
    // Formatted long and cut to the status line at a character boundary.
    char line[512], shown[320];
    if (std::strcmp(code, "cooldown") == 0) {
        const char *why = np->automatch_error ? np->automatch_error(np->user) : nullptr;
        np_clean_text(why && *why ? why : "Cooldown For Declining", shown, sizeof shown);
        std::snprintf(line, sizeof line, "Matchmaking: %s", shown);
        return status_of(m, line);
    }
    np_clean_text(code, shown, sizeof shown);
    std::snprintf(line, sizeof line, "Lobby error: %s", shown);
    status_of(m, line);
}

} // namespace

void np_clean_text(const char *text, char *out, size_t capacity) {
    if (!out || !capacity) return;
    size_t w = 0;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*s) {
        size_t n = utf8_char(s);
        if (w + (n ? n : 1) > capacity - 1) break;
        if (n == 0) {
            out[w++] = '?';
            s++;
            continue;
        }
        // C0 and C1 controls (U+0080..U+009F is C2 80..C2 9F) and DEL.
        const bool control = (n == 1 && (s[0] < 0x20 || s[0] == 0x7F)) || (n == 2 && s[0] == 0xC2 && s[1] < 0xA0);
        if (control) {
            out[w++] = ' ';
        } else {
            std::memcpy(out + w, s, n);
            w += n;
        }
        s += n;
    }
    out[w] = '\0';
}

void np_ingest_last_error(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np) {
    if (!np_table(m) || !np || !np->last_error) return;
    const char *code = np->last_error(np->user);
    if (!code || !*code) return;
    apply(m, np, code);
    if (np->clear_last_error) np->clear_last_error(np->user);
}

} // namespace ui
