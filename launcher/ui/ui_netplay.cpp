// The netplay views before a match: the mode page, the Netplay view (lobby
// list, players online, server chat) and the services every netplay screen
// relies on (connecting and listing, local addresses, joining, the launch
// hand-over, the block-list upload). Nothing here is drawn or calls the
// host table unless np_table gives one. Texts from peers (names, lobby
// names, chat) are drawn as text only, after their fixed fields are cut,
// control characters blanked and broken UTF-8 replaced.
#include "launcher/ui/ui_netplay.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/launcher_util.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_netplay_errors.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

using launcher_util::put;

// View numbers as launcher_model_set_view takes them: enter_netplay switches to the first, and the
// online card uses the second when signing in comes first.
constexpr int kViewNetplay = 3, kViewSignIn = 9;
// Rows drawn at most per list: a host that reports more is cut here, so
// that a frame stays short whatever it claims.
constexpr int kMaxListRows = 1000;
// Upper limit on the chat lines draw_chat_panel reads in one frame, whatever count its source
// reports.
constexpr int kMaxChatLines = 2000;
// Shared by blocks_sent and the local buffer in np_push_blocks. The two must stay the same size,
// because the whole buffer is copied across with one memcpy.
constexpr size_t kBlockListBytes = 10496;
// draw_netplay recognises this status by its leading word "Connecting" and clears or replaces it
// once the outcome is known. Reword the start and that test must change too, or the line stays on
// screen after the connection is up.
constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";

// Process-wide: the settings file is read once, the sign-in check's start
// (ImGui seconds, below 0 while not checking), the block list last sent.
struct NetplayView {
    // Set before the settings are loaded in draw_netplay, so the load is tried once and not
    // repeated on later frames.
    bool settings_read = false;
    double auth_check_since = -1.0;
    // While false, the next np_push_blocks with a connection sends the list whatever it holds. It
    // drops back to false when the connection is found down.
    bool blocks_sent_valid = false;
    // Copy of the last list handed to set_blocks, compared on later calls to avoid sending the
    // same text again each frame.
    char blocks_sent[kBlockListBytes] = {};
};
NetplayView s_view;

// A fixed text field of a host record as safe display text: read no
// further than the field, blank control characters, replace bytes that
// are not well-formed UTF-8 with '?', and cut to out without splitting a
// character.
void clean_field(const char *field, size_t field_size, char *out, size_t cap) {
    // With no capacity there is no room even for the terminator, so out is left untouched.
    if (!cap) return;
    size_t o = 0;
    // A field filled to its last byte may have no terminator, hence strnlen. A null field counts
    // as empty and yields an empty string.
    const size_t n = field ? ::strnlen(field, field_size) : 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        // The lead byte tells how long the sequence should be. A stray continuation byte (0x80 to
        // 0xBF) or a lead from 0xF8 up gets 0 and so counts as broken.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence must end inside the field. Leads 0xC0 and 0xC1 could only encode ASCII in an
        // overlong form, and leads above 0xF4 lie past the last Unicode code point.
        bool ok = len > 0 && i + len <= n && !(len == 2 && c < 0xC2) && !(len == 4 && c > 0xF4);
        for (size_t k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(field[i + k]) & 0xC0) == 0x80;
        if (ok && len == 3) {
            const unsigned char c1 = static_cast<unsigned char>(field[i + 1]);
            // After 0xE0 a second byte below 0xA0 is an overlong form; after 0xED one from 0xA0 up
            // would encode a UTF-16 surrogate, which UTF-8 does not allow.
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && len == 4) {
            const unsigned char c1 = static_cast<unsigned char>(field[i + 1]);
            // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one from 0x90 up would
            // exceed U+10FFFF.
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (!ok) len = 1;
        // One byte stays reserved for the terminator, and a character that does not fit whole ends
        // the text. With cap 4, "ab" followed by a three-byte character gives 2 + 3 >= 4, so the
        // result is "ab".
        if (o + (ok ? len : 1) >= cap) break;
        if (!ok) out[o++] = '?';
        else if (len == 1) out[o++] = (c < 0x20 || c == 0x7F) ? ' ' : char(c);
        else std::memcpy(out + o, field + i, len), o += len;
        i += len;
    }
    out[o] = '\0';
}

// The display form (emoji sprites) of a cleaned host field.
template <size_t N> void peer_display(const char (&field)[N], char *out, size_t cap, const char *fallback = "") {
    // Cleaning does not lengthen the text, since each broken byte becomes a single '?', so twice
    // the field size is ample and nothing is cut here. The fallback is used when nothing at all is
    // left; a field of blanks counts as text.
    char clean[N * 2];
    clean_field(field, N, clean, sizeof clean);
    emoji_display(clean[0] ? clean : fallback, out, cap);
}

// One line of peer or status text in a theme colour, logged, never
// translated and never read as a format.
void text_in(const LauncherTheme *t, int role, const char *s) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::TextUnformatted(s);
    ImGui::PopStyleColor();
    item_log_add(s);
}

// The launcher's own words: translated, then drawn as text.
void say(const LauncherTheme *t, int role, const char *s) { text_in(t, role, tr(s)); }

// The wrap argument is a width, while ImGui wants a position in the window, so the cursor's x is
// added. The text is drawn as given: callers translate it first when it is the launcher's own.
void say_wrapped(const LauncherTheme *t, int role, const char *s, float wrap) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    text_in(t, role, s);
    ImGui::PopTextWrapPos();
}

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A text copied into a field, cut without splitting a character.
template <size_t N> void copy_fitting(char (&field)[N], const char *text) {
    // N - 1 leaves room for the terminator. The copy uses memmove because text may point into the
    // field itself, and a null text empties the field.
    const size_t n = launcher_util::utf8_fit(text ? text : "", N - 1);
    if (n && text != field) std::memmove(field, text, n);
    field[n] = '\0';
}

// A host table without the connected slot counts as not connected. The table itself must not be
// null.
bool connected(const RecompLauncherCNetplayCallbacks *np) { return np->connected && np->connected(np->user) != 0; }

// The "Your display" combo of the mode page and the Netplay view.
void view_size_combo(LauncherModel *m) {
    // With fewer than two sizes there is nothing to choose, so the combo is left out altogether.
    if (!m->netplay_view_sizes || m->netplay_view_size_count <= 1) return;
    const int count = std::min(m->netplay_view_size_count, 16);
    // Guards both the list and the current choice: an index outside the drawn range, such as 20
    // with 16 entries, or a null entry gives an empty name and no read past the array.
    auto name = [&](int i) {
        const char *s = i >= 0 && i < count ? m->netplay_view_sizes[i] : nullptr;
        return s ? s : "";
    };
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), name(m->netplay_view_size))) {
        for (int i = 0; i < count; i++) {
            // The index keeps the ids apart when two sizes carry the same name.
            ImGui::PushID(i);
            if (ImGui::Selectable(name(i), i == m->netplay_view_size)) m->netplay_view_size = i;
            item_log_add(name(i));
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    item_log_add(tr("Your display"));
    tooltip(tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

// The entry into the Netplay view for a mode: the list is asked for again.
void enter_netplay(LauncherModel *m, int mode, const char *status) {
    // Clearing this makes the next draw_netplay ask for the list: mode 1 asks directly, the other
    // mode goes through np_connect_and_list.
    m->list_requested = 0;
    m->netplay_mode = mode;
    put(m->netplay_status, status);
    launcher_model_set_view(m, kViewNetplay);
}

// ---- the Netplay view's parts ----

void lobby_row_cells(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCLobbyRow &row, int index,
                     bool disc_ok) {
    // The row is 32 high with its cell padding: the selectable fills it.
    const float pad = ImGui::GetStyle().CellPadding.y;
    // The cursor in a fresh cell already sits below the cell padding. Going back up by it gives
    // the true top of the row, from which the text and the button in each cell are placed.
    const float row_y = ImGui::GetCursorPosY() - pad;
    const float text_y = row_y + (32.0f - ImGui::GetTextLineHeight()) * 0.5f;
    // The selectable moves the cursor on to the next line, so the starting x is kept to draw the
    // first cell's content on top of it.
    const float x0 = ImGui::GetCursorPosX();
    // The selectable spans all columns, so it also lies under the Join button. AllowItemOverlap is
    // what lets that button take its own clicks. With a padding of 3 it is 32 - 6 = 26 high.
    const bool clicked =
        ImGui::Selectable("##lobby_row", m->selected_lobby == index,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 32.0f - 2.0f * pad));
    item_log_handle("lobby_row");
    if (clicked) {
        // Set before joining because np_join_selected takes the lobby from here. The old status
        // goes too, as it may speak of another lobby.
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
    }
    // Lobby: flag, name and its marks, cut at 95 characters.
    ImGui::SetCursorPos(ImVec2(x0, text_y));
    // One byte more than the field, so a country that fills it without a terminator still fits
    // whole.
    char country[sizeof row.country + 1] = "";
    clean_field(row.country, sizeof row.country, country, sizeof country);
    np_draw_country_flag(t, country);
    char name[sizeof row.name * 2];
    clean_field(row.name, sizeof row.name, name, sizeof name);
    const bool link = row.kind == 1, locked = row.locked != 0;
    const char *suffix = link && locked ? "  [PSX-Link] [locked]" : link ? "  [PSX-Link]" : locked ? "  [locked]" : "";
    char label[512];
    // The marks are appended before the cut, so the limit covers name and marks together.
    // emoji_display runs afterwards, so the cut works on the plain text and not on the display
    // form.
    std::snprintf(label, sizeof label, "%s%s", name[0] ? name : tr("Unnamed lobby"), suffix);
    label[launcher_util::utf8_fit(label, 95)] = '\0';
    char shown[1024];
    emoji_display(label, shown, sizeof shown);
    text_in(t, kText, shown);
    // Players, spectators, latency.
    char cell[48];
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    std::snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
    text_in(t, kText, cell);
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    // Spectators need both the permission and at least one place; otherwise the cell says "No"
    // instead of a count such as 0/0.
    if (row.spectators_allowed && row.max_spectators > 0) {
        std::snprintf(cell, sizeof cell, "%d/%d", row.spectators, row.max_spectators);
        text_in(t, kText, cell);
    } else {
        say(t, kDimText, "No");
    }
    ImGui::TableNextColumn();
    ImGui::SetCursorPosY(text_y);
    // A negative latency means there is no measurement and is drawn as a dash. An estimate is
    // dimmed and marked with a tilde to set it apart from a measured value.
    if (row.latency_ms < 0) {
        text_in(t, kDimText, "\xE2\x80\x94");
    } else if (row.latency_estimated) {
        std::snprintf(cell, sizeof cell, "~%d ms", row.latency_ms);
        text_in(t, kDimText, cell);
    } else {
        std::snprintf(cell, sizeof cell, "%d ms", row.latency_ms);
        text_in(t, kText, cell);
    }
    // Join: a 64 x 24 button centred in its column.
    ImGui::TableNextColumn();
    // In a cell 80 wide the button starts (80 - 64) / 2 = 8 in; in a narrower one the max keeps it
    // from moving left out of the cell. The 4 is half of what a 24 high button leaves in a 32 high
    // row.
    ImGui::SetCursorPos(
        ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f), row_y + 4.0f));
    // Centres the label in the fixed height: a 16 high font gets (24 - 16) / 2 = 4 above and
    // below. The pop below must stay paired with this push.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (24.0f - ImGui::GetFontSize()) * 0.5f)));
    ImGui::BeginDisabled(!disc_ok);
    char join[64];
    // The part after ## is not drawn. All rows use the same label, and the PushID around each row
    // in lobby_list keeps their buttons apart.
    std::snprintf(join, sizeof join, "%s##join", tr("Join"));
    const bool pressed = button(join, ImVec2(64, 24));
    ImGui::EndDisabled();
    ImGui::PopStyleVar();
    if (!disc_ok && m->netplay_disc_reason[0]) tooltip(m->netplay_disc_reason);
    if (pressed && disc_ok) {
        m->selected_lobby = index;
        m->netplay_status[0] = '\0';
        np_join_selected(m);
    }
}

// Draws the status, then one row for each lobby the host can supply, or a single placeholder row
// when there is none. np must not be null; its slots may be missing.
void lobby_list(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    eyebrow_tracked(tr("LOBBIES"));
    item_log_add(tr("LOBBIES"));
    if (m->netplay_status[0]) {
        ImGui::PushTextWrapPos(0.0f);
        text_in(t, kWarning, m->netplay_status);
        ImGui::PopTextWrapPos();
    }
    ImGui::Spacing();
    // Called on each draw, but it sends something only after a new connection or when the list has
    // changed.
    np_push_blocks(m);
    // Scope 1 goes with the LAN mode, as in draw_netplay; the other mode asks for scope 2.
    if (np->set_list_scope) np->set_list_scope(np->user, m->netplay_mode == 1 ? 1 : 2);
    // A missing slot or a negative count reads as an empty list.
    const int count = std::clamp(np->list_count ? np->list_count(np->user) : 0, 0, kMaxListRows);
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    // lobby_row_cells reads the vertical 3 back from the style to find the top of its row, so this
    // must stay pushed until the table has ended.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        int shown = 0;
        for (int i = 0; i < count; i++) {
            RecompLauncherCLobbyRow row{};
            // A row the host cannot supply is skipped without renumbering the others: i remains
            // the host's index, which is what selected_lobby stores and list_get is asked for
            // later.
            if (!np->list_get || !np->list_get(np->user, i, &row)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            lobby_row_cells(m, t, row, i, disc_ok);
            ImGui::PopID();
            shown++;
        }
        if (!shown) {
            ImGui::TableNextRow(0, 32);
            ImGui::TableNextColumn();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - ImGui::GetTextLineHeight()) * 0.5f);
            say(t, kDimText, "No lobbies yet - host one.");
            // Steps through the four remaining cells so the placeholder row has all five columns.
            for (int c = 1; c < 5; c++) ImGui::TableNextColumn();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The caller must have checked that online_count and online_get exist, as draw_netplay does before
// it makes room for this list.
void players_online(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np) {
    // Negative counts collapse to -1, which the heading shows as 0 and the test below treats as
    // nobody online. The number shown is the host's count, so it still includes players whose rows
    // are hidden as blocked.
    const int count = std::clamp(np->online_count(np->user), -1, kMaxListRows);
    // Groups the heading and the number into one item, so the tooltip answers over both.
    ImGui::BeginGroup();
    say(t, kAccent, "PLAYERS ONLINE");
    ImGui::SameLine();
    char n[24];
    std::snprintf(n, sizeof n, "%d", std::max(count, 0));
    text_in(t, kDimText, n);
    ImGui::EndGroup();
    tooltip(tr("Players on the lobby server for this game."));
    if (count < 1) {
        ImGui::PushTextWrapPos(0.0f);
        say(t, kDimText, "Nobody else is online for this game.");
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; i++) {
            RecompLauncherCOnlinePlayer p{};
            if (!np->online_get(np->user, i, &p)) continue;
            char account[sizeof p.account_id + 1];
            clean_field(p.account_id, sizeof p.account_id, account, sizeof account);
            // The local player always shows, even when their own id is blocked.
            if (!p.is_self && recomp_moderation_is_blocked(account)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableNextColumn();
            char country[sizeof p.country + 1];
            clean_field(p.country, sizeof p.country, country, sizeof country);
            np_draw_country_flag(t, country);
            char name[96];
            peer_display(p.name, name, sizeof name, "Player");
            if (p.is_self) {
                text_in(t, kAccent, name);
                ImGui::SameLine(0, 4);
                say(t, kDimText, "(you)");
            } else {
                text_in(t, kText, name);
                // The menu gets the cleaned name without the emoji conversion that the drawn name
                // went through. The null message id marks that it was opened from this list and
                // not from a chat line.
                char plain[sizeof p.name + 1];
                clean_field(p.name, sizeof p.name, plain, sizeof plain);
                np_player_menu(m, t, account, plain, nullptr);
                if (recomp_moderation_is_ignored(account)) {
                    ImGui::SameLine();
                    say(t, kDimText, "(ignored)");
                }
            }
            ImGui::TableNextColumn();
            if (p.in_lobby) {
                say(t, p.hosting ? kSuccess : kText, p.hosting ? "Hosting" : "In lobby");
                char lobby[256];
                // A lobby name that is empty after cleaning brings up no tooltip at all.
                peer_display(p.lobby_name, lobby, sizeof lobby);
                if (lobby[0]) tooltip(lobby);
            } else {
                say(t, kDimText, "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

// The server chat slots as a chat panel's source.
ChatPanelIo server_chat_io(const RecompLauncherCNetplayCallbacks *np) {
    // Filled by position: context, send, count, get. Reordering the fields of ChatPanelIo without
    // changing this line would mix them up.
    return ChatPanelIo{np->user, np->send_server_chat, np->server_chat_count, np->server_chat_get};
}

// Sends the chat input: blanks around it are never sent, blanks alone send
// nothing; a refused send keeps the text and says so in the status.
void chat_send(LauncherModel *m, const ChatPanelIo *io, const char *send_error, char *input) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The input buffer must hold at least 256 bytes, because the terminator may be written at
    // index 255. Trailing blanks are then removed in the buffer itself.
    size_t end = ::strnlen(input, 255);
    input[end] = '\0';
    while (end > 0 && blank(input[end - 1])) input[--end] = '\0';
    // Leading blanks are stepped over, not removed, and the terminator stops the scan. From "  hi
    // " the trailing blank is cut, two are skipped and "hi" is sent.
    const char *start = input;
    while (blank(*start)) start++;
    if (!*start) return;
    char message[1024];
    emoji_restore(start, message);
    message[sizeof message - 1] = '\0';
    // Zero means accepted. A source without a send slot counts as a refusal, so the text stays in
    // the input and the error is shown.
    const int refused = io->send ? io->send(io->context, message) : 1;
    if (refused == 0) input[0] = '\0';
    else put(m->netplay_status, tr(send_error ? send_error : ""));
}

} // namespace

// ---- the mode page ----

bool np_mode_card(const LauncherTheme *t, const char *id, const char *title, const char *body, float width,
                  ImVec4 accent) {
    // Without a theme argument the current one is used; with neither there are no colours to draw
    // with, so the card is left out and reports no click.
    if (!t) t = current_theme();
    if (!t) return false;
    // An accent with no alpha draws the plain card.
    const bool accented = accent.w > 0.0f;
    // Cards on one page need different ids, as the button inside carries the same label in each.
    ImGui::PushID(id ? id : "card");
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The invisible button does the hit test and the keyboard handling, and the lists below paint
    // the card over its rectangle by hand. The 150 must match the height used for q.
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    item_log_add(title ? title : "");
    item_log_add(body ? body : "");
    // Keyboard focus lights the card just like the mouse, so the page can be used without one.
    const bool hi = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + width, p.y + 150);
    dl->AddRectFilled(p, q, colour_u32(t, hi ? kCard : kPanel), 10.0f);
    const ImU32 edge = !hi ? colour_u32(t, kBorder) : accented ? colour_u32(t, kStrongAccent) : colour_u32(t, kFocus);
    dl->AddRect(p, q, edge, 10.0f, 0, hi ? 2.0f : 1.0f);
    ImGuiStyle &style = ImGui::GetStyle();
    const float fade = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) ? style.DisabledAlpha : 1.0f;
    ImVec4 title_c = accented ? accent : colour(t, kText);
    title_c.w *= fade;
    ImVec4 body_c = colour(t, kDimText);
    body_c.w *= fade;
    dl->AddText(ImVec2(p.x + 20, p.y + 18), ImGui::GetColorU32(title_c), title ? title : "");
    // The wrap width leaves 20 on the left and 48 on the right: 420 gives 352. It is held at 1 or
    // more because ImGui takes zero as no wrapping.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), ImGui::GetColorU32(body_c),
                body ? body : "", nullptr, std::max(1.0f, width - 20.0f - 48.0f));
    // Leaves the cursor 14 below the card at its left edge. A caller that wants cards side by side
    // has to place the next one itself.
    ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14.0f));
    ImGui::PopID();
    return clicked;
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    view_size_combo(m);
    // Pumped before the sign-in slots are read, so that the page is drawn from the state after
    // this frame's service.
    if (np->pump) np->pump(np->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Two cards of 420 and the gap of 24 take 864, which fits once more than 900 is available.
    // Below that they share the width: 830 gives 400 each, 824 with the gap.
    const float card_w = avail > 900.0f ? 420.0f : (avail - 30.0f) * 0.5f;
    eyebrow_tracked(tr("NETPLAY"));
    item_log_add(tr("NETPLAY"));
    ImGui::Spacing();
    say_wrapped(t, kDimText, tr("How do you want to play? You can change this any time by coming back here."),
                std::min(760.0f, avail));
    ImGui::Dummy(ImVec2(0, 18));

    // Sign-in is offered only with its three slots and the server's yes.
    const bool offered = np->auth_state && np->auth_begin && np->auth_available && np->auth_available(np->user);
    // The states as used here: 1 is checking, 2 is signed in, 3 is failed. Where sign-in is not
    // offered the state is 0 and the slot is not called.
    const int state = offered ? np->auth_state(np->user) : 0;
    const double now = ImGui::GetTime();
    bool checking = false, still_checking = false;
    if (offered && state == 1) {
        if (s_view.auth_check_since < 0.0) s_view.auth_check_since = now;
        // A check may hold the online card back for five seconds. One first seen at 10.0 blocks it
        // until 15.0; from then on the card works again while the check goes on.
        still_checking = now - s_view.auth_check_since >= 5.0;
        checking = !still_checking;
    } else {
        s_view.auth_check_since = -1.0;
    }

    // The second card and the status line are placed relative to this point, because each card
    // moves the cursor.
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     card_w, ImVec4(0, 0, 0, 0)))
        enter_netplay(m, 1, "");
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24.0f, top.y));
    const char *body =
        !offered  ? "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest."
        : checking ? "Checking your saved sign-in\xE2\x80\xA6"
                   : "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    // While the check is fresh the online card is greyed out and takes no click, so nobody is sent
    // to the sign-in view just before a saved sign-in turns out valid.
    ImGui::BeginDisabled(checking);
    const bool online = np_mode_card(t, "online", tr("Online Netplay"), tr(body), card_w, colour(t, kAccent));
    ImGui::EndDisabled();
    if (online && !checking) {
        // Someone signed in, or on a server without sign-in, goes straight to the lobby list. The
        // others see the sign-in view first, including those whose check is taking too long.
        if (!offered || state == 2) enter_netplay(m, 2, kConnecting);
        else launcher_model_set_view(m, kViewSignIn);
    }

    if (!offered) return;
    // The cards end 150 below top, so 190 leaves 40 between them and the status line.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    if (checking) {
        say(t, kDimText, "Checking your saved sign-in\xE2\x80\xA6");
    } else if (still_checking) {
        say(t, kDimText, "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
    } else if (state == 2) {
        say(t, kDimText, "Signed in as");
        ImGui::SameLine();
        const char *shown_name = np->auth_display_name ? np->auth_display_name(np->user) : nullptr;
        char raw[256], shown[512];
        // The cap of 96 cuts the name to at most 95 bytes although the buffer is larger. A null
        // name has length 0 and gives an empty text.
        clean_field(shown_name, shown_name ? std::strlen(shown_name) : 0, raw, 96);
        emoji_display(raw, shown, sizeof shown);
        text_in(t, kSuccess, shown);
    } else if (state == 3) {
        const char *why = np->auth_error ? np->auth_error(np->user) : nullptr;
        char err[256] = "";
        if (why) clean_field(why, std::strlen(why), err, sizeof err);
        char line[400];
        // The dash is added only when the client gives a reason, so without one the line is simply
        // "Not signed in".
        std::snprintf(line, sizeof line, "%s%s%s", tr("Not signed in"), err[0] ? " \xE2\x80\x94 " : "", err);
        say_wrapped(t, kWarning, line, 760.0f);
    }
}

// ---- the Netplay view ----

void draw_netplay(LauncherModel *m, const LauncherTheme *t) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    // 1-3: the display combo, the settings (once per process), the first
    // visit's name prompt.
    view_size_combo(m);
    if (!s_view.settings_read) {
        s_view.settings_read = true;
        np_load_network_settings(m);
    }
    // Marked as done when the prompt opens, not when a name is entered. Closing it without a name
    // therefore does not bring it back on the next frame.
    if (!np_effective_name(m)[0] && !m->name_modal_open && !m->name_prompt_done) {
        m->name_prompt_done = 1;
        np_open_name_modal(m);
    }
    // 4: the list, once per mode.
    if (!m->list_requested) {
        // The LAN mode does not connect to the lobby server: the scope is set first and the list
        // requested directly. The other mode leaves setting list_requested to np_connect_and_list.
        if (m->netplay_mode == 1) {
            if (np->set_list_scope) np->set_list_scope(np->user, 1);
            if (np->request_list) np->request_list(np->user);
            m->list_requested = 1;
            m->netplay_status[0] = '\0';
        } else {
            np_connect_and_list(m);
        }
        // The selection is an index into the list before this request and could point at a
        // different lobby in the new one.
        m->selected_lobby = -1;
    }
    // 5-6: the client's service, its errors, a launch, the connection line.
    if (np->pump) np->pump(np->user);
    // Errors are taken in after the pump and before the connection status is judged below.
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    const bool online = connected(np);
    if (online) {
        // Only a status starting with "Connecting" is cleared, so an error or a refusal already on
        // show stays.
        if (starts_with(m->netplay_status, "Connecting")) m->netplay_status[0] = '\0';
    } else if ((!np->connecting || !np->connecting(np->user)) && m->list_requested &&
               starts_with(m->netplay_status, "Connecting")) {
        // Reached when no attempt is running and the waiting line is still up. The new text no
        // longer matches the prefix, so it is written once and later messages are not overwritten.
        put(m->netplay_status, "Could not reach lobby server.");
    }

    // 7: layout.
    const bool lan = m->netplay_mode == 1;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The online list takes 300 plus a gap of 20, so it appears from a width of 880, where 560
    // remain for the lobbies. Both of its slots are needed, as players_online calls them
    // unchecked.
    const bool players = !lan && np->online_count && np->online_get && avail.x >= 880.0f;
    // Unlike the online list, the chat also needs a live connection, so it disappears when the
    // server is lost.
    const bool chat = !lan && np->send_server_chat && np->server_chat_count && np->server_chat_get && online;
    const float gap = std::max(10.0f, ImGui::GetStyle().ItemSpacing.y * 2.0f);
    const float list_w = players ? avail.x - 300.0f - 20.0f : 0.0f;
    // With 600 available and a gap of 10 the list gets 600 - 230 - 10 - 2 = 358 and the chat sits
    // below it. At 430 or less the 0 lets the list fill the height, and the chat follows after it.
    const float list_h = chat && avail.y > 430.0f ? avail.y - 230.0f - gap - 2.0f : 0.0f;
    const float top = ImGui::GetCursorPosY();

    // Each begin_container here is closed by EndChild and one PopStyleColor; leaving either out
    // unbalances ImGui's stacks for the rest of the frame.
    begin_container("netplay_lobbies", ImVec2(list_w, list_h), 0, 0);
    lobby_list(m, t, np);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (players) {
        ImGui::SameLine(0, 20);
        begin_container("netplay_online", ImVec2(300, list_h), 0, 0);
        players_online(m, t, np);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
    if (chat) {
        // Placed from the computed height and not from the cursor, so the space below the list is
        // exactly gap, whatever item spacing was added.
        if (list_h > 0.0f) ImGui::SetCursorPosY(top + list_h + gap);
        begin_container("netplay_server_chat", ImVec2(0, 230), 0, 0);
        const ChatPanelIo io = server_chat_io(np);
        draw_chat_panel(m, t, &io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                        "are here.",
                        "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                        m->server_chat_input, &m->server_chat_seen, &m->server_chat_refocus);
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }
}

// Draws a chat from any source that fills a ChatPanelIo: the log in a child window, then the input
// and Send button. The caller owns input, which must hold at least 256 bytes, and keeps seen and
// refocus between frames.
void draw_chat_panel(LauncherModel *m, const LauncherTheme *t, const ChatPanelIo *io, const char *id, const char *title,
                     const char *empty_text, const char *hint, const char *send_error, char *input, uint32_t *seen,
                     uint8_t *refocus) {
    if (!np_table(m) || !io || !input || !seen || !refocus) return;
    ImGui::PushID(id ? id : "chat");
    say(t, kAccent, title ? title : "");
    ImGui::Spacing();
    // Keeps one input line plus 10 free below the log. The log does not shrink under 80, so in a
    // very low panel the input moves down instead.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10.0f));
    ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
    ImGui::PushTextWrapPos(0.0f);
    const int count = std::min(io->count ? io->count(io->context) : 0, kMaxChatLines);
    bool have_sequence = false;
    uint32_t last = 0;
    if (count <= 0) say(t, kDimText, empty_text ? empty_text : "");
    for (int i = 0; i < count; i++) {
        RecompLauncherCChatLine line{};
        if (!io->get || !io->get(io->context, i, &line)) continue;
        // Recorded before the check for ignored senders, so a hidden line still counts as the
        // newest one.
        last = line.sequence;
        have_sequence = true;
        ImGui::PushID(i);
        char text[640];
        if (line.is_notice) {
            peer_display(line.text, text, sizeof text);
            text_in(t, kDimText, text);
            ImGui::PopID();
            continue;
        }
        char account[sizeof line.account_id + 1];
        clean_field(line.account_id, sizeof line.account_id, account, sizeof account);
        // Own lines are exempt, so they show even if the own account is on the ignore list.
        if (!line.is_self && recomp_moderation_is_ignored(account)) {
            ImGui::PopID();
            continue;
        }
        char sender[128];
        peer_display(line.sender, sender, sizeof sender, "?");
        text_in(t, line.is_self ? kSuccess : kStrongAccent, sender);
        if (!line.is_self) {
            char plain[sizeof line.sender + 1], message_id[sizeof line.message_id + 1];
            clean_field(line.sender, sizeof line.sender, plain, sizeof plain);
            clean_field(line.message_id, sizeof line.message_id, message_id, sizeof message_id);
            np_player_menu(m, t, account, plain, message_id);
        }
        ImGui::SameLine(0, 6);
        peer_display(line.text, text, sizeof text);
        text_in(t, kText, text);
        ImGui::PopID();
    }
    // Scrolls to the end only when the newest sequence has changed, which lets a reader who
    // scrolled up stay there while nothing new comes in. It has to happen before EndChild, or the
    // outer window would scroll.
    if (have_sequence && last != *seen) {
        ImGui::SetScrollHereY(1.0f);
        *seen = last;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    // Leaves room for the Send button, 72 wide, and the gap of 8 before it.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - 72.0f - 8.0f));
    if (*refocus) {
        // Applies to the next widget, so it must come right before the input. Enter ends the
        // editing in ImGui; the flag set below brings the focus back on the following frame, ready
        // for another message.
        ImGui::SetKeyboardFocusHere();
        *refocus = 0;
    }
    // InputText reads the buffer up to its terminator, so the last byte is forced to zero first.
    input[255] = '\0';
    const bool enter = ImGui::InputTextWithHint("##chat_edit", tr(hint ? hint : ""), input, 256,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                emoji_input_callback);
    item_log_handle("chat_edit");
    if (enter) {
        *refocus = 1;
        chat_send(m, io, send_error, input);
    }
    ImGui::SameLine(0, 8);
    // Sending by button takes the same path as Enter but does not ask for the focus back.
    if (button(tr("Send"), ImVec2(72, 0))) chat_send(m, io, send_error, input);
    ImGui::PopID();
}

// ---- services ----

const char *np_effective_name(const LauncherModel *m) {
    // The signed-in name wins over the one in the settings, and an empty or null one falls back to
    // it. The returned pointer is borrowed from the client or the model, so callers must not free
    // it.
    if (!m) return "";
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (np && np->auth_state && np->auth_display_name && np->auth_state(np->user) == 2) {
        const char *name = np->auth_display_name(np->user);
        if (name && *name) return name;
    }
    return m->settings.player_name;
}

void np_open_name_modal(LauncherModel *m) {
    if (!np_table(m)) return;
    // The edit field starts with the name in use, cut to fit if a signed-in name is longer than
    // the field.
    copy_fitting(m->name_edit, np_effective_name(m));
    m->name_error[0] = '\0';
    m->name_modal_open = 1;
}

void np_connect_and_list(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    // Given before connecting, so the client has the name by then. It is the name from the
    // settings, not the signed-in one, and an empty one is not passed on.
    if (np->set_display_name && m->settings.player_name[0]) np->set_display_name(np->user, m->settings.player_name);
    // Marks the list as requested even when the slot is missing; otherwise draw_netplay would come
    // back here on each frame.
    auto list = [&] {
        if (np->request_list) np->request_list(np->user);
        m->list_requested = 1;
    };
    if (connected(np)) {
        list();
    } else if ((np->connecting && np->connecting(np->user)) || !np->connect) {
        list();
        put(m->netplay_status, kConnecting);
    } else {
        // The list is requested right after starting the connection, without waiting for it. If
        // the attempt ends without a connection, draw_netplay sees that and replaces the status.
        np->connect(np->user);
        list();
        put(m->netplay_status, kConnecting);
    }
}

void np_refresh_host_ip(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    m->host_ip_count = 0;
    auto listed = [&](const char *address) {
        for (int i = 0; i < m->host_ip_count; i++)
            if (std::strcmp(m->host_ip_choices[i].address, address) == 0) return true;
        return false;
    };
    // Does no bounds check of its own. At most eight addresses come from the loop, and the
    // fallback adds one only when that loop found none.
    auto add = [&](const char *address, const char *label) {
        RecompLauncherCLanAddress &slot = m->host_ip_choices[m->host_ip_count++];
        put(slot.address, address);
        put(slot.label, label);
    };
    if (np->lan_address_get) {
        for (int i = 0; i < 8; i++) {
            RecompLauncherCLanAddress a{};
            // The first index the host refuses ends the list; later ones are not tried.
            if (!np->lan_address_get(np->user, i, &a)) break;
            a.address[sizeof a.address - 1] = '\0';
            a.label[sizeof a.label - 1] = '\0';
            // The same address reported twice is kept once, with the label it had first.
            if (a.address[0] && !listed(a.address)) add(a.address, a.label);
        }
    }
    if (m->host_ip_count == 0) {
        if (!np->local_ip) {
            put(m->host_ip, "Unavailable");
            return;
        }
        char address[64] = "";
        // The comma expression terminates the buffer before its first byte is tested, so a
        // successful call that leaves it empty adds nothing.
        if (np->local_ip(np->user, address, sizeof address) && (address[sizeof address - 1] = '\0', address[0]))
            add(address, "Local network");
    }
    if (m->host_ip_count == 0) {
        put(m->host_ip, "Unavailable");
        return;
    }
    // The preferred address comes first, then the one currently shown. If neither is in the new
    // list, the first entry is picked.
    const char *want = m->preferred_ip[0] ? m->preferred_ip : m->host_ip;
    int pick = 0;
    for (int i = 0; i < m->host_ip_count; i++)
        if (std::strcmp(m->host_ip_choices[i].address, want) == 0) {
            pick = i;
            break;
        }
    put(m->host_ip, m->host_ip_choices[pick].address);
    // The pick becomes the new preference, so an address that has gone is replaced here by the
    // first one listed. The early returns for "Unavailable" skip this and leave the preference as
    // it was.
    put(m->preferred_ip, m->host_ip_choices[pick].address);
}

void np_join_selected(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np) return;
    if (m->selected_lobby < 0) {
        put(m->netplay_status, "Select a lobby from the server list.");
        return;
    }
    RecompLauncherCLobbyRow row{};
    // The row is fetched again at the moment of joining, because the list may have changed since
    // it was drawn and the index may no longer exist.
    if (!np->list_get || !np->list_get(np->user, m->selected_lobby, &row)) {
        put(m->netplay_status, "Selected lobby is no longer available.");
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    row.name[sizeof row.name - 1] = '\0';
    row.country[sizeof row.country - 1] = '\0';
    // A locked lobby is not joined here: the password prompt opens with an empty field and the
    // function ends.
    if (row.locked) {
        m->join_password[0] = '\0';
        m->join_password_open = 1;
        return;
    }
    if (!np->join) return;
    char bind[64];
    // The local UDP endpoint has to be ready before the join call, which takes it as an argument.
    // A result other than 0 means none could be prepared, and no join is tried.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        put(m->netplay_status, "No free UDP port near 7778. Try again.");
        return;
    }
    const int r = np->join(np->user, &row, "", bind);
    if (r == 0) {
        // An id starting with "lan:" marks a direct lobby, and the rest is its endpoint:
        // "lan:host" stores "host". For other lobbies the endpoint is emptied, so no old one
        // lingers.
        m->direct_lobby = std::strncmp(row.id, "lan:", 4) == 0;
        put(m->lobby_endpoint, m->direct_lobby ? row.id + 4 : "");
        // A row that reports fewer than two places is not believed, and the model's limit for this
        // kind of lobby is used. That call reads direct_lobby, so the flag has to be set first.
        m->room_size = row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(m, m->direct_lobby);
    } else if (r == -3) {
        put(m->netplay_status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else {
        put(m->netplay_status, "Could not join lobby.");
    }
}

// Called by draw_netplay on each frame with a launch pending. It either hands the match over to
// the launcher's exit or leaves a status saying why not; whether it clears the pending launch
// decides if it is tried again.
void np_try_launch(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || !np->launch_get) return;
    RecompLauncherCNetplayLaunch launch{};
    if (!np->launch_get(np->user, &launch) || launch.enabled == 0) return;
    const char *noun = m->media_noun && *m->media_noun ? m->media_noun
                       : m->media_word && *m->media_word ? m->media_word
                                                         : "ROM";
    // The extra 32 bytes hold "Cannot start: " and the terminator, so a full status_text fits
    // uncut.
    char line[sizeof m->status_text + 32];
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(line, sizeof line, "Cannot start: select your %s first.", noun);
        put(m->netplay_status, line);
        // Clearing drops this launch for good; left pending, it would be refused and logged again
        // on each frame.
        if (np->launch_clear) np->launch_clear(np->user);
        return;
    }
    const RecompLauncherCModProvider *mods = m->mod_provider;
    // The mods are committed only after the game itself is known to be launchable, and before
    // anything is written for the hand-over. A model without a mod provider skips this step.
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user, launcher_model_rom_path(m))) {
        // The launch stays pending: a fixed mod set can still start it.
        mod_note_error(m);
        std::snprintf(line, sizeof line, "Cannot start: %s", m->status_text);
        put(m->netplay_status, line);
        return;
    }
    m->netplay_launch = launch;
    // The record travels to the host in the settings block the launcher
    // hands back when it ends with play.
    m->settings.netplay_launch = launch;
    m->settings.has_netplay_launch = 1;
    // Cleared only now that the record is stored in both the model and the settings.
    if (np->launch_clear) np->launch_clear(np->user);
    m->exit_request = 1;
    m->action = LAUNCHER_ACTION_PLAY;
}

void np_push_blocks(LauncherModel *m) {
    const RecompLauncherCNetplayCallbacks *np = np_table(m);
    if (!np || !np->set_blocks) return;
    char list[kBlockListBytes];
    list[0] = '\0';
    recomp_moderation_blocked_list(list, sizeof list);
    list[sizeof list - 1] = '\0';
    if (!connected(np)) {
        // Forgetting what was sent makes the next connection get the list even if it has not
        // changed.
        s_view.blocks_sent_valid = false;
        return;
    }
    // An empty list is sent too, the first time after connecting, because the flag is tested
    // before the text.
    if (s_view.blocks_sent_valid && std::strcmp(list, s_view.blocks_sent) == 0) return;
    np->set_blocks(np->user, list);
    std::memcpy(s_view.blocks_sent, list, sizeof list);
    s_view.blocks_sent_valid = true;
}

// Shows text that can be selected and copied but not edited. The buffer is not const because ImGui
// takes a writable one, and its last byte is set to zero here.
void np_copyable_readonly_input(const char *label, char *text, size_t capacity, const LauncherTheme *t) {
    if (!label || !text || !capacity) return;
    if (!t) t = current_theme();
    const ImGuiCol frames[3] = {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive};
    for (ImGuiCol c : frames) {
        ImVec4 v = ImGui::GetStyleColorVec4(c);
        v.w *= 0.65f;
        ImGui::PushStyleColor(c, v);
    }
    if (t) ImGui::PushStyleColor(ImGuiCol_Text, colour(t, kDimText));
    text[capacity - 1] = '\0';
    ImGui::InputText(label, text, capacity, ImGuiInputTextFlags_ReadOnly);
    item_log_add(label);
    // The count must match the pushes above: three frame colours, plus the text colour when there
    // is a theme.
    ImGui::PopStyleColor(t ? 4 : 3);
}

// Puts back the defaults, so the next draw loads the settings again and the next push with a
// connection sends the block list.
void np_view_reset_for_test() {
    s_view = NetplayView{};
}

} // namespace ui
