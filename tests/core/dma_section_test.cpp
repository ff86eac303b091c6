// The DMA save-state section: its layout, a round trip of transfers in
// flight that then finish as they would have, and refused sections that
// leave the controller exactly as it was.
#include "core/dma_fixture.h"

namespace {

using namespace qvtest;

constexpr size_t kWalker = 84 + 8 + 3 * 18;
constexpr size_t kDelayed = kWalker + 44;

// A controller with a walk, a CD-ROM transfer, a delayed SPU completion
// and a raised flag all in flight.
class DmaSection : public DmaTest {
protected:
    void busy_controller() {
        write_node(0x1000, 0x2000, {0xE1, 0xE2});
        write_node(0x2000, 0xFFFFFF, {});
        dma_write(kDicr, 0x00FF0000u);
        g_psx_clock.in_device_service = 1; // no hold: the walk stays in flight
        start_linked_list(0x1000);
        g_psx_clock.in_device_service = 0;
        dma_advance(2); // header and the first word
        dev.cd = {9, 8, 7, 6};
        dma_write(chan(3, 0), 0x30000);
        dma_write(chan(3, 4), 4);
        dma_write(chan(3, 8), 0x11000000u);
        dev.cd_ready = false;
        dma_write(chan(4, 0), 0x4000);
        dma_write(chan(4, 4), 0x00010002u);
        dma_write(chan(4, 8), 0x01000201u);
        dma_write(chan(6, 0), 0x100);
        dma_write(chan(6, 4), 1);
        dma_write(chan(6, 8), 0x11000002u); // completes: flag 30
    }
};

TEST_F(DmaSection, TheLayoutIsFixed) {
    busy_controller();
    const auto s = save();
    ASSERT_EQ(s.size(), 253u);
    EXPECT_EQ(get32(s, 2 * 12 + 0), 0x1000u) << "channel 2 MADR";
    EXPECT_EQ(get32(s, 84), kAllChannelsOn);
    EXPECT_EQ(get32(s, 88), 0x40FF0000u) << "DICR without bit 31";
    EXPECT_EQ(s[84 + 8 + 2 * 18], 1) << "CD-ROM record active";
    EXPECT_EQ(get32(s, 84 + 8 + 2 * 18 + 2), 4u) << "its total";
    EXPECT_EQ(s[kWalker], 1);
    EXPECT_EQ(s[kWalker + 1], DMA_GPU_LL_PHASE_WORDS);
    EXPECT_EQ(get32(s, kWalker + 4), 0x1000u) << "start";
    EXPECT_EQ(get32(s, kWalker + 4 + 4 * 4), 1u) << "index";
    EXPECT_EQ(get32(s, kWalker + 4 + 4 * 7), DMA_GPU_LL_NODE_LIMIT);
    EXPECT_EQ(get32(s, kWalker + 40), 0xFFFFFFFFu) << "rank -1: no empty node yet";
    EXPECT_EQ(s[kDelayed + 4 * 9], 1) << "SPU completion pending";
    EXPECT_EQ(get32(s, kDelayed + 4 * 9 + 5), 96u) << "two words at 48 cycles";
}

TEST_F(DmaSection, ARoundTripResumesEveryTransfer) {
    busy_controller();
    const auto saved = save();
    dma_init();
    ASSERT_EQ(load(saved), 1);
    EXPECT_EQ(save(), saved);

    dev.gp0.clear();
    dev.cd_ready = true;
    dma_advance(2);
    EXPECT_EQ(dev.gp0, (std::vector<Gp0>{{0x1008, 0xE2}})) << "the walk goes on from its word";
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    EXPECT_EQ(ram_word(0x30004), 8u) << "CD-ROM data flows a word per cycle";
    EXPECT_TRUE(busy(3));
    dma_advance(93);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(ram_word(0x3000C), 6u);
    EXPECT_TRUE(busy(4)) << "the SPU completion keeps its remaining cycles";
    dma_advance(1);
    EXPECT_FALSE(busy(4));
}

TEST_F(DmaSection, ARefusedSectionLeavesTheControllerUntouched) {
    busy_controller();
    const auto good = save();
    struct Case {
        const char *what;
        size_t size;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"252 bytes", 252, 0, 0},
        {"254 bytes", 254, 0, 0},
        {"walker phase 4", 253, kWalker + 1, 4},
        {"walker index past its count", 253, kWalker + 4 + 4 * 4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = good;
        bad.resize(c.size);
        // Change a field before the failing one too, so a half-applied
        // read would show.
        if (c.size >= 8) put32(bad, 0, 0xDEAD0000u);
        if (c.at == kWalker + 1)
            bad[c.at] = static_cast<uint8_t>(c.value);
        else if (c.at)
            put32(bad, c.at, c.value);
        StderrCapture err;
        EXPECT_EQ(dma_snapshot_read(bad.data(), static_cast<int>(bad.size())), 0);
        EXPECT_NE(err.take().find("quorvalen: DMA section refused"), std::string::npos);
        EXPECT_EQ(save(), good);
    }
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    EXPECT_EQ(save(), good);
}

} // namespace
