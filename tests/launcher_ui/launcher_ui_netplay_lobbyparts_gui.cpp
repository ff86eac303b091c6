// The Lobby Settings and Lobby Mods modals in a real launcher window,
// against the recording host table; the shots are kept in
// QV_SHOT_DIR/<name>.png.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <stb_image.h>

#include "launcher/launcher_frame.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_lobby_mods.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/netplay_window.h"

namespace fs = std::filesystem;

namespace {

// Draws the lobby's two modals in a real window, saves a picture of each and checks that text
// reached the screen. A case fills the fake table and the model, then calls shoot() with a draw
// function and a label. The base class draws the frames and calls shot_frame_drawn(), which keeps
// the place where that label was drawn. expect_drawn() then compares the picture's pixels at that
// place with the page background, so it has to come after shoot().
int no_features(void *) { return 0; }

class LobbyModalWindow : public uitest::NetplayWindow {
protected:
    // Starts with its slots null; SetUp fills in feature_count, and its answer of 0 leaves no
    // feature to be read by index.
    RecompLauncherCModProvider provider{};
    ui::LoggedItem logged{};
    bool logged_found = false;

    void SetUp() override {
        open_window("Lobby - Launcher", 1100, 700);
        // A failed assertion inside open_window() returns from that function only, so SetUp has to
        // stop here itself before it uses the model.
        if (HasFatalFailure()) return;
        init_model();
        provider.feature_count = no_features;
        m->mod_provider = &provider;
        fake.calls.clear();
    }

    // Draws a few frames and keeps the last as the shot; remembers the
    // logged item called label of the last frame.
    fs::path shoot(const std::string &name, const std::function<void()> &draw, const char *label) {
        shot_window = "##lobby";
        // Stored before the base class draws, because its frames look the label up. Only the
        // pointer is kept, so the text has to outlive the shot; the cases pass literals.
        shot_label = label;
        return NetplayWindow::shoot(name, draw);
    }
    const char *shot_label = "";
    void shot_frame_drawn() override {
        for (const ui::LoggedItem &it : ui::item_log_current())
            if (it.label == shot_label) {
                // Copied by value and overwritten in later frames, so the rectangle belongs to the
                // last frame that drew the label.
                logged = it;
                logged_found = true;
            }
    }

    // The shot's pixel at the middle of the logged item differs from the
    // page background there: the modal was drawn over the page.
    void expect_drawn(const fs::path &shot) {
        ASSERT_TRUE(logged_found);
        int pw = 0, ph = 0, n = 0;
        // The last argument asks for three channels whatever the PNG holds, which is what the
        // steps of three bytes below rely on.
        unsigned char *px = stbi_load(shot.c_str(), &pw, &ph, &n, 3);
        ASSERT_NE(px, nullptr) << shot;
        // Item positions are in interface units, the picture in pixels: a picture 2200 wide for a
        // display of 1100 gives a factor of 2. The same factor serves both axes.
        const float sx = static_cast<float>(pw) / ImGui::GetIO().DisplaySize.x;
        const int x = static_cast<int>(logged.min.x * sx) + 1, y = static_cast<int>((logged.min.y + logged.max.y) * 0.5f * sx);
        ASSERT_TRUE(x >= 0 && x < pw && y >= 0 && y < ph);
        int lit = 0;
        // Looks along 40 pixels of one line, because a single pixel could fall between two strokes
        // of a letter.
        for (int dx = 0; dx < 40 && x + dx < pw; dx++) {
            const unsigned char *p = px + (static_cast<size_t>(y) * pw + x + dx) * 3;
            // The pixel at (4, 4), near the top left corner, stands for the page background.
            const unsigned char *bg = px + (static_cast<size_t>(4) * pw + 4) * 3;
            // The three channel differences are summed before the comparison, so lit grows by one
            // for each pixel that differs by more than 60 in total.
            lit += std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 60;
        }
        EXPECT_GT(lit, 0) << "no text drawn at the item";
        stbi_image_free(px);
    }
};

// Fills a host's directly joined room so that the address, connection and match settings have
// something to show.
TEST_F(LobbyModalWindow, LobbySettingsShot) {
    m->lobby_settings_open = 1;
    m->direct_lobby = 1;
    std::snprintf(m->lobby_endpoint, sizeof m->lobby_endpoint, "192.168.1.20:7000");
    fake.ints["public_ip"] = 1;
    fake.texts["public_ip"] = "203.0.113.7";
    fake.ints["rollback"] = 1;
    fake.ints["input_delay"] = 5;
    fake.ints["input_prediction"] = 9;
    fake.connection_types = {{1, "Direct"}, {2, "Relay"}};
    fake.ints["connection_type_count"] = 2;
    fake.ints["connection_type"] = 1;
    ui::LobbySnapshot snap{};
    snap.is_host = true;
    snap.seat_count = 2;
    const fs::path shot =
        shoot("lobby_settings", [&] { ui::draw_lobby_settings_modal(m.get(), &theme, &fake.table, snap); },
              "MATCH SETTINGS");
    expect_drawn(shot);
    // Drawing the modal also reads the table: its delay of 5 lies within the allowed range and
    // arrives unchanged in the model.
    EXPECT_EQ(m->lobby_input_delay, 5);
}

// Shows one installed and one missing entry side by side, which agrees with the single mod
// reported as unavailable.
TEST_F(LobbyModalWindow, LobbyModsShot) {
    m->lobby_mods_open = 1;
    LobbyPlanEntry a{}, b{};
    std::snprintf(a.package_id, sizeof a.package_id, "gamma");
    std::snprintf(a.version, sizeof a.version, "1.0.0");
    std::snprintf(a.name, sizeof a.name, "Gamma Glow");
    a.installed = 1;
    std::snprintf(a.host_runs, sizeof a.host_runs, "Glow: on\nTint: warm");
    std::snprintf(b.package_id, sizeof b.package_id, "delta");
    std::snprintf(b.version, sizeof b.version, "2.1.0");
    std::snprintf(b.name, sizeof b.name, "Delta Maps");
    fake.plan = {a, b};
    fake.ints["mods_unavailable"] = 1;
    fake.ints["mod_download_available"] = 1;
    fake.ints["mod_download_progress"] = -1;
    fake.ints["mod_entry_progress"] = -1;
    // A 0 means no finished download is waiting, so drawing does not start an install. A lambda
    // without captures converts to the plain function pointer the slot needs.
    fake.table.mod_download_take = [](void *, int, char *, size_t) { return 0; };
    const fs::path shot = shoot("lobby_mods", [&] { ui::draw_lobby_mods_modal(m.get(), &theme, &fake.table, false); },
                                "Gamma Glow");
    expect_drawn(shot);
}

} // namespace
