// The Host Lobby modal in a real launcher window against the recording
// host table; the shot is kept as netplay-shots/host_lobby.png.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <stb_image.h>

#include "launcher/ui/ui_items.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher/ui/ui_theme.h"
#include "launcher_ui/netplay_window.h"

namespace {

using uitest::NetplayWindow;

TEST_F(NetplayWindow, HostLobbyShot) {
    m->media_set = 1;
    m->disc_verdict = RECOMP_LAUNCHER_DISC_GOOD;
    m->disc_netplay_ok = 1;
    std::snprintf(m->disc_fingerprint, sizeof m->disc_fingerprint, "abc");
    std::snprintf(m->host_ip, sizeof m->host_ip, "192.168.1.20");
    std::snprintf(m->lobby_name, sizeof m->lobby_name, "Mira's Lobby");
    m->host_modal_open = 1;
    fake.ints["allow_spectators"] = 1;
    // Each frame starts its own item log, so that the log read below is
    // the shot's frame alone.
    const auto shot = shoot("host_lobby", [&] {
        ui::item_log_new_frame();
        ui::draw_netplay_host_modal(m.get(), &theme);
    });
    // The frame drew the modal's fields and an enabled Create button.
    auto find = [](const char *label) -> const ui::LoggedItem * {
        for (const ui::LoggedItem &it : ui::item_log_current())
            if (it.label == label) return &it;
        return nullptr;
    };
    const ui::LoggedItem *create = find("Create Lobby");
    const ui::LoggedItem *name = find("host_lobby_name");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(create->enabled);
    EXPECT_NE(find("Advertised IP Address"), nullptr);
    int pw = 0, ph = 0, n = 0;
    unsigned char *px = stbi_load(shot.c_str(), &pw, &ph, &n, 3);
    ASSERT_NE(px, nullptr) << shot;
    // The modal is 520 units wide and centred: its middle column differs
    // from the dimmed background at the window's left edge.
    const int x = pw / 2, y = int(ph * 0.5f), left = 4;
    const unsigned char *mid = px + (size_t(y) * pw + x) * 3, *edge = px + (size_t(y) * pw + left) * 3;
    EXPECT_TRUE(mid[0] != edge[0] || mid[1] != edge[1] || mid[2] != edge[2]);
    // The enabled Create button's label is drawn bright; the same area
    // beside it, inside the modal, holds nothing bright.
    const float s = float(pw) / ImGui::GetIO().DisplaySize.x;
    auto bright = [&](float x0, float y0, float x1, float y1) {
        int count = 0;
        for (int y = int(y0 * s); y < int(y1 * s) && y < ph; y++)
            for (int x = int(x0 * s); x < int(x1 * s) && x < pw; x++) {
                const unsigned char *p = px + (size_t(y) * pw + x) * 3;
                count += p[0] + p[1] + p[2] > 3 * 170;
            }
        return count;
    };
    const float w = create->max.x - create->min.x;
    EXPECT_GT(bright(create->min.x, create->min.y, create->max.x, create->max.y), 20);
    EXPECT_EQ(bright(create->max.x + 30, create->min.y, create->max.x + 30 + w / 2, create->max.y), 0);
    stbi_image_free(px);
}

} // namespace
