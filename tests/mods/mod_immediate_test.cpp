// Immediate patch sites with their selectors, and draw-distance clamps:
// the tables as installed, the selector rules of activation and netplay,
// and the word the interpreter executes.
#include <gtest/gtest.h>

#include "config/game_config.h"
#include "mods/mod_immediate.h"
#include "support/test_support.h"

namespace {

// The count follows the list, and unused values stay zero from the initialiser. The list must fit
// the fixed values array, since the loop does not check its length.
PsxModImmediateSite site(uint32_t address, uint32_t expected, uint32_t group, std::initializer_list<uint16_t> values) {
    PsxModImmediateSite s{};
    s.address = address;
    s.expected = expected;
    s.group = group;
    s.count = static_cast<uint32_t>(values.size());
    uint32_t i = 0;
    for (uint16_t v : values) s.values[i++] = v;
    return s;
}

class ModImmediate : public ::testing::Test {
protected:
    // Sites, selectors and the clamp choice are global state that would carry over into the next
    // case, so each is put back to empty or off.
    void TearDown() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
    // A selector is accepted only between the begin and end of activation, so the helper opens and
    // closes that window around one call. It returns the setter's answer: 1 for taken, 0 for
    // refused.
    static int select(uint32_t group, uint32_t selector) {
        psx_mod_immediate_begin_activation();
        const int r = psx_mod_set_immediate_selector(group, selector);
        psx_mod_immediate_end_activation();
        return r;
    }
};

TEST_F(ModImmediate, SelectorsPickTheSiteValueOfTheFetchedWord) {
    // addiu $2,$3,5 and ori $2,$3,5 at one address, another group elsewhere;
    // a group of 64 and a count of 16 are dropped.
    const PsxModImmediateSite sites[] = {
        site(0x80010000u, 0x34620005u, 1, {0x1111, 0x2222}), site(0x80010000u, 0x24620005u, 1, {0x0007, 0xFFFF}),
        site(0xA0010010u, 0x24620005u, 2, {0x0040}),         site(0x80010020u, 0x24620005u, 64, {1}),
        [] {
            PsxModImmediateSite s = site(0x80010030u, 0x24620005u, 3, {1});
            // The helper sets the count from its list, so the oversized count has to be forced in
            // afterwards.
            s.count = 16;
            return s;
        }(),
    };
    // Five sites go in and three stay: both of group 1 and the one of group 2.
    ASSERT_EQ(psx_mod_immediate_set_sites(sites, 5), 3);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(g_psx_mod_counts.immediate_live, 0u) << "no selector: nothing to patch";
    EXPECT_EQ(psx_mod_set_immediate_selector(1, 2), 0) << "outside activation";
    EXPECT_EQ(psx_mod_immediate_selector(1), 0);
    EXPECT_EQ(select(1, 2), 1);
    EXPECT_EQ(g_psx_mod_counts.immediate_live, 1u);
    struct Case {
        uint32_t pc, word, want;
    } cases[] = {
        {0x80010000u, 0x24620005u, 0x2462FFFFu}, // the site of this word, value 2
        {0x00010000u, 0x34620005u, 0x34622222u}, // the other site of the address, seen physically
        {0x80010000u, 0x8C620005u, 0x8C620005u}, // a word no site expects
        {0x80010010u, 0x24620005u, 0x24620005u}, // selector 0 for group 2
        {0x80010020u, 0x24620005u, 0x24620005u}, // the dropped site
    };
    for (const Case &c : cases) EXPECT_EQ(psx_mod_immediate_patch(c.pc, c.word), c.want) << std::hex << c.pc;
    // Count 2 with selector 3 leaves the word unchanged.
    EXPECT_EQ(select(1, 3), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000u, 0x24620005u), 0x24620005u);
    EXPECT_EQ(select(64, 1), 0);
    EXPECT_EQ(select(2, 16), 0);
    EXPECT_EQ(psx_mod_immediate_select(64), 0);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_selector(1), 0) << "a session starts with every selector off";
    EXPECT_EQ(g_psx_mod_counts.immediate_live, 0u);
}

TEST_F(ModImmediate, OnlineOnlySelectorZeroIsTakenAndAnotherInvalidatesTheSession) {
    const PsxModImmediateSite s = site(0x80010000u, 0x24620005u, 0, {9});
    ASSERT_EQ(psx_mod_immediate_set_sites(&s, 1), 1);
    psx_mod_immediate_begin_session(1);
    // Selector 0 changes no instruction, so an online session may take it. Selector 1 is refused,
    // stays unset and marks the session invalid until another one begins.
    EXPECT_EQ(select(0, 0), 1);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(select(0, 1), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_immediate_selector(0), 0);
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1) << "the next session starts valid";
}

TEST_F(ModImmediate, OversizedTablesAreCutWithOneMessage) {
    std::vector<PsxModImmediateSite> sites(4100, site(0, 0x24620005u, 0, {1}));
    for (size_t i = 0; i < sites.size(); i++) sites[i].address = static_cast<uint32_t>(i * 4);
    {
        // The inner scope ends this capture before the second one starts below.
        qvtest::StderrCapture err;
        EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 4100), 4096);
        EXPECT_EQ(err.take(), "quorvalen: [[mod_immediate.sites]] lists 4100 sites; keeping the first 4096\n");
    }
    std::vector<DrawDistanceClamp> clamps(300);
    // Addresses fall as the index rises, and max records the index. Cutting before sorting keeps
    // entries 0 to 255; sorting first would keep entries 44 to 299 instead. Entry 255 lies at
    // 0x80020000 + 44 * 4 = 0x800200B0, and entry 256 one word lower.
    for (size_t i = 0; i < clamps.size(); i++)
        clamps[i] = {0x80020000u + static_cast<uint32_t>((299 - i) * 4), 0x00041080u, 4, static_cast<int32_t>(i)};
    qvtest::StderrCapture err;
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(clamps.data(), 300), 256);
    EXPECT_EQ(err.take(), "quorvalen: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    // The first 256 kept, sorted: the lowest kept address is that of entry 255.
    const DrawDistanceClamp *lowest = psx_draw_distance_clamp_find(0x00020000u + 44 * 4, 0x00041080u);
    ASSERT_NE(lowest, nullptr);
    EXPECT_EQ(lowest->max, 255);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x00020000u + 43 * 4, 0x00041080u), nullptr) << "entry 256 was cut";
    EXPECT_EQ(psx_draw_distance_clamp_find(0x00020000u + 44 * 4, 0x00041081u), nullptr) << "another word";
}

TEST_F(ModImmediate, ClampsGoLiveOnlyWithSites) {
    // The choice is stored even though the call returns 0: enabled reports the request, while live
    // also needs at least one installed site. With a site present, switching off below returns 1,
    // so the result does not echo the requested value.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);
    EXPECT_EQ(psx_draw_distance_clamp_live(), 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    const DrawDistanceClamp c = {0x80040000u, 0x00041080u, 4, 100};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&c, 1), 1);
    EXPECT_EQ(psx_draw_distance_clamp_live(), 1) << "the choice made before the sites came";
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    EXPECT_EQ(psx_draw_distance_clamp_live(), 0);
}

} // namespace
