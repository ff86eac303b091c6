// The mode page and the Netplay view in a real launcher window against
// the recording host table; the shots are kept in QV_SHOT_DIR.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_theme.h"
#include "host/staged_tovalin.h"
#include "launcher_ui/netplay_window.h"

namespace fs = std::filesystem;

namespace {

// N is deduced from the field, so text longer than N - 1 characters is cut and the field still
// ends in a terminator. Passing it through "%s" keeps percent signs in it as plain text.
template <size_t N> void set(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Gives each test its own settings folder, an empty view state and an open window. The tests fill
// the recording table and the model, then draw through shoot() and check both the item log and the
// picture.
class NetplayViewWindow : public uitest::NetplayWindow {
protected:
    fs::path dir;

    void SetUp() override {
        // The process id keeps two test runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("qv_np_view_gui_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        recomp_moderation_load(dir.c_str());
        // The view keeps state outside the model, such as having read its settings file, so a new
        // model alone would not start it afresh.
        ui::np_view_reset_for_test();
        open_window("Netplay view - Launcher", 1200, 760);
        // A fatal assertion inside open_window returns only from that function, so SetUp has to
        // stop here itself before it uses the window.
        if (HasFatalFailure()) return;
        set(settings.player_name, "Mira");
        // The player name is set before this, because a model without a name makes the view open
        // its name dialog over the shot.
        init_model();
        shot_window = "##netplay_view";
    }
    void TearDown() override {
        NetplayWindow::TearDown();
        ui::np_view_reset_for_test();
        fs::remove_all(dir);
    }

    void shot_frame_starts() override {
        // Emoji met last frame (the flags) get their glyphs, as the frame
        // loop does.
        if (ui::emoji_registry().atlas_dirty) apply_fonts();
        // Empties the log for the coming frame. The second roll, after drawing, then leaves
        // exactly that frame's items for item_log_find.
        ui::item_log_new_frame();
    }
    void shot_frame_drawn() override { ui::item_log_new_frame(); } // the frame's items become the last frame's

    // The shot's pixel at a logical point differs from the background.
    void expect_drawn_at(const fs::path &shot, ImVec2 at) {
        // n receives the file's own channel count. The pixels come back as RGB whatever it is,
        // since the load asks for 3 channels.
        int pw = 0, ph = 0, n = 0;
        unsigned char *px = stbi_load(shot.c_str(), &pw, &ph, &n, 3);
        ASSERT_NE(px, nullptr) << shot;
        // The picture can have more pixels than the window has logical points. With 2400 pixels
        // for 1200 points s is 2, and point (10, 20) reads pixel (20, 40).
        const float s = float(pw) / ImGui::GetIO().DisplaySize.x;
        const int x = int(at.x * s), y = int(at.y * s);
        // The point must lie inside the picture before it is turned into an offset, or the read
        // below would leave the buffer.
        ASSERT_TRUE(x >= 0 && y >= 0 && x < pw && y < ph);
        // Rows follow each other without padding: in a picture 1200 wide, pixel (10, 2) starts at
        // byte (2 * 1200 + 10) * 3 = 7230.
        const unsigned char *p = px + (size_t(y) * size_t(pw) + size_t(x)) * 3;
        const unsigned char *bg = px; // the top-left corner is background
        // The three channel differences are summed. A difference of 4 in each gives 12 and still
        // counts as background; 5, 4 and 4 give 13 and pass.
        EXPECT_GT(std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]), 12)
            << "nothing drawn at " << at.x << "," << at.y;
        stbi_image_free(px);
    }
};

TEST_F(NetplayViewWindow, ModePageShot) {
    fake.ints["auth_available"] = 1;
    // State 2 is a finished sign-in, which is what makes the page draw "Signed in as".
    fake.ints["auth_state"] = 2;
    fake.texts["auth_display_name"] = "Mira";
    m->view = 8;
    const fs::path shot = shoot("netplay_mode_page", [&] { ui::draw_netplay_mode_page(m.get(), &theme); });
    const ui::LoggedItem *lan = ui::item_log_find("LAN / Direct IP");
    const ui::LoggedItem *online = ui::item_log_find("Online Netplay");
    ASSERT_NE(lan, nullptr);
    ASSERT_NE(online, nullptr);
    // The gap is measured from the right edge of the LAN card to the left edge of the online card,
    // so this also fixes their order.
    EXPECT_NEAR(online->min.x - lan->max.x, 24.0f, 0.5f) << "the cards stand 24 apart";
    EXPECT_NEAR(lan->max.y - lan->min.y, 150.0f, 0.5f);
    EXPECT_NE(ui::item_log_find("Signed in as"), nullptr);
    // The card's outline is drawn on its left edge.
    expect_drawn_at(shot, ImVec2(lan->min.x + 0.5f, (lan->min.y + lan->max.y) * 0.5f));
}

TEST_F(NetplayViewWindow, NetplayViewShot) {
    // Mode 2 is the online mode. The players panel needs it, and the chat also needs the
    // connection set below.
    m->netplay_mode = 2;
    m->view = 3;
    fake.ints["connected"] = 1;
    auto row = [](const char *id, const char *name, int players, int latency, int estimated, int kind, int locked) {
        RecompLauncherCLobbyRow r{};
        set(r.id, id);
        set(r.name, name);
        r.players = players;
        // A link lobby gets four seats so that the row with three players below is a possible one.
        r.max_players = kind == 1 ? 4 : 2;
        r.latency_ms = latency;
        r.latency_estimated = estimated;
        r.kind = kind;
        r.locked = locked;
        set(r.country, "DE");
        return r;
    };
    // The rows differ so that each mark shows up once: a measured latency, an estimated one drawn
    // as "~40 ms" with the link mark, and a locked lobby with neither name nor latency.
    fake.lobbies = {row("srv-1", "Evening races", 1, 38, 0, 0, 0), row("srv-2", "Link battle", 3, 40, 1, 1, 0),
                    row("srv-3", "", 1, -1, 0, 0, 1)};
    fake.lobbies[0].spectators_allowed = 1;
    fake.lobbies[0].max_spectators = 4;
    fake.lobbies[0].spectators = 1;
    auto player = [](const char *name, int self, int in_lobby, int hosting) {
        RecompLauncherCOnlinePlayer p{};
        set(p.name, name);
        set(p.account_id, std::string("acct-") + name);
        p.is_self = self;
        p.in_lobby = in_lobby;
        p.hosting = hosting;
        set(p.lobby_name, "Evening races");
        return p;
    };
    // One player each for the local user, a host and someone in no lobby.
    fake.online = {player("Mira", 1, 0, 0), player("Tarn", 0, 1, 1), player("Oska", 0, 0, 0)};
    auto chat = [](const char *sender, const char *text, int self, int notice, uint32_t seq) {
        RecompLauncherCChatLine l{};
        set(l.sender, sender);
        set(l.text, text);
        l.is_self = self;
        l.is_notice = notice;
        l.sequence = seq;
        return l;
    };
    fake.server_chat = {chat("", "Welcome to the lobby server.", 0, 1, 1), chat("Tarn", "anyone up for a race?", 0, 0, 2),
                        chat("Mira", "hosting in a minute", 1, 0, 3)};
    const fs::path shot = shoot("netplay_view", [&] { ui::draw_netplay(m.get(), &theme); });
    for (const char *label : {"LOBBIES", "Evening races", "Link battle  [PSX-Link]", "Unnamed lobby  [locked]", "~40 ms",
                              "PLAYERS ONLINE", "(you)", "Hosting", "SERVER CHAT", "anyone up for a race?"})
        EXPECT_NE(ui::item_log_find(label), nullptr) << label;
    const ui::LoggedItem *lobbies = ui::item_log_find("LOBBIES");
    const ui::LoggedItem *players = ui::item_log_find("PLAYERS ONLINE");
    const ui::LoggedItem *chat_title = ui::item_log_find("SERVER CHAT");
    ASSERT_TRUE(lobbies && players && chat_title);
    // The distances are loose lower bounds: they fix which panel stands where, not its exact size.
    EXPECT_GT(players->min.x, lobbies->min.x + 500.0f) << "the players panel stands right of the list";
    EXPECT_GT(chat_title->min.y, lobbies->min.y + 200.0f) << "the chat stands under the list";
    // Every lobby row logs an item with the same label, so the tops are collected in drawing order
    // and neighbours can be compared.
    std::vector<float> row_tops;
    for (const ui::LoggedItem &it : ui::item_log_last_frame())
        if (it.label == "lobby_row") row_tops.push_back(it.min.y);
    ASSERT_EQ(row_tops.size(), 3u);
    EXPECT_NEAR(row_tops[1] - row_tops[0], 32.0f, 1.0f) << "rows are 32 high";
    expect_drawn_at(shot, ImVec2(chat_title->min.x + 2.0f, chat_title->min.y + 8.0f));
}

// The built tovalin, whose host gives no netplay table: the dashboard has
// no NETPLAY button, and a script that opens the Netplay view and the mode
// page anyway gets empty bodies (no item of either, and the two shots
// agree pixel for pixel) and a launcher that quits as asked.
TEST(NetplayViewRun, WithoutATableTheBuiltLauncherShowsNoNetplay) {
    const fs::path dir = fs::temp_directory_path() / ("qv_np_view_run_" + std::to_string(::getpid()));
    // Leftovers of an earlier process with the same id would make the symlink calls below fail.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path exe = qvtest::stage_tovalin(dir);
    const fs::path built = fs::path(QV_TOVALIN_EXE).parent_path();
    fs::create_directory_symlink(built / "assets", dir / "assets");
    // The first-run demo beside it, so that no setup dialog covers the views.
    fs::create_directory_symlink(built / "demo", dir / "demo");
    fs::copy_file(built / "game.toml", dir / "game.toml");
    const char *labels[] = {"NETPLAY", "LOBBIES", "LAN / Direct IP", "Online Netplay", "Set player name",
                            "Host Lobby", "Network Settings", "PLAYERS ONLINE", "SERVER CHAT"};
    std::string script = "wait:3;clickitem:NETPLAY;view:netplay;wait:3;shot:n.png";
    // A click on a missing item is reported in the output, so clicking every label serves as a
    // test that none of them is there.
    for (const char *l : labels) script += std::string(";clickitem:") + l;
    script += ";view:netplay_mode;wait:3;shot:m.png";
    for (const char *l : labels) script += std::string(";clickitem:") + l;
    script += ";quit";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves by exec or _exit only; returning would run the rest of the test program a
    // second time.
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        // Both output streams share this one open file and its offset, so their lines follow each
        // other instead of overwriting.
        const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::dup2(err, 1);
        ::setenv("LNG_SCRIPT", script.c_str(), 1);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char *asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the leak switch goes last, where it wins over an
        // earlier one: "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
        const std::string opts = (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
        ::setenv("ASAN_OPTIONS", opts.c_str(), 1);
        ::execl(exe.c_str(), exe.c_str(), "--launcher", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    // 9000 waits of 10 ms give the launcher about 90 seconds. waitpid returns 0 while it still
    // runs, so only its real end stops the loop.
    for (int i = 0; i < 9000 && !ended; i++) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is killed and reaped, but ended stays false, so the assertion below still fails
    // and prints the output collected so far.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::stringstream err;
    err << std::ifstream(dir / "err.txt").rdbuf();
    const std::string e = err.str();
    ASSERT_TRUE(ended) << "the launcher did not quit\n" << e;
    // A launcher that died from a signal, such as a crash, fails here.
    EXPECT_TRUE(WIFEXITED(status)) << e;
    for (const char *l : labels) {
        // The line break belongs to the pattern, so a label counts only when the report ends with
        // it.
        const std::string missing = std::string("[dbg] clickitem: no item labelled ") + l + "\n";
        size_t at = e.find(missing), seen = 0;
        while (at != std::string::npos) seen++, at = e.find(missing, at + 1);
        // NETPLAY is asked for on the dashboard too.
        EXPECT_EQ(seen, std::strcmp(l, "NETPLAY") == 0 ? 3u : 2u) << l << " is absent from every screen\n" << e;
    }
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0, n = 0;
    unsigned char *a = stbi_load((dir / "n.png").c_str(), &w1, &h1, &n, 3);
    unsigned char *b = stbi_load((dir / "m.png").c_str(), &w2, &h2, &n, 3);
    ASSERT_TRUE(a && b) << e;
    // The sizes must agree before memcmp, which reads w1 * h1 * 3 bytes from both pictures.
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    EXPECT_EQ(std::memcmp(a, b, size_t(w1) * size_t(h1) * 3), 0) << "the two netplay views draw the same empty screen";
    stbi_image_free(a);
    stbi_image_free(b);
    // The shot of the Netplay view is kept with the others.
    fs::create_directories(QV_SHOT_DIR);
    fs::copy_file(dir / "n.png", fs::path(QV_SHOT_DIR) / "netplay_view_without_table.png",
                  fs::copy_options::overwrite_existing);
    // A failed assertion returns before this line, so the folder with the output and the pictures
    // is then still there to look at.
    fs::remove_all(dir);
}

} // namespace
