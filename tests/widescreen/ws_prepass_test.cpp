// The UI grouping prepass on ordering tables placed in fake guest RAM:
// what it extracts, how it groups and anchors, when the walk finds the
// list stale, the rank the walk follows and where census dumps may land.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "gpu/gpu_ws_stage.h"
#include "support/test_support.h"
#include "widescreen/widescreen_diag.h"
#include "widescreen/ws_census.h"
#include "widescreen/ws_prepass.h"
#include "ws_fixture.h"

namespace {

constexpr uint32_t kList = 0x00100000u;

// One ordering table node. An empty payload makes it a bare table entry, which steps the rank; a
// payload may hold several packets back to back.
struct Node {
    std::vector<uint32_t> payload;
};

// Writes nodes one after another from kList, each 0x100 bytes apart,
// chained in order; the last ends the list. Returns the node addresses.
std::vector<uint32_t> place_list(const std::vector<Node> &nodes) {
    std::vector<uint32_t> at;
    // All addresses are worked out first because a node's header needs the address of the node
    // after it. The spacing of 0x100 bytes holds the header and at most 63 payload words; a longer
    // payload would run into the next node.
    for (size_t i = 0; i < nodes.size(); i++) at.push_back(kList + 0x100u * static_cast<uint32_t>(i));
    for (size_t i = 0; i < nodes.size(); i++) {
        const uint32_t next = i + 1 < nodes.size() ? at[i + 1] : 0xFFFFFFu;
        // The header holds the word count in its top byte and the next address in the lower 24
        // bits. A sprite of three words in node 1 of a longer list gets 0x03100200, and as the
        // last node 0x03FFFFFF.
        psx_write_word_raw(at[i], static_cast<uint32_t>(nodes[i].payload.size()) << 24 | next);
        for (size_t k = 0; k < nodes[i].payload.size(); k++)
            psx_write_word_raw(at[i] + 4 + 4 * static_cast<uint32_t>(k), nodes[i].payload[k]);
    }
    return at;
}

// Packs a GP0 vertex, y in the upper half and x in the lower: vtx(40, 20) is 0x00140028. The masks
// keep the sign bits of a negative x out of y.
uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu); }

// A textured 16 x 16 sprite with CLUT word clut.
std::vector<uint32_t> sprite16(int x, int y, uint32_t clut = 0x7FC0u) {
    // The last word has the CLUT in its upper half and texture coordinates 0, 0 in its lower half.
    return {0x7C808080u, vtx(x, y), clut << 16};
}

// Screen mode at 16:9 with automatic UI squashing on.
void screen_mode_ui() {
    // install resets the engine, so the mode and the squash setting have to follow it.
    wstest::install();
    wstest::wide(1);
    gpu_ws_set_auto_ui_squash(1);
}

// Finds an item by its left edge as the packet gave it, so the tests need not assume an order in
// the list. Returns -1 if there is none.
int item_at(int x) {
    for (int i = 0; i < ws_ui_list()->count; i++)
        if (ws_ui_list()->items[i].x == x) return i;
    return -1;
}

std::string groups_json() {
    // The buffer starts zeroed, so the returned string is empty if nothing is written to it.
    std::vector<char> buf(1 << 16);
    psx_ws_ui_groups_json(buf.data(), buf.size());
    return buf.data();
}

TEST(WsPrepass, AnEmptyListYieldsNoItemsAndNoRank) {
    screen_mode_ui();
    place_list({Node{}});
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(ws_ui_list()->count, 0);
    // The node is recorded although it yields no item, because the later walk checks empty nodes
    // too.
    EXPECT_EQ(ws_ui_list()->node_count, 1);
    EXPECT_EQ(ws_ui_prepass_node(0)->hash, 0x44BD2BD473CCF799ull) << "the empty payload's hash";
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    // The empty node is a rank step, but no item was found at any rank, so the reported rank stays
    // -1.
    EXPECT_EQ(d.ui_ot_rank, -1);
    EXPECT_NE(groups_json().find("\"rank\":-1,"), std::string::npos) << groups_json();
}

TEST(WsPrepass, RunsOnlyWithSquashingOnAScreenModeFrame) {
    struct Case {
        const char *what;
        int mode, squash;
        int items;
    };
    const Case cases[] = {
        {"screen mode with squashing", 1, 1, 1},
        {"squashing off", 1, 0, 0},
        {"native wide keeps 1:1, nothing to squash", 2, 1, 0},
    };
    for (const Case &c : cases) {
        wstest::install();
        wstest::wide(c.mode);
        gpu_ws_set_auto_ui_squash(c.squash);
        place_list({Node{sprite16(280, 20)}});
        gpu_ws_prepass_linked_list(kList);
        EXPECT_EQ(ws_ui_list()->count, c.items) << c.what;
    }
}

// The gap runs from the right edge of the first sprite to the left edge of the second. For a gap
// of 24 the first covers 40 to 56 and the second starts at 80; 24 still joins, 30 does not.
TEST(WsPrepass, EqualKeyedSpritesGroupWithinTheJoinGap) {
    struct Case {
        const char *what;
        int gap;
        uint32_t second_clut;
        bool grouped;
    };
    const Case cases[] = {
        {"20 pixels apart", 20, 0x7FC0u, true},
        {"24 pixels apart", 24, 0x7FC0u, true},
        {"30 pixels apart", 30, 0x7FC0u, false},
        {"20 pixels apart with another CLUT (adjacent, on one row)", 20, 0x7F80u, true},
    };
    for (const Case &c : cases) {
        screen_mode_ui();
        const int x2 = 40 + 16 + c.gap;
        // The leading empty node raises the rank to 0. Both sprites share the second node's
        // payload, so they are neighbours in the list, which is what joins the pair with different
        // CLUTs.
        place_list({Node{}, Node{[&] {
                        std::vector<uint32_t> p = sprite16(40, 20);
                        const std::vector<uint32_t> q = sprite16(x2, 20, c.second_clut);
                        p.insert(p.end(), q.begin(), q.end());
                        return p;
                    }()}});
        gpu_ws_prepass_linked_list(kList);
        ASSERT_EQ(ws_ui_list()->count, 2) << c.what;
        const int a = item_at(40), b = item_at(x2);
        ASSERT_GE(a, 0) << c.what;
        ASSERT_GE(b, 0) << c.what;
        EXPECT_EQ(ws_ui_list()->items[a].root == ws_ui_list()->items[b].root, c.grouped) << c.what;
        EXPECT_EQ(ws_ui_list()->items[a].rank, 0) << "after the first empty node";
    }
}

// The sprites at 40 and 60 are only 4 pixels apart, well within the join gap, but their CLUTs
// differ. The sprite at (200, 200) has a third CLUT and lies too far off to link them.
TEST(WsPrepass, UngroupedSpritesWithDifferentKeysStaySeparateEvenWhenClose) {
    // Not adjacent in the list: a third item between them breaks adjacency.
    screen_mode_ui();
    std::vector<uint32_t> p = sprite16(40, 20, 0x7FC0u);
    for (uint32_t w : sprite16(200, 200, 0x7F40u)) p.push_back(w);
    for (uint32_t w : sprite16(60, 20, 0x7F80u)) p.push_back(w);
    place_list({Node{p}});
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(ws_ui_list()->count, 3);
    EXPECT_NE(ws_ui_list()->items[item_at(40)].root, ws_ui_list()->items[item_at(60)].root);
}

TEST(WsPrepass, AGroupIsAnchoredByTheThirdItsBoundsAreCentredIn) {
    struct Case {
        int x, width, want;
    };
    // The thirds of 320 end near 107 and 213. The centres are 30, 160, 295 and 160, which choose
    // the left edge, the middle, the right edge and the middle.
    const Case cases[] = {{10, 40, 0}, {150, 20, 160}, {280, 30, 320}, {0, 320, 160}};
    for (const Case &c : cases)
        EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.width, 320), c.want) << c.x << "+" << c.width;

    // Two parts of one panel: the group's union decides, not each part.
    WsUiGroupItem items[2] = {{7, 80, 16, 10, 16, 0, 0}, {7, 100, 16, 10, 16, 0, 0}};
    // The union's centre is (80 + 116) / 2 = 98, in the left third. The second part alone is
    // centred at 108, just inside the middle third, and would have been anchored at 160.
    ws_ui_group_assign(items, 2, 320, 0, 0);
    EXPECT_EQ(items[0].root, items[1].root);
    EXPECT_EQ(items[0].anchor, 0) << "union 80..116 is centred in the left third, though the second part alone is not";
    // The same array is passed again: each call replaces the anchors of the one before.
    ws_ui_group_assign(items, 2, 320, 0, 1);
    EXPECT_EQ(items[1].anchor, 98) << "in place: the union's centre";
    ws_ui_group_assign(items, 2, 320, 1, 0);
    EXPECT_EQ(items[0].anchor, 160) << "centre only";
    EXPECT_EQ(items[1].root, 1);
}

// Every rejected packet is followed by a good sprite. Finding that sprite shows that extraction
// skipped the right number of words, five for the quad and three for the others, and went on with
// the next packet.
TEST(WsPrepass, ExtractionRejectsWhatCannotBeAHudPart) {
    struct Case {
        const char *what;
        std::vector<uint32_t> packet;
        // A pointer to member, so that each case can name the one counter its rejection has to
        // raise.
        uint32_t WsUiPrepassStats::*counter;
    };
    // The size words hold the height above the width: 320 x 16 for the bar, 200 x 160 for the
    // panel, 0 x 16 for the empty rectangle. The quad is slanted because its top right corner lies
    // 2 pixels below its top left one.
    const Case cases[] = {
        {"a full-width bar", {0x60000000u, vtx(2, 200), 0x00100140u}, &WsUiPrepassStats::too_big},
        {"a large panel", {0x60000000u, vtx(20, 20), 0x00A000C8u}, &WsUiPrepassStats::too_big},
        {"an empty rectangle", {0x60000000u, vtx(20, 20), 0x00100000u}, &WsUiPrepassStats::degenerate},
        {"a slanted quad", {0x28000000u, vtx(10, 10), vtx(30, 12), vtx(10, 30), vtx(30, 30)},
         &WsUiPrepassStats::not_axis},
        {"a line", {0x40000000u, vtx(10, 10), vtx(30, 30)}, &WsUiPrepassStats::opcode},
    };
    for (const Case &c : cases) {
        screen_mode_ui();
        std::vector<uint32_t> p = c.packet;
        for (uint32_t w : sprite16(40, 20)) p.push_back(w);
        place_list({Node{p}});
        gpu_ws_prepass_linked_list(kList);
        WsUiPrepassStats s{};
        ws_ui_prepass_stats(&s);
        EXPECT_EQ(s.*c.counter, 1u) << c.what;
        EXPECT_GE(item_at(40), 0) << c.what << ": the sprite after it is still taken";
    }
}

// The three empty nodes give the sprite at 100 rank 0, the sprite at 280 rank 1 and the triangle
// rank 2. A triangle is not axis-aligned, so rank 1 is the highest that counts and the items of
// the other two are dropped.
TEST(WsPrepass, OnlyTheHighestRankHoldingAxisAlignedItemsIsKept) {
    screen_mode_ui();
    const std::vector<uint32_t> tri = {0x20000000u, vtx(0, 0), vtx(50, 0), vtx(0, 50)};
    place_list({Node{}, Node{sprite16(100, 100)}, Node{}, Node{sprite16(280, 10)}, Node{}, Node{tri}});
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(ws_ui_list()->rank, 2) << "the triangle's rank is the frame's highest";
    ASSERT_EQ(ws_ui_list()->count, 1);
    EXPECT_EQ(ws_ui_list()->items[0].x, 280);
    EXPECT_EQ(ws_ui_list()->items[0].rank, 1);
    EXPECT_EQ(ws_ui_list()->items[0].anchor_x, 320);
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    // This counter holds the number of items dropped for their rank, unlike the list's own rank,
    // which is a position in the table. Both happen to be 2 here.
    EXPECT_EQ(s.rank, 2u) << "the lower sprite and the triangle";
    EXPECT_NE(groups_json().find("\"rank_dropped\":[{\"op\":\"7c\",\"rank\":0,\"x\":100"), std::string::npos)
        << groups_json();
}

// The panel covers x 200 to 312 and y 10 to 42. The digits at 204 and 260 are 16 pixels wide and
// lie wholly inside, so both join the panel's group in spite of the gap of 260 - 220 = 40.
TEST(WsPrepass, ABackingPanelTakesThePartsItEncloses) {
    screen_mode_ui();
    // An untextured panel with two digits inside it, 40 pixels apart with
    // different CLUTs: without the panel they would not join.
    std::vector<uint32_t> p = {0x60000000u, vtx(200, 10), 0x00200070u};
    for (uint32_t w : sprite16(204, 14, 0x7FC0u)) p.push_back(w);
    for (uint32_t w : sprite16(260, 14, 0x7F80u)) p.push_back(w);
    place_list({Node{p}});
    gpu_ws_prepass_linked_list(kList);
    ASSERT_EQ(ws_ui_list()->count, 3);
    EXPECT_EQ(ws_ui_list()->items[item_at(204)].root, ws_ui_list()->items[item_at(260)].root);
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    EXPECT_EQ(s.backing_panels, 1u);
    EXPECT_EQ(s.enclosed_parts, 2u);
}

// The prepass reads the list before the walk does, so its items hold only while the walk meets the
// same nodes. Each case changes either RAM or what the walker reports, and any mismatch has to
// empty the whole list.
TEST(WsPrepass, TheWalkFindsAChangedListStaleAndSaysWhy) {
    struct Case {
        const char *what;
        int node;                 // node to change
        uint32_t offset, value;   // word written at node + offset
        uint32_t header_given;    // header the walker reports (0: the one in RAM)
        uint32_t count_given;     // count the walker reports (~0u: the node's own)
        int why;
    };
    // Offset 8 is the sprite's vertex word, moved here from x 40 to 41. The header and count cases
    // leave RAM alone and report a wrong next address, or 2 words instead of 3. The last case
    // expects no reason at all, since a node with a count of 0 has no payload to hash.
    const Case cases[] = {
        {"a payload word changed", 1, 8, vtx(41, 20), 0, ~0u, WS_UI_STALE_HASH},
        {"a header changed", 1, 0, 0, 0x03000000u | (kList + 0x200u), ~0u, WS_UI_STALE_HEADER},
        {"the word count changed", 1, 0, 0, 0, 2, WS_UI_STALE_COUNT},
        {"a node the prepass never saw", -1, 0, 0, 0, 0, WS_UI_STALE_UNKNOWN},
        {"an empty node that gained a payload hash", 0, 4, 0x12345678u, 0, 0, 0},
    };
    for (const Case &c : cases) {
        screen_mode_ui();
        const std::vector<uint32_t> at = place_list({Node{}, Node{sprite16(40, 20)}});
        gpu_ws_prepass_linked_list(kList);
        ASSERT_EQ(ws_ui_list()->count, 1) << c.what;
        const int32_t gen = ws_ui_list()->gen;
        // The unknown node lies at 0x800, past the two placed at 0 and 0x100.
        const uint32_t node = c.node < 0 ? kList + 0x800u : at[static_cast<size_t>(c.node)];
        // Offset 0 means no write, so a case cannot alter a header in RAM through this table.
        if (c.offset) psx_write_word_raw(node + c.offset, c.value);
        const uint32_t header = c.header_given ? c.header_given : psx_read_word_raw(node);
        const uint32_t count = c.count_given != ~0u ? c.count_given : psx_read_word_raw(node) >> 24;
        // In the header case the first call already empties the list. The second then has nothing
        // left to compare, and the stale count and generation must still go up just once.
        gpu_ws_validate_linked_list_header(node, header);
        gpu_ws_validate_linked_list_node(node, count);
        WsUiPrepassStats s{};
        ws_ui_prepass_stats(&s);
        if (!c.why) {
            EXPECT_EQ(ws_ui_list()->count, 1) << c.what << ": words past an empty node are not its payload";
            continue;
        }
        EXPECT_EQ(ws_ui_list()->count, 0) << c.what;
        EXPECT_EQ(ws_ui_list()->node_count, 0) << c.what;
        EXPECT_EQ(ws_ui_list()->gen, gen + 1) << c.what;
        EXPECT_EQ(s.stale, 1u) << c.what;
        EXPECT_EQ(s.stale_why[c.why], 1u) << c.what;
        // The address is kept in the form psx_gpu_packet_key gives, so the node has to be
        // converted before comparing.
        EXPECT_EQ(s.stale_addr, psx_gpu_packet_key(node)) << c.what;
    }
}

// The nodes of the sprite at 40 are checked as well, although its rank was dropped: the prepass
// records the nodes it passes, not only those whose items it keeps.
TEST(WsPrepass, AnUnchangedListPassesEveryCheckOfTheWalk) {
    screen_mode_ui();
    const std::vector<uint32_t> at =
        place_list({Node{}, Node{sprite16(40, 20)}, Node{}, Node{sprite16(280, 20)}});
    gpu_ws_prepass_linked_list(kList);
    for (uint32_t node : at) {
        const uint32_t header = psx_read_word_raw(node);
        gpu_ws_validate_linked_list_header(node, header);
        gpu_ws_validate_linked_list_node(node, header >> 24);
    }
    EXPECT_EQ(ws_ui_list()->count, 1) << "only the highest rank's sprite";
    WsUiPrepassStats s{};
    ws_ui_prepass_stats(&s);
    EXPECT_EQ(s.stale, 0u);
}

// 0xFFFF stands for no rank yet, both before the first empty node and after the end of the list.
// The node address stays the same throughout, so the steps come from the word count alone.
TEST(WsPrepass, TheWalksRankCountsEmptyNodesFromZero) {
    gpu_ws_begin_linked_list();
    EXPECT_EQ(gpu_ws_ot_rank(), 0xFFFF);
    gpu_set_gp0_linked_list_node(kList, 3);
    EXPECT_EQ(gpu_ws_ot_rank(), 0xFFFF) << "a node with words is no rank step";
    gpu_set_gp0_linked_list_node(kList, 0);
    EXPECT_EQ(gpu_ws_ot_rank(), 0);
    gpu_set_gp0_linked_list_node(kList, 0);
    EXPECT_EQ(gpu_ws_ot_rank(), 1);
    // Restoring sets the rank outright, whatever was counted before.
    gpu_ws_restore_linked_list_rank(41);
    EXPECT_EQ(gpu_ws_ot_rank(), 41);
    gpu_ws_end_linked_list();
    EXPECT_EQ(gpu_ws_ot_rank(), 0xFFFF);
}

// The node table bounds the loop, so the prepass returns. It then keeps nothing, because a partly
// recorded list could not be checked against the walk.
TEST(WsPrepass, AListLongerThanTheNodeTableDropsThePrepass) {
    screen_mode_ui();
    // A list that loops on itself never ends by its own.
    psx_write_word_raw(kList, 0x03000000u | kList);
    // The looping node holds a valid sprite, so an empty list at the end means that items were
    // dropped, not that there were none to find.
    for (uint32_t k = 0; k < 3; k++) psx_write_word_raw(kList + 4 + 4 * k, sprite16(40, 20)[k]);
    gpu_ws_prepass_linked_list(kList);
    EXPECT_EQ(ws_ui_list()->count, 0);
    EXPECT_EQ(ws_ui_list()->node_count, 0);
}

// ---- census dumps ------------------------------------------------------------

TEST(WsCensus, ADumpWithoutACensusWritesNothing) {
    // Rows gathered by an earlier test in the same process would otherwise end up in this dump.
    gpu_ws_census_reset();
    qvtest::TempDir tmp;
    gpu_ws_set_diagnostics_folder(tmp.path().string().c_str());
    EXPECT_EQ(gpu_ws_census_dump(0, 1000, "psx_census.csv"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    // The folder setting outlives the test, so it must not go on naming the temporary directory.
    gpu_ws_set_diagnostics_folder(nullptr);
}

TEST(WsCensus, ADumpLandsOnlyInTheDiagnosticsFolderUnderAPlainName) {
    qvtest::TempDir tmp;
    // The diagnostics folder sits one level down, so that a dump which followed "../outside.csv"
    // would land in the temporary directory, where the test can see it.
    const std::filesystem::path diag = tmp.path() / "diag";
    std::filesystem::create_directories(diag);
    const std::filesystem::path outside = tmp.path() / "outside.csv";
    wstest::install();
    gpu_ws_census_set(1);
    wstest::place_packet(0x00011000u, {0x7C808080u, vtx(10, 20), 0});
    // One row is recorded per frame, for frames 100, 101 and 102.
    for (int f = 100; f < 103; f++) {
        wstest::set_frame(static_cast<uint64_t>(f));
        gpu_ws_stage_prepare(0x7C);
    }
    gpu_ws_set_diagnostics_folder(diag.string().c_str());
    struct Case {
        std::string asked;
        const char *lands; // null: refused
    };
    // The asked path is cut down to its last component, with both slash and backslash as
    // separators. Where no plain name is left, the dump is refused.
    const Case cases[] = {
        {"../outside.csv", "outside.csv"},
        {outside.string(), "outside.csv"},
        {"..\\x.csv", "x.csv"},
        {"census.csv", "census.csv"},
        {"..", nullptr},
        {"sub/", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // Both ends of the frame range count, so 101 to 102 gives two rows. The same answer for
        // each name shows that a dump does not use the rows up.
        const int64_t rows = gpu_ws_census_dump(101, 102, c.asked.c_str());
        EXPECT_FALSE(std::filesystem::exists(outside)) << c.asked;
        if (!c.lands) {
            // A refusal is -1, which a caller can tell from the 0 of a dump with no rows.
            EXPECT_EQ(rows, -1) << c.asked;
            continue;
        }
        EXPECT_EQ(rows, 2) << c.asked;
        std::ifstream in(diag / c.lands);
        std::string header, first;
        std::getline(in, header);
        std::getline(in, first);
        EXPECT_EQ(header, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged") << c.asked;
        // The source address is the packet's first word, 4 bytes past the link word at 0x00011000.
        EXPECT_EQ(first.rfind("101,0x00011004,", 0), 0u) << first;
    }
    EXPECT_EQ(gpu_ws_census_dump(0, 1000, (tmp.path() / "missing" / "x.csv").string().c_str()), 3)
        << "only the name counts, the folder stays the diagnostics one";
    gpu_ws_set_diagnostics_folder((tmp.path() / "missing").string().c_str());
    EXPECT_EQ(gpu_ws_census_dump(0, 1000, "x.csv"), -1) << "a folder that does not exist: a signed failure";
    gpu_ws_set_diagnostics_folder(nullptr);
    // The census is switched off again so that later tests in the process do not record rows.
    gpu_ws_census_set(0);
}

} // namespace
