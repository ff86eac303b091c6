// The netplay modals, the player menu and the error intake without a
// window, against the recording host table: what each modal enables, what
// it sends the table and what it leaves in the model, and how host and peer
// texts that break the rules are shown.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "launcher/launcher_moderation.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_udp_port.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_errors.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher_ui/netplay_fixture.h"

namespace fs = std::filesystem;

namespace {

// A UDP port held on the loopback address for the test's length, so that
// a probe of it on every interface fails.
struct HeldPort {
    // A port of 0 means that no bind succeeded. Tests that hold a port assert that it is not 0
    // before they compute with it.
    int fd = -1, port = 0;
    HeldPort() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The process id spreads the starting point, so that test processes running side by side
        // usually begin at different ports. With id 1234 the start is 47000 + 334 * 4 = 48336,
        // then 48343, 48350 and so on, until one binds or 65000 is reached.
        for (int p = 47000 + (::getpid() % 900) * 4; p < 65000 && port == 0; p += 7) {
            a.sin_port = htons(uint16_t(p));
            // A failed bind leaves the socket unbound, so the same descriptor can be tried with
            // the next port. The first success sets port, which ends the loop.
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) port = p;
        }
    }
    ~HeldPort() {
        // The port is held for as long as the socket is open, so a HeldPort has to outlive the
        // button press that is meant to meet the taken port.
        if (fd >= 0) ::close(fd);
    }
};

// Base for the modal tests. The usual course is to set up the model m and the answers in fake,
// draw a modal with frames(), click with press(), then check both the fields left in m and the
// calls fake recorded.
class NetplayModals : public uitest::NetplayFixture {
protected:
    void SetUp() override {
        enter_dir("modals");
        // Moderation levels are kept outside the model, loaded from the test's own directory. The
        // player menu tests set and read them by account id.
        recomp_moderation_load(dir.c_str());
        init();
    }
    // A mounted disc that is valid for netplay.
    void disc_ok() {
        m->media_set = 1;
        m->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
        m->disc_netplay_ok = 1;
        std::snprintf(m->disc_fingerprint, sizeof m->disc_fingerprint, "abc");
        // A fatal assertion returns from this helper only; the test that called it goes on, though
        // it is marked as failed.
        ASSERT_EQ(launcher_model_netplay_disc_ok(m.get()), 1);
    }
    // Draws n frames and returns the item log of the last one. The n - 1 frames before it give a
    // popup time to open and lay itself out, so with the default of 2 the log describes a settled
    // modal. Read the returned log before drawing again, as the tests here do.
    const std::vector<ui::LoggedItem> &frames(void (*draw)(LauncherModel *, const LauncherTheme *), int n = 2) {
        for (int i = 0; i < n - 1; i++) ui.frame([&] { draw(m.get(), &ui.theme); });
        return ui.frame([&] { draw(m.get(), &ui.theme); });
    }
    // Clicks the item labelled label, drawing with draw; false when absent.
    bool press(const char *label, void (*draw)(LauncherModel *, const LauncherTheme *)) {
        // The lookup works on what has already been drawn, so a frame showing the item must come
        // before press(). A press draws frames itself, which is why a second press may follow
        // directly.
        const ui::LoggedItem *it = uitest::find_item(label);
        if (!it) return false;
        // Copied, because the frames drawn during the press log their items anew and the pointer
        // into the old log may no longer hold.
        const ui::LoggedItem item = *it;
        uitest::press_over(item, [&] { ui.frame([&] { draw(m.get(), &ui.theme); }); });
        return true;
    }
    // The Host Lobby modal ready to create: a valid disc, a LAN address as
    // the address helper reports it, the default port.
    void host_ready(bool lan) {
        disc_ok();
        std::snprintf(m->host_ip, sizeof m->host_ip, "192.168.1.20");
        // This flag picks the rule for a taken port: a LAN lobby reports it as an error and stays
        // in the modal, an online lobby moves on to the next free port.
        m->host_lan = lan;
        m->host_modal_open = 1;
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "Mira's Lobby");
    }
};

// These wrappers have exactly the function pointer type that frames() and press() take, so a test
// names the modal it draws with one word.
void host(LauncherModel *m, const LauncherTheme *t) { ui::draw_netplay_host_modal(m, t); }
void player(LauncherModel *m, const LauncherTheme *t) { ui::draw_netplay_player_modal(m, t); }
void automatch(LauncherModel *m, const LauncherTheme *t) { ui::draw_netplay_automatch_modal(m, t); }
void report(LauncherModel *m, const LauncherTheme *t) { ui::draw_netplay_report_modal(m, t); }

// Compares whole labels, never parts of them, so an expected sentence has to match to the last
// character, with its numbers filled in.
bool has_label(const std::vector<ui::LoggedItem> &items, const std::string &label) {
    for (const ui::LoggedItem &it : items)
        if (it.label == label) return true;
    return false;
}

// The colours of the vertices drawn inside an item's rectangle.
std::set<ImU32> colours_in(const ui::LoggedItem &it) {
    // Reads the draw data of the latest rendered frame, so it must be called before another frame
    // is drawn. All draw lists are searched, not just the item's own window, so callers ask
    // whether one colour is in the set and do not compare the whole set. Without draw data the set
    // is empty.
    std::set<ImU32> out;
    const ImDrawData *dd = ImGui::GetDrawData();
    for (int l = 0; dd && l < dd->CmdListsCount; l++)
        for (const ImDrawVert &v : dd->CmdLists[l]->VtxBuffer)
            if (v.pos.x >= it.min.x && v.pos.x <= it.max.x && v.pos.y >= it.min.y && v.pos.y <= it.max.y)
                out.insert(v.col);
    return out;
}

// ---- Host Lobby ----

TEST_F(NetplayModals, CreateLobbyIsEnabledOnlyForAUsablePortAddressAndDisc) {
    // The port must be a whole number from 1 to 65535: 0 and 65536 lie just outside, "7a" has a
    // trailing letter and "" has no digits. The two words in the address column stand where an
    // address is not known. The last row has a good port and address but no disc.
    struct Case {
        const char *port, *ip;
        bool disc, enabled;
    } const cases[] = {
        {"0", "192.168.1.20", true, false},      {"65536", "192.168.1.20", true, false},
        {"7a", "192.168.1.20", true, false},     {"", "192.168.1.20", true, false},
        {"7777", "192.168.1.20", true, true},    {"65535", "192.168.1.20", true, true},
        {"7777", "Unavailable", true, false},    {"7777", "Detecting...", true, false},
        {"7777", "192.168.1.20", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.ip);
        // Each case needs a fresh start. A create call left in the log by an enabled row would
        // make the check of a later disabled row fail.
        init();
        if (c.disc) disc_ok();
        m->host_modal_open = 1;
        std::snprintf(m->net_port_text, sizeof m->net_port_text, "%s", c.port);
        std::snprintf(m->host_ip, sizeof m->host_ip, "%s", c.ip);
        frames(host);
        const ui::LoggedItem *create = uitest::find_item("Create Lobby");
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->enabled, c.enabled);
        // The tooltip speaks of the disc alone: a bad port or address disables the button but
        // leaves the tooltip empty.
        EXPECT_EQ(create->tooltip, c.disc ? "" : "Mount the supported .cue dump for netplay.");
        // A disabled button sends nothing when clicked.
        press("Create Lobby", host);
        // Only the disabled rows are checked for calls here; what an enabled button sends is
        // covered by the endpoint test that follows.
        if (!c.enabled) {
            EXPECT_TRUE(fake.calls_of("create").empty());
        }
        // A frame without the modal, so that the next case does not begin on top of this one's
        // popup.
        ui.frame([] {});
    }
}

TEST_F(NetplayModals, ADefaultPortAndTheHelpersLanAddressMakeTheEndpoint) {
    // The model starts with the default port; the address is the one the
    // address helper reported (the first LAN address).
    EXPECT_STREQ(m->net_port_text, "7777");
    // This is a LAN lobby on the default port, so port 7777 must be free on the machine running
    // the test; a taken one would stop the lobby before create is called.
    host_ready(true);
    m->lobby_rollback = 1;
    m->lobby_input_prediction = 9;
    m->lobby_input_delay = 3;
    std::snprintf(m->host_password, sizeof m->host_password, "pw");
    frames(host);
    ASSERT_TRUE(press("Create Lobby", host));
    EXPECT_EQ(fake.calls_of("create"),
              std::vector<std::string>{"create(\"Mira's Lobby\", \"192.168.1.20:7777\", \"pw\", settings, 1, 2)"});
    // The lobby options go first, in this order.
    std::string order;
    // Keeps only the calls that begin with one of the four texts, in the order they were recorded.
    // The setters are matched with their values, create by its opening alone, since its arguments
    // were compared in full above.
    for (const std::string &c : fake.calls)
        for (const char *slot : {"set_rollback(1)", "set_input_prediction(9)", "set_input_delay(3)", "create("})
            if (c.rfind(slot, 0) == 0) order += std::string(slot) + " ";
    EXPECT_EQ(order, "set_rollback(1) set_input_prediction(9) set_input_delay(3) create( ");
    // A successful create closes the modal and leaves its result in the model: the address and
    // port joined as the endpoint, the address kept as the preferred one, and a LAN lobby marked
    // as direct.
    EXPECT_EQ(m->host_modal_open, 0);
    EXPECT_STREQ(m->lobby_endpoint, "192.168.1.20:7777");
    EXPECT_STREQ(m->preferred_ip, "192.168.1.20");
    EXPECT_EQ(m->room_size, 2);
    EXPECT_EQ(m->direct_lobby, 1);
}

TEST_F(NetplayModals, CreateFailuresStayInTheModalWithTheirLine) {
    struct Case {
        const char *name;
        bool lan, reject_name, hold_port;
        int create;
        // A row expects its error in one of two places: host_error is the text kept in the model,
        // line is a pattern for a line the modal draws, where %d takes the port. In each row one
        // of them is filled and the other is empty.
        const char *host_error, *line;
    } const cases[] = {
        {"rejected lobby name", true, true, false, 0, "That lobby name can't be used. Please rename the lobby.", ""},
        {"LAN port taken", true, false, true, 0, "", "Port %d is already in use. Choose a different port for this LAN lobby."},
        {"create -4 on LAN", true, false, false, -4, "", "Port %d is already in use. Choose a different port for this LAN lobby."},
        {"create -4 online", false, false, false, -4, "", "No free UDP port near %d. Try again."},
        {"create refused", false, false, false, -1, "", "Could not create lobby."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        fake.ints["name_rejected"] = c.reject_name;
        fake.ints["create"] = c.create;
        HeldPort held;
        ASSERT_NE(held.port, 0);
        host_ready(c.lan);
        // The held port is requested only where the row is about a taken port. The others ask for
        // its neighbour: with 48336 held they use 48337, which must be free for the LAN row that
        // returns -4, or the modal would stop before calling create.
        std::snprintf(m->net_port_text, sizeof m->net_port_text, "%d", held.port + (c.hold_port ? 0 : 1));
        frames(host);
        ASSERT_TRUE(press("Create Lobby", host));
        EXPECT_EQ(m->host_modal_open, 1);
        EXPECT_STREQ(m->host_error, c.host_error);
        char line[200] = "";
        // Patterns without %d simply ignore the extra argument, and an empty pattern leaves line
        // empty, which the next check takes to mean that no line is expected.
        std::snprintf(line, sizeof line, c.line, held.port + (c.hold_port ? 0 : 1));
        EXPECT_EQ(has_label(ui::item_log_last_frame(), line), line[0] != '\0');
        // A rejected name and a taken LAN port are caught before the table's create is called. The
        // other rows reach it once, and its result chooses the sentence: -4 is a port problem,
        // worded differently for LAN and online, and -1 is the general refusal.
        EXPECT_EQ(fake.calls_of("create").size(), size_t(c.reject_name || c.hold_port ? 0 : 1));
        // Cancel clears the modal's own line; it is gone when it opens again.
        frames(host, 1);
        ASSERT_TRUE(press("Cancel", host));
        EXPECT_EQ(m->host_modal_open, 0);
        m->host_modal_open = 1;
        // The test empties host_error itself, so the check after reopening covers only the line
        // the modal keeps, not the text in the model.
        m->host_error[0] = '\0';
        frames(host);
        if (line[0]) {
            EXPECT_FALSE(has_label(ui::item_log_last_frame(), line));
        }
        // Closes the modal and draws once more, so that the next row starts with it shut.
        m->host_modal_open = 0;
        frames(host);
    }
}

TEST_F(NetplayModals, AnOnlineLobbyMovesToTheNextFreePortAndKeepsIt) {
    for (int connected : {1, 0}) {
        SCOPED_TRACE(connected);
        init();
        fake.ints["connected"] = connected;
        HeldPort held;
        ASSERT_NE(held.port, 0);
        const int next = launcher_udp_find_free_port(held.port, 32);
        ASSERT_GT(next, held.port);
        host_ready(false);
        std::snprintf(m->net_port_text, sizeof m->net_port_text, "%d", held.port);
        frames(host);
        ASSERT_TRUE(press("Create Lobby", host));
        const std::string endpoint = "192.168.1.20:" + std::to_string(next);
        ASSERT_EQ(fake.calls_of("create").size(), 1u);
        // The quotes are part of the search, so the endpoint must be the whole argument: a longer
        // port number that merely begins with the same digits would not match.
        EXPECT_NE(fake.calls_of("create")[0].find("\"" + endpoint + "\""), std::string::npos);
        // The port actually used is written back to the text field, so the modal and the lobby
        // endpoint agree afterwards.
        EXPECT_EQ(m->net_port_text, std::to_string(next));
        EXPECT_EQ(m->lobby_endpoint, endpoint);
        // Created through the server while connected; a direct lobby when not.
        EXPECT_EQ(m->direct_lobby, connected ? 0 : 1);
    }
}

TEST_F(NetplayModals, TheLobbyTypeSetsThePlayersAndSpectatorsAreOfferedOnline) {
    m->player_count = 4; // a game with a multitap room: up to 4 players
    fake.ints["lobby_kind_available"] = 1;
    // Kind 1 is the four-player type and kind 0 the standard one. The model's player count follows
    // from the kind while the modal is drawn; nothing has been clicked when it is first checked.
    fake.ints["lobby_kind"] = 1;
    fake.ints["allow_spectators"] = 1;
    host_ready(false);
    const auto &items = frames(host);
    EXPECT_EQ(m->host_max_players, 4);
    EXPECT_TRUE(has_label(items, "P1/P2 on console A, P3/P4 on console B"));
    EXPECT_TRUE(has_label(items, "(set by lobby type)"));
    const ui::LoggedItem *players = uitest::find_item("host_max_players");
    ASSERT_NE(players, nullptr);
    // The player field is still drawn, so that the number can be seen, but it is disabled because
    // the lobby type decides it.
    EXPECT_FALSE(players->enabled);
    EXPECT_TRUE(has_label(items, "Allow Spectators"));
    ASSERT_TRUE(press("Allow Spectators", host));
    // The click sends the opposite of what the table reports: allow_spectators is 1, so 0 is sent.
    EXPECT_EQ(fake.calls_of("set_allow_spectators"), std::vector<std::string>{"set_allow_spectators(0)"});
    // Standard: two players; and a LAN lobby offers no spectators.
    fake.ints["lobby_kind"] = 0;
    m->host_lan = 1;
    const auto &lan = frames(host);
    EXPECT_EQ(m->host_max_players, 2);
    EXPECT_TRUE(has_label(lan, "(one console seats 2)"));
    EXPECT_FALSE(has_label(lan, "Allow Spectators"));
}

// ---- Player Name ----

TEST_F(NetplayModals, SavingANameRenamesALobbyStillNamedAfterTheOldOne) {
    // A lobby name counts as derived from the player when it is empty or reads as the old name
    // followed by "'s Lobby". Saving Tovi over Mira then turns "Mira's Lobby" into "Tovi's Lobby",
    // while a name the player typed, such as "Friday night", is kept.
    struct Case {
        const char *lobby, *after;
    } const cases[] = {
        {"Mira's Lobby", "Tovi's Lobby"}, {"", "Tovi's Lobby"}, {"Friday night", "Friday night"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lobby);
        init();
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Mira");
        std::snprintf(m->lobby_name, sizeof m->lobby_name, "%s", c.lobby);
        std::snprintf(m->name_edit, sizeof m->name_edit, "Tovi");
        m->name_modal_open = 1;
        frames(player);
        ASSERT_TRUE(press("Save", player));
        EXPECT_STREQ(m->settings.player_name, "Tovi");
        EXPECT_STREQ(m->lobby_name, c.after);
        EXPECT_EQ(m->name_modal_open, 0);
        EXPECT_EQ(fake.calls_of("set_display_name"), std::vector<std::string>{"set_display_name(\"Tovi\")"});
    }
}

TEST_F(NetplayModals, ARejectedNameStaysWithItsErrorAndAnEditClearsIt) {
    fake.ints["name_rejected"] = 1;
    std::snprintf(m->name_edit, sizeof m->name_edit, "Bad");
    m->name_modal_open = 1;
    frames(player);
    ASSERT_TRUE(press("Save", player));
    EXPECT_EQ(m->name_modal_open, 1);
    EXPECT_STREQ(m->name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m->settings.player_name, "");
    // The name is checked before anything is stored or sent, so a rejected one changes neither the
    // settings nor the server's display name.
    EXPECT_TRUE(fake.calls_of("set_display_name").empty());
    EXPECT_TRUE(has_label(frames(player), "That name can't be used. Please pick another one."));
    // Signed in, a refused rename is the same error.
    fake.ints["name_rejected"] = 0;
    fake.ints["auth_available"] = 1;
    fake.ints["auth_state"] = 2;
    // A result other than 0 means that the rename was refused. The local check passes this time,
    // so the error can only come from the account.
    fake.ints["auth_rename"] = 1;
    // Emptied by hand, so that the error checked below is known to come from the second Save and
    // not to be left from the first.
    m->name_error[0] = '\0';
    frames(player);
    ASSERT_TRUE(press("Save", player));
    EXPECT_STREQ(m->name_error, "That name can't be used. Please pick another one.");
    fake.ints["auth_rename"] = 0;
    frames(player);
    ASSERT_TRUE(press("Save", player));
    EXPECT_EQ(m->name_modal_open, 0);
    // The call log runs through the whole test, so this single entry also shows that neither of
    // the two refused attempts sent a name.
    EXPECT_EQ(fake.calls_of("set_display_name"), std::vector<std::string>{"set_display_name(\"Bad\")"});
}

// Cancel drops the typed text and the old error and restores the stored name to the edit field.
// Without a stored name it also sets the view from 3 to 0 and name_prompt_done back to 0; with
// one, the player stays in the view and the prompt stays done.
TEST_F(NetplayModals, CancelWithNoNameGoesBackToTheDashboard) {
    struct Case {
        const char *name;
        int view_after;
        uint8_t prompt_after;
    } const cases[] = {{"", 0, 0}, {"Mira", 3, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        m->view = 3;
        std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "%s", c.name);
        std::snprintf(m->name_edit, sizeof m->name_edit, "half-typed");
        m->name_modal_open = 1;
        m->name_prompt_done = 1;
        std::snprintf(m->name_error, sizeof m->name_error, "old");
        frames(player);
        ASSERT_TRUE(press("Cancel", player));
        EXPECT_EQ(m->name_modal_open, 0);
        EXPECT_EQ(m->view, c.view_after);
        EXPECT_EQ(m->name_prompt_done, c.prompt_after);
        EXPECT_STREQ(m->name_edit, c.name);
        EXPECT_STREQ(m->name_error, "");
    }
}

TEST_F(NetplayModals, TheSignInBlockFollowsTheSignInState) {
    fake.ints["auth_available"] = 1;
    m->name_modal_open = 1;
    struct Case {
        int state;
        const char *shows, *label;
    } const cases[] = {{0, "Sign in with Discord", "Player name"},
                       {1, "Waiting for Discord\xE2\x80\xA6", "Player name"},
                       {2, "Sign out", "Display name (other players see this)"},
                       {3, "Sign in with Discord", "Player name"}};
    // The error text is present in all four states, so the loop shows that it is the state, not
    // the text, that decides whether it is drawn: only state 3 shows it.
    fake.texts["auth_error"] = "Browser refused";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        fake.ints["auth_state"] = c.state;
        const auto &items = frames(player);
        EXPECT_TRUE(has_label(items, c.shows));
        EXPECT_TRUE(has_label(items, c.label));
        EXPECT_EQ(has_label(items, "Browser refused"), c.state == 3);
    }
    // A sign-in that does not start puts its reason under the field.
    fake.ints["auth_state"] = 0;
    // A result other than 0 means the sign-in did not start. The reason is taken from auth_error,
    // and when that is empty the launcher's own sentence takes its place.
    fake.ints["auth_begin"] = 1;
    frames(player);
    ASSERT_TRUE(press("Sign in with Discord", player));
    EXPECT_STREQ(m->name_error, "Browser refused");
    fake.texts["auth_error"] = "";
    ASSERT_TRUE(press("Sign in with Discord", player));
    EXPECT_STREQ(m->name_error, "Could not start the sign-in.");
}

// ---- Automatch ----

TEST_F(NetplayModals, AQueueButtonShowsItsLabelOrItsIdAndQueues) {
    // The first queue has a label, the second only an id, so the buttons read "Ranked" and
    // "casual". Whatever the button shows, the id is what is sent.
    RecompLauncherCAutomatchRuleset a{}, b{};
    std::snprintf(a.id, sizeof a.id, "ranked-1v1");
    std::snprintf(a.label, sizeof a.label, "Ranked");
    std::snprintf(a.release, sizeof a.release, "v1.1");
    std::snprintf(b.id, sizeof b.id, "casual");
    fake.rulesets = {a, b};
    fake.ints["automatch_ruleset_count"] = 10000; // only those the table fills are shown
    m->automatch_open = 1;
    const auto &items = frames(automatch);
    EXPECT_TRUE(has_label(items, "Ranked"));
    EXPECT_TRUE(has_label(items, "casual"));
    EXPECT_TRUE(has_label(items, "Release v1.1"));
    // Two frames were drawn, and each may ask for at most 64 rulesets, however large a count the
    // table reports. That bounds the work at 128 calls instead of 20,000.
    EXPECT_LE(fake.calls_of("automatch_ruleset_get").size(), 2u * 64u);
    fake.ints["automatch_queue"] = 1;
    fake.texts["automatch_error"] = "Queue closed";
    ASSERT_TRUE(press("casual", automatch));
    EXPECT_EQ(fake.calls_of("automatch_queue"), std::vector<std::string>{"automatch_queue(\"casual\")"});
    // The modal closes even when queueing fails; the reason is then shown in the status line.
    EXPECT_EQ(m->automatch_open, 0);
    EXPECT_STREQ(m->netplay_status, "Queue closed");
    // The error slot empty: the launcher's own sentence; queued: cleared.
    fake.texts["automatch_error"] = "";
    // The queue function is called directly here because the press above has closed the modal.
    ui::np_automatch_queue(m.get(), "casual");
    EXPECT_STREQ(m->netplay_status, "Could not join the automatch queue.");
    fake.ints["automatch_queue"] = 0;
    ui::np_automatch_queue(m.get(), "casual");
    EXPECT_STREQ(m->netplay_status, "");
    // No queues at all.
    fake.rulesets.clear();
    fake.ints["automatch_ruleset_count"] = 0;
    m->automatch_open = 1;
    EXPECT_TRUE(has_label(frames(automatch), "This server has no automatch queues."));
}

TEST_F(NetplayModals, TheCountdownTurnsToTheWarningColourAtFiveSeconds) {
    fake.ints["automatch_state"] = 2;
    fake.has_found = true;
    std::snprintf(fake.found.name, sizeof fake.found.name, "Rook");
    fake.found.latency_ms = 40;
    const ImU32 text = ui::colour_u32(&ui.theme, ui::kText), warning = ui::colour_u32(&ui.theme, ui::kWarning);
    // If the theme gave both the same colour, the checks below could not tell the two states
    // apart.
    ASSERT_NE(text, warning);
    struct Case {
        int seconds;
        ImU32 colour, other;
    } const cases[] = {{6, text, warning}, {5, warning, text}};
    // 6 and 5 are the two sides of the threshold: at 6 seconds the line has the text colour, at 5
    // the warning colour. Each row also checks that the other colour is absent.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        fake.found.seconds_left = c.seconds;
        const auto &items = frames(automatch, 3);
        EXPECT_TRUE(has_label(items, "Estimated latency: ~40 ms"));
        const std::string line = "Auto-declines in " + std::to_string(c.seconds) + "s";
        const ui::LoggedItem *it = uitest::find_item(line);
        ASSERT_NE(it, nullptr);
        // The item's rectangle and the draw data must belong to the same frame, so nothing may be
        // drawn between frames() and this call.
        const std::set<ImU32> seen = colours_in(*it);
        EXPECT_TRUE(seen.count(c.colour));
        EXPECT_FALSE(seen.count(c.other));
    }
    ASSERT_TRUE(press("Accept", automatch));
    EXPECT_EQ(fake.calls_of("automatch_accept"), std::vector<std::string>{"automatch_accept(1)"});
}

// Drawing keeps the modal in step with the table's state. State 3 shows it as waiting and closes
// the queue list; when the state falls back to 1, the next frames take it down without any click.
TEST_F(NetplayModals, MatchFoundFollowsTheAutomatchState) {
    m->automatch_open = 1;
    fake.ints["automatch_state"] = 3;
    const auto &waiting = frames(automatch);
    EXPECT_EQ(m->match_found_shown, 1);
    EXPECT_EQ(m->automatch_open, 0);
    EXPECT_TRUE(has_label(waiting, "An opponent is ready."));
    EXPECT_TRUE(has_label(waiting, "Waiting for the other player to accept..."));
    fake.ints["automatch_state"] = 1;
    const auto &gone = frames(automatch);
    EXPECT_EQ(m->match_found_shown, 0);
    EXPECT_FALSE(has_label(gone, "An opponent is ready."));
    // Starts as true, so that a callback that never ran would fail the test. The question is asked
    // inside a frame, where Dear ImGui keeps its current popup level, and it matches a popup of
    // any id.
    bool open = true;
    ui.frame([&] { open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); });
    EXPECT_FALSE(open);
}

// ---- Report Message ----

TEST_F(NetplayModals, AStaleReasonIsSentAsHarassment) {
    m->report_open = 1;
    std::snprintf(m->report_message_id, sizeof m->report_message_id, "msg-7");
    std::snprintf(m->report_sender, sizeof m->report_sender, "Rook");
    std::snprintf(m->report_note, sizeof m->report_note, "spam links");
    // 9 matches none of the modal's reasons, as a leftover value might. The report is still sent,
    // with "harassment" as its reason.
    m->report_reason = 9;
    fake.ints["report_chat"] = 1;
    const auto &items = frames(report);
    EXPECT_TRUE(has_label(items, "Rook"));
    ASSERT_TRUE(press("Send Report", report));
    EXPECT_EQ(fake.calls_of("report_chat"),
              std::vector<std::string>{"report_chat([\"msg-7\"], 1, \"harassment\", \"spam links\")"});
    // A failed send keeps the modal open with its error, so the same report can be sent again.
    // Only a result of 0 closes it and confirms in the status line.
    EXPECT_EQ(m->report_open, 1);
    EXPECT_STREQ(m->report_error, "Could not send the report. Are you still connected?");
    fake.ints["report_chat"] = 0;
    frames(report, 1);
    ASSERT_TRUE(press("Send Report", report));
    EXPECT_EQ(m->report_open, 0);
    EXPECT_STREQ(m->netplay_status, "Report sent to the moderation queue.");
    // No message id: nothing to send.
    m->report_open = 1;
    // The message id is what identifies the reported message to the server, so without one the
    // button is drawn but disabled.
    m->report_message_id[0] = '\0';
    frames(report);
    const ui::LoggedItem *send = uitest::find_item("Send Report");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->enabled);
}

// ---- the player menu ----

class PlayerMenu : public NetplayModals {
protected:
    // Passed to the menu anew in each frame, so a test can change the player between two openings.
    // An empty account stands for a player who is signed out.
    std::string account = "acct-42", name = "Rook", message = "msg-1";
    void draw() {
        // Neither the log call nor the menu is given the text's rectangle: both refer to the item
        // drawn last, so the three calls must stay in this order with nothing drawn between them.
        ImGui::TextUnformatted("Rook##name");
        ui::item_log_add("Rook##name");
        ui::np_player_menu(m.get(), &ui.theme, account.c_str(), name.c_str(), message.c_str());
    }
    void frame() {
        ui.frame([&] { draw(); });
    }
    // A right click on the name opens the menu; the frame after shows it.
    const std::vector<ui::LoggedItem> &open() {
        frame();
        const ui::LoggedItem *it = uitest::find_item("Rook");
        EXPECT_NE(it, nullptr);
        ImGuiIO &io = ImGui::GetIO();
        // The pointer is moved to the middle of the name and a frame is drawn before the button
        // goes down, so that the name is already hovered when the click begins.
        io.MousePos = ImVec2((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2);
        frame();
        // Button 1 is the right one. Press and release each get a frame of their own, because Dear
        // ImGui detects a click from the change between frames; set and cleared within one frame
        // it would go unnoticed.
        io.MouseDown[1] = true;
        frame();
        io.MouseDown[1] = false;
        frame();
        return ui.frame([&] { draw(); });
    }
    // Does what press() does for the modals, but its frames draw the name with its menu, so the
    // menu stays open under the pointer during the click.
    bool choose(const char *label) {
        const ui::LoggedItem *it = uitest::find_item(label);
        if (!it) return false;
        const ui::LoggedItem item = *it;
        uitest::press_over(item, [&] { frame(); });
        return true;
    }
};

TEST_F(PlayerMenu, IgnoreIsGreyedForABlockedPlayerAndBlockUnblocks) {
    m->netplay_mode = 2;
    recomp_moderation_set(account.c_str(), "Rook", RECOMP_MODERATION_BLOCKED);
    open();
    const ui::LoggedItem *ignore = uitest::find_item("Ignore Player");
    ASSERT_NE(ignore, nullptr);
    EXPECT_FALSE(ignore->enabled);
    EXPECT_EQ(ignore->tooltip, "Already blocked, which includes this");
    // On a blocked player this entry works as the way back: it clears the level to 0, not to the
    // lower ignored level.
    ASSERT_TRUE(choose("Block Player"));
    EXPECT_EQ(recomp_moderation_level(account.c_str()), 0);
    // Not listed: Ignore stores level 1.
    open();
    ASSERT_TRUE(choose("Ignore Player"));
    EXPECT_EQ(recomp_moderation_level(account.c_str()), RECOMP_MODERATION_IGNORED);
    // Takes the entry out again, since the moderation list is not part of the model that init()
    // sets up.
    recomp_moderation_set(account.c_str(), "", 0);
}

TEST_F(PlayerMenu, ReportFillsTheReportModalAndSignedOutPlayersHaveNoActions) {
    m->netplay_mode = 2;
    // A reason and a note from an earlier report are left in the model on purpose: opening a new
    // report must clear both, or they would be sent with the wrong message.
    m->report_reason = 4;
    std::snprintf(m->report_note, sizeof m->report_note, "old note");
    open();
    ASSERT_TRUE(choose("Report Message..."));
    EXPECT_EQ(m->report_open, 1);
    EXPECT_STREQ(m->report_message_id, "msg-1");
    EXPECT_STREQ(m->report_sender, "Rook");
    EXPECT_STREQ(m->report_note, "");
    EXPECT_EQ(m->report_reason, 0);
    m->report_open = 0;
    // The level is stored by account id, so a player without one gets an explanation in place of
    // the actions.
    account = "";
    const auto &items = open();
    EXPECT_TRUE(has_label(items, "Signed-out players cannot be ignored:"));
    EXPECT_FALSE(has_label(items, "Ignore Player"));
    // Outside online mode there is no menu at all.
    account = "acct-42";
    m->netplay_mode = 1;
    EXPECT_FALSE(has_label(open(), "Block Player"));
}

// ---- host and peer texts ----

TEST_F(NetplayModals, OversizedMalformedAndControlTextsAreCutAndCleaned) {
    // Each control character becomes one space, even when it takes two bytes like \xC2\x85, while
    // each byte of an invalid sequence becomes one question mark, so the surrogate gives three.
    // The capacity counts the terminator: 160 leaves 159 characters. With a capacity of 4, "ab"
    // leaves one byte free, and the three-byte dash is dropped whole rather than split.
    struct Case {
        const char *name;
        std::string in;
        size_t capacity;
        std::string out;
    } const cases[] = {
        {"plain", "Rook", 64, "Rook"},
        {"control bytes", "a\nb\tc\x01\x7F", 64, "a b c  "},
        {"C1 control", "x\xC2\x85y", 64, "x y"},
        {"stray continuation", "a\x80z", 64, "a?z"},
        {"overlong", "\xC0\xAF", 64, "??"},
        {"surrogate", "\xED\xA0\x80", 64, "???"},
        {"cut at a character", "ab\xE2\x80\x94", 4, "ab"},
        {"long", std::string(10000, 'x'), 160, std::string(159, 'x')},
        {"null", "", 8, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char out[200];
        ui::np_clean_text(c.in.c_str(), out, c.capacity);
        EXPECT_EQ(std::string(out), c.out);
    }
    // Filled beforehand, so that the check shows a null text is written as an empty string and
    // does not merely leave the buffer alone.
    char out[4] = "zz";
    ui::np_clean_text(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    // A full opponent record with no terminator and a 10,000-byte display
    // name are drawn cut, on one line.
    fake.ints["automatch_state"] = 3;
    fake.has_found = true;
    // The memset calls fill each field to its last byte, so the reader has to stop by size. It
    // shows 63 characters, and each byte is cleaned on the way: a newline becomes a space and 0xFF
    // a question mark.
    std::memset(fake.found.name, 'N', sizeof fake.found.name);
    std::memset(fake.found.handle, '\n', sizeof fake.found.handle);
    std::memset(fake.found.queue, 0xFF, sizeof fake.found.queue);
    std::memset(fake.found.country, 'Z', sizeof fake.found.country);
    const auto &items = frames(automatch);
    EXPECT_TRUE(has_label(items, std::string(63, 'N')));
    EXPECT_TRUE(has_label(items, "@" + std::string(63, ' ')));
    EXPECT_TRUE(has_label(items, "Queue: " + std::string(63, '?')));
    // Ends the match and draws once, so that its modal is gone before the player modal opens.
    fake.ints["automatch_state"] = 0;
    frames(automatch);
    fake.ints["auth_available"] = 1;
    fake.ints["auth_state"] = 2;
    fake.texts["auth_display_name"] = std::string(10000, 'D') + "%s%n";
    m->name_modal_open = 1;
    for (const ui::LoggedItem &it : frames(player)) EXPECT_LT(it.label.size(), 512u);
}

// ---- error codes ----

TEST_F(NetplayModals, ErrorCodesBecomeTheirSentencesOnce) {
    // The prefix has 13 characters, so 13 + 146 = 159 remain of the 10,000-byte code, or 160 bytes
    // with the terminator.
    const std::string lobby_error_long = "Lobby error: " + std::string(146, 'x');
    struct Case {
        const char *name;
        // Codes are compared exactly, including case, so "Not_Host" is treated as unknown although
        // "not_host" has a sentence. An unknown code is quoted after the prefix, cleaned of
        // control characters and with percent signs kept as plain text.
        std::string code;
        int relay_via_ice;   // -1: no slot
        const char *cooldown; // automatch_error; null: no slot
        std::string status;
    } const cases[] = {
        {"password", "password_invalid", 0, "", "That password can't be used. Use a shorter one without control characters."},
        {"need players", "need_players", 0, "", "Need two players before starting."},
        {"endpoints", "missing_endpoints", 0, "", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"case differs", "NAME_REJECTED", 0, "", "Lobby error: NAME_REJECTED"},
        {"case differs 2", "Not_Host", 0, "", "Lobby error: Not_Host"},
        {"relay, no ice slot", "relay_unavailable", -1, "",
         "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
         "forwarding/UPnP and remove any spectators."},
        {"relay via ice", "relay_unavailable", 1, "",
         "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
         "and remove any spectators."},
        {"relay spectators", "host_relay_spectators", 0, "",
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"not host", "not_host", 0, "", "Only the host can start the match."},
        {"mods", "mod_offer_too_large", 0, "", "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"cooldown, empty", "cooldown", 0, "", "Matchmaking: Cooldown For Declining"},
        {"cooldown, no slot", "cooldown", 0, nullptr, "Matchmaking: Cooldown For Declining"},
        {"cooldown, text", "cooldown", 0, "Wait 2 minutes", "Matchmaking: Wait 2 minutes"},
        {"unknown", "weird_code", 0, "", "Lobby error: weird_code"},
        {"unknown, control and %", "a\nb%s", 0, "", "Lobby error: a b%s"},
        {"unknown, 10,000 bytes", std::string(10000, 'x'), 0, "", lobby_error_long},
    };
    // Some rows set a slot of the table to null, so the full table is kept and put back before
    // each row; otherwise a missing slot would carry over into the rows after it.
    const RecompLauncherCNetplayCallbacks full = fake.table;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init();
        fake.table = full;
        if (c.relay_via_ice < 0) fake.table.relay_via_ice = nullptr;
        else fake.ints["relay_via_ice"] = c.relay_via_ice;
        if (!c.cooldown) fake.table.automatch_error = nullptr;
        else fake.texts["automatch_error"] = c.cooldown;
        fake.texts["last_error"] = c.code;
        ui::np_ingest_last_error(m.get(), &fake.table);
        EXPECT_EQ(std::string(m->netplay_status), c.status);
        // One reading acknowledges the code exactly once, whether or not it was a known one.
        EXPECT_EQ(fake.calls_of("clear_last_error").size(), 1u);
    }
    fake.table = full;
}

// A rejected name is dealt with in a modal rather than in the status line. The stored player name
// is erased, and the modal opens with its error already set; a rejected lobby name does the same
// for the Host Lobby modal.
TEST_F(NetplayModals, RejectedNamesReopenTheirModals) {
    std::snprintf(m->settings.player_name, sizeof m->settings.player_name, "Mira");
    fake.texts["last_error"] = "name_rejected";
    ui::np_ingest_last_error(m.get(), &fake.table);
    EXPECT_STREQ(m->settings.player_name, "");
    EXPECT_STREQ(m->name_error, "That name can't be used. Please pick another one.");
    EXPECT_EQ(m->name_modal_open, 1);
    EXPECT_EQ(m->name_prompt_done, 1);
    EXPECT_STREQ(m->netplay_status, "");
    fake.texts["last_error"] = "lobby_name_rejected";
    ui::np_ingest_last_error(m.get(), &fake.table);
    EXPECT_STREQ(m->host_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(m->host_modal_open, 1);
    // Without clear_last_error the code comes back each frame, to the same
    // effect; without a code nothing happens and nothing is acknowledged.
    const RecompLauncherCNetplayCallbacks full = fake.table;
    fake.table.clear_last_error = nullptr;
    fake.texts["last_error"] = "need_players";
    for (int i = 0; i < 3; i++) ui::np_ingest_last_error(m.get(), &fake.table);
    EXPECT_STREQ(m->netplay_status, "Need two players before starting.");
    fake.table = full;
    // The log is emptied so that it holds only the two readings below: one with no entry for the
    // code, one with an empty text. Each leaves just its last_error() call, with no
    // clear_last_error() after it.
    fake.calls.clear();
    fake.texts.erase("last_error");
    ui::np_ingest_last_error(m.get(), &fake.table);
    fake.texts["last_error"] = "";
    ui::np_ingest_last_error(m.get(), &fake.table);
    EXPECT_EQ(fake.log(), "last_error()\nlast_error()\n");
}

} // namespace
