// The Lobby view in a real launcher window against the recording table:
// a standard room with spectators and a two-console link room, kept as
// shots for review.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <stb_image.h>

#include "launcher/ui/ui_emoji.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/netplay_window.h"

namespace {

using uitest::NetplayWindow;

LobbyMember seat(int slot, const char *name, const char *country, int host, int local) {
    LobbyMember r{};
    r.slot = slot;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.country, sizeof r.country, "%s", country);
    r.is_host = host;
    r.is_local = local;
    r.ready = 1;
    r.latency_ms = 38 + 11 * slot;
    r.bios_known = 1;
    r.has_scph1001 = 1;
    return r;
}

// Pixels of the shot within 40 of the theme colour role.
size_t pixels_near(const std::filesystem::path &shot, const LauncherTheme &theme, int role) {
    int w = 0, h = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    if (!px) return 0;
    const ImVec4 c = ui::colour(&theme, role);
    const float want[3] = {c.x * 255.0f, c.y * 255.0f, c.z * 255.0f};
    size_t count = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        bool near = true;
        for (int k = 0; k < 3; k++) near &= std::fabs(float(px[i * 3 + size_t(k)]) - want[k]) <= 40.0f;
        count += near;
    }
    stbi_image_free(px);
    return count;
}

class LobbyWindow : public NetplayWindow {
protected:
    void SetUp() override {
        NetplayWindow::SetUp();
        ui::lobby_reset_for_test();
        ui::lobby_rom_dismissed() = true; // the rows, not the game-copy prompt
        fake.ints["in_lobby"] = 1;
        fake.ints["is_host"] = 1;
        m->view = 7;
        m->platform_profile = launcher_profile_psx();
    }
    // The frame loop rebuilds the font atlas once names brought new emoji
    // (flags, the kick glyph); the fixture's frames do it here.
    std::filesystem::path shoot_room(const std::string &name) {
        shoot(name, [&] { ui::draw_lobby(m.get(), &theme); }, 1);
        if (ui::emoji_registry().atlas_dirty) {
            const std::filesystem::path fonts = QV_FONT_DIR;
            ui::apply_scale(&theme, w.ui_scale, (fonts / "LatoLatin-Regular.ttf").c_str(),
                            (fonts / "NotoSansJP-Subset.ttf").c_str(),
                            (fonts / "NotoSansSymbols2-Regular.ttf").c_str(), "");
        }
        return shoot(name, [&] { ui::draw_lobby(m.get(), &theme); });
    }
};

TEST_F(LobbyWindow, StandardRoomShot) {
    fake.ints["max_players"] = 2;
    fake.ints["spectators_enabled"] = 1;
    fake.ints["max_spectators"] = 2;
    fake.ints["spectator_slot_base"] = 8;
    LobbyMember watcher = seat(8, "Watcher", "SE", 0, 0);
    watcher.spectator = 1;
    fake.members = {seat(0, "Host Player", "FI", 1, 1), seat(1, "Guest", "JP", 0, 0), watcher};
    const std::filesystem::path shot = shoot_room("lobby_standard");
    // "PLAYERS" and the table headings in the accent colour, the host's
    // "Host" and "Connected" in the success colour.
    EXPECT_GT(pixels_near(shot, theme, ui::kAccent), 30u);
    EXPECT_GT(pixels_near(shot, theme, ui::kSuccess), 30u);
    EXPECT_FALSE(fake.calls_of("member_get").empty());
}

TEST_F(LobbyWindow, LinkRoomShot) {
    fake.ints["max_players"] = 4;
    fake.ints["lobby_kind"] = 1;
    fake.members = {seat(0, "Host Player", "FI", 1, 1), seat(1, "Second", "DE", 0, 0),
                    seat(2, "Third", "US", 0, 0)};
    const std::filesystem::path link = shoot_room("lobby_link");
    fake.ints["lobby_kind"] = 0;
    const std::filesystem::path standard = shoot_room("lobby_link_as_standard");
    // "PSX-Link lobby" is the strong accent heading the standard room lacks.
    EXPECT_GT(pixels_near(link, theme, ui::kStrongAccent), pixels_near(standard, theme, ui::kStrongAccent) + 30);
}

} // namespace
