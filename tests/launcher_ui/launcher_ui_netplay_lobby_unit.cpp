// The Lobby view and its seat rows against the recording host table: the
// snapshot's clamping, the drop rules, the prompts and the notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_lobby.h"
#include "launcher/ui/ui_lobby_seats.h"
#include "launcher/ui/ui_netplay.h"
#include "launcher_ui/fake_netplay_table.h"
#include "launcher_ui/psx_launcher_model.h"
#include "launcher_ui/ui_harness.h"

namespace {

// Drives the lobby snapshot, the seat rows and the whole lobby page without a window, with a fake
// host table answering each question. A case puts its answers into fake.ints, fake.members or the
// swap fields, then takes a snapshot with snap() or draws frames with page(). Results are read
// back from the snapshot, from the log of drawn items and from the calls the fake recorded. The
// model holds the address of the fake's table, so a slot set to null there changes the next frame
// without a new init. The page keeps state of its own between frames, which is why the fixture
// resets it before a case starts.
LobbyMember member(int slot, const char *name, int is_host = 0, int is_local = 0) {
    LobbyMember r{};
    r.slot = slot;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.is_host = is_host;
    r.is_local = is_local;
    r.ready = 1;
    r.latency_ms = 40;
    return r;
}

// Members are initialised in declaration order, and m and np refer to psx and fake, so those two
// have to stay above them.
class Lobby : public ::testing::Test {
protected:
    uitest::HeadlessUi ui;
    uitest::FakeNetplayTable fake;
    std::unique_ptr<uitest::PsxLauncherModel> psx = std::make_unique<uitest::PsxLauncherModel>();
    LauncherModel *const m = &psx->m;
    // An alias and not a copy: writing np.kick = nullptr edits the table the model was given.
    RecompLauncherCNetplayCallbacks &np = fake.table;
    RecompLauncherCNetplayCallbacks full{}; // every slot, for cases that take some away

    void SetUp() override {
        // The dismissed game-copy prompt and the time for declining seat requests live outside the
        // fixture, so without this reset they would carry over from the case that ran before.
        ui::lobby_reset_for_test();
        psx->info.media_word = "Disc";
        psx->info.netplay_supported = 1;
        psx->info.netplay = &fake.table;
        psx->settings.language_index = -1;
        psx->init();
        // Copied before a case can null a slot, so a loop can restore a slot, or the whole table,
        // from here.
        full = fake.table;
        // With 0 here the page draws its leaving text instead of the room, so the room cases need
        // it set.
        fake.ints["in_lobby"] = 1;
        // Drops calls recorded during init, so that the counts in a case cover its own frames
        // alone.
        fake.calls.clear();
    }
    // base is the wire slot of the first spectator seat: with base 10 and capacity 2, wire slots
    // 10 and 11 are the seats S1 and S2. A capacity has no effect while enabled or base is 0.
    void spectators(int enabled, int capacity, int base) {
        fake.ints["spectators_enabled"] = enabled;
        fake.ints["max_spectators"] = capacity;
        fake.ints["spectator_slot_base"] = base;
    }
    // Reads the table directly and draws nothing. It can also change the model: a room that
    // reports more than one seat has its count written to m->room_size.
    ui::LobbySnapshot snap() {
        ui::LobbySnapshot s;
        ui::np_lobby_snapshot(m, &np, &s);
        return s;
    }
    // Draws exactly one frame. A prompt that opens during a frame is looked for after a second
    // call, so several cases call this twice.
    const std::vector<ui::LoggedItem> &page() {
        return ui.frame([&] { ui::draw_lobby(m, &ui.theme); });
    }
    // Answers for what has already been drawn, so page() has to run after a change and before the
    // question.
    bool shows(const std::string &label) { return uitest::find_item(label) != nullptr; }
    // A missing item gives a marker text instead of a null pointer, so the failed comparison names
    // the label that was not found.
    std::string tip_of(const std::string &label) {
        const ui::LoggedItem *it = uitest::find_item(label);
        return it ? it->tooltip : "<no item " + label + ">";
    }
    // The assertion ends only this helper when the item is missing; the calling case goes on and
    // fails at its later checks.
    void click(const std::string &label) {
        const ui::LoggedItem *it = uitest::find_item(label);
        ASSERT_NE(it, nullptr) << label;
        // Pressing draws new frames and with them a new item log, so the item is copied before the
        // pointer into the old log can go stale.
        const ui::LoggedItem copy = *it;
        uitest::press_over(copy, [&] { page(); });
    }
};

// Seat and spectator counts are clamped to the tables the page has.
TEST_F(Lobby, SnapshotClampsSeatAndSpectatorCounts) {
    // max_slot false takes the max_players entry out of the table, which is different from an
    // entry that answers 0. The last two fields are the expected results.
    struct Case {
        const char *name;
        bool max_slot;
        int max_players, room_size, spectators, max_spectators, base;
        int seats, capacity;
    } const cases[] = {
        {"the room's 12 seats become 8", true, 12, 0, 0, 0, 0, 8, 0},
        {"the room's 1 seat falls back to the model's room size", true, 1, 4, 0, 0, 0, 4, 0},
        {"a model room size of 1 becomes 2", true, 0, 1, 0, 0, 0, 2, 0},
        {"no slot and no room size ask the model", false, 0, 0, 0, 0, 0, 2, 0},
        {"no slot and a room size of 12 gives 8", false, 0, 12, 0, 0, 0, 8, 0},
        {"9 spectators give 4", true, 2, 0, 1, 9, 10, 2, 4},
        {"a spectator base of 0 gives none", true, 2, 0, 1, 4, 0, 2, 0},
        {"spectators off give none", true, 2, 0, 0, 4, 10, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set from full on each round, so a case that removes the slot does not affect the next
        // one.
        np.max_players = c.max_slot ? full.max_players : nullptr;
        fake.ints["max_players"] = c.max_players;
        spectators(c.spectators, c.max_spectators, c.base);
        // Written before the snapshot because the snapshot may overwrite it: after a room of 12,
        // the model would otherwise bring 12 into the next case.
        m->room_size = c.room_size;
        const ui::LobbySnapshot s = snap();
        EXPECT_EQ(s.seat_count, c.seats);
        EXPECT_EQ(s.spectator_capacity, c.capacity);
        // The model keeps the room's own number while the snapshot is clamped: for 12 seats,
        // room_size becomes 12 and seat_count 8. A reported 1 is not taken over, so the model's 4
        // stands.
        if (c.max_slot && c.max_players > 1) {
            EXPECT_EQ(m->room_size, c.max_players);
        }
    }
}

// Records are placed by wire slot; those outside the tables are dropped.
TEST_F(Lobby, SnapshotPlacesMembersBySlotAndDropsTheRest) {
    // Four seats and two spectator places from base 10 leave wire slots 0 to 3 and 10 to 11 as the
    // valid ones.
    fake.ints["max_players"] = 4;
    spectators(1, 2, 10);
    // Wire slot 11 less base 10 is index 1, the last spectator place. Slot 9 gives -1 and slot 12
    // gives 2, one step outside the table at either end.
    LobbyMember watcher = member(11, "Watcher");
    watcher.spectator = 1;
    LobbyMember below = member(9, "Below");
    below.spectator = 1;
    LobbyMember beyond = member(12, "Beyond");
    beyond.spectator = 1;
    // Slot 1 appears twice on purpose: the later record, New, replaces Old.
    fake.members = {member(0, "Host", 1), member(8, "Eight"), member(-1, "Minus"), member(1, "Old"),
                    member(1, "New"),     watcher,            below,               beyond,
                    member(3, "")};
    const ui::LobbySnapshot s = snap();
    EXPECT_STREQ(s.seats[0].name, "Host");
    EXPECT_STREQ(s.seats[1].name, "New");
    EXPECT_FALSE(s.seat_taken[2]);
    EXPECT_FALSE(s.seat_taken[3]); // an empty name is an open seat
    // Host and New. The doubled slot counts once, and the watcher and the empty name do not count
    // as seated.
    EXPECT_EQ(s.seated, 2);
    EXPECT_TRUE(s.spectator_taken[1]);
    EXPECT_STREQ(s.spectators[1].name, "Watcher");
    EXPECT_FALSE(s.spectator_taken[0]);
    // Goes through all eight places of the array and not just the four in use, so a record for
    // slot 8 written anywhere among them would show.
    for (int i = 0; i < 8; i++) EXPECT_STRNE(s.seats[i].name, "Eight");
    // A host record in the list does not make the local player the host: the record is not marked
    // local and the table's is_host was not set.
    EXPECT_TRUE(s.is_host == false);
}

// Hostile records: names without their terminator, control characters, a
// count of 10,000 members; nothing is read beyond the records.
TEST_F(Lobby, SnapshotSurvivesHostileRecords) {
    LobbyMember r = member(1, "");
    // Fills the array to its last byte, so there is no terminator. The snapshot gives up that last
    // byte for its own, hence the expected length of the size less one.
    std::memset(r.name, 'x', sizeof r.name);
    // A control character inside a name becomes a space, so the name stays on one line of the row.
    r.name[3] = '\n';
    std::memset(r.files_needed, 'y', sizeof r.files_needed);
    r.ready = 0;
    fake.members = {member(0, "Host", 1), r};
    // The table claims 10,000 members while the list holds two, so the loop needs a limit of its
    // own; the check below allows at most 256 reads.
    fake.ints["member_count"] = 10000;
    const ui::LobbySnapshot s = snap();
    EXPECT_EQ(std::strlen(s.seats[1].name), sizeof s.seats[1].name - 1);
    EXPECT_EQ(s.seats[1].name[3], ' ');
    EXPECT_EQ(s.not_ready_count, 1);
    EXPECT_LE(fake.calls_of("member_get").size(), 256u);
    // Draws from the same records too, since the row builds its status from fields the snapshot
    // check does not cover.
    page();
    EXPECT_TRUE(shows("Not ready"));
}

// The host is never "not ready"; guests are joined by ", " and the text is
// cut at its buffer.
TEST_F(Lobby, SnapshotCollectsGuestsWhoAreNotReady) {
    fake.ints["max_players"] = 8;
    LobbyMember missing = member(2, "Mods");
    // This member has ready set, yet is counted: missing mods that are known to be missing hold a
    // player back just as an unset ready does.
    missing.mods_known = 1;
    missing.missing_mods = 1;
    LobbyMember host = member(0, "Host", 1);
    host.ready = 0;
    LobbyMember idle = member(1, "Idle");
    idle.ready = 0;
    fake.members = {host, idle, missing, member(3, "Fine")};
    ui::LobbySnapshot s = snap();
    // Idle and Mods. Host has ready 0 but is left out, and Fine lacks nothing.
    EXPECT_EQ(s.not_ready_count, 2);
    EXPECT_STREQ(s.not_ready_names, "Idle, Mods");
    fake.members.clear();
    for (int i = 0; i < 8; i++) {
        // Eight names of 60 characters with seven separators come to 8 * 60 + 7 * 2 = 494
        // characters, more than the text can hold. None is marked as host, so slot 0 counts as
        // well.
        LobbyMember g = member(i, std::string(60, char('a' + i)).c_str());
        g.ready = 0;
        fake.members.push_back(g);
    }
    s = snap();
    // The count goes on after the text is full, so it stays correct when the names are cut.
    EXPECT_EQ(s.not_ready_count, 8);
    EXPECT_EQ(std::strlen(s.not_ready_names), sizeof s.not_ready_names - 1);
}

// Link rooms need more than three seats and the link kind.
TEST_F(Lobby, LinkModeFollowsTheKindSlots) {
    // Where the kind slot exists its answer decides and available is ignored, as the first two
    // rows show with opposite values. Only without the slot does available decide.
    struct Case {
        const char *name;
        int seats, kind;
        bool kind_slot;
        int available;
        bool link;
    } const cases[] = {{"kind 1 in 4 seats", 4, 1, true, 0, true},   {"kind 0", 4, 0, true, 1, false},
                       {"kind 1 in 3 seats", 3, 1, true, 1, false},  {"no kind slot, available", 4, 0, false, 1, true},
                       {"no kind slot, not available", 4, 0, false, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        np.lobby_kind = c.kind_slot ? full.lobby_kind : nullptr;
        fake.ints["max_players"] = c.seats;
        fake.ints["lobby_kind"] = c.kind;
        fake.ints["lobby_kind_available"] = c.available;
        EXPECT_EQ(snap().link_mode, c.link);
    }
}

// The drop rules, with the slots each case offers.
TEST_F(Lobby, DropsFollowTheSeatRules) {
    // Both ends of a drop are wire slots, while the texts count from one, so target 2 is reported
    // as P3. refuse is the value the acting slots return, where non-zero means the request was
    // turned down.
    struct Case {
        const char *name;
        bool host;
        int dragged_slot; // of the dragged member; 10+ is a spectator seat
        bool dragged_local;
        int target; // wire slot
        bool no_move, no_swap, no_seat;
        int may_spectate, refuse;
        const char *calls; // the acting slot calls
        const char *status;
    } const cases[] = {
        {"a drop onto itself does nothing", true, 1, false, 1, false, false, false, 0, 0, "", ""},
        {"the host moves a guest", true, 1, false, 2, false, false, false, 0, 0, "move_member(1, 2)", ""},
        {"a refused move is reported", true, 1, false, 2, false, false, false, 0, 1, "move_member(1, 2)",
         "Could not move Guest to P3."},
        {"without move_member the host's drag does nothing", true, 1, false, 2, true, false, false, 0, 0, "", ""},
        {"a guest cannot move others", false, 0, false, 2, false, false, false, 0, 0, "", ""},
        {"a guest asks for an open seat", false, 1, true, 2, false, false, false, 0, 0, "request_seat(2)", ""},
        {"a refused seat is reported", false, 1, true, 2, false, false, false, 0, 1, "request_seat(2)",
         "Could not move to P3 (seat refused by the host)."},
        {"without request_seat the seat is refused", false, 1, true, 2, false, false, true, 0, 0, "",
         "Could not move to P3 (seat refused by the host)."},
        {"a guest asks the host to swap", false, 1, true, 0, false, false, false, 0, 0, "request_swap(0)", ""},
        {"without request_swap the seat is taken", false, 1, true, 0, false, true, false, 0, 0, "", "P1 is taken."},
        {"a refused swap is reported", false, 1, true, 0, false, false, false, 0, 1, "request_swap(0)",
         "Could not ask Host to swap seats."},
        {"a watching guest onto the host, host may not spectate", false, 10, true, 0, false, false, false, 0, 0, "",
         "This room cannot run the match with the host in the spectator table."},
        {"a watching guest onto the host, host may spectate", false, 10, true, 0, false, false, false, 1, 0,
         "request_swap(0)", ""},
        {"the host into the spectator table, not allowed", true, 0, true, 11, false, false, false, 0, 0, "",
         "This room cannot run the match with the host in the spectator table."},
        {"the host into the spectator table, allowed", true, 0, true, 11, false, false, false, 1, 0,
         "move_member(0, 11)", ""},
        {"the host within the player table asks like anyone", true, 0, true, 2, false, false, false, 0, 0,
         "request_seat(2)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns into the existing table, so its address, which the model and np hold, stays the
        // same while removed slots come back.
        fake.table = full;
        if (c.no_move) fake.table.move_member = nullptr;
        if (c.no_swap) fake.table.request_swap = nullptr;
        if (c.no_seat) fake.table.request_seat = nullptr;
        // Replaces the whole map, so no answer of the previous case remains; the refusals are then
        // added for this one.
        fake.ints = {{"in_lobby", 1}, {"host_may_spectate", c.may_spectate}};
        for (const char *slot : {"move_member", "request_seat", "request_swap"}) fake.ints[slot] = c.refuse;
        fake.calls.clear();
        // Cleared so that an expected empty status proves that the drop wrote nothing.
        m->netplay_status[0] = '\0';
        // Built by hand and not read from the table, so the drop rules are tested apart from the
        // snapshot's own placing and clamping.
        ui::LobbySnapshot s{};
        s.seat_count = 4;
        s.spectator_capacity = 2;
        s.spectator_base = 10;
        s.seats[0] = member(0, "Host", 1, c.host);
        // The guest row is the local player's own only when this side is not the host and row 1 is
        // the one dragged.
        s.seats[1] = member(1, "Guest", 0, !c.host && c.dragged_slot == 1);
        s.seat_taken[0] = s.seat_taken[1] = true;
        // Wire slot 10 is the spectator base, so the watching player sits at index 0 of that
        // table.
        if (c.dragged_slot >= 10) {
            s.spectators[0] = member(10, "Me", 0, 1);
            s.spectators[0].spectator = 1;
            s.spectator_taken[0] = true;
        }
        if (c.dragged_slot == 0 && c.dragged_local) s.seats[0].is_local = 1;
        // Each view points into s and adds its count, its first wire slot, whether it holds
        // spectators, and its letter. s therefore has to outlive the drop.
        ui::LobbySeatView views[2] = {{s.seats, s.seat_taken, 4, 0, false, "P"},
                                      {s.spectators, s.spectator_taken, 2, 10, true, "S"}};
        const ui::LobbySeatView *to = c.target >= 10 ? &views[1] : &views[0];
        // The target goes in as an index within its view, the dragged member as a wire slot:
        // target 11 becomes 11 - 10 = 1 in the spectator view, while a dragged 10 stays 10.
        ui::lobby_seat_drop(m, &fake.table, to, c.target - to->base, c.dragged_slot, views, 2, c.host);
        std::string acts;
        // host_may_spectate is a question and not an action, so it is left out and a rule may ask
        // it freely. The rest is joined without a separator, so a second action would also break
        // the comparison.
        for (const std::string &call : fake.calls)
            if (call.rfind("host_may_spectate", 0) != 0) acts += call;
        EXPECT_EQ(acts, c.calls);
        EXPECT_STREQ(m->netplay_status, c.status);
    }
}

// Which rows the grip lets go: a guest's own row with only request_swap,
// never another's row for a guest.
TEST_F(Lobby, RowsAreDraggableByTheirRights) {
    // Works on copies of the table, so the fixture's own keeps its full set of slots.
    RecompLauncherCNetplayCallbacks only_swap = np;
    only_swap.move_member = nullptr;
    only_swap.request_seat = nullptr;
    RecompLauncherCNetplayCallbacks none = only_swap;
    none.request_swap = nullptr;
    const LobbyMember own = member(1, "Me", 0, 1), other = member(0, "Host", 1);
    EXPECT_TRUE(ui::lobby_row_draggable(&only_swap, own, true, false));
    EXPECT_FALSE(ui::lobby_row_draggable(&none, own, true, false));
    EXPECT_FALSE(ui::lobby_row_draggable(&np, other, true, false));
    EXPECT_TRUE(ui::lobby_row_draggable(&np, other, true, true));
    // The right to ask for a swap covers one's own row alone; to drag another's row even the host
    // needs move_member.
    EXPECT_FALSE(ui::lobby_row_draggable(&only_swap, other, true, true));
    // With the third argument false the row stays put, although the table offers every slot and
    // the last argument is true.
    EXPECT_FALSE(ui::lobby_row_draggable(&np, own, false, true));
}

// A real drag of the host's grip onto an open row moves the member.
TEST_F(Lobby, DraggingARowOntoAnOpenSeatMovesTheMember) {
    ui::lobby_rom_dismissed() = true; // no game-copy prompt over the rows
    fake.ints["is_host"] = 1;
    fake.ints["max_players"] = 4;
    fake.members = {member(0, "Host", 1, 1), member(1, "Guest")};
    page();
    page();
    // Row labels count from one: P2 is the guest in wire slot 1, and P4 is the open wire slot 3.
    const ui::LoggedItem *grip = uitest::find_item("move P2");
    const ui::LoggedItem *row = uitest::find_item("row P4");
    ASSERT_NE(grip, nullptr);
    ASSERT_NE(row, nullptr);
    // Both points are worked out before the next frame is drawn, because that frame replaces the
    // log grip and row point into.
    const ImVec2 from((grip->min.x + grip->max.x) * 0.5f, (grip->min.y + grip->max.y) * 0.5f);
    const ImVec2 to(row->min.x + 200.0f, (row->min.y + row->max.y) * 0.5f);
    ImGuiIO &io = ImGui::GetIO();
    // The pointer rests on the grip for one frame before the button goes down, since ImGui starts
    // a press on the item that is already hovered.
    io.MousePos = from;
    page();
    io.MouseDown[0] = true;
    page();
    // Moves in eight steps with a frame for each, so ImGui sees the pointer pass its drag
    // threshold and then hover over the target row. One jump would skip the frames in between.
    for (int k = 1; k <= 8; k++) {
        io.MousePos = ImVec2(from.x + (to.x - from.x) * float(k) / 8.0f, from.y + (to.y - from.y) * float(k) / 8.0f);
        page();
    }
    // ImGui delivers a drag payload when the button is released over the target, so the move is
    // expected only after this frame.
    io.MouseDown[0] = false;
    page();
    page();
    EXPECT_EQ(fake.calls_of("move_member"), std::vector<std::string>{"move_member(1, 3)"});
}

// The row's cells: status words and tips, latency, the kick button.
TEST_F(Lobby, RowsShowStatusLatencyAndKick) {
    ui::lobby_rom_dismissed() = true; // no game-copy prompt over the rows
    fake.ints["is_host"] = 1;
    fake.ints["max_players"] = 4;
    LobbyMember slow = member(1, "Slow");
    slow.latency_ms = -5;
    slow.ready = 0;
    LobbyMember files = member(2, "Files");
    // Missing files count only once the member's mods are known. files_needed is left empty, which
    // is why the tip ends right after its colon.
    files.mods_known = 1;
    files.missing_files = 1;
    files.bios_known = 1;
    LobbyMember host = member(0, "Hana", 1, 1);
    host.bios_known = 1;
    host.has_scph1001 = 1;
    fake.members = {host, slow, files};
    page();
    EXPECT_TRUE(shows("Host"));
    EXPECT_TRUE(shows("Not ready"));
    EXPECT_EQ(tip_of("Not ready"), "Has not selected their copy of the game yet.");
    EXPECT_TRUE(shows("Needs files"));
    EXPECT_EQ(tip_of("Needs files"), "Has to select: ");
    EXPECT_EQ(tip_of("Host"), "BIOS: SCPH-1001");
    EXPECT_TRUE(shows("Open slot"));
    // Comes from the default of 40 in member(), which the Files row keeps; Slow has a negative
    // latency instead.
    EXPECT_TRUE(shows("40 ms"));
    // The reason follows the row first: the host's row and the open one have their own tips even
    // though this player is the host and kick exists.
    EXPECT_EQ(tip_of("kick P1"), "Cannot kick the host");
    EXPECT_EQ(tip_of("kick P2"), "Kick player");
    EXPECT_EQ(tip_of("kick P4"), "Open slot");
    // P2 on the page is wire slot 1, and the wire slot is what the table receives.
    click("kick P2");
    EXPECT_EQ(fake.calls_of("kick"), std::vector<std::string>{"kick(1)"});
    np.kick = nullptr;
    page();
    EXPECT_EQ(tip_of("kick P2"), "Kick unavailable");
    fake.ints["is_host"] = 0;
    page();
    // The kick slot is still null here, so not being the host is tested before the missing slot.
    EXPECT_EQ(tip_of("kick P2"), "Only the host can kick");
}

// The BIOS note: the three texts, and none without the host in play.
TEST_F(Lobby, BiosNoteFollowsTheHostAndTheSeats) {
    // Begins with a line break because the note is drawn as one item of two lines, and the whole
    // text is compared.
    const std::string tail = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    struct Case {
        const char *name;
        int host_known, host_openbios, guest_known, guest_scph;
        bool host_spectating;
        std::string note; // empty: no note
    } const cases[] = {
        {"host chose OpenBIOS", 1, 1, 1, 1, false, "Host has selected OpenBIOS for this session." + tail},
        {"host without BIOS facts", 0, 0, 1, 1, false, "Host has selected OpenBIOS for this session." + tail},
        {"all agree", 1, 0, 1, 1, false, "All users agree on proprietary BIOS SCPH1001.bin for this session." + tail},
        {"a guest lacks the dump", 1, 0, 1, 0, false,
         "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead." + tail},
        {"the host only in the spectator table", 1, 0, 1, 1, true, ""},
    };
    // The openings of the three texts. A case without a note has to rule out each of them, not
    // just one exact wording.
    const char *const notes[] = {"Host has selected", "All users agree", "1 or more users"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spectators(1, 2, 10);
        // As a spectator the host takes wire slot 10, which leaves no host among the player seats,
        // so there is no note although the BIOS facts would agree.
        LobbyMember host = member(c.host_spectating ? 10 : 0, "Host", 1, 1);
        host.spectator = c.host_spectating;
        host.bios_known = c.host_known;
        // Set in each case, so the one with host_known 0 shows that a reported dump counts for
        // nothing while the facts are not known.
        host.has_scph1001 = 1;
        host.uses_openbios = c.host_openbios;
        LobbyMember guest = member(1, "Guest");
        guest.bios_known = c.guest_known;
        guest.has_scph1001 = c.guest_scph;
        fake.members = {host, guest};
        page();
        bool any = false;
        for (const ui::LoggedItem &it : ui::item_log_last_frame())
            for (const char *n : notes) any |= it.label.rfind(n, 0) == 0;
        if (c.note.empty()) {
            EXPECT_FALSE(any);
        } else {
            EXPECT_TRUE(shows(c.note));
        }
    }
    // Goes further than the loop above: with an empty room no drawn label may mention BIOS at all.
    fake.members.clear();
    page();
    for (const ui::LoggedItem &it : ui::item_log_last_frame()) EXPECT_EQ(it.label.find("BIOS"), std::string::npos);
}

// "Keep my seat" declines new requests for 30 seconds without asking.
TEST_F(Lobby, KeepMySeatDeclinesRequestsForThirtySeconds) {
    ui::lobby_rom_dismissed() = true; // no game-copy prompt over the rows
    fake.members = {member(0, "Host", 1), member(1, "Me", 0, 1)};
    // The wire slot of the player who asks; slot 0 is shown as P1.
    fake.swap_from = 0;
    fake.swap_name = "Host";
    page();
    page();
    EXPECT_TRUE(shows("Host wants to swap seats with you."));
    EXPECT_TRUE(shows("They are in P1; you would move there."));
    click("Keep my seat");
    // An answer of 0 declines and 1 accepts, as the Swap button shows at the end.
    EXPECT_EQ(fake.calls_of("swap_request_answer"), std::vector<std::string>{"swap_request_answer(0)"});
    fake.calls.clear();
    // The fake still reports the same request, so this frame meets it again. It is answered with 0
    // at once, and the prompt stays away.
    page();
    EXPECT_FALSE(shows("Host wants to swap seats with you."));
    EXPECT_TRUE(shows("Declining seat requests for another 30 s."));
    EXPECT_EQ(fake.calls_of("swap_request_answer"), std::vector<std::string>{"swap_request_answer(0)"});
    // A spectator asking, once the time is up.
    ui::lobby_reset_for_test();
    // The reset above ends the declining period without a wait, but it also brings the game-copy
    // prompt back, so that is dismissed again.
    ui::lobby_rom_dismissed() = true;
    spectators(1, 2, 10);
    // Wire slot 11 less base 10 is index 1, shown as S2. The empty name is replaced by a general
    // wording.
    fake.swap_from = 11;
    fake.swap_name = "";
    page();
    page();
    EXPECT_TRUE(shows("Another player wants to swap seats with you."));
    // A 10,000-byte name arrives cut to the 64-byte buffer.
    fake.swap_name = std::string(10000, 'n');
    page();
    EXPECT_TRUE(shows(std::string(63, 'n') + " wants to swap seats with you."));
    fake.swap_name = "";
    page();
    page();
    EXPECT_TRUE(shows("Another player wants to swap seats with you."));
    EXPECT_TRUE(shows("They are watching from S2; you would move there and they would take your seat."));
    fake.calls.clear();
    click("Swap");
    EXPECT_EQ(fake.calls_of("swap_request_answer"), std::vector<std::string>{"swap_request_answer(1)"});
}

// The local player's own request: waiting, declined with OK, accepted.
TEST_F(Lobby, OwnSwapRequestShowsItsOutcome) {
    ui::lobby_rom_dismissed() = true; // no game-copy prompt over the rows
    // The answers used here are 1 while waiting, -1 after a refusal and 2 after an acceptance.
    fake.ints["swap_status"] = 1;
    page();
    EXPECT_TRUE(shows("Waiting for the other player to accept the seat swap…"));
    fake.ints["swap_status"] = -1;
    page();
    EXPECT_TRUE(shows("That player kept their seat."));
    click("OK");
    EXPECT_FALSE(fake.calls_of("swap_status_clear").empty());
    fake.calls.clear();
    fake.ints["swap_status"] = 2;
    page();
    // An accepted request needs no button: the page clears it by itself, with one call in the one
    // frame drawn.
    EXPECT_EQ(fake.calls_of("swap_status_clear").size(), 1u);
}

// Without a valid copy the prompt opens once; after "Later" it stays shut.
TEST_F(Lobby, GameRomPromptShowsOnce) {
    fake.members = {member(0, "Host", 1), member(1, "Me", 0, 1)};
    page();
    page();
    // The word Disc comes from the media_word given in SetUp, here and on the button.
    EXPECT_TRUE(shows("Every player runs the match from their own copy of Tovalin. Select your Disc so the match can "
                      "start."));
    EXPECT_TRUE(shows("Select Disc…"));
    click("Later");
    EXPECT_TRUE(ui::lobby_rom_dismissed());
    // There is still no valid copy, so the condition that opened the prompt holds in these frames
    // and only the dismissal keeps it shut.
    for (int i = 0; i < 5; i++) page();
    EXPECT_FALSE(shows("Select Disc…"));
}

// Out of the room the page says so and reads nothing more.
TEST_F(Lobby, OutOfTheRoomThePageOnlySaysSo) {
    fake.ints["in_lobby"] = 0;
    fake.members = {member(0, "Host", 1)};
    page();
    EXPECT_TRUE(shows("Leaving lobby…"));
    EXPECT_TRUE(fake.calls_of("member_get").empty());
    // The table is still pumped once in the frame, although no member is read from it.
    EXPECT_EQ(fake.calls_of("pump").size(), 1u);
    EXPECT_FALSE(shows("PLAYERS"));
}

// A link room's two consoles and P2's card note; the badge only on P2.
TEST_F(Lobby, LinkRoomAndTheMemoryCardBadge) {
    fake.ints["max_players"] = 4;
    fake.ints["lobby_kind"] = 1;
    fake.ints["guest_memcards_allowed"] = 1;
    LobbyMember p2 = member(1, "Pia");
    // The three flags are set together: this player can use a card, has one and offers it, and the
    // room allows guest cards.
    p2.memcard_capable = p2.has_memcard = p2.memcard_offered = 1;
    fake.members = {member(0, "Host", 1, 1), p2};
    page();
    EXPECT_TRUE(shows("PSX-Link lobby"));
    EXPECT_TRUE(shows("lobby_players_a"));
    EXPECT_TRUE(shows("lobby_players_b"));
    // Host and Pia hold the first two seats, which are console A; wire slots 2 and 3, console B,
    // are empty.
    EXPECT_TRUE(shows("Console B is empty — the match will start as a standard 2-player race."));
    EXPECT_TRUE(shows("P2 (Pia) brings their memory card — it is slot 2 for everyone this match."));
    int badges = 0;
    // The comparison adds 0 or 1 for each item, so a badge drawn on a second row would make the
    // count 2.
    for (const ui::LoggedItem &it : ui::item_log_last_frame()) badges += it.label == "p2_memcard";
    EXPECT_EQ(badges, 1);
    // A search from position 0 that returns 0 means the tip starts with this text; what follows it
    // is left open.
    EXPECT_EQ(tip_of("p2_memcard").rfind("P2's memory card is in: Pia brings", 0), 0u);
    // Only the PlayStation's P2 row carries the badge.
    m->platform_profile = launcher_profile_snes();
    fake.calls.clear();
    page();
    EXPECT_FALSE(shows("p2_memcard"));
    EXPECT_TRUE(fake.calls_of("set_memcard_offer").empty());
    m->platform_profile = launcher_profile_psx();
    // Four seats remain, so the kind alone turns the two console tables back into one.
    fake.ints["lobby_kind"] = 0;
    fake.members.push_back(member(2, "Third"));
    page();
    EXPECT_TRUE(shows("lobby_players"));
    EXPECT_FALSE(shows("PSX-Link lobby"));
    // The host with the slot-1 card enabled: have_card is reported each frame.
    m->settings.memcard_enable1 = 1;
    m->settings.memcard_card1[0] = '\0';
    fake.calls.clear();
    page();
    // The card path is empty, yet the first argument is 1: the enabled setting is enough to report
    // a card.
    EXPECT_EQ(fake.calls_of("set_memcard_offer"), std::vector<std::string>{"set_memcard_offer(1, -1)"});
}

} // namespace
