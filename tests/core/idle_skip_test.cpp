// Idle-loop skip on synthetic check sequences: the interrupt check is
// visited at one PC every Q cycles with the registers a busy-wait leaves,
// and the skip must land on (never past) the next observable event.
#include <gtest/gtest.h>

#include <functional>

#include "boot_fixture.h"
#include "core/exceptions.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_ram_pages.h"
#include "core/timers.h"
#include "gpu/psx_video_timing.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kLoop = 0x80012340u;
constexpr uint32_t kCounter = 0x80002000u;

class IdleSkipTest : public qvtest::BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        psx_idle_skip_reset();
        psx_cycles_reset_for_boot();
        timers_init();
        interrupts_init();
        psx_cpu_state_init(&cpu);
        interrupt_write_mask_masked(1, 0xFFFFFFFFu, 32); // VBlank enabled
        psx_idle_skip_set_enabled(1);
        psx_idle_skip_set_ext(0);
        g_psx_clock.cycle_count = 1000;
        psx_devices_set_synced_cycle(1000);
        psx_devices_recompute_deadline();
        psx_idle_skip_reset_detector(g_psx_clock.cycle_count);
    }
    // The switch, the sites and the host writer set here would skip the
    // loops of later cases in this process.
    void TearDown() override { psx_idle_skip_reset(); }
    // VBlank `d` cycles from now, with the devices in step.
    void vblank_in(uint32_t d) {
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - d);
        psx_devices_recompute_deadline();
    }
    // A visit after an I/O access: the detector starts tracking here and
    // takes its snapshot at the next visit.
    void prime() {
        (void)psx_read_word(0x1F801070u);
        psx_idle_note_check(&cpu, kLoop);
    }
    // One loop iteration of q cycles, then the check point.
    void iterate(uint32_t q, const std::function<void()> &body = {}) {
        if (body) body();
        psx_advance_cycles(q);
        psx_devices_mmio_sync();
        psx_idle_note_check(&cpu, kLoop);
    }
    CPUState cpu{};
};

TEST_F(IdleSkipTest, PollingLoopSkipsToTheVblank) {
    vblank_in(50000 + 5 * 20);
    prime();
    for (int i = 0; i < 4; i++) {
        iterate(20);
        EXPECT_EQ(psx_idle_skip_stats()->count, 0u) << "iteration " << i;
    }
    // The first visit took the snapshot; this completes four identical
    // iterations, with the VBlank 50000 cycles away.
    uint64_t before = g_psx_clock.cycle_count;
    uint64_t vblanks = interrupts_diag()->vblank_raises;
    iterate(20);
    EXPECT_EQ(psx_idle_skip_stats()->count, 1u);
    EXPECT_EQ(psx_idle_skip_stats()->cycles, 50000u) << "ceil(50000 / 20) iterations";
    EXPECT_EQ(g_psx_clock.cycle_count - before, 20u + 50000u);
    EXPECT_EQ(interrupts_diag()->vblank_raises, vblanks + 1) << "the skip lands on the VBlank";
    EXPECT_EQ(psx_idle_skip_stats()->last_pc, kLoop);
    EXPECT_EQ(psx_idle_skip_stats()->last_quantum, 20u);
}

TEST_F(IdleSkipTest, UnevenDistanceRoundsUpToWholeIterations) {
    vblank_in(1001 + 5 * 30);
    prime();
    for (int i = 0; i < 5; i++) iterate(30);
    EXPECT_EQ(psx_idle_skip_stats()->cycles, 34u * 30u) << "ceil(1001 / 30) = 34";
}

TEST_F(IdleSkipTest, CountdownRegisterStopsOneShortOfZero) {
    vblank_in(500000);
    cpu.gpr[8] = 100;
    prime();
    for (int i = 0; i < 5; i++) iterate(20, [this] { cpu.gpr[8]--; });
    EXPECT_EQ(psx_idle_skip_stats()->count, 1u);
    EXPECT_EQ(cpu.gpr[8], 1u) << "the loop exits by itself";
    EXPECT_EQ(psx_idle_skip_stats()->cycles, 94u * 20u) << "95 left at the check, 94 skipped";
}

TEST_F(IdleSkipTest, LoopsThatAreNotIdleAreNotSkipped) {
    struct Case {
        const char *what;
        std::function<void(CPUState &, int)> body;
    };
    const Case cases[] = {
        {"an I/O register read", [](CPUState &, int) { (void)psx_read_word(0x1F801070u); }},
        {"a guest store", [](CPUState &, int i) { psx_write_word(0x80001000u, static_cast<uint32_t>(i)); }},
        {"two registers change", [](CPUState &c, int) { c.gpr[8]--, c.gpr[9]--; }},
        {"a register counts up", [](CPUState &c, int) { c.gpr[8]++; }},
        {"HI changes", [](CPUState &c, int) { c.hi++; }},
        {"irregular iterations", [](CPUState &, int i) { psx_advance_cycles(static_cast<uint32_t>(i)); }},
    };
    for (const auto &c : cases) {
        psx_idle_skip_reset_detector(g_psx_clock.cycle_count);
        vblank_in(50000);
        cpu.gpr[8] = cpu.gpr[9] = 1000;
        for (int i = 0; i < 8; i++) iterate(20, [&] { c.body(cpu, i); });
        EXPECT_EQ(psx_idle_skip_stats()->count, 0u) << c.what;
    }
}

TEST_F(IdleSkipTest, NothingWhenDisabledOrInsideAHandler) {
    struct {
        const char *what;
        int32_t enabled;
        uint32_t in_exc;
    } cases[] = {
        {"disabled", 0, 0},
        {"inside a handler", 1, 1},
    };
    for (const auto &c : cases) {
        psx_idle_skip_reset_detector(g_psx_clock.cycle_count);
        psx_idle_skip_set_enabled(c.enabled);
        g_psx_exc.in_exception = c.in_exc;
        vblank_in(50000);
        for (int i = 0; i < 8; i++) iterate(20);
        g_psx_exc.in_exception = 0;
        EXPECT_EQ(psx_idle_skip_stats()->count, 0u) << c.what;
    }
}

TEST_F(IdleSkipTest, NothingWhenOneIterationCoversTheNextEvent) {
    vblank_in(500000);
    interrupt_write_mask_masked(0x11, 0xFFFFFFFFu, 32);
    timers_write(0x1F801108u, 30);   // target
    timers_write(0x1F801104u, 0x58); // reset and IRQ on target, repeat
    for (int i = 0; i < 10; i++) iterate(40);
    EXPECT_EQ(psx_idle_skip_stats()->count, 0u);
}

TEST_F(IdleSkipTest, SkipStopsAtTheNearestEnabledTimer) {
    vblank_in(500000);
    interrupt_write_mask_masked(0x11, 0xFFFFFFFFu, 32); // VBlank and timer 0
    timers_write(0x1F801108u, 3000);                   // target
    timers_write(0x1F801104u, 0x50);                   // IRQ on target, repeat
    prime();
    for (int i = 0; i < 5; i++) iterate(20);
    EXPECT_EQ(psx_idle_skip_stats()->count, 1u);
    EXPECT_EQ(psx_idle_skip_stats()->cycles, (3000u - 100u + 19u) / 20u * 20u);
    EXPECT_NE(memory_get_i_stat() & 0x10u, 0u) << "the timer fired";
}

TEST_F(IdleSkipTest, AuditedOnlyModeSkipsOnlyListedSites) {
    psx_idle_skip_set_audited_only(1);
    vblank_in(50000);
    for (int i = 0; i < 6; i++) iterate(20);
    EXPECT_EQ(psx_idle_skip_stats()->count, 0u) << "not a listed site";
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_store_counter_sites(sites, 1);
    psx_idle_skip_set_audited_only(1);
    vblank_in(50000);
    for (int i = 0; i < 6; i++) iterate(20);
    EXPECT_EQ(psx_idle_skip_stats()->count, 1u);
}

TEST_F(IdleSkipTest, MemoryCounterLoopWritesTheCounterBack) {
    psx_idle_skip_set_ext(1);
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_store_counter_sites(sites, 1);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_bus.track_last_store, &g_psx_bus.last_store_addr, &g_psx_bus.last_store_val);
    psx_idle_note_check(&cpu, kLoop); // turns store tracking on
    EXPECT_EQ(g_psx_bus.track_last_store, 1);
    vblank_in(500000);
    psx_write_word(kCounter, 50);
    // lw v0,counter / addiu v0,v0,-1 / sw v0,counter / bnez v0,loop
    auto body = [this] {
        cpu.gpr[2] = psx_read_word(kCounter) - 1u;
        psx_write_word(kCounter, cpu.gpr[2]);
    };
    for (int i = 0; i < 10 && !psx_idle_skip_stats()->count; i++) iterate(20, body);
    EXPECT_EQ(psx_idle_skip_stats()->count, 1u);
    EXPECT_EQ(psx_peek_word_untraced(kCounter), 1u) << "counted down to one, the loop's own last pass";
    EXPECT_EQ(cpu.gpr[2], 1u);
    psx_ram_store(&cpu, 0x80043000u, 7, 4);
    EXPECT_EQ(g_psx_bus.last_store_addr, 0x80043000u) << "a store on a page nobody watches is tracked as well";
    g_psx_bus.track_last_store = 0;
}

TEST_F(IdleSkipTest, MemoryCounterLoopWithAnInnerEdgeStopsShortOfTheEvent) {
    psx_idle_skip_set_ext(1);
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_store_counter_sites(sites, 1);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_bus.track_last_store, &g_psx_bus.last_store_addr, &g_psx_bus.last_store_val);
    psx_write_word(kCounter, 100000);
    vblank_in(3000);
    uint64_t vblanks = interrupts_diag()->vblank_raises;
    auto body = [this] {
        cpu.gpr[2] = psx_read_word(kCounter) - 1u;
        psx_write_word(kCounter, cpu.gpr[2]);
        psx_advance_cycles(10);
        psx_devices_mmio_sync();
        psx_idle_note_check(&cpu, kLoop + 0x10); // an inner loop's back edge
    };
    uint32_t e = 0;
    for (int i = 0; i < 12 && !psx_idle_skip_stats()->count; i++) {
        e = interrupts_cycles_to_vblank() - 30;
        iterate(20, body);
    }
    ASSERT_EQ(psx_idle_skip_stats()->count, 1u);
    EXPECT_EQ(psx_idle_skip_stats()->cycles, (e - 1) / 30 * 30) << "whole iterations that end before the event";
    EXPECT_EQ(interrupts_diag()->vblank_raises, vblanks);
    EXPECT_EQ(psx_peek_word_untraced(kCounter), cpu.gpr[2]);
    g_psx_bus.track_last_store = 0;
}

TEST(IdleSkipSwitch, ReadFromTheEnvironmentOnFirstUse) {
    struct {
        const char *value;
        int on;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"0", 0}, {"", 0}, {"off", 0}};
    for (const auto &c : cases) {
        qvtest::ScopedEnv env("PSX_IDLE_SKIP", c.value);
        psx_idle_skip_set_enabled(-1);
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << (c.value ? c.value : "unset");
    }
    psx_idle_skip_set_enabled(1);
    EXPECT_EQ(psx_idle_skip_is_enabled(), 1) << "main may set it directly";
    // Back to unread: a later machine in this process reads its own switch.
    psx_idle_skip_set_enabled(-1);
}

} // namespace
