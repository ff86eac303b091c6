// The netplay views, modals, lobby and footer without a window: the one
// guard keeps every entry point away from the host table unless netplay is
// available, and nothing of them is drawn then.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_lobby_footer.h"
#include "launcher/ui/ui_lobby_mods.h"
#include "launcher/ui/ui_lobby_seats.h"
#include "launcher/ui/ui_lobby_settings.h"
#include "launcher/ui/ui_modals.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher/ui/ui_netplay_errors.h"
#include "launcher/ui/ui_netplay_modals.h"
#include "launcher_ui/netplay_fixture.h"

namespace fs = std::filesystem;

namespace {

class NetplayGuard : public uitest::NetplayFixture {
protected:
    void SetUp() override {
        enter_dir("guard");
        info.setup_host = 0;
    }

    // Every netplay entry point, as the screen and the builders reach them.
    void every_entry_point() {
        LauncherModel *mm = m.get();
        const LauncherTheme *t = &ui.theme;
        const RecompLauncherCNetplayCallbacks *np = ui::np_table(mm);
        ui::draw_netplay(mm, t);
        ui::draw_netplay_mode_page(mm, t);
        ui::draw_lobby(mm, t);
        ui::draw_lobby_footer(mm, t, ImVec2(0, 600), 1000);
        ui::draw_netplay_host_modal(mm, t);
        ui::draw_netplay_player_modal(mm, t);
        ui::draw_netplay_automatch_modal(mm, t);
        ui::draw_netplay_report_modal(mm, t);
        ui::draw_signin_page(mm, t);
        ui::draw_netplay_footer(mm, t, 0, 1000);
        ui::draw_top_level_modals(mm, t);
        ui::np_connect_and_list(mm);
        ui::np_refresh_host_ip(mm);
        ui::np_join_selected(mm);
        ui::np_try_launch(mm);
        ui::np_push_blocks(mm);
        ui::np_open_name_modal(mm);
        ui::np_save_network_settings(mm);
        ui::np_load_network_settings(mm);
        EXPECT_STREQ(ui::np_effective_name(mm), mm->settings.player_name);
        const ui::ChatPanelIo io{&fake.table, fake.table.send_server_chat, fake.table.server_chat_count,
                                 fake.table.server_chat_get};
        ui::draw_chat_panel(mm, t, &io, "chat", "CHAT", "", "", "", mm->server_chat_input, &mm->server_chat_seen,
                            &mm->server_chat_refocus);
        ui::np_automatch_queue(mm, "ranked");
        ui::np_ingest_last_error(mm, np);
        ui::LobbySnapshot snap{};
        ui::np_lobby_snapshot(mm, np, &snap);
        ui::LobbySeatView view{snap.seats, snap.seat_taken, 2, 0, false, "P"};
        ui::draw_lobby_seat_row(mm, t, np, &view, 0, &view, 1, false, 16.0f);
        ui::lobby_seat_drop(mm, &fake.table, &view, 1, 0, &view, 1, true);
        ui::lobby_pick_game_rom(mm);
        ui::draw_lobby_room_panel(mm, t, np);
        EXPECT_TRUE(ui::lobby_local_missing_files(mm, np).empty());
        ui::draw_lobby_mod_files_popup(mm, t, np, false);
        ui::draw_lobby_settings_modal(mm, t, np, snap);
        ui::draw_lobby_mods_modal(mm, t, np, false);
        ui::lobby_start_match(mm, np);
    }
};

// Netplay stays off with the host's flag at 0 (its table given or not), or
// with the flag set and no table: no slot is called, nothing is drawn.
TEST_F(NetplayGuard, WithoutTheFlagAndTheTableNoSlotIsCalledAndNothingIsDrawn) {
    struct Case {
        const char *name;
        int flag;
        bool table;
    } const cases[] = {{"flag 0, table given", 0, true}, {"flag 0, no table", 0, false}, {"flag 1, no table", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init(c.flag, c.table);
        EXPECT_EQ(m->netplay_available, 0);
        EXPECT_EQ(ui::np_table(m.get()), nullptr);
        for (int view : {3, 7, 8}) { // Netplay, Lobby, mode page
            m->view = view;
            for (int frame = 0; frame < 3; frame++) {
                const std::vector<ui::LoggedItem> &items = ui.frame([&] { every_entry_point(); });
                for (const ui::LoggedItem &it : items) ADD_FAILURE() << "drawn: " << it.label;
            }
        }
        EXPECT_EQ(fake.log(), "");
    }
}

// The guard holds on the model's own flag too: a table left in the model
// while netplay is not available is never handed out.
TEST_F(NetplayGuard, TheModelFlagAloneClosesTheTable) {
    init(1, true);
    ASSERT_EQ(ui::np_table(m.get()), &fake.table);
    m->netplay_available = 0;
    EXPECT_EQ(ui::np_table(m.get()), nullptr);
    EXPECT_EQ(ui::np_table(nullptr), nullptr);
    ui.frame([&] { every_entry_point(); });
    EXPECT_EQ(fake.log(), "");
}

// The fake records each call with its arguments and answers from its lists.
TEST_F(NetplayGuard, TheFakeRecordsCallsAndAnswersFromItsLists) {
    RecompLauncherCLobbyRow row{};
    std::snprintf(row.id, sizeof row.id, "lan:10.0.0.2:7777");
    fake.lobbies.push_back(row);
    fake.texts["auth_display_name"] = "Mira";
    const RecompLauncherCNetplayCallbacks &t = fake.table;
    EXPECT_EQ(t.list_count(t.user), 1);
    RecompLauncherCLobbyRow out{};
    EXPECT_EQ(t.list_get(t.user, 0, &out), 1);
    EXPECT_STREQ(out.id, "lan:10.0.0.2:7777");
    EXPECT_EQ(t.list_get(t.user, 1, &out), 0);
    EXPECT_EQ(t.join(t.user, &out, "", "0.0.0.0:7777"), 0);
    EXPECT_STREQ(t.auth_display_name(t.user), "Mira");
    EXPECT_EQ(t.last_error(t.user), nullptr);
    EXPECT_EQ(fake.log(), "list_count()\nlist_get(0, out)\nlist_get(1, out)\n"
                          "join(\"lan:10.0.0.2:7777\", \"\", \"0.0.0.0:7777\")\nauth_display_name()\nlast_error()\n");
}

} // namespace
