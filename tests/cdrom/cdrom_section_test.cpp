// The CD-ROM save-state section: written mid-stream, mid-lid-cycle,
// during CD-DA play and with a held-back INT1, a section restored into a
// freshly initialised controller at another cycle count goes on exactly
// as the original; a damaged section is refused whole and changes
// nothing; the two shorter forms still load.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "cdrom_xa_fixture.h"
#include "spu/spu.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;

// The base form takes 4935 bytes. A 4-byte tag, four 4-byte ring fields and eight slots of 2348
// bytes bring it to 23739, and a second tag and one pending-Setloc byte to 23744.
constexpr int kFull = 23744;
constexpr uint64_t kLid = 67737600;

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The size check comes first because cdrom_snapshot_write is given no length: the buffer must
// match what the drive reports.
std::vector<uint8_t> save() {
    EXPECT_EQ(cdrom_snapshot_bytes(), kFull);
    std::vector<uint8_t> s(kFull);
    cdrom_snapshot_write(s.data());
    return s;
}

// Compared by exact cycle as well as by content, so a restored drive that raises an interrupt one
// cycle off fails the test.
struct Seen {
    uint64_t at;
    uint8_t type;
    std::vector<uint8_t> response;
    bool operator==(const Seen &o) const { return at == o.at && type == o.type && response == o.response; }
};

// A guest that takes every interrupt at the line and acknowledges it, and
// reads each sector through the data FIFO; times relative to `base`.
std::vector<Seen> observe(uint64_t cycles, uint64_t base, std::vector<uint8_t> *data = nullptr) {
    std::vector<Seen> seen;
    // The end is fixed once, and each wait gets just the cycles that remain, so the runs before
    // and after a restore cover the same span.
    const uint64_t end = g_psx_clock.cycle_count + cycles;
    while (g_psx_clock.cycle_count < end) {
        Irq irq = wait_irq(end - g_psx_clock.cycle_count);
        if (!irq.type) break;
        if (irq.type == 1 && data) {
            // take() leaves bank 0 selected, where this write asks for the sector data; in bank 1
            // the same port acknowledges interrupts. The FIFO is drained before the acknowledge,
            // while this sector is still the current one.
            cdrom_write(kPort3, 0x80);
            while (cdrom_read(kIndex) & 0x40) data->push_back(static_cast<uint8_t>(cdrom_read(kPort2)));
            cdrom_write(kPort3, 0x00);
        }
        acknowledge();
        seen.push_back({irq.cycle - base, irq.type, irq.response});
    }
    return seen;
}

struct Scenario {
    const char *name;
    std::function<void()> setup; // leaves the drive where the section is taken
    uint64_t follow;             // cycles observed after the save
    bool ack_first;              // the guest acknowledges a waiting flag first
};

// Takes one interrupt and drops it unchecked. A command with a second response, or a read's first
// sector, leaves that one to the next wait.
void run_command(uint8_t cmd, const std::vector<uint8_t> &p = {}) {
    command(cmd, p);
    next_irq();
}

void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    run_command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
}

TEST(CdromSection, ARestoredSectionGoesOnAsTheOriginal) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    const Scenario scenarios[] = {
        {"in the middle of a read stream",
         [] {
             run_command(0x0E, {0x80});
             setloc(20);
             run_command(0x06);
             next_irq(); // the first sector
             // Less than the 225792 cycles between double-speed sectors, so the section is taken
             // between two of them.
             run(100000);
         },
         3000000, false},
        {"with a held-back INT1",
         [] {
             setloc(20);
             command(0x06);
             wait_irq(); // INT3 not acknowledged: the first sector is held back
             // The first single-speed sector is due 903168 cycles after ReadN and the second at
             // 1354752, so exactly one INT1 is waiting behind the unacknowledged INT3.
             run(1000000);
         },
         4000000, true},
        {"during CD-DA play",
         [] {
             spu_init();
             // Mode 0x04 turns on position reports, which give the play scenario interrupts to
             // compare; the 0x02 below is the track number.
             run_command(0x0E, {0x04});
             run_command(0x03, {0x02});
             for (int i = 0; i < 6; i++) run(564480);
         },
         12000000, false},
    };
    // Each scenario is played on twice from the same section, first by the drive that wrote it and
    // then by a new one, and the two recordings must agree.
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        fresh_drive(disc.c_str());
        s.setup();
        const std::vector<uint8_t> section = save();
        const uint64_t saved_at = g_psx_clock.cycle_count;
        const uint32_t i_stat = memory_get_i_stat(); // the interrupt controller is not the drive's
        if (s.ack_first) {
            EXPECT_EQ(section[4933], 1) << "a data-ready is held back";
            acknowledge();
        }
        // Empties the CD audio so that the ring compared later holds what was played after the
        // save. The same reset precedes the second run.
        spu_cd_audio_reset();
        std::vector<uint8_t> data_a;
        const auto a = observe(s.follow, saved_at, &data_a);
        const auto ring_a = xatest::cd_ring();
        EXPECT_FALSE(a.empty());

        // A fresh controller on the same disc, at another time.
        g_psx_clock.cycle_count = saved_at + 987654321;
        // The section does not carry I_STAT, so an interrupt already raised at the save has to be
        // put back by hand for the second run to begin alike.
        memory_set_i_stat(i_stat);
        cdrom_init(disc.c_str());
        ASSERT_EQ(cdrom_snapshot_read(section.data(), kFull), 1);
        // Must precede the acknowledge, which changes the drive's state and would make the two
        // sections differ.
        EXPECT_TRUE(save() == section) << "written back unchanged";
        if (s.ack_first) acknowledge();
        spu_cd_audio_reset();
        std::vector<uint8_t> data_b;
        // Each run subtracts its own starting cycle, so the jump of 987654321 cycles drops out of
        // the comparison.
        const auto b = observe(s.follow, g_psx_clock.cycle_count, &data_b);
        EXPECT_TRUE(a == b) << "the same interrupts, responses and times";
        EXPECT_TRUE(data_a == data_b) << "the same sector bytes";
        EXPECT_TRUE(ring_a == xatest::cd_ring()) << "the same CD audio";
    }
}

TEST(CdromSection, ASectionSavedDuringTheLidCycleRestartsAWholeOpenCycleWithoutANewInterrupt) {
    qvtest::TempDir tmp;
    const auto disc = make_cooked_image(tmp, 40, 3);
    fresh_drive(disc.c_str());
    debug_force_cd_reinsert();
    ASSERT_EQ(next_irq().type, 5);
    // The section is taken with half the open time gone. If the remainder were restored, the lid
    // would close after another 33868800 cycles and the check at kLid - 1000 would find a disc.
    run(kLid / 2);
    const auto section = save();

    g_psx_clock.cycle_count += 5000000;
    // With the line cleared here, an INT5 raised again by the restore would show up in the
    // line_raised check below.
    memory_set_i_stat(0);
    cdrom_init(disc.c_str());
    ASSERT_EQ(cdrom_snapshot_read(section.data(), kFull), 1);
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid is open again";
    const uint64_t restored = g_psx_clock.cycle_count;
    run(kLid - 1000);
    EXPECT_FALSE(line_raised()) << "no second lid interrupt";
    EXPECT_EQ(cdrom_has_disc(), 0) << "open for two whole seconds";
    run(2000);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_GE(g_psx_clock.cycle_count - restored, kLid);
    command(0x01);
    EXPECT_EQ(hex(next_irq().response), "12") << "the shell-open latch, then cleared";
    command(0x01);
    EXPECT_EQ(hex(next_irq().response), "02");
}

// Offsets in the section.
constexpr size_t kParamCount = 37, kResponseRead = 57, kResponseCount = 61;
constexpr size_t kFifoPos = 2405, kFifoSize = 2413, kLastSize = 4761;
constexpr size_t kDivisor = 4883, kGameDivisor = 4887, kInstantRate = 4891;
constexpr size_t kQueuedCount = 4925, kTag2 = 4935, kRingRead = 4939, kRingWrite = 4943, kHeldSlot = 4947;
// A slot is 2340 sector bytes followed by two 4-byte numbers, bytes consumed at +2340 and size at
// +2344. Eight slots from 4955 end at 4955 + 8 * 2348 = 23739, where the next tag begins.
constexpr size_t kHeldPresent = 4951, kSlots = 4955, kSlotBytes = 2348, kTag3 = 23739, kSetlocPending = 23743;

// Numbers in the section are little-endian: 4096 is stored as 00 10 00 00.
void put32(std::vector<uint8_t> &s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) s[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(CdromSection, ADamagedSectionIsRefusedWholeAndChangesNothing) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    // Mode 0xA0 is double speed with whole 2340-byte sectors, the largest a slot can hold.
    run_command(0x0E, {0xA0});
    setloc(30);
    run_command(0x06);
    next_irq();
    const auto good = save();
    // The target drive is left in another state than the one `good` describes, with another mode
    // and Setloc and no read. If part of a refused section were applied, `save() == before` would
    // fail.
    fresh_drive(disc.c_str());
    setloc(5);
    const auto before = save();

    struct Damage {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> apply;
    };
    // Slot 3 starts at 4955 + 3 * 2348 = 11999. A slot in the middle of the ring shows that slots
    // beyond the first are checked as well.
    const size_t slot3 = kSlots + 3 * kSlotBytes;
    // Each case spoils a fresh copy of a valid section. Many sit one step past a limit, such as
    // 2341 for a 2340-byte sector or 8 for a ring of eight slots; 0xFFFFFFFF is -1 when read as a
    // signed number. The size cases miss an accepted length by one byte: 23739 less one, 4935 plus
    // one.
    const Damage cases[] = {
        {"17 parameters", [](auto &s) { put32(s, kParamCount, 17); }},
        {"response read past the count", [](auto &s) { put32(s, kResponseRead, 2); put32(s, kResponseCount, 1); }},
        {"17 response bytes", [](auto &s) { put32(s, kResponseCount, 17); }},
        {"17 queued parameters", [](auto &s) { put32(s, kQueuedCount, 17); }},
        {"FIFO position past its size", [](auto &s) { put32(s, kFifoPos, 2341); }},
        {"FIFO larger than a sector", [](auto &s) { put32(s, kFifoSize, 4096); }},
        {"negative FIFO position", [](auto &s) { put32(s, kFifoPos, 0xFFFFFFFFu); }},
        {"last sector of 1000 bytes", [](auto &s) { put32(s, kLastSize, 1000); }},
        {"instant rate 0", [](auto &s) { put32(s, kInstantRate, 0); }},
        {"instant rate 4097", [](auto &s) { put32(s, kInstantRate, 4097); }},
        {"negative divisor", [](auto &s) { put32(s, kDivisor, 0xFFFFFFFFu); }},
        {"negative game divisor", [](auto &s) { put32(s, kGameDivisor, 0x80000000u); }},
        {"no CDF2 tag", [](auto &s) { s[kTag2] = 'X'; }},
        {"ring read index 8", [](auto &s) { put32(s, kRingRead, 8); }},
        {"ring write index -1", [](auto &s) { put32(s, kRingWrite, 0xFFFFFFFFu); }},
        {"held slot 9", [](auto &s) { put32(s, kHeldSlot, 9); }},
        {"held presentation 502", [](auto &s) { put32(s, kHeldPresent, 502); }},
        {"slot consumed past its size", [slot3](auto &s) { put32(s, slot3 + 2340, 2049); put32(s, slot3 + 2344, 2048); }},
        {"slot larger than a sector", [slot3](auto &s) { put32(s, slot3 + 2344, 2341); }},
        {"negative slot consumed", [slot3](auto &s) { put32(s, slot3 + 2340, 0xFFFFFFF0u); }},
        {"no CDF3 tag", [](auto &s) { s[kTag3 + 3] = '4'; }},
        {"pending Setloc 2", [](auto &s) { s[kSetlocPending] = 2; }},
        {"one byte more", [](auto &s) { s.push_back(0); }},
        {"one byte less than the ring form", [](auto &s) { s.resize(23738); }},
        {"one byte more than the base form", [](auto &s) { s.resize(4936); }},
        {"empty", [](auto &s) { s.clear(); }},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> s = good;
        d.apply(s);
        const int size = static_cast<int>(s.size());
        // The empty case passes null with size 0, so that combination is covered along with the
        // others.
        EXPECT_EQ(cdrom_snapshot_validate(s.empty() ? nullptr : s.data(), size), 0);
        EXPECT_EQ(cdrom_snapshot_read(s.empty() ? nullptr : s.data(), size), 0);
        EXPECT_TRUE(save() == before) << "nothing changed";
    }
    EXPECT_EQ(cdrom_snapshot_read(nullptr, kFull), 0);
    // The undamaged section passes, so the refusals above are due to the damage and not to
    // something in `good` itself.
    EXPECT_EQ(cdrom_snapshot_validate(good.data(), kFull), 1);
    EXPECT_TRUE(save() == before) << "validating changes nothing either";
}

TEST(CdromSection, TheShorterFormsLoad) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    run_command(0x0E, {0x80});
    setloc(30);
    run_command(0x06);
    next_irq();
    cdrom_write(kPort3, 0x80); // the sector is in the data FIFO, 10 bytes read
    // The ten reads move the FIFO position to 10, a value that can be told from a default when
    // slot 0 is rebuilt from the base form.
    for (int i = 0; i < 10; i++) cdrom_read(kPort2);
    auto full = save();
    ASSERT_EQ(std::string(full.begin() + kTag2, full.begin() + kTag2 + 4), "CDF2");
    ASSERT_EQ(std::string(full.begin() + kTag3, full.begin() + kTag3 + 4), "CDF3");

    // The base form: slot 0 mirrors the data FIFO, the rest of the ring is
    // empty, nothing is pending.
    std::vector<uint8_t> base(full.begin(), full.begin() + 4935);
    // A new drive before each load, so that nothing seen afterwards can be left over from the
    // stream that was saved.
    fresh_drive(disc.c_str());
    ASSERT_EQ(cdrom_snapshot_validate(base.data(), 4935), 1);
    ASSERT_EQ(cdrom_snapshot_read(base.data(), 4935), 1);
    auto back = save();
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4935), base);
    // These sixteen bytes are the read index, write index, held slot and held presentation, all
    // zero after a base-form load.
    for (size_t i = kRingRead; i < kSlots; i++) EXPECT_EQ(back[i], 0) << i;
    // The FIFO's bytes start at 65 and run for 2340 bytes, up to its position field at 2405.
    EXPECT_EQ(std::memcmp(&back[kSlots], &base[65], 2340), 0) << "slot 0 holds the FIFO's bytes";
    uint32_t consumed = 0, size = 0;
    // Copied rather than read through a pointer, because offset 7295 is not aligned for a 32-bit
    // value.
    std::memcpy(&consumed, &back[kSlots + 2340], 4);
    std::memcpy(&size, &back[kSlots + 2344], 4);
    EXPECT_EQ(consumed, 10u);
    EXPECT_EQ(size, 2048u);
    for (int k = 1; k < 8; k++) {
        std::memcpy(&size, &back[kSlots + static_cast<size_t>(k) * kSlotBytes + 2344], 4);
        EXPECT_EQ(size, 0u) << "slot " << k;
    }

    // The ring form keeps the ring.
    std::vector<uint8_t> ring(full.begin(), full.begin() + 23739);
    fresh_drive(disc.c_str());
    ASSERT_EQ(cdrom_snapshot_read(ring.data(), 23739), 1);
    back = save();
    // The comparison stops at 23739: the tag and the pending-Setloc byte after it are not in the
    // ring form, so `ring` has nothing to hold against them.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 23739), ring);
}

} // namespace
