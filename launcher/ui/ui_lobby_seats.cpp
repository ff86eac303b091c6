// One row of the Lobby view's seat tables: the seat label, the member's
// flag, name and menu, their status and latency, the host's kick button,
// drag and drop between seats and tables, and P2's memory-card badge.
// Every action is a slot of the host's table; refusals land in the one
// status line the page shows.
#include "launcher/ui/ui_lobby_seats.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_i18n.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_lobby_mods.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher/ui/ui_theme.h"

namespace ui {

namespace {

// This tag ties the grip's drag source to the drop target on the seat row. The payload under it is
// one int32_t, the wire slot the drag started from, and both ends must agree on the tag and that
// size or the drop is ignored.
constexpr const char *kPayload = "NETPLAY_MEMBER_SLOT";
constexpr float kRowHeight = 42.0f;
// U+1F97E lies beyond the toolkit's 16-bit characters: it is drawn as the
// emoji registry's sprite.
constexpr const char *kBoot = "\xF0\x9F\xA5\xBE";

void say(const LauncherTheme *t, int role, const char *text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(t, role));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    item_log_add(text);
}

// The text argument picks the placeholder list: with text the format needs "%s ... %s%d", without
// it "%s%d". A translation has to keep the same placeholders in the same order. Callers pass index
// + 1, so prefix "P" and index 0 read "P1". Overlong text is cut to the status buffer.
void set_status(LauncherModel *m, const char *format, const char *text, const char *prefix, int number) {
    if (text) std::snprintf(m->netplay_status, sizeof m->netplay_status, tr(format), text, prefix, number);
    else std::snprintf(m->netplay_status, sizeof m->netplay_status, tr(format), prefix, number);
}

// A missing callback counts as no, so a host table without this slot keeps the host out of the
// spectator table.
bool may_spectate(const RecompLauncherCNetplayCallbacks *np) {
    return np->host_may_spectate && np->host_may_spectate(np->user) != 0;
}

// Rule 5: ask for the seat (open) or for a swap with its member (taken).
void seat_request(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, const LobbySeatView &to, int index) {
    // Requests name the wire slot, which runs across the tables, while messages use the table's
    // own prefix and one-based number. A table with base 4 turns index 1 into wire slot 5.
    const int w = to.base + index;
    // A taken seat goes out as a swap request and returns here, so it does not fall through to a
    // plain seat request. Without a swap callback the player just reads that the seat is taken; a
    // nonzero result is reported with the occupant's name.
    if (to.taken[index]) {
        if (!np->request_swap) set_status(m, "%s%d is taken.", nullptr, to.prefix, index + 1);
        else if (np->request_swap(np->user, w) != 0)
            std::snprintf(m->netplay_status, sizeof m->netplay_status, tr("Could not ask %s to swap seats."),
                          to.members[index].name);
        return;
    }
    // A missing callback and a nonzero result give the same message. Success writes nothing, so
    // the previous status line stays.
    if (!np->request_seat || np->request_seat(np->user, w) != 0)
        set_status(m, "Could not move to %s%d (seat refused by the host).", nullptr, to.prefix, index + 1);
}

// Calls move_member without testing it, so callers check the slot first. The destination goes out
// as a wire slot, and a nonzero result becomes the status line.
void host_move(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, const LobbyMember &who, int from,
               const LobbySeatView &to, int index) {
    if (np->move_member(np->user, from, to.base + index) != 0)
        set_status(m, "Could not move %s to %s%d.", who.name, to.prefix, index + 1);
}

constexpr const char *kNoHostSpectator = "This room cannot run the match with the host in the spectator table.";

// The sizes scale with the box. The badge passes 14 by 16 pixels, which gives a corner radius of
// 2.88. A fill of 0 leaves just the outline and the bars.
void card_icon(ImDrawList *dl, ImVec2 a, ImVec2 b, ImU32 outline, ImU32 fill) {
    const float h = b.y - a.y, r = h * 0.18f;
    if (fill) dl->AddRectFilled(a, b, fill, r);
    dl->AddRect(a, b, outline, r, 0, 1.5f);
    // Two contact bars inside the card.
    const float bw = (b.x - a.x) * 0.22f, top = a.y + h * 0.22f, bottom = top + h * 0.28f;
    // The bars start at 22% and 56% of the width and are 22% wide, so a gap of 12% stays between
    // them. On a 14 pixel card that is x = 3.08 and 7.84.
    for (int k = 0; k < 2; k++) {
        const float x = a.x + (b.x - a.x) * (0.22f + 0.34f * float(k));
        dl->AddRectFilled(ImVec2(x, top), ImVec2(x + bw, bottom), outline);
    }
}

// P2's memory-card offer, drawn after the name on wire slot 1.
void memcard_badge(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                   const LobbyMember &p, bool is_host) {
    // Unlike the spectator question, a missing callback here means guest cards are allowed.
    const bool allowed = !np->guest_memcards_allowed || np->guest_memcards_allowed(np->user) != 0;
    const bool card = p.memcard_capable && p.has_memcard;
    // The card counts as in use when three things hold together: P2 has one to bring, the host
    // allows guest cards, and P2 offered it.
    const bool in_use = card && allowed && p.memcard_offered;
    const bool own = p.is_local != 0;
    // P2 can toggle their own card. The host can click to lift the ban, or to impose it while a
    // card is offered; a card that is allowed but not offered gives the host nothing to click,
    // since the offer is P2's to make.
    const bool clickable = card ? (own || (is_host && (!allowed || p.memcard_offered))) : (is_host && !allowed);
    ImGui::SameLine(0, 10.0f);
    const float line = ImGui::GetTextLineHeight();
    // Centres the 18 pixel badge on the text line: a 20 pixel line moves it down by 1, a 14 pixel
    // line up by 2.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (line - 18.0f) * 0.5f);
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    item_log_handle("p2_memcard");
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 ia(a.x + 6, a.y + 1), ib(b.x - 6, b.y - 1);
    if (in_use) {
        card_icon(dl, ia, ib, colour_u32(t, kStrongAccent), colour_u32(t, kStrongAccent, hovered ? 0.55f : 0.35f));
    } else if (card || (!allowed && p.memcard_capable)) {
        // A plain outline marks a card that is present but not in use, or a capable launcher while
        // guest cards are off. It brightens on hover just when a click would do something.
        card_icon(dl, ia, ib, colour_u32(t, hovered && clickable ? kText : kDimText), 0);
    } else {
        card_icon(dl, ia, ib, colour_u32(t, kBorder), 0);
    }
    if (pressed && clickable) {
        // Ownership is tested first, so the local P2 changes their offer and a host looking at
        // someone else's row changes the room's permission.
        if (own) {
            if (np->set_memcard_offer) np->set_memcard_offer(np->user, lobby_have_card(m), p.memcard_offered ? 0 : 1);
        } else if (np->set_guest_memcards_allowed) {
            // For the host, clickable leaves two states here: the card is in use, so this sends 0,
            // or guest cards are off, so it sends 1.
            np->set_guest_memcards_allowed(np->user, in_use ? 0 : 1);
        }
    }
    char tip[512];
    if (in_use) {
        std::snprintf(tip, sizeof tip,
                      tr("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                         "match. The host's slot-2 card is not used.%s"),
                      p.name, clickable ? tr("\nClick to turn it off.") : "");
    } else if (allowed) {
        if (p.memcard_capable && card) {
            if (own)
                std::snprintf(tip, sizeof tip, "%s",
                              tr("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match "
                                 "(needed for games like Morrowgate where each\nplayer duels from their own card). "
                                 "Click to turn it on."));
            else
                std::snprintf(tip, sizeof tip,
                              tr("%s has a memory card but has not offered it. Only %s can turn\nthat on."), p.name,
                              p.name);
        } else if (p.memcard_capable) {
            if (own)
                std::snprintf(tip, sizeof tip, "%s",
                              tr("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to "
                                 "the match."));
            else std::snprintf(tip, sizeof tip, tr("%s has no slot-1 memory card to bring."), p.name);
        } else {
            std::snprintf(tip, sizeof tip, tr("%s's launcher cannot bring a memory card (older build)."), p.name);
        }
    } else if (p.memcard_capable) {
        std::snprintf(tip, sizeof tip,
                      tr("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                         "only.%s"),
                      is_host ? tr("\nClick to allow P2's card.") : "");
    } else {
        std::snprintf(tip, sizeof tip, tr("%s's launcher cannot bring a memory card (older build)."), p.name);
    }
    tooltip(tip);
}

// Takes its rectangle from the last ImGui item, so it must run right after the handle button. It
// draws three 14 pixel lines, 4 pixels apart, around the centre.
void grip(const LauncherTheme *t, bool draggable) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 col = colour_u32(t, draggable ? kDimText : kBorder);
    for (int k = -1; k <= 1; k++)
        dl->AddLine(ImVec2(c.x - 7.0f, c.y + 4.0f * float(k)), ImVec2(c.x + 7.0f, c.y + 4.0f * float(k)), col, 1.5f);
}

// The first match wins. A host in the spectator table still reads "Host", and a ready member who
// lacks mods reads "Needs mods", with missing mods ranking above missing files. The comma
// expressions set the role and then return the word, which the caller translates.
const char *status_word(const LobbySeatView &v, const LobbyMember &p, int *role) {
    if (p.is_host) return *role = kSuccess, "Host";
    if (v.spectator_table) return *role = kDimText, "Watching";
    if (p.mods_known && p.missing_mods > 0) return *role = kWarning, "Needs mods";
    if (p.mods_known && p.missing_files > 0) return *role = kWarning, "Needs files";
    if (p.ready) return *role = kSuccess, "Connected";
    return *role = kWarning, "Not ready";
}

std::string status_tip(const LauncherModel *m, const LobbySeatView &v, const LobbyMember &p) {
    if (v.spectator_table) return tr("Runs the match in sync. Its controllers do not reach the game.");
    // Missing mods or files already explain the "Needs" word, so they hold back the tip about the
    // game copy, even when the member is not ready.
    const bool waits = p.mods_known && (p.missing_mods >= 1 || p.missing_files >= 1);
    if (!p.is_host && !p.ready && !waits) return tr("Has not selected their copy of the game yet.");
    // Files are listed once no mods are missing. With mods still missing, the BIOS tip shows
    // instead if it is known.
    if (!p.is_host && p.mods_known && p.missing_mods == 0 && p.missing_files >= 1) {
        const std::string labels = lobby_files_labels(m, p.files_needed);
        char tip[512];
        std::snprintf(tip, sizeof tip, tr("Has to select: %s"), labels.c_str());
        return tip;
    }
    if (p.bios_known) {
        char tip[128];
        std::snprintf(tip, sizeof tip, tr("BIOS: %s%s"), p.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      p.has_scph1001 ? "" : tr(" (no SCPH dump)"));
        return tip;
    }
    return {};
}

void kick_cell(const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np, const LobbySeatView &v,
               const LobbyMember &p, bool taken, bool is_host, int w, const char *seat) {
    char handle[32];
    std::snprintf(handle, sizeof handle, "kick %s", seat);
    char glyph[16];
    emoji_display(kBoot, glyph, sizeof glyph);
    const ImVec2 size(34, 34);
    const ImVec2 gs = ImGui::CalcTextSize(glyph);
    if (taken && is_host && !p.is_host && np->kick) {
        // The button has an empty label, and the glyph is drawn over it by hand so that it sits
        // centred: an 18 pixel wide glyph starts 8 pixels in. The "##kick" ID stays unique because
        // the row pushes its wire slot as an ID.
        const bool pressed = ImGui::Button("##kick", size);
        item_log_handle(handle);
        const ImVec2 a = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(ImVec2(a.x + (size.x - gs.x) * 0.5f, a.y + (size.y - gs.y) * 0.5f),
                                            colour_u32(t, kText), glyph);
        tooltip(tr("Kick player"));
        if (pressed) np->kick(np->user, w);
        return;
    }
    // The placeholder has the button's size, so the column keeps its layout whether or not a kick
    // is possible.
    ImGui::Dummy(size);
    item_log_handle(handle);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRect(a, b, colour_u32(t, kBorder), ImGui::GetStyle().FrameRounding);
    dl->AddText(ImVec2(a.x + (size.x - gs.x) * 0.5f, a.y + (size.y - gs.y) * 0.5f),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), glyph);
    // The order matters: the member's host flag is looked at after an open seat has been ruled
    // out. The last text is left for a host facing a kickable member without a kick callback.
    const char *why = !is_host          ? "Only the host can kick"
                      : !taken          ? (v.spectator_table ? "Open seat" : "Open slot")
                      : p.is_host       ? "Cannot kick the host"
                                        : "Kick unavailable";
    tooltip(tr(why));
}

} // namespace

// The local player may drag their own row if a seat request, a swap or, as host, a move is
// available. Other rows need both the host role and move_member.
bool lobby_row_draggable(const RecompLauncherCNetplayCallbacks *np, const LobbyMember &p, bool taken, bool is_host) {
    if (!np || !taken) return false;
    if (p.is_local) return (is_host && np->move_member) || np->request_seat || np->request_swap;
    return is_host && np->move_member;
}

// Turns a drop into one of three outcomes: a direct move by the host, a seat or swap request for
// the local player, or a refusal in the status line. Bad arguments, a drop on the same slot and an
// unknown source slot end without a message.
void lobby_seat_drop(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np, const LobbySeatView *to, int index,
                     int from, const LobbySeatView *views, int view_count, bool is_host) {
    if (!np_table(m) || !np || !to || !to->members || !to->taken || index < 0 || index >= to->count || !views) return;
    const int w = to->base + index;
    if (from == w) return;
    // 1. The dragged member, by its wire slot.
    const LobbySeatView *src = nullptr;
    // Finds the table whose half-open slot range holds the source: base 4 with count 4 covers 4 to
    // 7. The payload carries a slot and not a member, so the row is looked up in the views as they
    // stand at drop time.
    for (int k = 0; k < view_count && !src; k++)
        if (views[k].members && from >= views[k].base && from - views[k].base < views[k].count) src = &views[k];
    if (!src) return;
    const LobbyMember &who = src->members[from - src->base];
    // 2. Somebody else: only the host moves them.
    if (!who.is_local) {
        if (is_host && np->move_member) host_move(m, np, who, from, *to, index);
        return;
    }
    if (is_host) {
        // 3. The host in or out of the spectator table.
        if (src->spectator_table || to->spectator_table) {
            // With permission but no move_member, the drop falls through to an ordinary seat
            // request. So does a host leaving the spectator table without permission, since that
            // does not put them among the spectators.
            const bool may = may_spectate(np);
            if (may && np->move_member) {
                host_move(m, np, who, from, *to, index);
                return;
            }
            if (to->spectator_table && !may) {
                std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", tr(kNoHostSpectator));
                return;
            }
        }
    } else if (src->spectator_table && to->taken[index] && to->members[index].is_host && !may_spectate(np)) {
        // 4. A watching guest asking the host's seat would put the host
        // in the spectator table.
        std::snprintf(m->netplay_status, sizeof m->netplay_status, "%s", tr(kNoHostSpectator));
        return;
    }
    // 5. Every other drop of the local player's own row.
    seat_request(m, np, *to, index);
}

void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme *t, const RecompLauncherCNetplayCallbacks *np,
                         const LobbySeatView *view, int index, const LobbySeatView *views, int view_count, bool is_host,
                         float line_height) {
    if (!np_table(m) || !np || !view || !view->members || !view->taken || index < 0 || index >= view->count) return;
    if (!t) t = current_theme();
    const LobbySeatView &v = *view;
    const LobbyMember &p = v.members[index];
    const bool taken = v.taken[index];
    const int w = v.base + index;
    // The fixed "##" names below repeat from row to row, and the wire slot keeps their IDs apart,
    // across tables too. The guards return before this push, so it is matched by the PopID at the
    // end.
    ImGui::PushID(w);
    ImGui::TableNextRow(0, kRowHeight);
    ImGui::TableSetColumnIndex(0);
    // Kept so the grip can be placed back over the row-wide selectable, which moves the cursor on.
    const ImVec2 row_start = ImGui::GetCursorPos();
    // The whole row takes drops; the items drawn over it stay usable.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                      ImVec2(0, kRowHeight));
    char seat[16], handle[32];
    std::snprintf(seat, sizeof seat, "%s%d", v.prefix ? v.prefix : "", index + 1);
    std::snprintf(handle, sizeof handle, "row %s", seat);
    item_log_handle(handle);
    // Binds to the last item, the row-wide selectable, so it has to come before the grip is
    // submitted.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload *load = ImGui::AcceptDragDropPayload(kPayload)) {
            // The size is checked before the copy, and memcpy avoids assuming that ImGui's buffer
            // is aligned for an int32_t.
            if (load->DataSize == int(sizeof(int32_t))) {
                int32_t from = 0;
                std::memcpy(&from, load->Data, sizeof from);
                lobby_seat_drop(m, np, view, index, from, views, view_count, is_host);
            }
        }
        ImGui::EndDragDropTarget();
    }
    // The grip at the row's start.
    ImGui::SetCursorPos(row_start);
    const bool draggable = lobby_row_draggable(np, p, taken, is_host);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowHeight));
    std::snprintf(handle, sizeof handle, "move %s", seat);
    item_log_handle(handle);
    grip(t, draggable);
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
            const int32_t slot = w;
            // ImGui copies the payload, so a local variable is enough. The text that follows, up
            // to EndDragDropSource, is the preview shown beside the cursor.
            ImGui::SetDragDropPayload(kPayload, &slot, sizeof slot);
            ImGui::TextUnformatted(seat);
            ImGui::SameLine(0, 28.0f);
            ImGui::TextUnformatted(p.name);
            ImGui::SameLine(0, 28.0f);
            ImGui::TextColored(colour(t, kSuccess), "%s",
                               tr(p.is_host ? "Host" : v.spectator_table ? "Watching" : "Connected"));
            ImGui::EndDragDropSource();
        }
    }
    // Centres a text line in the 42 pixel row: a line height of 20 gives 11. Entering a column
    // puts the cursor back at the top of the cell, so the offset is applied again in each text
    // column.
    const float lower = (kRowHeight - line_height) * 0.5f;
    auto lowered = [&] { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + lower); };
    // Seat label.
    ImGui::TableSetColumnIndex(1);
    lowered();
    say(t, kText, seat);
    // Player.
    ImGui::TableSetColumnIndex(2);
    lowered();
    if (!taken) {
        say(t, kDimText, tr(v.spectator_table ? "Open seat" : "Open slot"));
    } else {
        np_draw_country_flag(t, p.country);
        char shown[256];
        // The converted copy is for display; the player menu below gets the name as it is stored.
        emoji_display(p.name, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        item_log_add(shown);
        if (!p.is_local) np_player_menu(m, t, p.player_id, p.name, nullptr);
        // Wire slot 1 is P2. The badge also needs the offer callback and a PSX lobby, and it stays
        // on the name's line.
        if (!v.spectator_table && w == 1 && np->set_memcard_offer && lobby_is_psx(m))
            memcard_badge(m, t, np, p, is_host);
    }
    // Status.
    ImGui::TableSetColumnIndex(3);
    lowered();
    if (!taken) {
        say(t, kDimText, tr("Waiting"));
    } else {
        int role = kText;
        const char *word = status_word(v, p, &role);
        say(t, role, tr(word));
        const std::string tip = status_tip(m, v, p);
        if (!tip.empty()) tooltip(tip.c_str());
    }
    // Latency.
    ImGui::TableSetColumnIndex(4);
    lowered();
    // A negative latency means there is no figure to show. It gets the same dash as an open seat
    // and the local player; 0 still prints as a number.
    if (!taken || p.is_local || p.latency_ms < 0) {
        say(t, kDimText, "—");
    } else {
        char ms[24];
        std::snprintf(ms, sizeof ms, tr("%d ms"), p.latency_ms);
        say(t, kText, ms);
    }
    // Kick.
    ImGui::TableSetColumnIndex(5);
    // The kick cell is 34 pixels high, not a text line, so it has its own offset: (42 - 34) / 2 =
    // 4.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - 34.0f) * 0.5f);
    kick_cell(t, np, v, p, taken, is_host, w, seat);
    ImGui::PopID();
}

} // namespace ui
