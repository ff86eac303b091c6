// The lid cycle and the disc roster: opening the lid stops the drive and
// raises INT5 [0x11, 0x08], two seconds later it closes with the
// shell-open bit latched for one Getstat; a roster selection swaps the
// image behind such a cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;

// Two seconds of the 33868800 Hz CPU clock.
constexpr uint64_t kLid = 67737600;

// Reading the status is not neutral: after the lid has closed, the first call clears the
// shell-open latch, so the number and order of calls matter in these tests. An empty response
// gives 0xFF instead of indexing an empty vector.
uint8_t getstat() {
    command(0x01);
    const Irq irq = next_irq();
    EXPECT_EQ(irq.type, 3);
    return irq.response.empty() ? 0xFF : irq.response[0];
}

TEST(CdromLid, AnOpenCycleRaisesInt5AndLatchesTheShellOpenBitForOneGetstat) {
    qvtest::TempDir tmp;
    const auto disc = make_cooked_image(tmp, 40, 3);
    fresh_drive(disc.c_str());
    // Taken before the lid opens, because the interrupt and the commands below use up part of the
    // two seconds.
    const uint64_t opened = g_psx_clock.cycle_count;
    debug_force_cd_reinsert();
    const Irq lid = next_irq();
    EXPECT_EQ(lid.type, 5);
    EXPECT_EQ(hex(lid.response), "11 08");
    EXPECT_EQ(cdrom_has_disc(), 0) << "an open lid reads as no disc";

    // While open every Getstat shows the shell open, and commands that need
    // a disc answer as without one.
    EXPECT_EQ(getstat() & 0x10, 0x10);
    EXPECT_EQ(getstat() & 0x10, 0x10);
    command(0x06);
    EXPECT_EQ(next_irq().type, 5);

    // Whatever time the commands took, this stops 1000 cycles before the lid closes; the next run
    // of 2000 ends 1000 cycles after it.
    run(opened + kLid - g_psx_clock.cycle_count - 1000);
    EXPECT_EQ(cdrom_has_disc(), 0) << "still open a little before two seconds";
    run(2000);
    EXPECT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(getstat(), 0x12) << "closed: motor on, the latch still shows the shell open";
    EXPECT_EQ(getstat(), 0x02) << "the latch is cleared by the Getstat that saw it";
}

TEST(CdromLid, TheLidInterruptWaitsForTheAcknowledgeThatClearsTheFlags) {
    qvtest::TempDir tmp;
    const auto disc = make_cooked_image(tmp, 40, 3);
    fresh_drive(disc.c_str());
    command(0x01);
    const Irq stat = wait_irq();
    ASSERT_EQ(stat.type, 3);
    debug_force_cd_reinsert(); // INT3 still unacknowledged
    // wait_irq cleared the interrupt line but left INT3 in the drive's flag register. The lid's
    // INT5 must therefore neither raise the line nor overwrite the 3 until the acknowledge.
    run(100000);
    EXPECT_FALSE(line_raised());
    EXPECT_EQ(read_flag() & 7, 3);
    acknowledge();
    const Irq lid = next_irq();
    EXPECT_EQ(lid.type, 5);
    EXPECT_EQ(hex(lid.response), "11 08");
}

TEST(CdromLid, OpeningTheLidStopsAReadStream) {
    qvtest::TempDir tmp;
    const auto disc = make_cooked_image(tmp, 40, 3);
    fresh_drive(disc.c_str());
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().type, 1);
    debug_force_cd_reinsert();
    EXPECT_EQ(next_irq().type, 5);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    // Long enough for several sectors at the single-speed interval of 451584 cycles, had the
    // stream gone on.
    run(2000000);
    EXPECT_FALSE(line_raised()) << "no sector follows";
}

TEST(CdromRoster, PathsAreTakenInOrderSkippingNullAndOverlongOnes) {
    const std::string too_long(1024, 'x');
    const char *paths[] = {"a.iso", nullptr, "b.iso", too_long.c_str(), "c.iso", "d", "e", "f", "g", "h"};
    // The three entries hold one null, so two paths remain and are numbered from 1 without a gap:
    // b.iso is number 2, which is also the selection. Numbers 0 and 3 fall outside and give null.
    cdrom_disc_roster_set(paths, 3, 2);
    EXPECT_EQ(cdrom_disc_roster_count(), 2);
    EXPECT_STREQ(cdrom_disc_roster_path(1), "a.iso");
    EXPECT_STREQ(cdrom_disc_roster_path(2), "b.iso");
    EXPECT_EQ(cdrom_disc_roster_path(0), nullptr);
    EXPECT_EQ(cdrom_disc_roster_path(3), nullptr);
    EXPECT_EQ(cdrom_disc_selected(), 2);

    // Only the first eight entries count; a selection outside the roster is dropped.
    cdrom_disc_roster_set(paths, 10, 9);
    EXPECT_EQ(cdrom_disc_roster_count(), 6) << "8 entries less the null and the overlong path";
    EXPECT_EQ(cdrom_disc_selected(), 0);
    cdrom_disc_roster_set(nullptr, 3, 1);
    EXPECT_EQ(cdrom_disc_roster_count(), 0);
    EXPECT_EQ(cdrom_disc_select(1), 0) << "empty roster";
}

TEST(CdromRoster, SelectingADiscSwapsTheImageBehindALidCycle) {
    qvtest::TempDir a, b;
    // The roster names files of this case's folders: emptied at its end.
    struct ClearRoster {
        // Runs on a failed ASSERT too. Being declared after the two folders, the object is
        // destroyed before they are.
        ~ClearRoster() { cdrom_disc_roster_set(nullptr, 0, 0); }
    } clear_roster;
    const auto disc_a = make_cooked_image(a, 40, 3);
    const auto disc_b = make_cooked_image(b, 40, 5);
    const std::string missing = (a.path() / "missing.iso").string();
    const char *paths[] = {disc_a.c_str(), disc_b.c_str(), missing.c_str()};
    cdrom_disc_roster_set(paths, 3, 1);
    fresh_drive(disc_a.c_str());
    // The images differ in their tag, 3 or 5, so the bytes of sector 16 tell which disc is
    // mounted.
    EXPECT_TRUE(read_one(16) == qvtest::cd::cooked_pattern(16, 3));

    ASSERT_EQ(cdrom_disc_select(2), 1);
    EXPECT_EQ(cdrom_disc_selected(), 2);
    EXPECT_EQ(next_irq().type, 5);
    // The swap also drops the position set by read_one, so a Setloc for the old disc does not
    // carry over.
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    run(kLid + 1000);
    // This Getstat uses up the shell-open latch left by the lid cycle.
    EXPECT_EQ(getstat(), 0x12);
    EXPECT_TRUE(read_one(16) == qvtest::cd::cooked_pattern(16, 5)) << "disc B's sector";

    // The selection fails, yet the lid cycle still takes place: INT5 arrives, and the old disc is
    // gone afterwards.
    EXPECT_EQ(cdrom_disc_select(3), 0) << "a missing file";
    EXPECT_EQ(cdrom_disc_selected(), 0);
    EXPECT_EQ(next_irq().type, 5);
    run(kLid + 1000);
    EXPECT_EQ(cdrom_has_disc(), 0) << "the lid closed on an empty drive";
    EXPECT_EQ(getstat() & 0x10, 0x10);
    EXPECT_EQ(cdrom_disc_select(4), 0) << "outside the roster";
}

} // namespace
