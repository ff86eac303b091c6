// The per-part digests on a whole machine running a guest program: what a
// change of one part of the machine changes, and what it must not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"
#include "netplay/netplay_state_digest.h"
#include "savestate/savestate_fixture.h"
#include "spu/spu.h"

namespace {

struct Named {
    const char *name;
    uint32_t value;
};

// Every digest with its name, core parts first.
std::vector<Named> all_digests(const CPUState &cpu) {
    NetplayCoreDigest c;
    netplay_core_digest_parts(&cpu, &c);
    NetplaySioDigestParts s;
    netplay_sio_digest_parts(&s);
    return {{"cpu", c.cpu},
            {"clk", c.clk},
            {"tim", c.tim},
            {"ram", c.ram},
            {"dirty", c.dirty},
            {"mod", c.mod},
            {"total", c.total},
            {"av", netplay_av_digest()},
            {"spu", netplay_spu_digest()},
            {"aux", netplay_aux_digest()},
            {"mdec", netplay_mdec_digest()},
            {"cd", netplay_cdrom_digest()},
            {"spad", netplay_spad_digest()},
            {"dma", netplay_dma_digest()},
            {"sio", netplay_sio_digest()},
            {"sio0", s.part[0]},
            {"sio1", s.part[1]},
            {"sio2", s.part[2]},
            {"sio3", s.part[3]},
            {"sio4", s.part[4]},
            {"ext", netplay_baseline_ext_digest()},
            {"master", netplay_master_digest(&cpu)}};
}

// Joins the names whose values differ with commas, for example "ram,total,master", and returns an
// empty string when nothing differs. Both lists must come from all_digests, because b is indexed
// by a's length.
std::string changed(const std::vector<Named> &a, const std::vector<Named> &b) {
    std::string out;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].value != b[i].value) out += std::string(out.empty() ? "" : ",") + a[i].name;
    return out;
}

// Runs six frames after the base set-up, so the digests are taken from a machine that has executed
// guest code and not from its power-on state.
class Digests : public qvss::Machine {
protected:
    void SetUp() override {
        qvss::Machine::SetUp();
        run_frames(6);
    }
};

TEST_F(Digests, EachPartOfTheMachineChangesOnlyItsOwnDigests) {
    struct Case {
        const char *what;
        // The lambdas capture nothing, so they convert to plain function pointers. The CPU cases
        // alter the copy passed in, while the memory cases ignore it and alter the machine's own
        // RAM, scratchpad, VRAM or SPU RAM.
        void (*change)(CPUState &);
        const char *digests;
    } cases[] = {
        {"one flipped RAM byte", [](CPUState &) { memory_get_ram_ptr()[0x12345] ^= 0x40; }, "ram,total,master"},
        {"one GTE control register", [](CPUState &c) { c.gte_ctrl[5] ^= 1; }, "cpu,total,master"},
        {"the PC", [](CPUState &c) { c.pc ^= 4; }, "cpu,total,master"},
        {"a register outside the digest", [](CPUState &c) { c.cop0[3] ^= 1; }, ""},
        {"one scratchpad byte", [](CPUState &) { memory_get_scratchpad_ptr()[1000] ^= 1; }, "spad,ext"},
        {"one VRAM pixel", [](CPUState &) { gpu_get_vram()[512 * 1024 - 1] ^= 0x8000; }, "av"},
        {"one SPU RAM byte", [](CPUState &) { spu_get_ram_ptr()[0x7F000] ^= 1; }, "spu,aux,ext"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's own CPU state stays untouched; only this copy is changed and digested.
        CPUState copy = cpu;
        const std::vector<Named> before = all_digests(copy);
        EXPECT_EQ(changed(before, all_digests(copy)), "") << "a digest is a function of the state";
        c.change(copy);
        EXPECT_EQ(changed(before, all_digests(copy)), c.digests);
        // The memory cases act on shared machine state, so without this second XOR the next case
        // would start from a changed machine. The empty difference afterwards also shows that the
        // digests depend on present content and not on the history of writes.
        c.change(copy); // each change is its own inverse
        EXPECT_EQ(changed(before, all_digests(copy)), "");
    }
}

TEST_F(Digests, TheRamDigestIsTheCrcOfMainRamAndTheTotalChainsTheParts) {
    NetplayCoreDigest d;
    netplay_core_digest_parts(&cpu, &d);
    EXPECT_EQ(d.ram, crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()));
    EXPECT_EQ(d.mod, 0u) << "no title mod keeps a digest";
    // The order of the words is part of the rule: a CRC over the same five values in another order
    // would differ, and two peers must agree on it. The array is 20 bytes long.
    const uint32_t parts[5] = {d.cpu, d.clk, d.tim, d.ram, d.dirty};
    EXPECT_EQ(d.total, crc32_compute(parts, sizeof parts)) << "five little-endian words, no mod digest";
    EXPECT_EQ(netplay_core_digest(&cpu), d.total);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
    // d still holds the values computed above, so the zeros show that a null CPU clears the record
    // and does not leave old digests in it.
    netplay_core_digest_parts(nullptr, &d);
    EXPECT_EQ(d.total, 0u);
    EXPECT_EQ(d.ram, 0u);
}

TEST_F(Digests, TheGpuSnapshotsLastTwelveBytesDoNotCountForTheAvDigest) {
    const int n = gpu_snapshot_bytes();
    // The offsets n - 12 and n - 4 below would wrap around for a shorter snapshot.
    ASSERT_GT(n, 12);
    std::vector<uint8_t> snap(static_cast<size_t>(n)), changed_snap(static_cast<size_t>(n));
    ASSERT_EQ(gpu_snapshot_write(snap.data()), 1);
    const uint32_t before = netplay_av_digest();
    std::vector<uint8_t> tail = snap;
    qvss::wr32(&tail[size_t(n) - 12], 16);  // 24-bit upload start
    qvss::wr32(&tail[size_t(n) - 4], 240); // last 24-bit picture height
    // Loading the edited snapshot puts the new tail into the live GPU, which is what the digest
    // reads.
    ASSERT_EQ(gpu_snapshot_read(tail.data(), uint32_t(n)), 1);
    ASSERT_EQ(gpu_snapshot_write(changed_snap.data()), 1);
    // Without this check an unchanged digest would prove nothing, since the load might simply have
    // dropped the tail.
    ASSERT_NE(changed_snap, snap) << "the tail took the new values";
    EXPECT_EQ(netplay_av_digest(), before);
    // A field before the tail counts.
    std::vector<uint8_t> head = snap;
    // This starts again from the unedited snapshot, so the tail returns to its old values as well.
    // As the tail does not count, the difference must come from byte 0.
    head[0] ^= 1; // texture page x
    ASSERT_EQ(gpu_snapshot_read(head.data(), uint32_t(n)), 1);
    EXPECT_NE(netplay_av_digest(), before);
}

TEST_F(Digests, TheRegistersOnlySwitchLeavesSpuRamOutOfTheSoundDigests) {
    qvtest::ScopedEnv regs_only("PSX_RB_SPU_DIG_REGS_ONLY", "1");
    // The capture has to exist before the first digest, because the notice is printed from there.
    // The exact comparison at the end also shows that it is printed once, although several digests
    // are taken.
    qvtest::StderrCapture cap;
    const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
    // The same byte changes both the spu and the aux digest when the switch is off, as the table
    // of cases above expects.
    spu_get_ram_ptr()[0x7F000] ^= 1;
    EXPECT_EQ(netplay_spu_digest(), spu);
    EXPECT_EQ(netplay_aux_digest(), aux);
    const uint32_t r = netplay_spu_regs_digest();
    // The sound digest is then the CRC of the four bytes of the register digest, not the register
    // digest itself.
    EXPECT_EQ(netplay_spu_digest(), crc32_compute(&r, 4)) << "the registers' CRC chained alone";
    EXPECT_EQ(cap.take(), "quorvalen: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \xE2\x80\x94 skip SPU RAM in "
                          "spu/aux)\n");
}

TEST_F(Digests, TheSerialPortDigestCoversItsFirstFourSectionsAndThePartsAddUp) {
    const uint64_t n = sio_snapshot_bytes();
    std::vector<uint8_t> snap(n);
    sio_snapshot_write(snap.data());
    // Each entry is the offset just past a section, so section i runs from ends[i - 1], or 0 for
    // the first, up to ends[i]. The last entry must equal the snapshot's size.
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    ASSERT_EQ(ends[4], n);
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(snap.data(), ends[3]));
    NetplaySioDigestParts p;
    // The return value covers only the fifth section, which netplay_sio_digest leaves out.
    // Together the two calls cover every byte of the snapshot.
    EXPECT_EQ(netplay_sio_digest_parts(&p), crc32_compute(snap.data() + ends[3], n - ends[3]));
    uint32_t from = 0;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(p.part[i], crc32_compute(snap.data() + from, ends[i] - from)) << i;
        from = ends[i];
    }
    // With no record to fill, the answer is the snapshot's size and not a checksum.
    EXPECT_EQ(netplay_sio_digest_parts(nullptr), uint32_t(n));
}

TEST_F(Digests, AScratchBufferThatCannotGrowGivesZeroAndIsCounted) {
    netplay_digest_set_scratch_limit(64);
    // The counter is cumulative, so the test compares against its value at this point.
    const uint64_t lost = netplay_digest_unavailable_count();
    EXPECT_EQ(netplay_cdrom_digest(), 0u);
    NetplaySioDigestParts p;
    // The fill pattern makes a part that was not written visible: it would read 0xABABABAB and not
    // 0.
    std::memset(&p, 0xAB, sizeof p);
    EXPECT_EQ(netplay_sio_digest_parts(&p), 0u);
    for (uint32_t v : p.part) EXPECT_EQ(v, 0u) << "a zero record, never an old one";
    // One for the CD-ROM digest and one for the serial port parts: a call that fails counts once,
    // however many parts it zeroes.
    EXPECT_EQ(netplay_digest_unavailable_count(), lost + 2);
    // A limit of 0 lifts the restriction. The setting is global, so leaving 64 in place would also
    // zero digests taken later in the process.
    netplay_digest_set_scratch_limit(0);
    EXPECT_NE(netplay_cdrom_digest(), 0u);
}

} // namespace
