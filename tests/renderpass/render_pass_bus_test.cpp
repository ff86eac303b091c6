// The memory bus while guest time is frozen for a pass: a guest program
// run by the interpreter inside psx_cycle_freeze_begin/_end, with the
// render-pass module's answers installed by the session reset.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/guest_device_fixture.h"
#include "renderpass/render_pass.h"

namespace {

using RenderPassBus = GuestDeviceProgram;

TEST_F(RenderPassBus, StoresLandOrDropByDeviceAndRefusedReadsAnswerZero) {
    render_pass_session_reset();
    const uint32_t spu_volume = psx_read_half(0xBF801D80u), cd_status = psx_read_byte(0xBF801800u);
    const uint32_t spustat = psx_read_half(0xBF801DAEu), t1_target = psx_read_word(0xBF801118u);
    ASSERT_NE(cd_status, 0u) << "the drive's status is not 0 outside a pass";
    psx_cycle_freeze_state frozen{};
    ASSERT_EQ(psx_cycle_freeze_begin(&frozen, 0, nullptr), 1);
    const std::vector<uint32_t> v = run("rp_bus", 0, 60);
    psx_cycle_freeze_end(&frozen);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], 0x1234ABCDu) << "RAM";
    EXPECT_EQ(v[1], 0xCAFEF00Du) << "scratchpad";
    EXPECT_EQ(v[2], 0x5u) << "I_MASK";
    EXPECT_EQ(v[3], 2u) << "the GPU took its DMA direction";
    EXPECT_EQ(v[4], 0u) << "CD-ROM read refused";
    EXPECT_EQ(v[5], 0u) << "SPU read refused";

    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_SPU], 1u);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_CDROM], 1u);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_TIMERS], 1u);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_DMA], 1u);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_GPU], 2u);
    EXPECT_EQ(psx_render_pass_dropped_writes()[PSX_RP_DROP_OTHER], 1u) << "the MDEC";
    RenderPassDeviceReads reads{};
    render_pass_device_reads(&reads);
    EXPECT_EQ(reads.count, 2u);
    EXPECT_EQ(reads.last_address, 0x1F801DAEu);
    EXPECT_EQ(reads.last_width, 2u);
    EXPECT_EQ(reads.fault, 1);

    // The dropped stores never reached their devices; outside the window
    // the same reads reach them again.
    EXPECT_EQ(psx_read_half(0xBF801D80u), spu_volume);
    EXPECT_EQ(psx_read_byte(0xBF801800u), cd_status);
    EXPECT_EQ(psx_read_half(0xBF801DAEu), spustat);
    EXPECT_EQ(psx_read_word(0xBF801118u), t1_target);
    EXPECT_EQ(psx_read_word(0xBF801080u), 0u);
    render_pass_device_reads(&reads);
    EXPECT_EQ(reads.count, 2u) << "reads outside a pass are not refused";
}

} // namespace
