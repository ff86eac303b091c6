// The SPU event ring: records of key-ons, loop ends and interrupts, the
// newest-first window and its capacity.
#include "spu_test_util.h"

#include <vector>

using namespace spu_test;

namespace {
// Tests write voice registers and record events directly, then read them back through
// spu_event_get, which returns the newest records with the oldest of them first. Sequence numbers
// and the running total restart when the ring is reset or the SPU is initialised.
class SpuEventTest : public SpuTest {};
} // namespace

TEST_F(SpuEventTest, record_carries_the_voice_registers) {
    w(voice_reg(7, PITCH), 0x0ABC);
    w(voice_reg(7, ADSR_LO), 0x1234);
    w(voice_reg(7, ADSR_HI), 0x5678);
    w(voice_reg(7, VOL_L), 0x1111);
    w(voice_reg(7, VOL_R), 0x2222);
    spu_event_record(SPU_EVENT_REPEAT, 7, 0x4000);
    spu_event_record(SPU_EVENT_KEY_ON, 60, 5); // no such voice: register fields 0
    SpuEvent e[2];
    ASSERT_EQ(spu_event_get(e, 2), 2u);
    EXPECT_EQ(e[0].seq, 0u);
    // The voice number sits in the high byte and the event code in the low one, so voice 7 with
    // code 4 gives 0x0704.
    EXPECT_EQ(e[0].kind, 0x0704);
    EXPECT_EQ(e[0].pitch, 0x0ABC);
    EXPECT_EQ(e[0].adsr, 0x56781234u);
    EXPECT_EQ(e[0].vol_l, 0x1111);
    EXPECT_EQ(e[0].vol_r, 0x2222);
    EXPECT_EQ(e[0].value, 0x4000u);
    EXPECT_EQ(e[1].seq, 1u);
    EXPECT_EQ(e[1].pitch, 0);
    EXPECT_EQ(e[1].adsr, 0u);
}

TEST_F(SpuEventTest, ring_keeps_the_newest_1048576_records) {
    // The inclusive bound records one more than fits, values 0 to 1048576, so value 0 is
    // overwritten while the total still counts it.
    for (uint32_t i = 0; i <= SPU_EVENT_CAPACITY; ++i) spu_event_record(SPU_EVENT_KEY_ON, 0, i);
    std::vector<SpuEvent> all(2000000);
    ASSERT_EQ(spu_event_get(all.data(), 2000000), SPU_EVENT_CAPACITY);
    EXPECT_EQ(all[0].value, 1u); // the first record is gone
    EXPECT_EQ(all[SPU_EVENT_CAPACITY - 1].value, SPU_EVENT_CAPACITY);
    EXPECT_EQ(spu_event_total(), SPU_EVENT_CAPACITY + 1u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(all.data(), 10), 0u);
}

TEST_F(SpuEventTest, init_clears_the_ring) {
    spu_event_record(SPU_EVENT_KEY_ON, 0, 1);
    spu_init();
    EXPECT_EQ(spu_event_total(), 0u);
}
