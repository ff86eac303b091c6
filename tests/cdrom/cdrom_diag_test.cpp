// CD-ROM diagnostics: the sector timing ring and its statistics, the
// delay probes, the last-sector copy, the debug snapshot and the bisect
// lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "psx_env.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;

// Packs the tens digit into the high nibble, so 59 becomes 0x59. Holds for 0 to 99, the range of
// each part of a disc time here.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The drive takes absolute minute, second and frame, 75 frames to a second, and LBA 0 lies at
// 00:02:00, hence the 150. LBA 20 becomes frame 170 and is sent as 00 02 20. A failed ASSERT here
// leaves this helper, not the calling test.
void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    ASSERT_EQ(next_irq().type, 3);
}

// cdrom_timing_stats_json writes a bare list of members without the enclosing braces, so they are
// added here before parsing.
nlohmann::json timing_stats() {
    char buf[2048];
    const int n = cdrom_timing_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    return nlohmann::json::parse("{" + std::string(buf, static_cast<size_t>(n)) + "}");
}

TEST(CdromTiming, StatisticsOfAnInterruptDrivenStreamAndItsProbes) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 2).c_str());
    command(0x0E, {0x80});
    ASSERT_EQ(next_irq().type, 3);
    // Setmode (double speed) is done before the reset. No guest time passes between the reset and
    // the next two lines, so both baselines belong to the start of the window.
    cdrom_timing_reset();
    const uint64_t window = g_psx_clock.cycle_count;
    const uint64_t before = cdrom_timing_total();
    setloc(20);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    for (int i = 0; i < 4; i++) ASSERT_EQ(next_irq().type, 1);
    // The pause is timed from the next position to read.
    const int64_t pause = (static_cast<int64_t>(cdrom_get_delivered_lba()) + 1) * 42596 / 4500 + 1124584;
    // With sector 23 delivered last, the expected pause is 24 * 42596 / 4500 = 227 plus 1124584,
    // or 1124811 cycles. It had to be worked out before this command is sent. Pause answers twice:
    // INT3 at once, INT2 on completion.
    command(0x09);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().type, 2);

    const auto s = timing_stats();
    EXPECT_EQ(cdrom_timing_total() - before, 4u);
    EXPECT_EQ(s["records"], 4);
    EXPECT_EQ(s["dropped"], 0);
    EXPECT_EQ(s["stream_starts"], 1);
    EXPECT_EQ(s["data_sectors"], 4);
    EXPECT_EQ(s["schedule_exact"], 4) << "each sector served when it was due";
    EXPECT_EQ(s["schedule_early"], 0);
    EXPECT_EQ(s["schedule_late"], 0);
    EXPECT_EQ(s["late_bins"], nlohmann::json::array({4, 0, 0, 0, 0}));
    EXPECT_EQ(s["irq_armed"], 4);
    EXPECT_EQ(s["arm_delay_max"], 0) << "INT1 posted as the sector was stored";
    EXPECT_EQ(s["intc_exposed"], 4);
    EXPECT_EQ(s["exposure_delay_avg"], 5000) << "the presentation delay";
    EXPECT_EQ(s["exposure_delay_max"], 5000);
    EXPECT_EQ(s["exposure_over_1x_sector"], 0);
    EXPECT_EQ(s["pended"], 0);
    EXPECT_EQ(s["lost"], 0);
    // The first sector is due 451584 cycles after the read starts and three more follow at the
    // double-speed interval, so the start delay cancels out and 677376 remains.
    EXPECT_EQ(s["data_span_cycles"], 451584 + 3 * 225792 - 451584) << "from the first due time to the last service";
    EXPECT_EQ(s["window_cycles"], g_psx_clock.cycle_count - window);
    EXPECT_EQ(s["read_start_count"], 1);
    EXPECT_EQ(s["read_start_cycles"], 451584);
    EXPECT_EQ(s["pause_count"], 1);
    EXPECT_EQ(s["pause_cycles"], pause);
    EXPECT_EQ(s["seek_count"], 0);
    // Read start and pause are the latencies that occurred, and seek_count is 0, so the sum has
    // two terms.
    EXPECT_EQ(s["latency_upper_cycles"], 451584 + pause);

    CdromTimingRecord r;
    // Records are addressed by the running total, so `before` is the first sector of this stream
    // and before + 3 the last.
    ASSERT_EQ(cdrom_timing_record(before, &r), 1);
    EXPECT_EQ(r.lba, 20);
    EXPECT_EQ(r.flags, CDROM_TIMING_STORED | CDROM_TIMING_POSTED | CDROM_TIMING_RAISED);
    EXPECT_EQ(r.raised - r.posted, 5000u);
    EXPECT_EQ(cdrom_timing_record(before + 4, &r), 0) << "not written yet";

    char tiny[16];
    // A buffer too small for the whole text yields 0 rather than a cut-off list.
    EXPECT_EQ(cdrom_timing_stats_json(tiny, sizeof tiny), 0);
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
    cdrom_timing_reset();
    EXPECT_EQ(timing_stats()["records"], 0);
    EXPECT_EQ(timing_stats()["pause_count"], 0);
}

TEST(CdromTiming, HeldBackAndLostInterruptsAreMarked) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 2).c_str());
    cdrom_timing_reset();
    setloc(20);
    command(0x06);
    wait_irq(); // INT3 left unacknowledged over two sectors
    // At single speed the first sector is due after 903168 cycles and the second 451584 later; the
    // extra 1000 steps past the second but stays well short of a third.
    run(903168 + 451584 + 1000);
    acknowledge();
    EXPECT_EQ(next_irq().type, 1);
    const auto s = timing_stats();
    EXPECT_EQ(s["data_sectors"], 2);
    EXPECT_EQ(s["pended"], 2);
    EXPECT_EQ(s["lost"], 1) << "the first held-back INT1 gave way to the second";
    EXPECT_EQ(s["irq_armed"], 1);
}

TEST(CdromDebug, TheLastSectorCopyAndTheSnapshotDescribeTheDrive) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 2).c_str());
    uint8_t buf[4096];
    CdromLastSectorInfo info;
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, buf, &info), 0) << "no sector yet";
    EXPECT_EQ(info.lba, -1);
    setloc(30);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().type, 1);
    const auto want = qvtest::cd::cooked_pattern(30, 2);
    struct Case {
        int offset, length, copied;
    };
    // The sector has 2048 bytes: a copy from 2000 is cut from 100 to 48, and a start at 2048, a
    // negative offset or a zero length copies nothing.
    for (const Case c : {Case{0, 2048, 2048}, Case{2000, 100, 48}, Case{2048, 10, 0}, Case{-1, 10, 0}, Case{5, 0, 0}}) {
        EXPECT_EQ(cdrom_debug_copy_last_sector(c.offset, c.length, buf, &info), c.copied) << c.offset;
        if (c.copied) {
            EXPECT_EQ(std::memcmp(buf, want.data() + c.offset, static_cast<size_t>(c.copied)), 0);
        }
    }
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, nullptr, nullptr), 0);
    EXPECT_EQ(info.lba, 30);
    EXPECT_EQ(info.size, 2048);
    EXPECT_EQ(info.fifo_has_unread, 0u);

    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    // 0x20 is the reading bit and 0x02 the motor bit.
    EXPECT_EQ(snap.stat_reg, 0x22);
    EXPECT_EQ(snap.reading, 1u);
    EXPECT_EQ(snap.read_cmd, 0x06);
    EXPECT_EQ(snap.disc_ready, 1u);
    EXPECT_EQ(snap.last_sector_lba, 30);
    EXPECT_EQ(snap.seek_sec, 2);
    EXPECT_EQ(snap.disc_speed_divisor, 1);
    EXPECT_GT(snap.trace_seq, 0u);
    EXPECT_EQ(snap.int1_pended, 0u);
}

TEST(CdromDebug, TheBisectSwitchPrintsEachReadStart) {
    qvtest::TempDir tmp;
    for (const char *value : {"0", "off", "1"}) {
        SCOPED_TRACE(value);
        setenv("PSX_RB_CD_BISECT", value, 1);
        psx_env_reset_all();
        fresh_drive(make_cooked_image(tmp, 100, 2).c_str());
        setloc(20);
        // Capturing starts after Setloc, so the text compared below comes from ReadN and the wait
        // for its interrupt.
        testing::internal::CaptureStderr();
        command(0x06);
        next_irq();
        const std::string err = testing::internal::GetCapturedStderr();
        if (std::string(value) == "1") {
            // rfind with position 0 is a prefix test. The cycle number that follows is left out of
            // both comparisons.
            EXPECT_EQ(err.rfind("quorvalen: rb cd-bisect ReadN-arm cyc=", 0), 0u) << err;
            EXPECT_NE(err.find(" rd0=903168 mode=00 div=1 cmd=06 lba=20 seek=00:02:20 irq_f=00 present_d=0\n"),
                      std::string::npos)
                << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    // The environment outlives this test, so the switch is removed and the settings are reset
    // again for the tests that follow.
    unsetenv("PSX_RB_CD_BISECT");
    psx_env_reset_all();
}

} // namespace
