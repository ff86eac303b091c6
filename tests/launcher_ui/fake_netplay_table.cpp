/*
 * Stands in for the netplay backend in launcher UI tests: the constructor fills a callback table,
 * and each callback logs its call as text, then answers from data the test has set. The user
 * pointer handed to a callback leads back to the fake that owns the log and the data. Plain
 * integer answers come from ints and strings from texts, both keyed by the slot's name, while rows
 * and offers come from typed members. Calls that would change a real session are only logged, so a
 * test that wants the state to move on must change the data itself. Afterwards the test reads the
 * log whole or for one slot.
 */
#include "launcher_ui/fake_netplay_table.h"

#include <cstring>

namespace uitest {

namespace {

// The cast is right only because the constructor stores this, as a FakeNetplayTable pointer, in
// the table's user field; a caller has to pass that same pointer back.
FakeNetplayTable *self(void *user) { return static_cast<FakeNetplayTable *>(user); }

// A null pointer logs as a bare null and a text as a quoted one, so a null argument, an empty
// string and the word "null" all look different in the log. Quotes inside the text are not
// escaped.
std::string quoted(const char *s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

// Writes an id array as one argument: two ids a and b become ["a", "b"]. A null list gives []
// whatever the count says.
std::string ids(const char *const *list, int count) {
    std::string out = "[";
    // The list is tested before each element is read, so a null list with a positive count is
    // never indexed. The separator goes before every id but the first.
    for (int i = 0; list && i < count; i++) out += (i ? ", " : "") + quoted(list[i]);
    return out + "]";
}

// Shared by the indexed getters: copies one row out and returns 1, or returns 0 and leaves the
// caller's row as it was. With two rows, indexes 0 and 1 succeed while -1 and 2 fail.
template <typename T> int fill(const std::vector<T> &list, int index, T *out) {
    // The negative test has to come before the cast, because -1 as a size_t would be a huge
    // number.
    if (!out || index < 0 || size_t(index) >= list.size()) return 0;
    *out = list[size_t(index)];
    return 1;
}

// Answers the slots that write into a caller's buffer. Text too long is cut and still counts as
// success: "abcdef" with a capacity of 4 leaves "abc" and returns 1. An empty text means there is
// nothing to report, which returns 0 and leaves the buffer untouched.
int copy_text(const std::string &from, char *out, size_t capacity) {
    // Refusing a capacity of 0 here also keeps the capacity - 1 below from wrapping round to a
    // huge size.
    if (from.empty() || !out || !capacity) return 0;
    std::strncpy(out, from.c_str(), capacity - 1);
    // strncpy writes no terminator when the text fills the space it was given, so the last byte is
    // set by hand.
    out[capacity - 1] = '\0';
    return 1;
}

// The buffer for the reason is left unnamed and is never written, so after a refusal the caller
// finds in it only what it put there. The log shows the buffer as "out" followed by its size.
int s_launch_record_ingest(void *user, const char *record, char *, size_t why_size) {
    FakeNetplayTable *f = self(user);
    f->record("launch_record_ingest", {quoted(record), "out", std::to_string(why_size)});
    return f->value("launch_record_ingest");
}

// The enabled flag of the test's launch data decides whether there is a launch to hand over.
int s_launch_get(void *user, RecompLauncherCNetplayLaunch *out) {
    FakeNetplayTable *f = self(user);
    f->record("launch_get", {"out"});
    // The call is already in the log at this point, so a poll that finds nothing can still be
    // counted.
    if (!f->launch.enabled) return 0;
    *out = f->launch;
    return 1;
}

// Leaves the launch data alone: launch_get keeps handing out the same launch until the test clears
// enabled.
void s_launch_accepted(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("launch_accepted", {});
}

// The text is borrowed from the texts map, so the pointer holds only until the test changes or
// removes that entry. Null means the test set no entry, which differs from an entry holding an
// empty string.
const char *s_last_error(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("last_error", {});
    return f->text_of("last_error");
}

const char *s_player_name(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("player_name", {});
    return f->text_of("player_name");
}

const char *s_lobby_server(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("lobby_server", {});
    return f->text_of("lobby_server");
}

// Nothing advances here, so no state changes between two pumps unless the test changes it. Each
// call still adds a "pump()" line to the log.
void s_pump(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("pump", {});
}

// Does not feed lobby_url, which goes on answering from texts.
void s_set_lobby_url(void *user, const char *url) {
    FakeNetplayTable *f = self(user);
    f->record("set_lobby_url", {quoted(url)});
}

// An index outside the list returns 0, even where an override in ints makes list_count report more
// rows than there are.
int s_list_get(void *user, int index, RecompLauncherCLobbyRow *out) {
    FakeNetplayTable *f = self(user);
    f->record("list_get", {std::to_string(index), "out"});
    return fill(f->lobbies, index, out);
}

// Only the row's id is logged, which is enough to tell which lobby was chosen. A null row logs as
// null instead of being read.
int s_join(void *user, const RecompLauncherCLobbyRow *row, const char *password, const char *bind_endpoint) {
    FakeNetplayTable *f = self(user);
    f->record("join", {quoted(row ? row->id : nullptr), quoted(password), quoted(bind_endpoint)});
    return f->value("join");
}

int s_auth_state(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_state", {});
    return f->value("auth_state");
}

// The result says only whether the sign-in began. auth_state has an entry of its own, so the test
// moves it on by hand to act out the steps of a sign-in.
int s_auth_begin(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_begin", {});
    return f->value("auth_begin");
}

const char *s_auth_error(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_error", {});
    return f->text_of("auth_error");
}

int s_automatch_offered(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_offered", {});
    return f->value("automatch_offered");
}

int s_automatch_state(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_state", {});
    return f->value("automatch_state");
}

int s_automatch_waiting(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_waiting", {});
    return f->value("automatch_waiting");
}

int s_automatch_queued_seconds(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_queued_seconds", {});
    return f->value("automatch_queued_seconds");
}

// The automatch_state and automatch_waiting answers stay as they were; a test of the screen after
// leaving has to reset them.
void s_automatch_leave(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_leave", {});
}

int s_in_lobby(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("in_lobby", {});
    return f->value("in_lobby");
}

const char *s_lobby_url(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("lobby_url", {});
    return f->text_of("lobby_url");
}

// Connecting never completes by itself: connected and connecting are two independent entries in
// ints, and the test must keep them consistent.
void s_connect(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("connect", {});
}

int s_connected(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("connected", {});
    return f->value("connected");
}

int s_connecting(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("connecting", {});
    return f->value("connecting");
}

void s_set_display_name(void *user, const char *name) {
    FakeNetplayTable *f = self(user);
    f->record("set_display_name", {quoted(name)});
}

// The rows in lobbies are there whether or not a list was requested, so a test that cares about
// the request must look for it in the log.
void s_request_list(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("request_list", {});
}

void s_set_list_scope(void *user, int scope) {
    FakeNetplayTable *f = self(user);
    f->record("set_list_scope", {std::to_string(scope)});
}

// Reports the real number of rows unless the test sets list_count in ints, so a test can claim a
// count that the rows do not match.
int s_list_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("list_count", {});
    return f->count("list_count", f->lobbies.size());
}

// The settings are logged only as present or null, so the log cannot show which values they held.
// The password is logged in full, which lets a test compare it.
int s_create(void *user, const char *name, const char *endpoint, const char *password, const struct RecompLauncherCSettings *settings, int lan, int max_players) {
    FakeNetplayTable *f = self(user);
    f->record("create", {quoted(name), quoted(endpoint), quoted(password), std::string(settings ? "settings" : "null"), std::to_string(lan), std::to_string(max_players)});
    return f->value("create");
}

// One answer serves both values of lan; the argument shows only in the log. A test that needs two
// capacities has to change the entry between calls.
int s_room_capacity(void *user, int lan) {
    FakeNetplayTable *f = self(user);
    f->record("room_capacity", {std::to_string(lan)});
    return f->value("room_capacity");
}

// The player count does not alter the answer, so a test of how the screen reacts to more players
// sets the entry to suit.
int s_rollback_for_players(void *user, int players) {
    FakeNetplayTable *f = self(user);
    f->record("rollback_for_players", {std::to_string(players)});
    return f->value("rollback_for_players");
}

void s_set_rollback(void *user, int on) {
    FakeNetplayTable *f = self(user);
    f->record("set_rollback", {std::to_string(on)});
}

void s_set_input_delay(void *user, int frames) {
    FakeNetplayTable *f = self(user);
    f->record("set_input_delay", {std::to_string(frames)});
}

void s_set_input_prediction(void *user, int frames) {
    FakeNetplayTable *f = self(user);
    f->record("set_input_prediction", {std::to_string(frames)});
}

int s_lobby_kind_available(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("lobby_kind_available", {});
    return f->value("lobby_kind_available");
}

int s_lobby_kind(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("lobby_kind", {});
    return f->value("lobby_kind");
}

// The choice is not remembered: lobby_kind still returns its own entry, so a control that reads
// the value back shows the old kind until the test updates it. The other setters here work the
// same way.
void s_set_lobby_kind(void *user, int kind) {
    FakeNetplayTable *f = self(user);
    f->record("set_lobby_kind", {std::to_string(kind)});
}

int s_allow_spectators(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("allow_spectators", {});
    return f->value("allow_spectators");
}

void s_set_allow_spectators(void *user, int allow) {
    FakeNetplayTable *f = self(user);
    f->record("set_allow_spectators", {std::to_string(allow)});
}

int s_online_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("online_count", {});
    return f->count("online_count", f->online.size());
}

int s_online_get(void *user, int index, RecompLauncherCOnlinePlayer *out) {
    FakeNetplayTable *f = self(user);
    f->record("online_get", {std::to_string(index), "out"});
    return fill(f->online, index, out);
}

// A sent line is not added to server_chat; a test that expects an echo must append the line
// itself.
int s_send_server_chat(void *user, const char *text) {
    FakeNetplayTable *f = self(user);
    f->record("send_server_chat", {quoted(text)});
    return f->value("send_server_chat");
}

int s_server_chat_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("server_chat_count", {});
    return f->count("server_chat_count", f->server_chat.size());
}

int s_server_chat_get(void *user, int index, RecompLauncherCChatLine *out) {
    FakeNetplayTable *f = self(user);
    f->record("server_chat_get", {std::to_string(index), "out"});
    return fill(f->server_chat, index, out);
}

// Logs the ids and the count separately, so a count that goes with a null list can be seen: a null
// list with a count of 2 gives [] and then 2.
int s_report_chat(void *user, const char *const *message_ids, int count, const char *reason, const char *note) {
    FakeNetplayTable *f = self(user);
    f->record("report_chat", {ids(message_ids, count), std::to_string(count), quoted(reason), quoted(note)});
    return f->value("report_chat");
}

void s_set_blocks(void *user, const char *blocked_ids) {
    FakeNetplayTable *f = self(user);
    f->record("set_blocks", {quoted(blocked_ids)});
}

// The same verdict is given for every name, so a test that tries a bad name and then a good one
// must change the entry in between.
int s_name_rejected(void *user, const char *name) {
    FakeNetplayTable *f = self(user);
    f->record("name_rejected", {quoted(name)});
    return f->value("name_rejected");
}

int s_auth_available(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_available", {});
    return f->value("auth_available");
}

const char *s_auth_display_name(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_display_name", {});
    return f->text_of("auth_display_name");
}

const char *s_auth_handle(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_handle", {});
    return f->text_of("auth_handle");
}

void s_auth_sign_out(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("auth_sign_out", {});
}

int s_auth_rename(void *user, const char *name) {
    FakeNetplayTable *f = self(user);
    f->record("auth_rename", {quoted(name)});
    return f->value("auth_rename");
}

int s_launch_pending(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("launch_pending", {});
    return f->value("launch_pending");
}

// Resets neither the launch data nor the launch_pending entry; the log line is the only effect.
void s_launch_clear(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("launch_clear", {});
}

int s_lan_address_get(void *user, int index, RecompLauncherCLanAddress *out) {
    FakeNetplayTable *f = self(user);
    f->record("lan_address_get", {std::to_string(index), "out"});
    return fill(f->lan_addresses, index, out);
}

// Indexing texts adds an empty entry when the test set none, and copy_text turns that into a
// return of 0, so a missing text and an empty one look the same to the caller. That differs from
// the slots returning a pointer, which go through text_of.
int s_local_ip(void *user, char *out, size_t capacity) {
    FakeNetplayTable *f = self(user);
    f->record("local_ip", {"out", std::to_string(capacity)});
    return copy_text(f->texts["local_ip"], out, capacity);
}

// last_error keeps returning the same text afterwards, so a test of the cleared state has to
// remove the entry as well.
void s_clear_last_error(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("clear_last_error", {});
}

int s_relay_via_ice(void *user, int flag) {
    FakeNetplayTable *f = self(user);
    f->record("relay_via_ice", {std::to_string(flag)});
    return f->value("relay_via_ice");
}

void s_set_relay_host_pref(void *user, int on) {
    FakeNetplayTable *f = self(user);
    f->record("set_relay_host_pref", {std::to_string(on)});
}

void s_set_relay_via_ice_pref(void *user, int on) {
    FakeNetplayTable *f = self(user);
    f->record("set_relay_via_ice_pref", {std::to_string(on)});
}

int s_match_relay_info(void *user, char *out, size_t capacity) {
    FakeNetplayTable *f = self(user);
    f->record("match_relay_info", {"out", std::to_string(capacity)});
    return copy_text(f->texts["match_relay_info"], out, capacity);
}

int s_automatch_ruleset_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_ruleset_count", {});
    return f->count("automatch_ruleset_count", f->rulesets.size());
}

int s_automatch_ruleset_get(void *user, int index, RecompLauncherCAutomatchRuleset *out) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_ruleset_get", {std::to_string(index), "out"});
    return fill(f->rulesets, index, out);
}

int s_automatch_queue(void *user, const char *queue_id) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_queue", {quoted(queue_id)});
    return f->value("automatch_queue");
}

const char *s_automatch_error(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_error", {});
    return f->text_of("automatch_error");
}

// A separate has_found flag says whether an offer exists, so the found data may be filled in ahead
// of time and shown later by setting the flag.
int s_automatch_found_get(void *user, RecompLauncherCAutomatchOffer *out) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_found_get", {"out"});
    if (!f->has_found) return 0;
    *out = f->found;
    return 1;
}

// Accepting or declining does not withdraw the offer: it is still returned until the test clears
// has_found.
void s_automatch_accept(void *user, int accept) {
    FakeNetplayTable *f = self(user);
    f->record("automatch_accept", {std::to_string(accept)});
}

int s_is_host(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("is_host", {});
    return f->value("is_host");
}

// The size of members is the default answer, so adding a member moves the count and the rows
// together.
int s_member_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("member_count", {});
    return f->count("member_count", f->members.size());
}

int s_member_get(void *user, int index, LobbyMember *out) {
    FakeNetplayTable *f = self(user);
    f->record("member_get", {std::to_string(index), "out"});
    return fill(f->members, index, out);
}

int s_max_players(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("max_players", {});
    return f->value("max_players");
}

int s_spectators_enabled(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("spectators_enabled", {});
    return f->value("spectators_enabled");
}

int s_max_spectators(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("max_spectators", {});
    return f->value("max_spectators");
}

// Every index gets the same base; the index is kept only in the log.
int s_spectator_slot_base(void *user, int index) {
    FakeNetplayTable *f = self(user);
    f->record("spectator_slot_base", {std::to_string(index)});
    return f->value("spectator_slot_base");
}

// The members stay in their slots whatever is returned. To show the result of a move, the test
// edits members.
int s_move_member(void *user, int from_slot, int to_slot) {
    FakeNetplayTable *f = self(user);
    f->record("move_member", {std::to_string(from_slot), std::to_string(to_slot)});
    return f->value("move_member");
}

int s_request_seat(void *user, int to_slot) {
    FakeNetplayTable *f = self(user);
    f->record("request_seat", {std::to_string(to_slot)});
    return f->value("request_seat");
}

int s_request_swap(void *user, int with_slot) {
    FakeNetplayTable *f = self(user);
    f->record("request_swap", {std::to_string(with_slot)});
    return f->value("request_swap");
}

int s_swap_status(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("swap_status", {});
    return f->value("swap_status");
}

void s_swap_status_clear(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("swap_status_clear", {});
}

// Reports a pending swap with the asker's name and slot. The buffer and the slot are both logged
// as "out", with the capacity between them.
int s_swap_request_get(void *user, char *name, size_t capacity, int *from_slot) {
    FakeNetplayTable *f = self(user);
    f->record("swap_request_get", {"out", std::to_string(capacity), "out"});
    // Any number below -1 stands for no request, since -1 is itself passed on as a slot: -2
    // returns 0, while -1 returns 1 and stores -1 in from_slot.
    if (f->swap_from < -1) return 0;
    // The result is ignored on purpose of the flow: with an empty name the request still counts,
    // and the name buffer keeps what the caller had in it.
    copy_text(f->swap_name, name, capacity);
    *from_slot = f->swap_from;
    return 1;
}

// The request stays pending after an answer, because swap_from is not touched; the next
// swap_request_get returns it again.
void s_swap_request_answer(void *user, int accept) {
    FakeNetplayTable *f = self(user);
    f->record("swap_request_answer", {std::to_string(accept)});
}

// The kicked member remains in members, so the screen goes on listing that slot until the test
// removes the row.
void s_kick(void *user, int slot) {
    FakeNetplayTable *f = self(user);
    f->record("kick", {std::to_string(slot)});
}

int s_host_may_spectate(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("host_may_spectate", {});
    return f->value("host_may_spectate");
}

void s_set_memcard_offer(void *user, int have_card, int offer) {
    FakeNetplayTable *f = self(user);
    f->record("set_memcard_offer", {std::to_string(have_card), std::to_string(offer)});
}

int s_guest_memcards_allowed(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("guest_memcards_allowed", {});
    return f->value("guest_memcards_allowed");
}

void s_set_guest_memcards_allowed(void *user, int allow) {
    FakeNetplayTable *f = self(user);
    f->record("set_guest_memcards_allowed", {std::to_string(allow)});
}

void s_set_can_launch(void *user, int can_launch) {
    FakeNetplayTable *f = self(user);
    f->record("set_can_launch", {std::to_string(can_launch)});
}

int s_room_chat_send(void *user, const char *text) {
    FakeNetplayTable *f = self(user);
    f->record("room_chat_send", {quoted(text)});
    return f->value("room_chat_send");
}

int s_room_chat_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("room_chat_count", {});
    return f->count("room_chat_count", f->room_chat.size());
}

int s_room_chat_get(void *user, int index, RecompLauncherCChatLine *out) {
    FakeNetplayTable *f = self(user);
    f->record("room_chat_get", {std::to_string(index), "out"});
    return fill(f->room_chat, index, out);
}

// in_lobby and members are unaffected; a test that follows the launcher out of the room must set
// in_lobby to 0.
void s_leave(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("leave", {});
}

// Starting a match does not produce a launch: the return value, launch_pending and the launch data
// are each set by the test.
int s_start_match(void *user, const struct RecompLauncherCSettings *settings) {
    FakeNetplayTable *f = self(user);
    f->record("start_match", {std::string(settings ? "settings" : "null")});
    return f->value("start_match");
}

void s_set_ready(void *user, int ready) {
    FakeNetplayTable *f = self(user);
    f->record("set_ready", {std::to_string(ready)});
}

int s_input_delay(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("input_delay", {});
    return f->value("input_delay");
}

int s_input_prediction(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("input_prediction", {});
    return f->value("input_prediction");
}

int s_rollback(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("rollback", {});
    return f->value("rollback");
}

int s_multitap_analog(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("multitap_analog", {});
    return f->value("multitap_analog");
}

void s_set_multitap_analog(void *user, int on) {
    FakeNetplayTable *f = self(user);
    f->record("set_multitap_analog", {std::to_string(on)});
}

// Unlike the other counts, this one comes from ints alone and is 0 without an entry there. Filling
// connection_types is not enough; the test sets both.
int s_connection_type_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("connection_type_count", {});
    return f->value("connection_type_count");
}

// Gives a type's name as the return value and its id through the pointer. The name is borrowed
// from connection_types and holds until that list changes.
const char *s_connection_type_get(void *user, int index, int *id) {
    FakeNetplayTable *f = self(user);
    f->record("connection_type_get", {std::to_string(index), "out"});
    // An index out of range returns null and leaves the caller's id as it was.
    if (index < 0 || size_t(index) >= f->connection_types.size()) return nullptr;
    *id = f->connection_types[size_t(index)].first;
    return f->connection_types[size_t(index)].second.c_str();
}

int s_connection_type(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("connection_type", {});
    return f->value("connection_type");
}

void s_set_connection_type(void *user, int id) {
    FakeNetplayTable *f = self(user);
    f->record("set_connection_type", {std::to_string(id)});
}

int s_public_ip(void *user, char *out, size_t capacity) {
    FakeNetplayTable *f = self(user);
    f->record("public_ip", {"out", std::to_string(capacity)});
    return copy_text(f->texts["public_ip"], out, capacity);
}

// The mod plan is not worked out again; mod_plan_count and mod_plan_get keep reporting the plan
// the test supplied.
void s_mods_changed(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mods_changed", {});
}

int s_mod_plan_count(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mod_plan_count", {});
    return f->count("mod_plan_count", f->plan.size());
}

int s_mod_plan_get(void *user, int index, LobbyPlanEntry *out) {
    FakeNetplayTable *f = self(user);
    f->record("mod_plan_get", {std::to_string(index), "out"});
    return fill(f->plan, index, out);
}

int s_mods_unavailable(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mods_unavailable", {});
    return f->value("mods_unavailable");
}

int s_mod_download_available(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_available", {});
    return f->value("mod_download_available");
}

// No download runs, and the progress entries do not move. The test steps them itself to show a
// download under way.
int s_mod_download_one(void *user, int index) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_one", {std::to_string(index)});
    return f->value("mod_download_one");
}

int s_mod_download_all(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_all", {});
    return f->value("mod_download_all");
}

void s_mod_download_cancel(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_cancel", {});
}

int s_mod_download_progress(void *user) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_progress", {});
    return f->value("mod_download_progress");
}

// All entries of the plan share a single progress value, whichever index is asked for.
int s_mod_entry_progress(void *user, int index) {
    FakeNetplayTable *f = self(user);
    f->record("mod_entry_progress", {std::to_string(index)});
    return f->value("mod_entry_progress");
}

int s_mod_download_error(void *user, char *out, size_t capacity) {
    FakeNetplayTable *f = self(user);
    f->record("mod_download_error", {"out", std::to_string(capacity)});
    return copy_text(f->texts["mod_download_error"], out, capacity);
}

} // namespace

// Connects every slot to its function. A new slot needs an assignment here and a function that
// logs under the field's own name, since tests use that name both to set answers and to search the
// log.
FakeNetplayTable::FakeNetplayTable() {
    RecompLauncherCNetplayCallbacks &t = table;
    // The table points back at this very object, so the fake must stay alive, and at the same
    // address, for as long as the launcher may call through the table, even through a copy of it.
    t.user = this;
    t.launch_record_ingest = s_launch_record_ingest;
    t.launch_get = s_launch_get;
    t.launch_accepted = s_launch_accepted;
    t.last_error = s_last_error;
    t.player_name = s_player_name;
    t.lobby_server = s_lobby_server;
    t.pump = s_pump;
    t.set_lobby_url = s_set_lobby_url;
    t.list_get = s_list_get;
    t.join = s_join;
    t.auth_state = s_auth_state;
    t.auth_begin = s_auth_begin;
    t.auth_error = s_auth_error;
    t.automatch_offered = s_automatch_offered;
    t.automatch_state = s_automatch_state;
    t.automatch_waiting = s_automatch_waiting;
    t.automatch_queued_seconds = s_automatch_queued_seconds;
    t.automatch_leave = s_automatch_leave;
    t.in_lobby = s_in_lobby;
    t.lobby_url = s_lobby_url;
    t.connect = s_connect;
    t.connected = s_connected;
    t.connecting = s_connecting;
    t.set_display_name = s_set_display_name;
    t.request_list = s_request_list;
    t.set_list_scope = s_set_list_scope;
    t.list_count = s_list_count;
    t.create = s_create;
    t.room_capacity = s_room_capacity;
    t.rollback_for_players = s_rollback_for_players;
    t.set_rollback = s_set_rollback;
    t.set_input_delay = s_set_input_delay;
    t.set_input_prediction = s_set_input_prediction;
    t.lobby_kind_available = s_lobby_kind_available;
    t.lobby_kind = s_lobby_kind;
    t.set_lobby_kind = s_set_lobby_kind;
    t.allow_spectators = s_allow_spectators;
    t.set_allow_spectators = s_set_allow_spectators;
    t.online_count = s_online_count;
    t.online_get = s_online_get;
    t.send_server_chat = s_send_server_chat;
    t.server_chat_count = s_server_chat_count;
    t.server_chat_get = s_server_chat_get;
    t.report_chat = s_report_chat;
    t.set_blocks = s_set_blocks;
    t.name_rejected = s_name_rejected;
    t.auth_available = s_auth_available;
    t.auth_display_name = s_auth_display_name;
    t.auth_handle = s_auth_handle;
    t.auth_sign_out = s_auth_sign_out;
    t.auth_rename = s_auth_rename;
    t.launch_pending = s_launch_pending;
    t.launch_clear = s_launch_clear;
    t.lan_address_get = s_lan_address_get;
    t.local_ip = s_local_ip;
    t.clear_last_error = s_clear_last_error;
    t.relay_via_ice = s_relay_via_ice;
    t.set_relay_host_pref = s_set_relay_host_pref;
    t.set_relay_via_ice_pref = s_set_relay_via_ice_pref;
    t.match_relay_info = s_match_relay_info;
    t.automatch_ruleset_count = s_automatch_ruleset_count;
    t.automatch_ruleset_get = s_automatch_ruleset_get;
    t.automatch_queue = s_automatch_queue;
    t.automatch_error = s_automatch_error;
    t.automatch_found_get = s_automatch_found_get;
    t.automatch_accept = s_automatch_accept;
    t.is_host = s_is_host;
    t.member_count = s_member_count;
    t.member_get = s_member_get;
    t.max_players = s_max_players;
    t.spectators_enabled = s_spectators_enabled;
    t.max_spectators = s_max_spectators;
    t.spectator_slot_base = s_spectator_slot_base;
    t.move_member = s_move_member;
    t.request_seat = s_request_seat;
    t.request_swap = s_request_swap;
    t.swap_status = s_swap_status;
    t.swap_status_clear = s_swap_status_clear;
    t.swap_request_get = s_swap_request_get;
    t.swap_request_answer = s_swap_request_answer;
    t.kick = s_kick;
    t.host_may_spectate = s_host_may_spectate;
    t.set_memcard_offer = s_set_memcard_offer;
    t.guest_memcards_allowed = s_guest_memcards_allowed;
    t.set_guest_memcards_allowed = s_set_guest_memcards_allowed;
    t.set_can_launch = s_set_can_launch;
    t.room_chat_send = s_room_chat_send;
    t.room_chat_count = s_room_chat_count;
    t.room_chat_get = s_room_chat_get;
    t.leave = s_leave;
    t.start_match = s_start_match;
    t.set_ready = s_set_ready;
    t.input_delay = s_input_delay;
    t.input_prediction = s_input_prediction;
    t.rollback = s_rollback;
    t.multitap_analog = s_multitap_analog;
    t.set_multitap_analog = s_set_multitap_analog;
    t.connection_type_count = s_connection_type_count;
    t.connection_type_get = s_connection_type_get;
    t.connection_type = s_connection_type;
    t.set_connection_type = s_set_connection_type;
    t.public_ip = s_public_ip;
    t.mods_changed = s_mods_changed;
    t.mod_plan_count = s_mod_plan_count;
    t.mod_plan_get = s_mod_plan_get;
    t.mods_unavailable = s_mods_unavailable;
    t.mod_download_available = s_mod_download_available;
    t.mod_download_one = s_mod_download_one;
    t.mod_download_all = s_mod_download_all;
    t.mod_download_cancel = s_mod_download_cancel;
    t.mod_download_progress = s_mod_download_progress;
    t.mod_entry_progress = s_mod_entry_progress;
    t.mod_download_error = s_mod_download_error;
}

// Picks out one slot's calls in the order they were made. The opening bracket is part of the
// match, so "lobby_kind" finds "lobby_kind()" but not "lobby_kind_available()", and "leave" does
// not find "automatch_leave()".
std::vector<std::string> FakeNetplayTable::calls_of(const std::string &slot) const {
    std::vector<std::string> out;
    for (const std::string &c : calls)
        if (c.compare(0, slot.size() + 1, slot + "(") == 0) out.push_back(c);
    return out;
}

// Joins all calls, one to a line and each ending in a newline, so a test can compare a whole
// sequence at once. No calls give an empty string.
std::string FakeNetplayTable::log() const {
    std::string out;
    for (const std::string &c : calls) out += c + "\n";
    return out;
}

// Builds the line that the searches rely on: move_member with 2 and 0 becomes "move_member(2, 0)",
// and a slot without arguments becomes "pump()". The callbacks log before they look up an answer,
// so calls that fail appear too.
void FakeNetplayTable::record(const char *slot, std::vector<std::string> args) {
    std::string line = std::string(slot) + "(";
    for (size_t i = 0; i < args.size(); i++) line += (i ? ", " : "") + args[i];
    calls.push_back(line + ")");
}

// Looks up with find instead of indexing, so asking never adds an entry; a slot the test did not
// set answers 0.
int FakeNetplayTable::value(const char *slot) const {
    auto it = ints.find(slot);
    return it == ints.end() ? 0 : it->second;
}

// An entry in ints wins over the list's size, even when it is 0. With three rows and no entry the
// answer is 3; with an entry of 10 it is 10, though index 3 and above still fail in the getter.
int FakeNetplayTable::count(const char *slot, size_t size) const {
    auto it = ints.find(slot);
    return it == ints.end() ? int(size) : it->second;
}

// Returns a pointer into the stored string, not a copy, and null when there is no entry for the
// slot.
const char *FakeNetplayTable::text_of(const char *slot) const {
    auto it = texts.find(slot);
    return it == texts.end() ? nullptr : it->second.c_str();
}

} // namespace uitest
