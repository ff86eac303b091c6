// The CD-ROM controller's command set as a guest driver sees it: scripted
// command sequences through the ports with the interrupts they raise, the
// response bytes and the cycles from the command write to each raise.
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;

// Every posted response reaches the interrupt controller 5000 cycles later.
constexpr uint64_t kRaise = 5000;

// One interrupt a step must produce. The times of several entries are all counted from the same
// command write, not from the interrupt before.
struct Expect {
    uint8_t type;
    std::vector<uint8_t> response;
    uint64_t after; // cycles from the command write to the raise
};

struct Step {
    const char *what;
    uint8_t cmd;
    std::vector<uint8_t> params;
    std::vector<Expect> irqs;
    // Must be false while a read stream is running, since the next sector's INT1 would land in the
    // quiet window and fail the step.
    bool quiet_after = true; // nothing more is raised in the next 2 million cycles
};

// Plays the steps on one drive without resetting it between them, so each step starts from the
// state and the clock the previous one left. Reordering or inserting a step can change the status
// bytes, positions and times expected further down.
void run_script(const std::vector<Step> &steps) {
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        // Taken before the command write, because the expected times include everything from the
        // write itself.
        const uint64_t t0 = g_psx_clock.cycle_count;
        command(s.cmd, s.params);
        for (const auto &e : s.irqs) {
            // Taking the interrupt also acknowledges it, which lets a second response that is held
            // back by a pending flag come through.
            Irq irq = next_irq();
            EXPECT_EQ(irq.type, e.type);
            EXPECT_EQ(hex(irq.response), hex(e.response));
            EXPECT_EQ(irq.cycle - t0, e.after);
        }
        if (s.quiet_after) {
            // This wait also moves the drive on. A Play step spends 5000 + 2000000 cycles here,
            // and at 33868800 / 75 = 451584 cycles per single-speed sector that is four whole
            // sectors, which the GetlocP steps after Play rely on. Changing the window changes
            // those positions.
            EXPECT_EQ(wait_irq(2000000).type, 0) << "an interrupt nobody expected";
        }
    }
}

// INT3 acknowledges a command and INT5 reports an error; both are posted at the command write, so
// only the fixed raise delay counts.
Expect int3(std::vector<uint8_t> r) { return {3, std::move(r), kRaise}; }
Expect int5(std::vector<uint8_t> r) { return {5, std::move(r), kRaise}; }
// The delay runs from the command write to the moment the response is posted, and the raise comes
// kRaise later. GetID's 33868 therefore arrives at cycle 38868.
Expect second(uint8_t type, std::vector<uint8_t> r, uint64_t delay) { return {type, std::move(r), delay + kRaise}; }

TEST(CdromCommands, ScriptWithADiscAnswersAndTimesEveryCommand) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(cdrom_mounted_track_count(), 2);
    // The GetTD answers follow from this size: 600 sectors plus the 150-sector lead-in offset is
    // 750, or 10 seconds at 75 sectors each.
    EXPECT_EQ(cdrom_mounted_sector_count(), 600);

    // Pause while reading LBA 13 at single speed: 13 x 42596 / 4500 + 1124584, doubled.
    const uint64_t pause_at_13 = (13ull * 42596 / 4500 + 1124584) * 2;
    // In the status byte 0x02 is the motor, 0x20 reading, 0x40 seeking and 0x01 an error, so 0x22
    // means reading with the motor on. The pause time divides before it doubles: 13 x 42596 / 4500
    // truncates to 123, giving (123 + 1124584) x 2 = 2249414 cycles. The position is 13 because
    // sector 12 has already been delivered.
    run_script({
        {"Getstat", 0x01, {}, {int3({0x02})}},
        {"Test 20: controller version", 0x19, {0x20}, {int3({0x94, 0x09, 0x19, 0xC0})}},
        {"Test with another sub-function", 0x19, {0x03}, {int3({0x02})}},
        {"Test without a sub-function", 0x19, {}, {int3({0x02})}},
        {"GetTN", 0x13, {}, {int3({0x02, 0x01, 0x02})}},
        {"GetTD 0: lead-out 600 + 150 = 00:10", 0x14, {0x00}, {int3({0x02, 0x00, 0x10})}},
        {"GetTD 1", 0x14, {0x01}, {int3({0x02, 0x00, 0x02})}},
        {"GetTD 2: INDEX 01 at 450", 0x14, {0x02}, {int3({0x02, 0x00, 0x08})}},
        {"GetTD AA", 0x14, {0xAA}, {int3({0x02, 0x00, 0x10})}},
        {"GetTD without a track", 0x14, {}, {int3({0x02, 0x00, 0x10})}},
        {"Setloc 00:02:10 (LBA 10), far from the start", 0x02, {0x00, 0x02, 0x10}, {int3({0x02})}},
        {"SeekL far: seeking, then on its target and not reading", 0x15, {}, {int3({0x42}), second(2, {0x02}, 1806336)}},
        {"GetlocP at the seek target", 0x11, {}, {int3({0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10})}},
        {"GetlocL before any sector: no header to answer from", 0x10, {}, {int5({0x03, 0x80})}},
        {"Pause after a seek: not reading, so at once", 0x09, {}, {int3({0x02}), second(2, {0x02}, 5000)}},
        {"Setloc 00:02:12, two sectors on", 0x02, {0x00, 0x02, 0x12}, {int3({0x02})}},
        // Due after 2048 cycles, before its INT3 was even raised: it waits for the acknowledge.
        {"SeekP near", 0x16, {}, {int3({0x42}), second(2, {0x02}, kRaise)}},
        {"ReadN: first sector at single speed", 0x06, {}, {int3({0x22}), second(1, {0x22}, 903168)}, false},
        {"GetlocL after LBA 12", 0x10, {}, {int3({0x00, 0x02, 0x12, 0x02, 0x00, 0x00, 0x08, 0x00})}, false},
        {"Pause while reading", 0x09, {}, {int3({0x02}), second(2, {0x02}, pause_at_13)}},
        {"Init", 0x0A, {}, {int3({0x02}), second(2, {0x02}, 131072)}},
        {"GetID", 0x1A, {}, {int3({0x02}), second(2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}, 33868)}},
        {"ReadTOC", 0x1E, {}, {int3({0x02}), second(2, {0x02}, 30000000)}},
        {"MotorOn with the motor running", 0x07, {}, {int5({0x03, 0x20})}},
        {"Stop", 0x08, {}, {int3({0x02}), second(2, {0x00}, 30000)}},
        {"MotorOn", 0x07, {}, {int3({0x00}), second(2, {0x02}, 30000)}},
        {"Pause with nothing read or played", 0x09, {}, {int3({0x02}), second(2, {0x02}, 5000)}},
        {"Setmode double speed", 0x0E, {0x80}, {int3({0x02})}},
        {"Setfilter", 0x0D, {0x01, 0x02}, {int3({0x02})}},
        {"Getparam", 0x0F, {}, {int3({0x02, 0x80, 0x00, 0x01, 0x02})}},
        {"Mute", 0x0B, {}, {int3({0x02})}},
        {"Demute", 0x0C, {}, {int3({0x02})}},
        {"Setloc second 60", 0x02, {0x00, 0x60, 0x00}, {int5({0x03, 0x10})}},
        {"Setloc sector 75", 0x02, {0x00, 0x00, 0x75}, {int5({0x03, 0x10})}},
        {"Setloc minute digit A", 0x02, {0x0A, 0x00, 0x00}, {int5({0x03, 0x10})}},
        {"Setloc with two parameters", 0x02, {0x00, 0x03}, {int3({0x02})}},
        {"undefined 00", 0x00, {}, {int5({0x03})}},
        {"undefined 04", 0x04, {}, {int5({0x03})}},
        {"undefined 1F", 0x1F, {}, {int5({0x03})}},
        {"undefined 50", 0x50, {}, {int5({0x03})}},
    });
    // The refused Setloc values left the target where the last valid one put it.
    EXPECT_EQ(cdrom_get_setloc_lba(), 12);
}

// Status bit 0x10 stands in every answer here. Errors add 0x01, and SeekL also 0x04, giving 0x15.
// GetID is the odd one: it is first acknowledged with INT3 and fails only in its second response.
TEST(CdromCommands, ScriptWithoutADiscAnswersTheErrors) {
    fresh_drive(nullptr);
    EXPECT_EQ(cdrom_has_disc(), 0);
    run_script({
        {"Getstat", 0x01, {}, {int3({0x10})}},
        {"ReadN", 0x06, {}, {int5({0x11})}},
        {"ReadS", 0x1B, {}, {int5({0x11})}},
        {"SeekL", 0x15, {}, {int5({0x15})}},
        {"Play", 0x03, {}, {int5({0x11})}},
        {"GetTD", 0x14, {0x01}, {int5({0x11, 0x80})}},
        {"GetTN", 0x13, {}, {int3({0x10, 0x01, 0x01})}},
        {"GetID", 0x1A, {}, {int3({0x10}), second(5, {0x18, 0x80}, 33868)}},
        {"Init", 0x0A, {}, {int3({0x10}), second(2, {0x10}, 131072)}},
    });
}

TEST(CdromCommands, AFailedOpenLeavesNoDisc) {
    qvtest::TempDir tmp;
    // The cue file is never written, so the open fails and the guest must see the same status as
    // with an empty drive.
    fresh_drive(tmp.file("missing.cue").c_str());
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(cdrom_mounted_sector_count(), 0);
    command(0x01);
    EXPECT_EQ(hex(next_irq().response), "10");
}

// Status bit 0x80 marks playing. It stays set through the Setloc in the pregap, which only stores
// a target, and goes away with Pause.
TEST(CdromCommands, PlayStartsOnlyOnAudio) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    run_script({
        {"Setloc in the data track", 0x02, {0x00, 0x02, 0x05}, {int3({0x02})}},
        {"Play there: nothing starts", 0x03, {}, {int3({0x82})}},
        {"GetlocP still on track 1", 0x11, {}, {int3({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00})}},
        {"Play track 1 (data)", 0x03, {0x01}, {int5({0x83, 0x10})}},
        {"Play track 3 (none)", 0x03, {0x03}, {int5({0x83, 0x10})}},
        {"Play track 2 from its start", 0x03, {0x02}, {int3({0x82})}},
        // Play runs while the script waits: four sectors have gone by.
        {"GetlocP on track 2 after 450", 0x11, {}, {int3({0x02, 0x01, 0x00, 0x00, 0x04, 0x00, 0x08, 0x04})}},
        {"Setloc in track 2's pregap", 0x02, {0x00, 0x06, 0x00}, {int3({0x82})}},
        {"Play there starts at the position", 0x03, {}, {int3({0x82})}},
        {"GetlocP before the track start reads 0", 0x11, {}, {int3({0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 0x04})}},
        // No sector was delivered, so the pause is timed from position 0.
        {"Pause ends play", 0x09, {}, {int3({0x02}), second(2, {0x02}, 2249168)}},
    });
}

TEST(CdromCommands, ACommandWrittenWhileAFlagIsPendingWaitsForTheAcknowledge) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x01);
    // Waits without acknowledging, so the flag stays pending and blocks the commands that follow.
    Irq first = wait_irq();
    ASSERT_EQ(first.type, 3);
    // Not acknowledged: the next commands queue, and the newest one wins.
    command(0x19, {0x20});
    // Bit 7 of the index port reads as busy for as long as a command is queued.
    EXPECT_EQ(cdrom_read(kIndex) & 0x80, 0x80u);
    command(0x13);
    run(100000);
    EXPECT_FALSE(line_raised());
    // The flag still holds the first INT3, so neither queued command has run.
    EXPECT_EQ(read_flag() & 7, 3);

    const uint64_t ack_at = g_psx_clock.cycle_count;
    acknowledge();
    EXPECT_EQ(cdrom_read(kIndex) & 0x80, 0u);
    Irq queued = next_irq();
    // This is GetTN's answer. The replaced Test command would have given 94 09 19 C0, and the
    // quiet wait below shows it does not run later either.
    EXPECT_EQ(hex(queued.response), "02 01 02");
    // The queued command starts at the acknowledge, so its raise delay counts from there and not
    // from the port write.
    EXPECT_EQ(queued.cycle - ack_at, kRaise);
    EXPECT_EQ(wait_irq(1000000).type, 0);
}

TEST(CdromCommands, ANewCommandCancelsADueSecondResponse) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x1A);
    ASSERT_EQ(next_irq().type, 3);
    // Getstat is written about 5000 cycles after GetID, well before the second response falls due
    // at 33868.
    command(0x01);
    ASSERT_EQ(next_irq().type, 3);
    EXPECT_EQ(wait_irq(1000000).type, 0) << "GetID's second response was not cancelled";
}

TEST(CdromCommands, ADueSecondResponseWaitsForTheFlagsToClear) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x1A);
    // Leaves INT3 unacknowledged, which is what holds the second response back.
    ASSERT_EQ(wait_irq().type, 3);
    run(200000); // well past GetID's 33868 cycles
    EXPECT_EQ(read_flag() & 7, 3);
    const uint64_t ack_at = g_psx_clock.cycle_count;
    acknowledge();
    Irq id = next_irq();
    EXPECT_EQ(id.type, 2);
    // The full raise delay starts at the acknowledge, although the response had been due long
    // before.
    EXPECT_EQ(id.cycle - ack_at, kRaise);
}

TEST(CdromCommands, AMaskedResponseStaysInTheFlagUntilEnabled) {
    fresh_drive(nullptr);
    select_bank(1);
    cdrom_write(kPort2, 0x00); // enable mask 0
    command(0x01);
    run(100000);
    EXPECT_FALSE(line_raised());
    select_bank(1);
    // The low three bits hold the pending INT3 and the upper three read as ones. Bank 3 shows the
    // same register, while banks 0 and 2 show the enable mask.
    EXPECT_EQ(cdrom_read(kPort3), 0xE3u);
    select_bank(3);
    EXPECT_EQ(cdrom_read(kPort3), 0xE3u);
    select_bank(0);
    EXPECT_EQ(cdrom_read(kPort3), 0x00u);
    select_bank(1);
    cdrom_write(kPort2, 0xFF);
    select_bank(2);
    // Only the five low bits of the mask are kept, so 0xFF reads back as 0x1F.
    EXPECT_EQ(cdrom_read(kPort3), 0x1Fu);
    // Enabled now: the next step raises it.
    const uint64_t before = g_psx_clock.cycle_count;
    // The raise delay ran out while the response was masked, so it is not waited for again; ten
    // cycles are enough.
    Irq irq = wait_irq(10);
    EXPECT_EQ(irq.type, 3);
    EXPECT_LE(irq.cycle - before, 1u);
}

TEST(CdromCommands, PortStatusTracksTheFifos) {
    fresh_drive(nullptr);
    EXPECT_EQ(cdrom_read(kIndex), 0x18u); // parameters empty and writable
    select_bank(0);
    // Fills 15 of the 16 places: bit 3 (empty) clears while bit 4 (room left) stays set until the
    // next write.
    for (int i = 0; i < 15; i++) cdrom_write(kPort2, static_cast<uint32_t>(i));
    EXPECT_EQ(cdrom_read(kIndex), 0x10u);
    cdrom_write(kPort2, 15);
    EXPECT_EQ(cdrom_read(kIndex), 0x00u); // full
    cdrom_write(kPort2, 99);              // dropped
    select_bank(2);
    // The low two bits are the selected bank, so 0x02 means bank 2 with a full parameter FIFO.
    EXPECT_EQ(cdrom_read(kIndex), 0x02u);
    select_bank(1);
    // Without this reset the sixteen bytes would still be queued ahead of the Test command's own
    // parameter.
    cdrom_write(kPort3, 0x40); // acknowledge with the parameter reset
    EXPECT_EQ(cdrom_read(kIndex) & 0x18u, 0x18u);

    // Response bytes are readable once, then read as 0.
    command(0x19, {0x20});
    // Bit 5 says response bytes are waiting. It is set straight after the command write, 5000
    // cycles before the interrupt.
    EXPECT_EQ(cdrom_read(kIndex) & 0x20u, 0x20u);
    std::vector<uint8_t> r;
    // Reads one byte more than the four-byte response to reach the 0 that follows it.
    for (int i = 0; i < 5; i++) r.push_back(static_cast<uint8_t>(cdrom_read(kPort1)));
    EXPECT_EQ(hex(r), "94 09 19 C0 00");
    EXPECT_EQ(cdrom_read(kIndex) & 0x20u, 0u);
}

TEST(CdromCommands, DeadlineIsSilentWhenIdleOrMasked) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    // All ones means that no interrupt is on its way.
    EXPECT_EQ(cdrom_cycles_to_irq(kAllIrqs), 0xFFFFFFFFu);
    command(0x1A);
    EXPECT_EQ(cdrom_cycles_to_irq(kAllIrqs), 5000u);
    // Bit 2 is the CD-ROM's line in the interrupt mask; with it cleared the pending response no
    // longer counts as a deadline.
    EXPECT_EQ(cdrom_cycles_to_irq(~0x04u), 0xFFFFFFFFu);
    // The flag is left set here. The remaining time is then 33868 - 5000 = 28868, up to the moment
    // the second response is due and without its own raise delay.
    ASSERT_EQ(wait_irq().type, 3);
    // Raised and waiting for the guest: only the second response is timed.
    EXPECT_EQ(cdrom_cycles_to_irq(kAllIrqs), 33868u - 5000u);
    acknowledge();
    ASSERT_EQ(next_irq().type, 2);
    EXPECT_EQ(cdrom_cycles_to_irq(kAllIrqs), 0xFFFFFFFFu);
}

} // namespace
