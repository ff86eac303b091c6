// The mode page, the Netplay view, the chat panel, the network settings
// file and the netplay services, without a window, against the recording
// host table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/ui_modals.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher_ui/netplay_fixture.h"

namespace fs = std::filesystem;

namespace {

// Cuts the text to what the field holds, terminator included, so the tests can pass overlong
// strings without writing past it.
template <size_t N> void set(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Starts from a zeroed row, so kind, locked, country and the spectator fields stay 0 or empty
// until a test sets them. A latency of -1 means unknown and is drawn as a dash; estimated puts "~"
// before the number.
RecompLauncherCLobbyRow lobby(const std::string &id, const std::string &name, int latency, int estimated) {
    RecompLauncherCLobbyRow r{};
    set(r.id, id);
    set(r.name, name);
    r.players = 1;
    r.max_players = 2;
    r.latency_ms = latency;
    r.latency_estimated = estimated;
    return r;
}

// The account, not the name, is what the moderation list is matched against, so tests about
// blocking must give one.
RecompLauncherCOnlinePlayer player(const std::string &name, const std::string &account, int self) {
    RecompLauncherCOnlinePlayer p{};
    set(p.name, name);
    set(p.account_id, account);
    p.is_self = self;
    return p;
}

// Draws the real pages without a window and checks three things afterwards: the items logged in
// the last frame, the fields of the model, and the calls the table recorded. fake.calls keeps
// growing until a test clears it, so counts cover everything since then.
class NetplayView : public uitest::NetplayFixture {
protected:
    NetplayView() : NetplayFixture(1200, 800) {}

    void SetUp() override {
        // The folder comes first because the moderation list is loaded from it, and the name is
        // set before the model is made from the settings.
        enter_dir("view");
        recomp_moderation_load(dir.c_str());
        ui::np_view_reset_for_test();
        set(settings.player_name, "Mira");
        init();
    }
    // Write permission comes back before the base class tears down, since nothing can be removed
    // from a folder without it. View and moderation state live outside the fixture and would
    // otherwise reach the next test.
    void TearDown() override {
        ::chmod((dir / "config").c_str(), 0755);
        NetplayFixture::TearDown();
        ui::np_view_reset_for_test();
        recomp_moderation_reset_for_tests();
    }

    // Loading and saving must agree on this path. It lies under the config folder of the test
    // directory, not directly in the working folder.
    fs::path settings_file() const { return dir / "config" / "quorvalen" / "saves" / "netplay" / "network settings"; }
    // Binary mode keeps the carriage returns that some cases contain. The temporary stream closes
    // at the end of its statement, so the launcher code reads a complete file afterwards.
    void write_settings(const std::string &text) {
        fs::create_directories(settings_file().parent_path());
        std::ofstream(settings_file(), std::ios::binary) << text;
    }
    // Gives an empty string when the file does not exist, so a save that wrote nothing shows up as
    // a failed comparison.
    std::string read_settings() const {
        std::ifstream in(settings_file(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Each call is one frame on the same model, so two calls in a row show what the view does only
    // on its first frame.
    const std::vector<ui::LoggedItem> &netplay_frame() {
        return ui.frame([&] { ui::draw_netplay(m.get(), &ui.theme); });
    }
    const std::vector<ui::LoggedItem> &mode_frame() {
        return ui.frame([&] { ui::draw_netplay_mode_page(m.get(), &ui.theme); });
    }
    // Looks at what was logged before and draws nothing itself, so a change in the model shows
    // only after another frame.
    static bool shown(const std::string &label) { return uitest::find_item(label) != nullptr; }
    // A disc that may be launched and joined with.
    void good_disc() {
        // Fills the whole group of disc and BIOS fields. Without it Join is disabled and a pending
        // launch is refused for want of a disc.
        m->media_set = 1;
        set(m->media_path, "/games/game.cue");
        set(m->media_size_text, "700 MB");
        m->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
        m->disc_netplay_ok = 1;
        set(m->disc_fingerprint, "ab12");
        m->bios_ok = 1;
    }
};

// ---- the network settings file ----

TEST_F(NetplayView, SettingsLinesAreReadByExactKeyAndEmptyValuesKeepTheOldOnes) {
    struct Case {
        const char *name, *file, *url, *ip, *port;
    } const cases[] = {
        {"all three", "lobby_url=wss://lobby.example\npreferred_ip=192.168.1.9\npreferred_port=7790\n",
         "wss://lobby.example", "192.168.1.9", "7790"},
        {"empty values keep the old", "lobby_url=\npreferred_ip=\npreferred_port=\n", "old://url", "10.1.1.1", "7777"},
        {"a longer key is not the key", "lobby_url_backup=x://y\npreferred_ipv6=::1\npreferred_port2=1\n", "old://url",
         "10.1.1.1", "7777"},
        {"no '=' and unknown keys are skipped", "lobby_url\nnickname=Zed\n=7\n", "old://url", "10.1.1.1", "7777"},
        {"carriage returns end the value", "lobby_url=a://b\r\npreferred_port=7001\r\n", "a://b", "10.1.1.1", "7001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is replaced and the fields are put back for each case, so no case sees what the
        // one before it loaded.
        write_settings(c.file);
        set(m->lobby_server, "old://url");
        set(m->host_ip, "10.1.1.1");
        set(m->preferred_ip, "10.1.1.1");
        set(m->net_port_text, "7777");
        // Called directly, because the view itself would load the file only once.
        ui::np_load_network_settings(m.get());
        EXPECT_STREQ(m->lobby_server, c.url);
        // Loading also looks up the local addresses. A remembered address that is not among them
        // must still survive that step.
        EXPECT_STREQ(m->preferred_ip, c.ip);
        EXPECT_STREQ(m->net_port_text, c.port);
    }
}

// A line over 319 characters comes in pieces, each parsed as a line: the
// tail of a long junk line can carry a key of its own.
TEST_F(NetplayView, ALongLineIsReadInPieces) {
    // 319 characters fill the first piece exactly, so the second begins with the key. With 318 the
    // "p" would end the first piece and "referred_port" would match nothing.
    const std::string junk(319, 'x');
    // The URL line has 10 + 400 characters. Its first piece holds the key and 309 of the value,
    // too many for the field; the second is 91 characters without "=".
    write_settings(junk + "preferred_port=7100\n" + "lobby_url=" + std::string(400, 'u') + "\n");
    set(m->lobby_server, "old://url");
    ui::np_load_network_settings(m.get());
    EXPECT_STREQ(m->net_port_text, "7100");
    // The URL's first piece does not fit the 255-byte field: not taken cut.
    EXPECT_STREQ(m->lobby_server, "old://url");
}

// After reading, the URL goes to the table, the relay preferences are set
// and the local addresses found, whether or not the file exists.
TEST_F(NetplayView, ReadingHandsTheUrlToTheTableAndSetsTheRelayPreferences) {
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "with a file" : "without a file");
        // Removes the whole folder, so the first pass has no file and the second has only the one
        // written here.
        fs::remove_all(dir / "config" / "quorvalen");
        if (file) write_settings("lobby_url=wss://saved\n");
        // With the field empty and no file there is no URL to hand over, hence no call in the
        // first pass.
        m->lobby_server[0] = '\0';
        fake.calls.clear();
        ui::np_load_network_settings(m.get());
        EXPECT_EQ(fake.calls_of("set_lobby_url").size(), file ? 1u : 0u);
        if (file) { EXPECT_EQ(fake.calls_of("set_lobby_url")[0], "set_lobby_url(\"wss://saved\")"); }
        EXPECT_EQ(fake.calls_of("set_relay_via_ice_pref"), std::vector<std::string>{"set_relay_via_ice_pref(1)"});
        EXPECT_EQ(fake.calls_of("set_relay_host_pref"), std::vector<std::string>{"set_relay_host_pref(1)"});
        // The recording table has no addresses here, so the search asks for the first one and
        // stops.
        EXPECT_EQ(fake.calls_of("lan_address_get").size(), 1u);
    }
}

TEST_F(NetplayView, SavingPublishesTheThreeLinesInTheUserFolder) {
    set(m->lobby_server, "wss://lobby.example");
    set(m->host_ip, "192.168.1.9");
    // With no remembered address the advertised host_ip is written in its place.
    m->preferred_ip[0] = '\0';
    set(m->net_port_text, "7790");
    ui::np_save_network_settings(m.get());
    // The whole text is compared, so the order of the lines and the final line break are part of
    // the rule.
    EXPECT_EQ(read_settings(), "lobby_url=wss://lobby.example\npreferred_ip=192.168.1.9\npreferred_port=7790\n");
    EXPECT_FALSE(fs::exists(dir / "saves")) << "nothing is written in the working folder";
    EXPECT_STREQ(m->netplay_status, "");
    // The remembered address wins over the advertised one; "Unavailable"
    // is no address.
    set(m->preferred_ip, "10.0.0.5");
    ui::np_save_network_settings(m.get());
    EXPECT_NE(read_settings().find("preferred_ip=10.0.0.5\n"), std::string::npos);
    m->preferred_ip[0] = '\0';
    set(m->host_ip, "Unavailable");
    ui::np_save_network_settings(m.get());
    // The key is still written with an empty value, which a later load takes as "keep what is
    // there".
    EXPECT_NE(read_settings().find("preferred_ip=\n"), std::string::npos);
    // And what is written reads back the same.
    set(m->lobby_server, "x");
    // The field was changed first, so a load that did nothing would leave "x" and be noticed.
    ui::np_load_network_settings(m.get());
    EXPECT_STREQ(m->lobby_server, "wss://lobby.example");
}

TEST_F(NetplayView, AFailedWriteKeepsTheOldFileAndSaysSo) {
    // Permissions do not stop root, so the read-only folder further down would let the save
    // succeed and prove nothing.
    if (::geteuid() == 0) {
        // Root writes through a read-only folder: a file where the folder
        // must be makes the write fail instead.
        write_settings("lobby_url=wss://old\n");
        const fs::path netplay = settings_file().parent_path();
        // The folder is moved aside with the old file in it and a plain file takes its name, so
        // neither the folder nor anything inside it can be created.
        fs::rename(netplay, dir / "kept");
        std::ofstream(netplay) << "not a folder";
        set(m->lobby_server, "wss://new");
        ui::np_save_network_settings(m.get());
        EXPECT_NE(std::string(m->netplay_status).find("Could not save network settings"), std::string::npos)
            << m->netplay_status;
        // Undoes the swap so that the old file is back at its usual path and its content can be
        // compared.
        fs::remove(netplay);
        fs::rename(dir / "kept", netplay);
        EXPECT_EQ(read_settings(), "lobby_url=wss://old\n");
        return;
    }
    // A read-only folder still allows an existing file to be overwritten in place. The failure
    // expected here therefore depends on the save creating a new file in the folder before it
    // replaces the old one.
    write_settings("lobby_url=wss://old\n");
    ::chmod(settings_file().parent_path().c_str(), 0555);
    set(m->lobby_server, "wss://new");
    ui::np_save_network_settings(m.get());
    ::chmod(settings_file().parent_path().c_str(), 0755);
    EXPECT_NE(std::string(m->netplay_status).find("Could not save network settings"), std::string::npos);
    EXPECT_EQ(read_settings(), "lobby_url=wss://old\n");
}

// The Netplay view reads the file once per run, on its first frame.
TEST_F(NetplayView, TheViewReadsTheSettingsOnce) {
    write_settings("lobby_url=wss://saved\n");
    m->netplay_mode = 1;
    netplay_frame();
    // The second frame must add no calls: the counts below cover both frames.
    netplay_frame();
    EXPECT_STREQ(m->lobby_server, "wss://saved");
    EXPECT_EQ(fake.calls_of("set_lobby_url").size(), 1u);
    EXPECT_EQ(fake.calls_of("set_relay_host_pref").size(), 1u);
}

// ---- the mode page ----

TEST_F(NetplayView, TheOnlineCardIsDisabledForExactlyFiveSecondsOfASavedSignInCheck) {
    fake.ints["auth_available"] = 1;
    fake.ints["auth_state"] = 1;
    // One frame counts as one second. The first frame is drawn at 0 seconds, so the fifth is the
    // last with the card disabled and the sixth, at 5, enables it.
    ImGui::GetIO().DeltaTime = 1.0f;
    for (int second = 0; second <= 6; second++) {
        SCOPED_TRACE(second);
        mode_frame();
        const ui::LoggedItem *card = uitest::find_item("Online Netplay");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->enabled, second >= 5);
        // The escapes are the UTF-8 bytes of an ellipsis and, in the next label, of a long dash.
        EXPECT_EQ(shown("Checking your saved sign-in\xE2\x80\xA6"), second < 5);
        EXPECT_EQ(shown("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."), second >= 5);
    }
    // After the wait the card is a guest entry: it opens the sign-in view.
    uitest::press_over(*uitest::find_item("Online Netplay"), [&] { mode_frame(); });
    // View 9 is the sign-in view.
    EXPECT_EQ(m->view, 9);
    // Another state clears the timer: a new check waits again.
    fake.ints["auth_state"] = 0;
    // A frame has to be drawn in the other state, or the page would never notice the change and
    // the old timer would run on.
    mode_frame();
    fake.ints["auth_state"] = 1;
    mode_frame();
    // More than five seconds have passed in total, so a card that is disabled again proves that
    // the count restarted.
    EXPECT_FALSE(uitest::find_item("Online Netplay")->enabled);
}

TEST_F(NetplayView, TheCardsEnterTheNetplayViewByMode) {
    // auth_slot false removes the function from the table altogether, which differs from a server
    // that answers that it has no sign-in. Views 3 and 9 are the Netplay and sign-in views; mode
    // is 1 for LAN and 2 for online. The status "old" means that it was left untouched.
    struct Case {
        const char *name;
        bool auth_slot;
        int available, state;
        const char *card;
        int view, mode;
        const char *status;
    } const cases[] = {
        {"LAN", true, 1, 0, "LAN / Direct IP", 3, 1, ""},
        {"no auth_state slot: guest, straight in", false, 1, 0, "Online Netplay", 3, 2,
         "Connecting to lobby server\xE2\x80\xA6"},
        {"server offers no sign-in", true, 0, 0, "Online Netplay", 3, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"signed in", true, 1, 2, "Online Netplay", 3, 2, "Connecting to lobby server\xE2\x80\xA6"},
        {"signed out: the sign-in view", true, 1, 0, "Online Netplay", 9, 0, "old"},
    };
    // Kept before the loop because one case sets the slot to null and the later ones need it back.
    const auto auth_state = fake.table.auth_state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui::np_view_reset_for_test();
        // A fresh model brings the mode back to 0; without it the signed-out case, which expects
        // 0, would see the mode of the case before.
        launcher_model_init(m.get(), &settings, &info, nullptr);
        fake.table.auth_state = c.auth_slot ? auth_state : nullptr;
        fake.ints["auth_available"] = c.available;
        fake.ints["auth_state"] = c.state;
        m->view = 8;
        // Set to 1 so that the reset on entry can be seen. Without that reset the view would show
        // the other mode's list and request nothing.
        m->list_requested = 1;
        set(m->netplay_status, "old");
        mode_frame();
        const ui::LoggedItem *card = uitest::find_item(c.card);
        ASSERT_NE(card, nullptr);
        // The frames drawn during the press are mode page frames even after the view has changed,
        // so the guest line can still be looked up below.
        uitest::press_over(*card, [&] { mode_frame(); });
        EXPECT_EQ(m->view, c.view);
        EXPECT_EQ(m->netplay_mode, c.mode);
        EXPECT_STREQ(m->netplay_status, c.status);
        if (c.view == 3) { EXPECT_EQ(m->list_requested, 0); }
        // Both ways of having no sign-in count as guest play, and the note goes by that alone,
        // whichever card was pressed.
        const bool guest = !c.auth_slot || !c.available;
        EXPECT_EQ(shown("Find players on the lobby server. This server does not offer sign-in, so you will play as a "
                        "guest."),
                  guest);
    }
}

TEST_F(NetplayView, TheLineUnderTheCardsSaysTheSignIn) {
    fake.ints["auth_available"] = 1;
    fake.ints["auth_state"] = 2;
    // The hex escape ends before X, which is no hex digit, so the name is "Mira", the byte 1 and
    // "X".
    fake.texts["auth_display_name"] = "Mira\x01X";
    mode_frame();
    EXPECT_TRUE(shown("Signed in as"));
    EXPECT_TRUE(shown("Mira X")) << "a control character is blanked";
    // State 3 is a sign-in that failed; the reason, if there is one, follows after a dash.
    fake.ints["auth_state"] = 3;
    fake.texts["auth_error"] = "browser closed %s%n";
    mode_frame();
    EXPECT_TRUE(shown("Not signed in \xE2\x80\x94 browser closed %s%n")) << "the error is text, not a format";
    // Without a reason the dash goes too, so the line does not end in a loose mark.
    fake.texts.erase("auth_error");
    mode_frame();
    EXPECT_TRUE(shown("Not signed in"));
}

// ---- the Netplay view ----

TEST_F(NetplayView, LobbyRowsShowLatencyMarksAndTheEmptyRow) {
    m->netplay_mode = 1;
    netplay_frame();
    EXPECT_TRUE(shown("No lobbies yet - host one."));
    // The three latencies give the three forms: unknown as a dash, estimated as "~40 ms" and
    // measured as "55 ms".
    fake.lobbies = {lobby("a", "Alpha", -1, 0), lobby("b", "Beta", 40, 1), lobby("c", "", 55, 0)};
    // Kind and lock together fix the order of the marks: the link mark first, then the lock.
    fake.lobbies[0].kind = 1;
    fake.lobbies[0].locked = 1;
    fake.lobbies[1].locked = 1;
    netplay_frame();
    EXPECT_FALSE(shown("No lobbies yet - host one."));
    EXPECT_TRUE(shown("\xE2\x80\x94"));
    EXPECT_TRUE(shown("~40 ms"));
    EXPECT_TRUE(shown("55 ms"));
    EXPECT_TRUE(shown("Alpha  [PSX-Link] [locked]"));
    EXPECT_TRUE(shown("Beta  [locked]"));
    EXPECT_TRUE(shown("Unnamed lobby"));
    EXPECT_TRUE(shown("1/2"));
    EXPECT_TRUE(shown("No")) << "no spectators";
    // Without a good disc the Join buttons are off.
    const ui::LoggedItem *join = uitest::find_item("Join");
    ASSERT_NE(join, nullptr);
    // The disc fields were left as the model starts them; good_disc() was not called.
    EXPECT_FALSE(join->enabled);
}

// A full field without its terminator, broken UTF-8, control characters
// and format directives are drawn as cleaned text; a name is cut at 95
// characters; a list of 10,000 rows is cut so that a frame stays short.
TEST_F(NetplayView, HostileRowsAreDrawnSafely) {
    m->netplay_mode = 1;
    RecompLauncherCLobbyRow full = lobby("x", "", 5, 0);
    // The fill covers the last byte too, so code that looks for a terminator without a limit would
    // read on into the next fields.
    std::memset(full.name, 'N', sizeof full.name);
    std::memset(full.country, 'Z', sizeof full.country);
    // The byte C3 opens a two-byte character but "(" cannot continue it, so it becomes "?" and the
    // "(" stays. FF is never valid and becomes "?", and the line break becomes a space.
    fake.lobbies = {full, lobby("y", "bad\xC3(\xFF\n%s%n%d", 5, 0)};
    netplay_frame();
    EXPECT_TRUE(shown(std::string(95, 'N')));
    EXPECT_TRUE(shown("bad?(? %s%n%d"));
    fake.lobbies.assign(10000, lobby("z", "Zed", 5, 0));
    netplay_frame();
    size_t rows = 0;
    // The comparison adds 1 for a row item and 0 for anything else.
    for (const ui::LoggedItem &it : ui::item_log_last_frame()) rows += it.label == "lobby_row";
    EXPECT_EQ(rows, 1000u);
    // Shows that reading stops at the limit too, instead of fetching all 10,000 rows and drawing a
    // part. The few extra calls leave room for the two-row frame before, since the record was not
    // cleared.
    EXPECT_LE(fake.calls_of("list_get").size(), 1000u + 3u);
}

TEST_F(NetplayView, PlayersOnlineHideBlockedPlayersButNeverSelf) {
    m->netplay_mode = 2;
    recomp_moderation_set("acct-blocked", "Troll", RECOMP_MODERATION_BLOCKED);
    // Blocks the local player's own account, so that only the self flag keeps "Me" on the list.
    recomp_moderation_set("acct-self", "Me", RECOMP_MODERATION_BLOCKED);
    // Ignoring is weaker than blocking: the player stays listed and is only marked.
    recomp_moderation_set("acct-quiet", "Quiet", RECOMP_MODERATION_IGNORED);
    fake.online = {player("Me", "acct-self", 1), player("Troll", "acct-blocked", 0), player("Quiet", "acct-quiet", 0),
                   player("", "", 0)};
    // Index 2 is the ignored player, so the mark and the hosting state are tested on the same row.
    fake.online[2].in_lobby = 1;
    fake.online[2].hosting = 1;
    set(fake.online[2].lobby_name, "Quiet's room");
    netplay_frame();
    EXPECT_TRUE(shown("PLAYERS ONLINE"));
    EXPECT_TRUE(shown("Me"));
    EXPECT_TRUE(shown("(you)"));
    EXPECT_FALSE(shown("Troll"));
    EXPECT_TRUE(shown("Quiet"));
    EXPECT_TRUE(shown("(ignored)"));
    EXPECT_TRUE(shown("Player")) << "a nameless player";
    const ui::LoggedItem *hosting = uitest::find_item("Hosting");
    ASSERT_NE(hosting, nullptr);
    // The row says only "Hosting"; the lobby's name is in the tooltip.
    EXPECT_EQ(hosting->tooltip, "Quiet's room");
    EXPECT_TRUE(shown("Browsing"));
    fake.online.clear();
    netplay_frame();
    EXPECT_TRUE(shown("Nobody else is online for this game."));
    // LAN mode has no players panel.
    m->netplay_mode = 1;
    // Together with the mode this is what entering from the mode page does, so the view behaves as
    // after a real switch.
    m->list_requested = 0;
    netplay_frame();
    EXPECT_FALSE(shown("PLAYERS ONLINE"));
}

TEST_F(NetplayView, TheListIsRequestedOncePerModeAndTheConnectionLineFollows) {
    // The expected calls get longer as each question is answered with no: a live connection goes
    // straight to the request, otherwise connecting is asked, and only if that fails too is
    // connect called. The list is requested in every case, even after a failed connection.
    struct Case {
        const char *name;
        int mode, connected, connecting;
        const char *calls; // the request's slots, in order
        const char *status;
    } const cases[] = {
        {"LAN scan", 1, 0, 0, "set_list_scope(1) request_list()", ""},
        {"connected", 2, 1, 0, "set_display_name(\"Mira\") connected() request_list()", ""},
        {"still connecting", 2, 0, 1, "set_display_name(\"Mira\") connected() connecting() request_list()",
         "Connecting to lobby server\xE2\x80\xA6"},
        {"unreachable", 2, 0, 0, "set_display_name(\"Mira\") connected() connecting() connect() request_list()",
         "Could not reach lobby server."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m->netplay_mode = c.mode;
        m->list_requested = 0;
        // An old selection is an index into the old list and could point at a different lobby in
        // the new one, so the request must drop it.
        m->selected_lobby = 4;
        fake.ints["connected"] = c.connected;
        fake.ints["connecting"] = c.connecting;
        fake.calls.clear();
        // Makes the view treat this as its first frame again, which also repeats the settings
        // load. That load's calls are skipped below.
        ui::np_view_reset_for_test();
        netplay_frame();
        std::string got;
        for (const std::string &call : fake.calls) {
            // The request is made before the frame's first pump, so everything from there on
            // belongs to the regular work of a frame.
            if (call.rfind("pump", 0) == 0) break;
            // rfind with position 0 tests whether the call begins with the text, whatever its
            // arguments are.
            if (call.rfind("set_relay", 0) == 0 || call.rfind("lan_address", 0) == 0 || call.rfind("local_ip", 0) == 0 ||
                call.rfind("auth_", 0) == 0 || call.rfind("set_lobby_url", 0) == 0)
                continue;
            got += (got.empty() ? "" : " ") + call;
        }
        EXPECT_EQ(got, c.calls);
        EXPECT_EQ(m->list_requested, 1);
        EXPECT_EQ(m->selected_lobby, -1);
        EXPECT_STREQ(m->netplay_status, c.status);
        // The second frame runs without a reset, so only list_requested holds the request back.
        fake.calls.clear();
        netplay_frame();
        EXPECT_TRUE(fake.calls_of("request_list").empty()) << "once per mode";
    }
}

TEST_F(NetplayView, TheFirstVisitAsksForANameOnce) {
    // Clears the model's own copy of the settings, which is the one the view looks at.
    m->settings.player_name[0] = '\0';
    m->netplay_mode = 1;
    netplay_frame();
    EXPECT_EQ(m->name_modal_open, 1);
    EXPECT_EQ(m->name_prompt_done, 1);
    // Stands for the user closing the dialog without giving a name; name_prompt_done then has to
    // keep it shut.
    m->name_modal_open = 0;
    netplay_frame();
    EXPECT_EQ(m->name_modal_open, 0) << "not again in this run";
    // A signed-in name counts as a name.
    fake.ints["auth_state"] = 2;
    // player_name is still empty here, so the name can come only from the sign-in.
    fake.texts["auth_display_name"] = "Discord Mira";
    EXPECT_STREQ(ui::np_effective_name(m.get()), "Discord Mira");
    ui::np_open_name_modal(m.get());
    EXPECT_STREQ(m->name_edit, "Discord Mira");
    fake.texts["auth_display_name"] = std::string(10000, 'w');
    ui::np_open_name_modal(m.get());
    // The edit field is filled to its last character before the terminator; the longer name is
    // cut, not refused.
    EXPECT_EQ(std::strlen(m->name_edit), sizeof m->name_edit - 1);
}

// ---- the chat panel ----

TEST_F(NetplayView, ChatSendsTrimmedTextAndBlanksSendNothing) {
    m->netplay_mode = 2;
    fake.ints["connected"] = 1;
    // refused is what the send function answers, and 0 means sent. A refused message stays in the
    // input so that the user can try again, while blank input is cleared without a word.
    struct Case {
        const char *input;
        const char *sent; // null: nothing sent
        int refused;
        const char *left, *status;
    } const cases[] = {
        {"   \t  ", nullptr, 0, "", ""},
        {"  hello there  ", "send_server_chat(\"hello there\")", 0, "", ""},
        {"hi", "send_server_chat(\"hi\")", 1, "hi", "Server chat is not available right now."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        fake.ints["send_server_chat"] = c.refused;
        m->netplay_status[0] = '\0';
        // Draws the panel so that there is a Send button to find; the input is filled only after
        // this frame.
        netplay_frame();
        set(m->server_chat_input, c.input);
        fake.calls.clear();
        const ui::LoggedItem *send = uitest::find_item("Send");
        ASSERT_NE(send, nullptr);
        uitest::press_over(*send, [&] { netplay_frame(); });
        const std::vector<std::string> sent = fake.calls_of("send_server_chat");
        // The recorded argument shows that the spaces around the text are gone before it reaches
        // the table.
        if (c.sent) { EXPECT_EQ(sent, std::vector<std::string>{c.sent}); }
        else EXPECT_TRUE(sent.empty());
        EXPECT_STREQ(m->server_chat_input, c.left);
        EXPECT_STREQ(m->netplay_status, c.status);
    }
}

TEST_F(NetplayView, ChatLinesSkipIgnoredPeersAndFollowTheNewestLine) {
    m->netplay_mode = 2;
    fake.ints["connected"] = 1;
    // The list is matched by account, so both lines with "acct-quiet" below are candidates,
    // although their senders have different names.
    recomp_moderation_set("acct-quiet", "Quiet", RECOMP_MODERATION_IGNORED);
    auto line = [](const char *sender, const char *account, const char *text, int self, int notice, uint32_t seq) {
        RecompLauncherCChatLine l{};
        set(l.sender, sender);
        set(l.account_id, account);
        set(l.text, text);
        l.is_self = self;
        l.is_notice = notice;
        l.sequence = seq;
        return l;
    };
    // With no lines yet the panel explains itself instead of staying empty.
    netplay_frame();
    EXPECT_TRUE(shown("Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are "
                      "here."));
    // The third line has the ignored account but is the player's own, so it must stay. The fourth
    // has no sender and a text full of format directives.
    fake.server_chat = {line("", "", "Server restarts soon", 0, 1, 1), line("Quiet", "acct-quiet", "spam", 0, 0, 2),
                        line("Me", "acct-quiet", "my own line", 1, 0, 3), line("", "acct-x", "%s%s%n", 0, 0, 4)};
    netplay_frame();
    EXPECT_TRUE(shown("Server restarts soon"));
    EXPECT_FALSE(shown("spam"));
    EXPECT_TRUE(shown("my own line")) << "the local player is never ignored";
    EXPECT_TRUE(shown("?")) << "a line without a sender";
    EXPECT_TRUE(shown("%s%s%n"));
    EXPECT_EQ(m->server_chat_seen, 4u);
    // Chat needs the connection and its three slots.
    fake.ints["connected"] = 0;
    netplay_frame();
    EXPECT_FALSE(shown("SERVER CHAT"));
    fake.ints["connected"] = 1;
    // Taking away one of the slots is enough to hide the whole panel, even with the connection up.
    fake.table.server_chat_get = nullptr;
    netplay_frame();
    EXPECT_FALSE(shown("SERVER CHAT"));
}

// ---- services ----

TEST_F(NetplayView, LocalAddressesTakeTheFirstEightOnceEach) {
    for (int i = 0; i < 9; i++) {
        // The last numbers come out as 1, 2, 3, 1, 5, 6, 7, 8, 9. The first eight are looked at
        // and the second 1 is dropped, which leaves seven.
        RecompLauncherCLanAddress a{};
        set(a.address, "192.168.0." + std::to_string(i == 3 ? 1 : i + 1)); // the fourth repeats the first
        set(a.label, "eth" + std::to_string(i));
        fake.lan_addresses.push_back(a);
    }
    set(m->preferred_ip, "192.168.0.6");
    ui::np_refresh_host_ip(m.get());
    EXPECT_EQ(m->host_ip_count, 7) << "indices 0..7, one duplicate";
    // The ninth address lies past the limit. It is not moved up into the place that the duplicate
    // left free.
    for (int i = 0; i < m->host_ip_count; i++) EXPECT_STRNE(m->host_ip_choices[i].address, "192.168.0.9");
    // The search stops by itself after eight, so a table with a long list is not read to its end.
    EXPECT_EQ(fake.calls_of("lan_address_get").size(), 8u);
    // The remembered address is in the list, so it wins over the first entry.
    EXPECT_STREQ(m->host_ip, "192.168.0.6");
    EXPECT_STREQ(m->preferred_ip, "192.168.0.6");
    // A remembered address that is gone falls back to the first.
    set(m->preferred_ip, "10.9.9.9");
    ui::np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->host_ip, "192.168.0.1");
    // Without a list: the one local address, else "Unavailable".
    fake.lan_addresses.clear();
    fake.texts["local_ip"] = "172.16.0.4";
    // With an empty list the single local address becomes the only choice and gets a label of its
    // own.
    ui::np_refresh_host_ip(m.get());
    ASSERT_EQ(m->host_ip_count, 1);
    EXPECT_STREQ(m->host_ip_choices[0].label, "Local network");
    EXPECT_STREQ(m->host_ip, "172.16.0.4");
    fake.texts.erase("local_ip");
    ui::np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->host_ip, "Unavailable");
    // A table without this function must be handled like one that returns no address.
    fake.table.local_ip = nullptr;
    ui::np_refresh_host_ip(m.get());
    EXPECT_EQ(m->host_ip_count, 0);
    EXPECT_STREQ(m->host_ip, "Unavailable");
}

TEST_F(NetplayView, JoiningTheSelectedLobby) {
    fake.lobbies = {lobby("lan:192.168.0.2:7777", "LAN room", 5, 0), lobby("srv-1", "Server room", 5, 0),
                    lobby("srv-2", "Locked", 5, 0)};
    fake.lobbies[1].max_players = 4;
    fake.lobbies[2].locked = 1;
    // answer is what the join function returns, with 0 for success. A room above 0 is the expected
    // size, -1 stands for the model's own maximum for a direct lobby, and 0 leaves the size
    // unchecked.
    struct Case {
        const char *name;
        int selected, answer;
        const char *status, *endpoint;
        int direct, room;
    } const cases[] = {
        {"nothing selected", -1, 0, "Select a lobby from the server list.", "", 0, 0},
        {"gone", 7, 0, "Selected lobby is no longer available.", "", 0, 0},
        {"LAN row", 0, 0, "", "192.168.0.2:7777", 1, -1},
        {"server row", 1, 0, "", "", 0, 4},
        {"no LAN lobby there", 1, -3,
         "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", "", 0, 0},
        {"refused", 1, -7, "Could not join lobby.", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index 7 stands for a row that went away after it was selected; the list has only
        // three.
        m->selected_lobby = c.selected;
        m->netplay_status[0] = '\0';
        m->direct_lobby = 0;
        m->room_size = 0;
        set(m->lobby_endpoint, "");
        fake.ints["join"] = c.answer;
        fake.calls.clear();
        ui::np_join_selected(m.get());
        EXPECT_STREQ(m->netplay_status, c.status);
        EXPECT_STREQ(m->lobby_endpoint, c.endpoint);
        EXPECT_EQ(m->direct_lobby, c.direct);
        // For the server row the size comes from the lobby's max_players, which was raised to 4
        // above so that it differs from the usual 2.
        if (c.room > 0) { EXPECT_EQ(m->room_size, c.room); }
        if (c.room < 0) { EXPECT_EQ(m->room_size, launcher_model_netplay_room_max_players(m.get(), 1)); }
        const std::vector<std::string> joins = fake.calls_of("join");
        // Refused joins count too: the function was called once and there was no second try.
        if (c.selected >= 0 && c.selected < 2) {
            ASSERT_EQ(joins.size(), 1u);
            // An unlocked lobby is joined with an empty string in the argument before the local
            // address. Only the first digit of the port is compared.
            EXPECT_NE(joins[0].find(", \"\", \"0.0.0.0:7"), std::string::npos) << joins[0];
        }
    }
    // A locked lobby asks for its password first.
    set(m->join_password, "stale");
    m->selected_lobby = 2;
    fake.calls.clear();
    // The lobby is locked, so this only opens the dialog. The old password is emptied so that one
    // typed for another lobby is not offered here.
    ui::np_join_selected(m.get());
    EXPECT_EQ(m->join_password_open, 1);
    EXPECT_STREQ(m->join_password, "");
    EXPECT_TRUE(fake.calls_of("join").empty());
}

TEST_F(NetplayView, TheLaunchHandOver) {
    // cleared tells whether the launch is taken off the table. A missing disc drops it, while a
    // refusal by the mods leaves it pending, and so does a launch whose first field is 0.
    struct Case {
        const char *name;
        int enabled;
        bool disc, mods_refuse;
        int action;
        bool cleared;
        const char *status;
    } const cases[] = {
        {"first field 0 stays pending", 0, true, false, LAUNCHER_ACTION_NONE, false, ""},
        {"no disc: refused and cleared", 1, false, false, LAUNCHER_ACTION_NONE, true,
         "Cannot start: select your Disc first."},
        {"mods refuse: stays pending", 1, true, true, LAUNCHER_ACTION_NONE, false,
         "Cannot start: The mod operation failed."},
        {"taken", 1, true, false, LAUNCHER_ACTION_PLAY, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launcher_model_init(m.get(), &settings, &info, nullptr);
        // Comes after the model is made anew, since that is what takes the disc away again for the
        // case without one.
        if (c.disc) good_disc();
        // The provider lives for one pass of the loop only. The pointer is set again in every pass
        // and is null in the last, so the model keeps no dead pointer at the end.
        RecompLauncherCModProvider mods{};
        // Returning 0 is the refusal. The lambda captures nothing, so it can stand in for a plain
        // function pointer.
        mods.commit_netplay = [](void *, const char *) { return 0; };
        m->mod_provider = c.mods_refuse ? &mods : nullptr;
        // The first value is the field the cases vary, and 77 is the session number looked for
        // again after the hand-over.
        fake.launch = RecompLauncherCNetplayLaunch{c.enabled, 77, 1, 0};
        fake.ints["launch_pending"] = 1;
        fake.calls.clear();
        m->netplay_mode = 1;
        ui::np_view_reset_for_test();
        netplay_frame();
        EXPECT_EQ(m->action, c.action);
        // Asking the launcher to close goes together with the play action; a refused or waiting
        // launch leaves it open.
        EXPECT_EQ(m->exit_request, c.action == LAUNCHER_ACTION_PLAY ? 1 : 0);
        EXPECT_EQ(fake.calls_of("launch_clear").size(), c.cleared ? 1u : 0u);
        EXPECT_STREQ(m->netplay_status, c.status);
        if (c.action == LAUNCHER_ACTION_PLAY) {
            EXPECT_EQ(m->netplay_launch.session, 77u);
            EXPECT_EQ(m->settings.has_netplay_launch, 1);
            RecompLauncherCSettings out{};
            // The commit carries the launch from the model into the settings that are handed out,
            // which is checked by the session number.
            launcher_model_commit(m.get(), &out);
            EXPECT_EQ(out.netplay_launch.session, 77u) << "handed to the host";
        }
    }
}

TEST_F(NetplayView, TheBlockListIsSentOncePerConnectionAndOnChange) {
    fake.ints["connected"] = 1;
    recomp_moderation_set("acct-a", "A", RECOMP_MODERATION_BLOCKED);
    ui::np_push_blocks(m.get());
    // Nothing has changed since the call before, so this one must send nothing.
    ui::np_push_blocks(m.get());
    EXPECT_EQ(fake.calls_of("set_blocks"), std::vector<std::string>{"set_blocks(\"acct-a\")"});
    recomp_moderation_set("acct-b", "B", RECOMP_MODERATION_BLOCKED);
    ui::np_push_blocks(m.get());
    // The whole list is sent again after a change, not just the new account, with semicolons
    // between the entries.
    EXPECT_EQ(fake.calls_of("set_blocks").back(), "set_blocks(\"acct-a;acct-b\")");
    fake.ints["connected"] = 0;
    // The call without a connection is needed: it is where the loss is noticed, so that the next
    // one sends the same list again.
    ui::np_push_blocks(m.get());
    fake.ints["connected"] = 1;
    ui::np_push_blocks(m.get());
    // One for the first connection, one for the added account and one for the reconnection.
    EXPECT_EQ(fake.calls_of("set_blocks").size(), 3u) << "sent again after a reconnection";
}

// The footer's Refresh and Host Lobby, the player-name button's rule and
// the lobby server setting reach these services.
TEST_F(NetplayView, TheFooterAndTheServerSettingUseTheServices) {
    m->netplay_mode = 2;
    auto footer = [&] { ui.frame([&] { ui::draw_netplay_footer(m.get(), &ui.theme, 0, 900); }); };
    // The buttons can be found only after a frame has been drawn; the calls of that frame are then
    // cleared away.
    footer();
    fake.calls.clear();
    uitest::press_over(*uitest::find_item("Refresh"), footer);
    // The table reports no connection here, so Refresh first connects and then asks for the list.
    EXPECT_EQ(fake.calls_of("connect").size(), 1u);
    EXPECT_EQ(fake.calls_of("request_list").size(), 1u);
    EXPECT_EQ(m->list_requested, 1);
    // Host Lobby with a good disc refreshes the addresses it will offer.
    good_disc();
    RecompLauncherCLanAddress a{};
    set(a.address, "192.168.4.4");
    fake.lan_addresses = {a};
    // Drawn again because the disc set just before is what enables Host Lobby.
    footer();
    uitest::press_over(*uitest::find_item("Host Lobby"), footer);
    EXPECT_EQ(m->host_modal_open, 1);
    EXPECT_STREQ(m->host_ip, "192.168.4.4");
    // The suggested lobby name is made from the player's name.
    EXPECT_STREQ(m->lobby_name, "Mira's Lobby");
    m->host_modal_open = 0;
    // Save in the lobby server dialog publishes the settings file.
    m->network_settings_open = 1;
    set(m->lobby_server, "wss://new.example");
    auto modals = [&] { ui.frame([&] { ui::draw_top_level_modals(m.get(), &ui.theme); }); };
    // The dialog is new in the first of the two frames; the second one gives its buttons a settled
    // place for the press.
    modals();
    modals();
    const ui::LoggedItem *save = uitest::find_item("Save");
    ASSERT_NE(save, nullptr);
    uitest::press_over(*save, modals);
    EXPECT_EQ(m->network_settings_open, 0);
    // The address was put into the model directly, so finding it in the file shows that Save wrote
    // it.
    EXPECT_NE(read_settings().find("lobby_url=wss://new.example\n"), std::string::npos) << read_settings();
}

} // namespace
