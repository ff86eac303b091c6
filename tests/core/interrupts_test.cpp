// Interrupt controller: Cause IP2 from I_STAT and I_MASK, the VBlank event
// over one and several frame periods, and the SPU sample event.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "gpu/psx_video_timing.h"
#include "psx_env.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_exchange.h"
#include "spu/spu.h"
#include "support/test_support.h"

namespace {

// Bit 10 is where the Cause word holds IP2, the one bit of that word these tests expect the
// controller to drive.
constexpr uint32_t kIp2 = 1u << 10;
constexpr uint32_t kSpuCnt = 0x1F801DAAu;

class InterruptsTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        // The controller is set up before the Cause word is registered because set-up drops
        // whatever word was registered before.
        interrupts_init();
        cause = 0x80000300u; // bits the controller must leave alone
        psx_irq_set_cause_ptr(&cause);
    }
    void TearDown() override {
        // The Cause word is a member of the fixture and dies with it, so the controller must not
        // keep its address. The pump is shared state too and would otherwise run in later tests.
        psx_irq_set_cause_ptr(nullptr);
        psx_set_midframe_audio_pump(nullptr);
    }
    static void set_mask(uint32_t m) { interrupt_write_mask_masked(m, 0xFFFFFFFFu, 32); }
    uint32_t cause = 0;
};

TEST_F(InterruptsTest, Ip2FollowsStatusAndMaskAndLeavesOtherCauseBits) {
    psx_irq_raise(2, 0);
    EXPECT_EQ(memory_get_i_stat(), 4u);
    EXPECT_EQ(cause & kIp2, 0u) << "masked line";
    set_mask(4);
    EXPECT_EQ(cause & kIp2, kIp2) << "a mask write refreshes IP2";
    EXPECT_EQ(cause & ~kIp2, 0x80000300u);
    memory_set_i_stat(0); // the acknowledge road
    // Status 0 with mask 4 leaves nothing pending, so the refresh lowers IP2 and the word is back
    // at its starting value.
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(cause, 0x80000300u);

    // Only lines 0..10 take part.
    set_mask(0x7FFu);
    psx_irq_raise(11, 0);
    EXPECT_EQ(cause & kIp2, 0u);
    psx_irq_raise(10, 0);
    EXPECT_EQ(cause & kIp2, kIp2);

    // Registering the Cause word refreshes it at once.
    uint32_t other = 0;
    psx_irq_set_cause_ptr(&other);
    EXPECT_EQ(other, kIp2);
}

TEST_F(InterruptsTest, MachineSetUpLeavesTheLastContextsCauseWordAlone) {
    // The registered word stands for the last machine's context, which may
    // be freed by now: setting up a new machine writes nothing through it.
    psx_irq_raise(2, 0);
    set_mask(4);
    ASSERT_EQ(cause & kIp2, kIp2);
    // A refresh through the old pointer with nothing pending would clear IP2, so the bit still
    // standing shows the word was left alone.
    interrupts_init();
    EXPECT_EQ(cause, 0x80000300u | kIp2) << "IP2 refreshed through a stale pointer";
    psx_irq_raise(2, 0);
    set_mask(4);
    EXPECT_EQ(cause, 0x80000300u | kIp2) << "the new machine has no Cause word until one is registered";
    uint32_t fresh = 0;
    psx_irq_set_cause_ptr(&fresh);
    EXPECT_EQ(fresh, kIp2);
}

TEST_F(InterruptsTest, VblankFiresOncePerPeriodAndCatchesUpInOneLoop) {
    const uint32_t period = g_psx_vblank_cycles;
    EXPECT_EQ(interrupts_cycles_to_vblank(), period);
    // One cycle short of the period: nothing fires and the distance left is period - (period - 1)
    // = 1.
    interrupts_advance_cycles(static_cast<int>(period - 1));
    EXPECT_EQ(interrupts_diag()->vblank_raises, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 1u);
    interrupts_advance_cycles(1);
    EXPECT_EQ(interrupts_diag()->vblank_raises, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
    EXPECT_EQ(memory_get_i_stat(), 1u);

    interrupts_set_cycles_since_vblank(0);
    // The advance covers two whole periods and 7 cycles. Each period raises once, so the count
    // goes from 1 to 3, and the 7 cycles stay as the start of the next period.
    interrupts_advance_cycles(static_cast<int>(2 * period + 7));
    EXPECT_EQ(interrupts_diag()->vblank_raises, 3u) << "two periods at once fire twice";
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 7u);
}

TEST_F(InterruptsTest, VblankWaitsWhileAHandlerRuns) {
    g_psx_exc.in_exception = 1;
    // The 5 cycles past the due point are kept while the event is held. The distance stops at 0
    // instead of wrapping below it.
    interrupts_advance_cycles(static_cast<int>(g_psx_vblank_cycles + 5));
    EXPECT_EQ(interrupts_diag()->vblank_raises, 0u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), 0u) << "due, held back";
    g_psx_exc.in_exception = 0;
    // Servicing delivers the held event without advancing the clock. One period is taken off, so
    // period + 5 leaves 5.
    interrupts_service_scheduled_events();
    EXPECT_EQ(interrupts_diag()->vblank_raises, 1u);
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 5u);
}

TEST_F(InterruptsTest, VblankWaitsForAMemoryCardTransferThatStillMoves) {
    qvtest::TempDir dir;
    sio_init();
    memcard_init(dir.path().c_str());
    // Start a sector read and stop mid-frame with the card selected.
    std::vector<uint8_t> head = {0x81, 0x52, 0x00, 0x00, 0x00, 0x02};
    head.resize(20, 0x00);
    siotest::transact(head, 0, true);
    // Without an active card transfer nothing would hold the VBlank back, and the checks below
    // would test nothing.
    ASSERT_EQ(sio_card_protocol_active(), 1);
    g_psx_clock.cycle_count = 5000;
    interrupts_note_sio_progress(); // the port moved at cycle 5000

    const uint64_t period = g_psx_vblank_cycles;
    // The VBlank is made due at once and the clock is then moved by hand, so only the age of the
    // last progress decides each result.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles);
    g_psx_clock.cycle_count = 6000;
    interrupts_service_scheduled_events();
    EXPECT_EQ(interrupts_diag()->vblank_raises, 0u) << "held: the transfer progressed 1000 cycles ago";
    // The hold is measured from cycle 5000. At 10 * period - 1 cycles without progress it still
    // stands, and one cycle later it ends.
    g_psx_clock.cycle_count = 5000 + 10 * period - 1;
    interrupts_service_scheduled_events();
    EXPECT_EQ(interrupts_diag()->vblank_raises, 0u);
    g_psx_clock.cycle_count = 5000 + 10 * period;
    interrupts_service_scheduled_events();
    EXPECT_EQ(interrupts_diag()->vblank_raises, 1u) << "ten periods without progress";
    sio_write(siotest::kCtrl, 0);
}

// The pump is a plain function without arguments, so its count has to live outside the fixture.
// Tests set it to 0 before they count.
int g_pumps;
void count_pump() { g_pumps++; }

TEST_F(InterruptsTest, VblankRunsTheMidFramePump) {
    g_pumps = 0;
    psx_set_midframe_audio_pump(count_pump);
    interrupts_advance_cycles(static_cast<int>(g_psx_vblank_cycles));
    EXPECT_EQ(g_pumps, 1);
}

// The event needs both a pump and the SPU interrupt enable, so each is added in turn before the
// distances are checked.
TEST_F(InterruptsTest, SpuSampleEventOnSampleBoundaries) {
    spu_init();
    g_pumps = 0;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), PSX_NO_EVENT) << "no pump";
    psx_set_midframe_audio_pump(count_pump);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), PSX_NO_EVENT) << "SPU interrupt enable clear";
    spu_write(kSpuCnt, 0x40);
    struct {
        uint64_t now;
        uint32_t distance;
        int pumped;
    } cases[] = {{1536, 768, 1}, {1537, 767, 0}, {2303, 1, 0}, {0, 768, 1}};
    for (const auto &c : cases) {
        g_psx_clock.cycle_count = c.now;
        g_pumps = 0;
        EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), c.distance) << c.now;
        psx_spu_sample_event_service();
        EXPECT_EQ(g_pumps, c.pumped) << c.now;
    }
}

TEST_F(InterruptsTest, SpuSampleEventSwitchedOff) {
    qvtest::ScopedEnv env("PSX_SPU_SAMPLE_EVENTS", "0");
    psx_env_reset_all();
    spu_init();
    spu_write(kSpuCnt, 0x40);
    psx_set_midframe_audio_pump(count_pump);
    // Pump, enable bit and clock match the first case of the test above, so only the setting can
    // explain the missing event.
    g_psx_clock.cycle_count = 1536;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), PSX_NO_EVENT);
}

TEST_F(InterruptsTest, NextDeliverableEventHonoursTheVblankMask) {
    // The counter stands 100 cycles before the end of the period. A masked VBlank is not reported
    // as an event at all; once unmasked, the distance is exactly those 100 cycles.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 100);
    EXPECT_EQ(cycles_to_next_event(), PSX_NO_EVENT) << "VBlank masked";
    set_mask(1);
    EXPECT_EQ(cycles_to_next_event(), 100u);
}

} // namespace
