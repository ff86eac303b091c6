// The DMA controller against scripted devices: DICR interrupts, the
// ordering-table clear, GPU block and linked-list timing with the CPU
// hold, paced MDEC and CD-ROM transfers, SPU words at their cost, the
// insane-length stop and the host CD-ROM write.
#include "core/dma_diag.h"
#include "core/dma_fixture.h"
#include "cdrom/cdrom.h"
#include "core/interrupts.h"
#include "core/memory_diag.h"
#include "core/timers.h"
#include "gpu/psx_video_timing.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// Drives the seven DMA channels through their registers and checks which words move, when a
// channel completes, and what that does to DICR and the interrupt line. A test sets address and
// length first, because the CHCR store starts the transfer, and then steps time with dma_advance.
// A linked list started outside device service differs: the starting store itself moves the guest
// clock, so tests that check its time place the clock beforehand. Completion flags stay in DICR
// until acknowledged, separately from the I_STAT bit that clear_irq drops.
uint64_t timer2_fired() {
    uint64_t n = 0;
    timers_get_debug(2, nullptr, nullptr, nullptr, &n);
    return n;
}

using namespace qvtest;

TEST_F(DmaTest, DicrRaisesOneInterruptPerRisingEdge) {
    dma_write(kDicr, 0x00840000u); // master and channel 2 enabled, no flags
    EXPECT_FALSE(irq_raised()) << "enabling alone raises nothing";
    EXPECT_EQ(dma_read(kDicr), 0x00840000u);

    gpu_block_from_ram(0x1000, 1);
    dma_advance(1);
    EXPECT_TRUE(irq_raised()) << "the first completion raises";
    EXPECT_EQ(dma_read(kDicr), 0x84840000u) << "flag 26 and bit 31";

    // This clears I_STAT but leaves flag 26 in DICR. The line stays high, so the second completion
    // makes no rising edge.
    clear_irq();
    gpu_block_from_ram(0x1000, 1);
    dma_advance(1);
    EXPECT_FALSE(irq_raised()) << "a second completion before the acknowledge does not";

    // Writing 1 to bit 26 clears the flag. The enable bits are repeated because the same write
    // stores them too.
    dma_write(kDicr, 0x04840000u); // acknowledge flag 26
    EXPECT_EQ(dma_read(kDicr), 0x00840000u) << "flag cleared, bit 31 low again";
    gpu_block_from_ram(0x1000, 1);
    dma_advance(1);
    EXPECT_TRUE(irq_raised()) << "after the acknowledge the next completion raises";
}

TEST_F(DmaTest, DicrWritesKeepTheirFieldsApart) {
    // In the fifth row flags 26 and 27 are set; writing 1 to bit 26 leaves 0x088C0000, and bit 31
    // on top reads 0x888C0000. Nothing is raised there since the line was high throughout. In the
    // fourth row the line rises without a transfer, by enabling the master over a waiting flag.
    struct Case {
        const char *what;
        uint32_t before, write, after;
        bool raises;
    } cases[] = {
        {"bits 7-14 are not writable", 0, 0x00007F80u, 0, false},
        {"bit 15 forces the line and bit 31", 0, 0x00008000u, 0x80008000u, true},
        {"bit 15 again: the line was already high", 0x00008000u, 0x00008001u, 0x80008001u, false},
        {"master on with a flag already set raises", 0x04040000u, 0x00840000u, 0x84840000u, true},
        {"writing 1 acknowledges only that flag", 0x0C8C0000u, 0x048C0000u, 0x888C0000u, false},
        {"flags stay without the master: bit 31 low", 0x04040000u, 0x00040000u, 0x04040000u, false},
        {"bit 31 is not stored", 0, 0x80000000u, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dma_init();
        if (c.before) {
            ASSERT_TRUE(load_dicr(c.before));
        }
        // Comes after the load, so an interrupt from setting up the row cannot pass for one from
        // the write.
        clear_irq();
        dma_write(kDicr, c.write);
        EXPECT_EQ(dma_read(kDicr), c.after);
        EXPECT_EQ(irq_raised(), c.raises);
    }
}

TEST_F(DmaTest, ANarrowDicrStoreAcknowledgesNoFlagOutsideItsLanes) {
    ASSERT_TRUE(load_dicr(0x04840000u));
    // The store covers the low half only. Merging it with the register's current value would write
    // flag 26 back as a 1 and so acknowledge it.
    dma_write_masked(kDicr, 0x00008000u, 0x0000FFFFu);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0x04000000u);
    // With the top byte in the mask, the 1 in bit 26 does acknowledge.
    dma_write_masked(kDicr, 0x04000000u, 0xFF000000u);
    EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
}

TEST_F(DmaTest, OrderingTableClearLinksEachWordToTheOneBelow) {
    dma_write(kDicr, 0x00C00000u); // master and channel 6
    // MADR names the highest word and the clear works downwards: four words end at 0x100004, which
    // receives the end marker. The links are physical addresses without the 0x80000000.
    dma_write(chan(6, 0), 0x80100010u);
    dma_write(chan(6, 4), 4);
    dma_write(chan(6, 8), 0x11000002u);
    EXPECT_EQ(ram_word(0x100010), 0x10000Cu);
    EXPECT_EQ(ram_word(0x10000C), 0x100008u);
    EXPECT_EQ(ram_word(0x100008), 0x100004u);
    EXPECT_EQ(ram_word(0x100004), 0xFFFFFFu);
    EXPECT_EQ(dma_read(chan(6, 8)) & 0x11000000u, 0u) << "completes at once";
    // Channel 6 has its flag in bit 24 + 6.
    EXPECT_EQ(dma_read(kDicr) & 0x40000000u, 0x40000000u);
    EXPECT_TRUE(irq_raised());
}

// A clear over pages nobody watches and over the watched word's page: every
// word is linked and counted as a store, and the watched word is still
// recorded as the channel's store.
TEST_F(DmaTest, AnOrderingTableClearStillReachesTheWatchersOfItsPages) {
    // 0xA00 words are 0x2800 bytes. The watched word lies 0x204 bytes, or 129 words, below the
    // top, so it is in the middle of the clear and receives a link, not the end marker.
    const uint32_t top = PSX_STORE_WATCH_ADDR + 0x204u, n = 0xA00u; // down across two page edges
    const uint64_t stores0 = g_guest_store_count, watched0 = memory_diag()->store_watch_seq;
    dma_write(chan(6, 0), 0x80000000u | top);
    dma_write(chan(6, 4), n);
    dma_write(chan(6, 8), 0x11000002u);
    EXPECT_EQ(g_guest_store_count - stores0, n);
    for (uint32_t i = 0, a = top; i < n; i++, a -= 4u)
        ASSERT_EQ(ram_word(a), i + 1 == n ? 0xFFFFFFu : a - 4u) << std::hex << a;
    // Asserted because the record read next exists only if the store was logged.
    ASSERT_EQ(memory_diag()->store_watch_seq - watched0, 1u);
    // The log is a ring: the sequence number from before the clear, modulo its length, is the slot
    // of the new entry.
    const PsxStoreWatchRecord &r = memory_diag()->store_watch[watched0 % PSX_STORE_WATCH_LEN];
    EXPECT_EQ(r.new_value, PSX_STORE_WATCH_ADDR - 4u);
    EXPECT_EQ(r.dma_channel, 6u);
    EXPECT_EQ(r.dma_depth, 1);
}

TEST_F(DmaTest, AGpuBlockIsInTheGpuAtOnceAndCompletesAWordPerCycleLater) {
    for (uint32_t i = 0; i < 256; i++) poke_ram_word(0x2000 + 4 * i, 0xC0DE0000u | i);
    gpu_block_from_ram(0x2000, 256);
    ASSERT_EQ(dev.gp0.size(), 256u) << "all words sent by the store to CHCR";
    EXPECT_EQ(dev.gp0[0], (Gp0{0x2000, 0xC0DE0000u}));
    EXPECT_EQ(dev.gp0[255], (Gp0{0x23FC, 0xC0DE00FFu}));
    // 0x2000 + 256 * 4 = 0x2400, visible before the channel completes.
    EXPECT_EQ(dma_read(chan(2, 0)), 0x2400u) << "MADR takes the final address";
    EXPECT_EQ(dma_cycles_to_internal_event(), 256u);
    // The data has long arrived, but the busy bit holds until cycle 256, one per word.
    dma_advance(255);
    EXPECT_TRUE(busy(2));
    dma_advance(1);
    EXPECT_FALSE(busy(2));
}

TEST_F(DmaTest, AGpuBlockToRamReadsGpureadInSyncMode1Only) {
    dev.gpuread = {0x11, 0x22, 0x33, 0x44};
    dma_write(chan(2, 0), 0x3000);
    dma_write(chan(2, 4), 0x00020002u); // two blocks of two words
    dma_write(chan(2, 8), 0x01000200u);
    EXPECT_EQ(ram_word(0x3000), 0x11u);
    EXPECT_EQ(ram_word(0x300C), 0x44u);
    dma_advance(4);
    EXPECT_FALSE(busy(2));

    dev.gpuread = {0x55};
    // BCR of 1 asks for a word, yet the queue must keep its 0x55, and the busy bit drops without a
    // dma_advance.
    dma_write(chan(2, 4), 1);
    dma_write(chan(2, 8), 0x01000000u); // sync mode 0 towards RAM: nothing moves
    EXPECT_EQ(dev.gpuread.size(), 1u);
    EXPECT_FALSE(busy(2)) << "nothing to move completes at once";
}

TEST_F(DmaTest, ALinkedListHoldsTheCpuForTheWalksCycles) {
    // The cost is one cycle per header and one per word: 1 + 3 for the first node and 1 for the
    // empty one make 5.
    write_node(0x1000, 0x2000, {0xA1, 0xA2, 0xA3});
    write_node(0x2000, 0xFFFFFF, {});
    place_time(5000);
    start_linked_list(0x1000);
    EXPECT_FALSE(busy(2)) << "the walk ended inside the store";
    EXPECT_EQ(g_psx_clock.cycle_count, 5000u + 5u) << "first header after one cycle, four more to the end";
    const std::vector<Gp0> want = {{0x1004, 0xA1}, {0x1008, 0xA2}, {0x100C, 0xA3}};
    EXPECT_EQ(dev.gp0, want);
    DmaGpuHoldStats hold;
    dma_debug_get_gpu_hold(&hold, nullptr);
    EXPECT_EQ(hold.holds, 1u);
    EXPECT_EQ(hold.cycles_total, 5u);
    EXPECT_EQ(psx_devices_get_synced_cycle(), g_psx_clock.cycle_count) << "devices ran alongside";
}

// A held walk against the road that steps every device one cycle at a time:
// the console's devices through an installed copy of their table, which the
// walk does not run ahead of. Each GP0 word is stamped with its cycle and
// the root-counter interrupts seen so far; a counter firing every 37 cycles
// and a VBlank land inside the walk.
struct HeldWalk {
    // The low six bits hold the interrupt count, enough for the list of 60 headers and 150 words:
    // about 210 cycles at one interrupt per 37 give 5. The looping list sends no words, so its
    // larger count is not packed here.
    std::vector<std::pair<uint32_t, uint64_t>> words; // word, cycle * 64 + counter interrupts
    uint64_t end_cycle = 0, synced = 0, fired = 0, vblanks = 0;
    uint32_t i_stat = 0, nodes = 0;
    uint16_t counter = 0;
    bool operator==(const HeldWalk &o) const {
        return words == o.words && end_cycle == o.end_cycle && synced == o.synced && fired == o.fired &&
               vblanks == o.vblanks && i_stat == o.i_stat && nodes == o.nodes && counter == o.counter;
    }
};

// The GP0 port is a plain function pointer and its lambda cannot capture, so the current run and
// its starting count are reached through globals.
HeldWalk *s_held_walk;
uint64_t s_fired_before;

// Calls the same functions as the console's table, in the slots the walk expects, so a difference
// between the two runs comes from the way of stepping. The masks of all ones ask for the next
// interrupt whatever its source.
constexpr PsxDeviceTable kConsoleCopy = {
    {[](uint32_t k) { sio_advance(k); }, [](uint32_t k) { cdrom_advance(k); }, [](uint32_t k) { dma_advance(k); },
     [](uint32_t k) { timers_advance(k); }, [](uint32_t k) { interrupts_advance_cycles(static_cast<int>(k)); }},
    {interrupts_cycles_to_vblank, [] { return timers_cycles_to_irq(0xFFFFFFFFu); },
     [] { return cdrom_cycles_to_irq(0xFFFFFFFFu); }, dma_cycles_to_internal_event,
     [] { return sio_cycles_to_irq(0xFFFFFFFFu); }, psx_spu_sample_event_cycles_to_next},
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,
};

TEST_F(DmaTest, AHeldWalkSendsEveryWordAtTheCycleOfTheWalkStepByStep) {
    auto walk = [&](const PsxDeviceTable *table, bool loop) {
        HeldWalk got;
        s_held_walk = &got;
        // Both runs need the same start, so controller and timers are reset here; the reset also
        // undoes DPCR, which is written again below.
        dma_init();
        timers_init();
        ports.gpu_gp0 = [](uint32_t w) {
            s_held_walk->words.push_back({w, g_psx_clock.cycle_count * 64 + timer2_fired() - s_fired_before});
        };
        dma_set_device_ports(&ports);
        dma_write(kDpcr, kAllChannelsOn);
        dma_write(kDicr, 0x00840000u);
        clear_irq();
        psx_devices_set_table(table);
        // These counters run on from one walk to the next, so the baselines are taken before the
        // list starts.
        const uint64_t fired0 = s_fired_before = timer2_fired(), vblanks0 = interrupts_diag()->vblank_raises;
        // Nodes of 0 to 5 words, scattered; or a loop of empty nodes the
        // node limit cuts.
        uint32_t at = 0x1000;
        for (uint32_t i = 0; i < 60; i++) {
            // 61 is prime, so the 59 computed addresses differ and no node overwrites another; i =
            // 0 leads to 0x20C0. The spacing of 0x40 has room for a header and five words.
            const uint32_t next = loop && i == 59 ? 0x1000u : i == 59 ? 0xFFFFFFu : 0x2000u + 0x40u * ((i * 7 + 3) % 61);
            std::vector<uint32_t> words;
            // The counts run 0, 5, 4, 3, 2, 1 and repeat: 15 words per six nodes, 150 for sixty.
            for (uint32_t w = 0; w < (loop ? 0 : (i * 5) % 6); w++) words.push_back(0xA0000000u | i << 8 | w);
            write_node(at, next, words);
            at = next;
        }
        timers_write(0x1F801128u, 37);
        // The mode bits mean reset at target, interrupt at target and repeat. The mode is written
        // after the target because that write also restarts the counter.
        timers_write(0x1F801124u, 1u << 3 | 1u << 4 | 1u << 6);
        // Puts the VBlank 90 cycles after the start, well inside a walk of about 210.
        interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 90);
        place_time(7000);
        start_linked_list(0x1000);
        got.end_cycle = g_psx_clock.cycle_count;
        got.synced = psx_devices_get_synced_cycle();
        got.fired = timer2_fired() - fired0;
        got.vblanks = interrupts_diag()->vblank_raises - vblanks0;
        got.i_stat = memory_get_i_stat();
        DmaDebugState st;
        dma_debug_get_state(&st);
        got.nodes = st.walker.nodes;
        timers_get_debug(2, &got.counter, nullptr, nullptr, nullptr);
        psx_devices_set_table(nullptr);
        return got;
    };
    for (bool loop : {false, true}) {
        const HeldWalk ahead = walk(nullptr, loop);
        const HeldWalk stepped = walk(&kConsoleCopy, loop);
        EXPECT_FALSE(busy(2));
        EXPECT_EQ(ahead, stepped) << (loop ? "cut at the node limit" : "a list to its end");
        EXPECT_GT(ahead.fired, loop ? 100u : 3u);
        EXPECT_EQ(ahead.vblanks, 1u);
        EXPECT_EQ(ahead.synced, ahead.end_cycle);
        // 0x49 is bit 0 for VBlank, bit 3 for DMA and bit 6 for counter 2.
        EXPECT_EQ(ahead.i_stat & 0x49u, 0x49u) << "VBlank, DMA and counter 2";
        EXPECT_EQ(ahead.words.size(), loop ? 0u : 150u);
    }
}

TEST_F(DmaTest, WithoutAHoldTheWalkRunsInGuestTime) {
    write_node(0x1000, 0xFFFFFF, {0xB1, 0xB2});
    // While devices are being serviced the store must not advance time itself, so the walk stays
    // in flight. The flag is dropped again before time is stepped by hand.
    g_psx_clock.in_device_service = 1;
    start_linked_list(0x1000);
    g_psx_clock.in_device_service = 0;
    EXPECT_TRUE(busy(2));
    EXPECT_EQ(dma_gpu_linked_list_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    // Two cycles cover the header and the first word; the third sends the last word and ends the
    // walk.
    dma_advance(2);
    EXPECT_EQ(dev.gp0.size(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(dev.gp0.size(), 2u);
}

TEST_F(DmaTest, ARenderPassWalksTheListAtOnce) {
    write_node(0x1000, 0xFFFFFF, {0xC1});
    place_time(100);
    g_psx_render_pass_active = 1;
    start_linked_list(0x1000);
    g_psx_render_pass_active = 0;
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(dev.gp0.size(), 1u);
    // The whole walk happened inside the store and cost the guest clock nothing.
    EXPECT_EQ(g_psx_clock.cycle_count, 100u);
}

TEST_F(DmaTest, TheWalkerIsCutAtTheNodeLimit) {
    write_node(0x1000, 0x1004, {});
    // Neither node holds the end marker, so the limit alone ends this walk.
    write_node(0x1004, 0x1000, {}); // a loop of empty nodes
    dma_write(kDicr, 0x00840000u);
    start_linked_list(0x1000);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(irq_raised()) << "a cut walk still completes the channel";
    DmaGpuOtStats st;
    dma_debug_get_gpu_ot_stats(&st);
    EXPECT_EQ(st.walks_cut, 1u);
    EXPECT_EQ(st.max_nodes, DMA_GPU_LL_NODE_LIMIT);
}

TEST_F(DmaTest, CancellingDropsTheTransferWithoutAFlag) {
    // Master and all channel enables are on, so a completion by mistake would show as a flag.
    dma_write(kDicr, 0x00FF0000u);
    gpu_block_from_ram(0x1000, 8);
    // Writing CHCR with bit 24 clear cancels. The 100 cycles that follow are far beyond the 8 the
    // block needed, and 0xFFFFFFFF means that no event is pending.
    dma_write(chan(2, 8), 0x00000201u);
    dma_advance(100);
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
    EXPECT_FALSE(irq_raised());
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);

    write_node(0x1000, 0x1000, {}); // never ends by itself
    // Without this the starting store would run the walk up to the node limit, leaving nothing to
    // cancel.
    g_psx_clock.in_device_service = 1;
    start_linked_list(0x1000);
    g_psx_clock.in_device_service = 0;
    dma_write(chan(2, 8), 0x00000401u);
    EXPECT_EQ(dma_gpu_linked_list_active(), 0);
    dma_advance(10);
    EXPECT_EQ(dma_read(kDicr), 0x00FF0000u);
}

TEST_F(DmaTest, AnInsaneLengthStopsTheMachine) {
    dma_write(chan(2, 0), 0x1000);
    // 0x1000 * 0x81 = 0x81000 words, above the limit of 0x80000. The length is checked before data
    // moves, so no word reaches GP0.
    dma_write(chan(2, 4), 0x00811000u); // 0x1000 words x 0x81 blocks
    auto stop = catch_fatal([] { dma_write(chan(2, 8), 0x01000201u); });
    ASSERT_TRUE(stop);
    EXPECT_NE(stop->message.find("DMA ch2 insane transfer length 0x81000 words (MADR=0x00001000 BCR=0x00811000 "
                                 "CHCR=0x01000201)"),
              std::string::npos)
        << stop->message;
    EXPECT_TRUE(dev.gp0.empty());
    dma_write(chan(2, 4), 0x00801000u); // exactly 0x80000 is accepted
    EXPECT_FALSE(catch_fatal([] { dma_write(chan(2, 8), 0x01000201u); }));
}

TEST_F(DmaTest, SpuWordsMoveAtOnceAndCompleteAfterTheirCost) {
    for (uint32_t i = 0; i < 4; i++) poke_ram_word(0x4000 + 4 * i, 0x5000u + i);
    dma_write(chan(4, 0), 0x4000);
    dma_write(chan(4, 4), 0x00010004u);
    dma_write(chan(4, 8), 0x01000201u);
    EXPECT_EQ(dev.spu_in, (std::vector<uint32_t>{0x5000, 0x5001, 0x5002, 0x5003}));
    EXPECT_EQ(dma_read(chan(4, 0)), 0x4010u);
    // Four words at 48 cycles: the SPU already has them, and the channel stays busy for 192
    // cycles.
    EXPECT_EQ(dma_cycles_to_internal_event(), 4u * 48u);
    dma_advance(4 * 48 - 1);
    EXPECT_TRUE(busy(4));
    dma_advance(1);
    EXPECT_FALSE(busy(4));

    dev.spu_out = {0x7001, 0x7002};
    dma_write(chan(4, 0), 0x5004);
    dma_write(chan(4, 4), 0x00010002u);
    // Bit 0 clear means towards RAM and bit 1 steps down: 0x5004, then 0x5000, leaving MADR at
    // 0x4FFC.
    dma_write(chan(4, 8), 0x01000202u); // to RAM, stepping down
    EXPECT_EQ(ram_word(0x5004), 0x7001u);
    EXPECT_EQ(ram_word(0x5000), 0x7002u);
    EXPECT_EQ(dma_read(chan(4, 0)), 0x4FFCu);
}

TEST_F(DmaTest, TheConsolesSpuTakesTheWordsAtItsTransferAddress) {
    // Without scripted ports the channel reaches the console's own SPU.
    dma_set_device_ports(nullptr);
    spu_init();
    // 0x100 * 8 = 0x800, the offset read back from SPU RAM below.
    spu_write(0x1F801DA6u, 0x100); // transfer address in 8-byte units
    for (uint32_t i = 0; i < 4; i++) poke_ram_word(0x4000 + 4 * i, 0x01020304u * (i + 1));
    dma_write(chan(4, 0), 0x4000);
    dma_write(chan(4, 4), 0x00010004u);
    dma_write(chan(4, 8), 0x01000201u);
    uint32_t got[4];
    std::memcpy(got, spu_get_ram() + 0x800, sizeof got);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(got[i], 0x01020304u * (i + 1)) << i;
}

TEST_F(DmaTest, AGuestStoreToChcrReturnsOnlyAfterTheWalk) {
    write_node(0x1000, 0xFFFFFF, {0xF1, 0xF2, 0xF3, 0xF4});
    place_time(20000);
    // These stores take the guest's path over the bus, not dma_write, and the hold must work there
    // too: one header and four words take 5 cycles.
    psx_write_word(chan(2, 0), 0x80001000u);
    psx_write_word(chan(2, 4), 0);
    psx_write_word(chan(2, 8), 0x01000401u);
    EXPECT_EQ(dev.gp0.size(), 4u);
    EXPECT_EQ(g_psx_clock.cycle_count, 20000u + 5u);
    EXPECT_EQ(psx_read_word(chan(2, 8)) & 0x01000000u, 0u);
}

TEST_F(DmaTest, PioStoresZeroesTowardsRam) {
    // Filled with ones first, so the zeros can only come from the transfer.
    poke_ram_word(0x6000, 0xFFFFFFFFu);
    poke_ram_word(0x6004, 0xFFFFFFFFu);
    dma_write(chan(5, 0), 0x6000);
    dma_write(chan(5, 4), 2);
    dma_write(chan(5, 8), 0x01000000u);
    EXPECT_EQ(ram_word(0x6000), 0u);
    EXPECT_EQ(ram_word(0x6004), 0u);
    EXPECT_FALSE(busy(5));
}

TEST_F(DmaTest, ChannelsStartOnlyWhenEnabledAndWithBit24Covered) {
    dma_write(kDpcr, kAllChannelsOn & ~(1u << 11)); // channel 2 disabled
    gpu_block_from_ram(0x1000, 1);
    EXPECT_TRUE(dev.gp0.empty());
    EXPECT_TRUE(busy(2)) << "waits with bit 24 set";
    dma_write(kDpcr, kAllChannelsOn);
    // Drops the waiting start; otherwise bit 24 would still be set when the narrow stores are
    // tried.
    dma_write(chan(2, 8), 0);
    // The value has bit 24 set, but the mask leaves it out. The low half is stored all the same,
    // so the high-half store after it starts a from-RAM block with the MADR and BCR of before.
    dma_write_masked(chan(2, 8), 0x01000201u, 0x0000FFFFu); // low half: no start
    EXPECT_TRUE(dev.gp0.empty());
    dma_write_masked(chan(2, 8), 0x01000201u, 0xFFFF0000u);
    EXPECT_EQ(dev.gp0.size(), 1u);
}

TEST_F(DmaTest, RegistersReadBackAndUnknownAddressesAreOpenBus) {
    // Undoes the enable bits written by the fixture, to show DPCR's reset value.
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    dma_write(chan(3, 0), 0x12345678u);
    dma_write(chan(3, 4), 0x9ABCDEF0u);
    EXPECT_EQ(dma_read(chan(3, 0)), 0x12345678u);
    EXPECT_EQ(dma_read(chan(3, 4)), 0x9ABCDEF0u);
    EXPECT_EQ(dma_read(chan(3, 0xC)), 0u);
    const uint64_t reads = memory_diag()->io_openbus_reads, writes = memory_diag()->io_openbus_writes;
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    dma_write(0x1F8010FCu, 1);
    EXPECT_EQ(memory_diag()->io_openbus_reads, reads + 1);
    EXPECT_EQ(memory_diag()->io_openbus_writes, writes + 1);
}

TEST_F(DmaTest, ACdromTransferFromRamIsRefusedWithoutAFlag) {
    dma_write(kDicr, 0x00880000u);
    dma_write(chan(3, 4), 4);
    dma_write(chan(3, 8), 0x11000001u);
    // The start bits 24 and 28 are dropped at once, while the direction bit remains readable.
    EXPECT_EQ(dma_read(chan(3, 8)), 0x00000001u);
    EXPECT_EQ(dma_read(kDicr), 0x00880000u);
    EXPECT_FALSE(irq_raised());
}

TEST_F(DmaTest, CdromDataMovesAtTheDrivesPaceWithItsCredit) {
    dma_write(kDicr, 0x00880000u);
    dev.cd = {1, 2, 3, 4, 5, 6, 7, 8};
    dev.cd_lba = 1234;
    dma_write(chan(3, 0), 0x80010000u);
    // With BCR zero the length comes from the drive, here 8 words, so sector_words must be set
    // before the CHCR store.
    dma_write(chan(3, 4), 0); // the sector's word count
    dev.sector_words = 8;
    dma_write(chan(3, 8), 0x11000000u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    // The next event is one word away, but the interrupt needs all eight.
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 8u);
    dma_advance(3);
    EXPECT_EQ(ram_word(0x10008), 3u);
    EXPECT_EQ(ram_word(0x1000C), 0u) << "three cycles, three words";
    // Three words have moved. The 100 stalled cycles move none, and the five left then take five
    // cycles.
    dev.cd_ready = false; // drive runs dry: no credit builds up
    dma_advance(100);
    EXPECT_TRUE(busy(3));
    dev.cd_ready = true;
    dma_advance(5);
    EXPECT_FALSE(busy(3));
    EXPECT_EQ(ram_word(0x1001C), 8u);
    EXPECT_TRUE(irq_raised());
    ASSERT_EQ(cd_dma_log_get_total(), 1u);
    int32_t lba;
    uint32_t addr, bytes;
    cd_dma_log_get_entry(0, &lba, &addr, &bytes);
    EXPECT_EQ(lba, 1234);
    // The log keeps the physical address, without 0x80000000, and the length in bytes: 8 * 4 = 32.
    EXPECT_EQ(addr, 0x10000u);
    EXPECT_EQ(bytes, 32u);
    cd_dma_log_get_entry(1, &lba, &addr, &bytes);
    EXPECT_EQ(lba, -1) << "not yet logged";
    uint64_t seq;
    const DmaCdromHistoryEntry *h = dma_debug_get_cdrom_history(&seq);
    // Asserted first, because entry 0 is meaningful only once a transfer has been recorded.
    ASSERT_EQ(seq, 1u);
    EXPECT_EQ(h[0].moved_words, 8u);
    EXPECT_EQ(h[0].first[7], 8u);
    EXPECT_EQ(h[0].closed, 1u);
}

TEST_F(DmaTest, MdecInIsPacedAWordPerCycleAndMdecOutFourteen) {
    for (uint32_t i = 0; i < 6; i++) poke_ram_word(0x7000 + 4 * i, 0x900u + i);
    dma_write(chan(0, 0), 0x7000);
    dma_write(chan(0, 4), 0x00010006u);
    dma_write(chan(0, 8), 0x01000201u);
    EXPECT_TRUE(dev.mdec_in.empty()) << "nothing moves at the start";
    dma_advance(4);
    EXPECT_EQ(dev.mdec_in.size(), 4u);
    dma_advance(2);
    EXPECT_EQ(dev.mdec_in, (std::vector<uint32_t>{0x900, 0x901, 0x902, 0x903, 0x904, 0x905}));
    EXPECT_FALSE(busy(0));

    dev.mdec_out = {0xD1, 0xD2, 0xD3};
    dma_write(chan(1, 0), 0x8000);
    dma_write(chan(1, 4), 0x00010003u);
    dma_write(chan(1, 8), 0x01000200u);
    // An MDEC output word costs 14 cycles, so the third arrives at 42: 13 + 1 + 28.
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    dma_advance(13);
    EXPECT_EQ(ram_word(0x8000), 0u);
    dma_advance(1);
    EXPECT_EQ(ram_word(0x8000), 0xD1u);
    dma_advance(28);
    EXPECT_EQ(ram_word(0x8008), 0xD3u);
    EXPECT_FALSE(busy(1));
}

TEST_F(DmaTest, AnMdecTransferInTheWrongDirectionCompletesAtOnce) {
    dma_write(chan(0, 4), 4);
    dma_write(chan(0, 8), 0x01000200u); // MDEC in, towards RAM
    // One cycle instead of four: the wrong direction moves no words, but the channel must not stay
    // busy.
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(0));
    EXPECT_TRUE(dev.mdec_in.empty());
}

TEST_F(DmaTest, DeadlinesAskOnlyForWhatTheMaskAndDicrAllow) {
    gpu_block_from_ram(0x1000, 10);
    // The mask has I_STAT's layout. This one leaves out bit 3, so the DMA has no interrupt to
    // offer.
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFF7u), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(1u << 3), 10u);
    // The block still ends in 10 cycles, but with DICR at zero its completion would interrupt
    // nobody.
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 0xFFFFFFFFu) << "no flag would be set";
    dma_write(kDicr, 0x00840000u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 10u);
}

TEST_F(DmaTest, TheHostWritesCdromDataAsChannel3) {
    const uint32_t data[3] = {0xAA, 0xBB, 0xCC};
    // 0x1FFFFC + 8 passes the end of 2 MiB by four bytes and is refused as a whole. A length of
    // zero succeeds even with null data.
    struct Case {
        const char *what;
        uint32_t addr;
        const void *src;
        uint32_t len;
        int result;
    } cases[] = {
        {"misaligned address", 0x10002, data, 12, 0}, {"misaligned length", 0x10000, data, 6, 0},
        {"null data", 0x10000, nullptr, 12, 0},        {"past RAM", 0x1FFFFC, data, 8, 0},
        {"outside RAM", 0x00200000, data, 4, 0},       {"nothing to write", 0x10000, nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dma_host_cdrom_write(c.addr, c.src, c.len, 5), c.result);
        EXPECT_EQ(cd_dma_log_get_total(), 0u);
    }
    ASSERT_EQ(dma_host_cdrom_write(0x80020000u, data, 12, 77), 1);
    EXPECT_EQ(ram_word(0x20008), 0xCCu);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    // The write poses as channel 3 while it runs; afterwards -1 and depth 0 must be back, or later
    // stores would be credited to a DMA.
    EXPECT_EQ(g_dma_move.ch, -1) << "restored afterwards";
    EXPECT_EQ(g_dma_move.depth, 0);
    // The write to 0x1C0000 itself succeeds; the log count is what stays.
    ASSERT_EQ(dma_host_cdrom_write(0x801C0000u, data, 4, 78), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 1u) << "the work area is not logged";
}

} // namespace
