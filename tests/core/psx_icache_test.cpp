// Instruction-cache model: fill costs, hits, uncached fetches, isolated
// stores and the shadow tag copies.
#include <cstring>
#include <functional>
#include <vector>

#include "core/guest_time_fixture.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/lockstep.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// Measures an instruction cache model through the guest cycles its fetches charge and through its
// tags. SetUp gives a case a far deadline, a cleared CPU and empty tags; fetch and fetch_all then
// turn addresses into costs, where a hit costs 0. The tags, the clock, the shadow state and the
// replay flag are shared globals, so the order of resets, fetches and shadow calls decides what a
// later fetch costs. The shadow cases use those costs to tell which set of tags is live.
class ICacheTest : public qvtest::GuestTimeTest {
protected:
    void SetUp() override {
        GuestTimeTest::SetUp();
        place(1000, 1u << 30);
        std::memset(&cpu, 0, sizeof cpu);
        cpu.ld_pending_target = PSX_LD_NONE;
        psx_icache_reset();
    }
    // A case may end with a shadow recording open; a later comparison
    // could then not begin its replay.
    void TearDown() override {
        psx_icache_shadow_abort();
        GuestTimeTest::TearDown();
    }
    uint64_t fetch(uint32_t pc) {
        uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - before;
    }
    std::vector<uint64_t> fetch_all(const std::vector<uint32_t> &pcs) {
        std::vector<uint64_t> costs;
        for (uint32_t pc : pcs) costs.push_back(fetch(pc));
        return costs;
    }
    CPUState cpu;
};

struct FetchCase {
    const char *what;
    std::vector<uint32_t> pcs;
    // costs[i] belongs to pcs[i]; the fetches run in order, and an earlier one fills or evicts the
    // line a later one meets.
    std::vector<uint64_t> costs;
};

TEST_F(ICacheTest, FillsFromTheMissedWordToTheEndOfItsLine) {
    // A miss costs 3 plus the words filled: entering at word 2 fills words 2 and 3, 3 + 2 = 5, and
    // entering at word 0 fills four, 3 + 4 = 7. Addresses 0x1000 apart share a line but not a tag,
    // so they evict each other.
    const FetchCase cases[] = {
        {"a line from its start: one fill, three hits",
         {0x80010000u, 0x80010004u, 0x80010008u, 0x8001000Cu}, {7, 0, 0, 0}},
        {"entering a line at word 2 leaves words 0 and 1 unfilled",
         {0x80010008u, 0x8001000Cu, 0x80010000u, 0x80010004u}, {5, 0, 7, 0}},
        {"the last word of a line", {0x8001000Cu, 0x8001000Cu}, {4, 0}},
        {"KUSEG is cached", {0x00010000u, 0x00010004u}, {7, 0}},
        {"a line 4 KiB away evicts it", {0x80010000u, 0x80011000u, 0x80010000u}, {7, 7, 7}},
        {"uncached fetches cost 4 every time", {0xBFC00000u, 0xBFC00000u, 0xBFC00004u}, {4, 4, 4}},
    };
    for (const FetchCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the line at 0x80010000; tags left by one could turn the next one's first
        // miss into a hit.
        psx_icache_reset();
        EXPECT_EQ(fetch_all(c.pcs), c.costs);
    }
}

TEST_F(ICacheTest, UncachedFetchesLeaveTheTagsAlone) {
    fetch(0xBFC00000u);
    fetch(0xA0010000u);
    for (uint32_t t : g_psx_icache_tv) ASSERT_EQ(t, 1u);
}

TEST_F(ICacheTest, SwitchedOffFetchesChargeNothing) {
    qvtest::ScopedEnv env("PSX_ICACHE", "0");
    psx_icache_reset();
    EXPECT_EQ(fetch_all({0x80010000u, 0xBFC00000u}), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(psx_icache_enabled(), 0);
}

TEST_F(ICacheTest, IsolatedStoresSetTheValidBitsOfALine) {
    struct {
        const char *what;
        // In ctrl, 0x800 enables the instruction cache, 0x4 selects the tag test and 0x1
        // invalidates even with value 0xF. Under the tag test the value's low four bits become the
        // valid bits of words 0 to 3.
        uint32_t ctrl, address, value;
        std::vector<uint64_t> costs; // fetches of words 2, 3, 0, 1 afterwards
    } cases[] = {
        {"tag test with 0 invalidates the line", 0x804, 0x80010000u, 0, {5, 0, 7, 0}},
        {"no tag test invalidates the line", 0x801, 0x80010000u, 0xF, {5, 0, 7, 0}},
        {"tag test with 0xF validates every word", 0x804, 0x80010000u, 0xF, {0, 0, 0, 0}},
        {"tag test with 0x4 validates word 2 only", 0x804, 0x80010000u, 0x4, {0, 4, 7, 0}},
        {"instruction cache not enabled: nothing", 0x004, 0x80010000u, 0, {0, 0, 0, 0}},
        {"no cache function selected: nothing", 0x800, 0x80010000u, 0, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        psx_icache_reset();
        fetch_all({0x80010000u}); // the whole line valid
        psx_icache_isc_store(c.ctrl, c.address, c.value);
        // Words 2 and 3 come first because a miss on word 0 refills the whole line. With value
        // 0x4, word 2 hits (0), word 3 misses (3 + 1 = 4), word 0 misses (7) and word 1 then hits.
        EXPECT_EQ(fetch_all({0x80010008u, 0x8001000Cu, 0x80010000u, 0x80010004u}), c.costs);
    }
}

TEST_F(ICacheTest, IsolatedStoreOfWordOneValueShiftsByTheByteLane) {
    psx_icache_reset();
    // Byte lane 1: value 0x2 becomes 0x200 and its low four bits are 0.
    psx_icache_isc_store(0x804, 0x80010001u, 0x2);
    EXPECT_EQ(fetch(0x80010004u), 6u);
    psx_icache_reset();
    // In lane 0 the value stays 0x2, so word 1 hits although no fill has run since the reset; the
    // store set the tag as well.
    psx_icache_isc_store(0x804, 0x80010000u, 0x2);
    EXPECT_EQ(fetch(0x80010004u), 0u);
}

TEST_F(ICacheTest, AMissCancelsTheCreditTheNextStepWouldConsume) {
    cpu.ld_credit_index = 8;
    cpu.ld_credit[8] = 3;
    fetch(0x80010000u);
    EXPECT_EQ(cpu.ld_credit[8], 0u);
    EXPECT_EQ(cpu.ld_credit_index, 0u);
    cpu.ld_credit_index = 8;
    cpu.ld_credit[8] = 3;
    fetch(0x80010004u); // a hit
    EXPECT_EQ(cpu.ld_credit[8], 3u);
}

TEST_F(ICacheTest, ALockstepReplayFetchesOnlyUnderAShadowReplay) {
    // The ASSERTs below run only while this flag is 0, since a failing one leaves the test with
    // the global as it stands.
    g_psx_bus_replaying = 1;
    EXPECT_EQ(fetch(0x80010000u), 0u);
    g_psx_bus_replaying = 0;

    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    EXPECT_EQ(fetch(0x80020000u), 7u); // the live run fills a line
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    g_psx_bus_replaying = 1;
    EXPECT_EQ(fetch(0x80020000u), 7u) << "the replay starts from the recorded tags";
    // This address falls in the next cache line, so its fill does not evict 0x80020000; once the
    // replay ends it must miss again.
    EXPECT_EQ(fetch(0x80030010u), 7u);
    g_psx_bus_replaying = 0;
    psx_icache_shadow_replay_end();
    EXPECT_EQ(fetch(0x80020000u), 0u) << "the live tags are back";
    EXPECT_EQ(fetch(0x80030010u), 7u);
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "idle again";
}

TEST_F(ICacheTest, ShadowAbortRestoresLiveTagsOnlyFromAReplay) {
    fetch(0x80020000u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    // Makes the live tags differ from the recorded ones: the recording holds 0x80020000, the live
    // set is now empty.
    psx_icache_reset();
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    fetch(0x80040000u);
    psx_icache_shadow_abort();
    EXPECT_EQ(fetch(0x80040000u), 7u) << "live tags (reset) restored";
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1) << "state back to idle";
}

TEST_F(ICacheTest, AMissReachingTheDeadlineServicesTheDevices) {
    // The miss charges 7, so time goes from 1000 past the deadline at 1005 and the device is
    // serviced at 1007.
    place(1000, 1005);
    fetch(0x80010000u);
    EXPECT_EQ(dev.pos, 1007u);
}

} // namespace

namespace {

// Code that saw a set of fetches all hit trusts them while the generation
// stands, so every way a tag can change must move it, and a hit must not.
TEST_F(ICacheTest, EveryTagChangeMovesTheGenerationAndAHitDoesNot) {
    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"a fill", [this] { fetch(0x80050000u); }},
        {"a reset", [] { psx_icache_reset(); }},
        {"an isolated store", [] { psx_icache_isc_store(0x804u, 0x80010000u, 0); }},
        {"a shadow replay starting and ending",
         [] {
             ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
             ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
             // Taken inside the replay, so the end must move the generation by itself; the check
             // after act() would pass on the start alone.
             const uint64_t g = g_psx_icache_gen;
             psx_icache_shadow_replay_end();
             EXPECT_NE(g_psx_icache_gen, g);
         }},
        {"tags put back by a state load", [] { psx_icache_tags_changed(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psx_icache_shadow_abort(); // no shadow left over
        psx_icache_reset();
        fetch(0x80010000u);
        const uint64_t before = g_psx_icache_gen;
        EXPECT_EQ(fetch(0x80010004u), 0u);
        EXPECT_EQ(g_psx_icache_gen, before) << "a hit changes nothing";
        c.act();
        EXPECT_NE(g_psx_icache_gen, before);
    }
}

} // namespace
