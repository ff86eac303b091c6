// Load acceleration: warm routes that pace a known Setloc sequence, the
// resident feed that checks its sector against the disc, the post-load
// boost that caps pending delays, and the burst record behind load
// detection.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "diag/debug_server.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;
namespace cd = qvtest::cd;

// Packs a value from 0 to 99 as two decimal digits, one per nibble: 59 becomes 0x59. At 100 and
// above the tens digit no longer fits its nibble.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Sends Setloc for a logical sector and consumes its acknowledge, so the next response polled
// belongs to the caller's next command. A failed ASSERT here returns from this helper only; the
// calling test runs on.
void setloc(uint32_t lba) {
    // Disc addresses start two seconds (150 sectors at 75 per second) before logical sector 0, and
    // a minute has 4500 sectors. LBA 10 becomes 160, sent as 00:02:10.
    const uint32_t a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    ASSERT_EQ(poll_response().type, 3);
}

nlohmann::json route_stats() {
    char buf[1024];
    const int n = cdrom_warm_route_stats_json(buf, sizeof buf);
    EXPECT_GT(n, 0);
    // The drive writes bare members without enclosing braces, so they are added here to make a
    // parseable object.
    return nlohmann::json::parse("{" + std::string(buf, static_cast<size_t>(n)) + "}");
}

TEST(CdromWarmRoute, RegistrationRefusesBadRoutesAndClampsTheRate) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
    // One more element than the largest accepted route, so that the 65-entry case is refused for
    // its count while the array really holds that many.
    std::vector<int> lbas(65, 5);
    struct Case {
        const char *name;
        int arm;
        const int *lbas;
        int count;
        int want;
    };
    const Case cases[] = {
        {"no entries", 10, lbas.data(), 0, 0},   {"65 entries", 10, lbas.data(), 65, 0},
        {"no array", 10, nullptr, 3, 0},         {"negative arm LBA", -1, lbas.data(), 3, 0},
        {"64 entries", 10, lbas.data(), 64, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(cdrom_register_warm_route(c.arm, c.lbas, c.count, 64), c.want) << c.name;
    // The four refused cases must leave nothing behind: only the 64-entry route is counted, and it
    // becomes route 0.
    EXPECT_EQ(route_stats()["routes"], 1);
    // Fifteen more routes, with arm LBAs 21 to 35, fill the table to its 16 places.
    for (int i = 1; i < 16; i++) ASSERT_EQ(cdrom_register_warm_route(20 + i, lbas.data(), 1, 0), 1);
    EXPECT_EQ(cdrom_register_warm_route(99, lbas.data(), 1, 1), 0) << "the seventeenth route";
    const auto s = route_stats();
    EXPECT_EQ(s["routes"], 16);
    EXPECT_EQ(s["configured"], 1);
    EXPECT_EQ(s["enabled"], 1);
    EXPECT_EQ(s["active_route"], -1);
    EXPECT_EQ(s["arm_lba"], 10) << "route 0 is described when none is active";
    EXPECT_EQ(s["route_entries"], 64);

    // The table is full at this point, so the registrations below rely on a fresh drive starting
    // without routes. Each then lands in route 0, the one whose rate the statistics show when none
    // is active.
    fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
    const int one = 5;
    cdrom_register_warm_route(1, &one, 1, 99999);
    EXPECT_EQ(route_stats()["rate"], 4096);
    fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
    cdrom_register_warm_route(1, &one, 1, -3);
    EXPECT_EQ(route_stats()["rate"], 1);
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 100), 0);
    // Unlike snprintf, a buffer that is too small yields 0 and an empty string, not a truncated
    // text and its full length.
    char tiny[8];
    EXPECT_EQ(cdrom_warm_route_stats_json(tiny, sizeof tiny), 0) << "too small: nothing half-written";
    EXPECT_STREQ(tiny, "");
}

TEST(CdromWarmRoute, SetlocsFollowingTheRouteKeepItActiveAndADeviationEndsIt) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
    const int entries[] = {20, 30};
    ASSERT_EQ(cdrom_register_warm_route(10, entries, 2, 64), 1);
    // The arm LBA only arms the route; it takes the first entry, 20, to make it active.
    setloc(10);
    EXPECT_EQ(route_stats()["armed"], 1);
    setloc(20);
    setloc(20); // the last target again changes nothing
    setloc(30);
    auto s = route_stats();
    EXPECT_EQ(s["active"], 1);
    EXPECT_EQ(s["active_route"], 0);
    EXPECT_EQ(s["next_entry"], 2);
    // Two entries were met and one was repeated, yet the count is 1: it does not go up with each
    // entry.
    EXPECT_EQ(s["matches"], 1);
    setloc(40);
    s = route_stats();
    EXPECT_EQ(s["active"], 0);
    EXPECT_EQ(s["mismatches"], 1);

    // Armed, then a first target that is not the route's.
    setloc(10);
    // Entry 20 is due after arming, so 21 disarms the route. The mismatch adds to the one counted
    // above, as the counters run on within a session.
    setloc(21);
    s = route_stats();
    EXPECT_EQ(s["armed"], 0);
    EXPECT_EQ(s["mismatches"], 2);

    // Disabled: Setlocs are not tracked.
    EXPECT_EQ(cdrom_warm_route_set_enabled(0), 0);
    // The same arm LBA armed the route earlier in this test, so only the switch can keep it
    // unarmed now.
    setloc(10);
    EXPECT_EQ(route_stats()["armed"], 0);
}

// Cycles between the data-ready responses of a polling guest, which takes
// each sector as soon as it is posted.
std::vector<uint64_t> sector_spacing(int sectors) {
    // Issues its own read command, even when the drive is already reading. The acknowledge is
    // consumed first and its delay stays out of the result.
    command(0x06);
    EXPECT_EQ(poll_response().type, 3);
    std::vector<uint64_t> at;
    for (int i = 0; i < sectors; i++) {
        const Irq irq = poll_response(10000000);
        EXPECT_EQ(irq.type, 1);
        at.push_back(irq.cycle);
    }
    std::vector<uint64_t> d;
    // Gaps lie between neighbours, so n sectors give n - 1 values; the wait for the first sector
    // is not among them.
    for (size_t i = 1; i < at.size(); i++) d.push_back(at[i] - at[i - 1]);
    return d;
}

TEST(CdromWarmRoute, AnActiveRouteReadsAtItsRateWhateverTheDivisor) {
    struct Case {
        int rate;
        uint64_t period;
    };
    // The period is 564480 cycles (a sixtieth of a second at 33868800 Hz) divided by the rate:
    // 564480 / 64 = 8820. At 4096 the division would give about 137, and the expected 500 is the
    // lower bound that applies instead.
    for (const Case c : {Case{64, 8820}, Case{4096, 500}, Case{1, 564480}}) {
        SCOPED_TRACE(c.rate);
        qvtest::TempDir tmp;
        fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
        // A divisor other than 1 would show up in the measured periods if the route did not
        // override it.
        cdrom_set_speed(4);
        const int entries[] = {20};
        ASSERT_EQ(cdrom_register_warm_route(10, entries, 1, c.rate), 1);
        setloc(10);
        setloc(20);
        // Taken before the read command, because the first period counts from the command and not
        // from its acknowledge.
        const uint64_t start = g_psx_clock.cycle_count;
        command(0x06);
        ASSERT_EQ(poll_response().type, 3);
        const Irq first = poll_response(10000000);
        EXPECT_EQ(first.cycle - start, c.period) << "the first sector too";
        std::vector<uint64_t> d = sector_spacing(4);
        for (uint64_t v : d) EXPECT_EQ(v, c.period);
        // The first sector polled above plus the four from sector_spacing.
        EXPECT_GE(route_stats()["sectors"].get<int>(), 5);
        CdromBurst b[2];
        // Room for two records is offered so that a second one would be noticed: all sectors of
        // the route belong to a single burst.
        ASSERT_EQ(cdrom_get_bursts(b, 2), 1);
        EXPECT_EQ(b[0].rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(b[0].divisor, 0u) << "a route's burst";
    }
    cdrom_init(nullptr); // the drive stops reading: later machines get no sectors of it
}

TEST(CdromBursts, SectorsCloserThanThirtyFramesFormOneBurstAndLoadDetectionFollows) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 100, 1).c_str());
    // The total is compared as a difference, so bursts counted by earlier tests do not matter.
    const int before = cdrom_get_burst_total();
    s_frame_count = 1000;
    setloc(5);
    sector_spacing(3);
    // Pause answers twice, with an acknowledge and a completion. It has to end the stream before
    // the frame counter is moved, or later sectors would extend the burst.
    command(0x09);
    poll_response();
    poll_response();
    EXPECT_EQ(cdrom_get_burst_total(), before + 1);
    EXPECT_EQ(cdrom_load_in_progress(), 1) << "within 30 frames of the burst";
    // 1030 - 1000 = 30 still counts as loading; 31 frames does not. The limit is inclusive.
    s_frame_count = 1030;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count = 1031;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    setloc(40);
    sector_spacing(2);
    EXPECT_EQ(cdrom_get_burst_total(), before + 2) << "a new burst after the gap";
    CdromBurst b[4];
    ASSERT_GE(cdrom_get_bursts(b, 4), 2);
    EXPECT_EQ(b[0].first_frame, 1031u) << "newest first";
    EXPECT_EQ(b[1].sectors, 3u);
    EXPECT_EQ(b[1].divisor, 1u);
    cdrom_init(nullptr); // the drive stops reading: later machines get no sectors of it
    // The frame counter is a global shared with the other tests of this program, so it is put
    // back.
    s_frame_count = 0;
}

TEST(CdromResident, AFeedWithDataUnlikeTheDiscIsRefusedAndTheStreamKeepsItsPace) {
    qvtest::TempDir tmp;
    auto bin = cd::raw_data_track(0, 60, 4, false);
    tmp.write("d.bin", bin);
    cd::write_text(tmp.file("d.cue"), "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fresh_drive(tmp.file("d.cue").c_str());
    command(0x0E, {0x80});
    ASSERT_EQ(poll_response().type, 3);
    setloc(10);
    command(0x06);
    ASSERT_EQ(poll_response().type, 3);
    // Sector 10 is now delivered, which makes 11 the only sector a feed may supply next.
    ASSERT_EQ(poll_response().type, 1);
    std::vector<uint8_t> data = cd::cooked_pattern(11, 4);
    data[100] ^= 1;
    EXPECT_EQ(cdrom_resident_feed_sector(11, data.data()), 0) << "one byte differs";
    // The data is right for sector 12, so this refusal comes from the order alone. The same call
    // succeeds below once 11 has been delivered.
    EXPECT_EQ(cdrom_resident_feed_sector(12, cd::cooked_pattern(12, 4).data()), 0) << "not the next sector";
    const uint64_t t = g_psx_clock.cycle_count;
    const Irq next = poll_response();
    EXPECT_EQ(next.type, 1);
    // 33868800 / 150 sectors per second = 225792 cycles, counted from just after sector 10: the
    // refused feeds neither delayed nor hastened sector 11.
    EXPECT_EQ(next.cycle - t, 225792u) << "the normal double-speed pace";

    // The right data is delivered at once.
    const uint64_t at = g_psx_clock.cycle_count;
    ASSERT_EQ(cdrom_resident_feed_sector(12, cd::cooked_pattern(12, 4).data()), 1);
    EXPECT_EQ(read_flag() & 7, 1) << "INT1 posted at once";
    EXPECT_EQ(cdrom_get_delivered_lba(), 12);
    // The feed posts its interrupt without advancing the clock.
    EXPECT_EQ(g_psx_clock.cycle_count, at);
}

// Counts the calls of copy_ok, the callback that stands for the guest copy. It returns the int
// behind its user pointer, so a case can choose success (1) or failure (0).
int copy_calls;
int copy_ok(void *user) {
    copy_calls++;
    return *static_cast<int *>(user);
}

TEST(CdromResident, ACompletionEndsAReadNRangeWhenItsLastSectorMatchesTheDisc) {
    qvtest::TempDir tmp;
    tmp.write("d.bin", cd::raw_data_track(0, 60, 4, false));
    cd::write_text(tmp.file("d.cue"), "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // The range is given as start and count, so its last sector is 10 + 15 - 1 = 24.
    const auto last = cd::cooked_pattern(24, 4); // range 10..24
    // Leaves the drive reading from 10 with the command acknowledged but no sector taken yet, so
    // the whole range is still ahead.
    auto start_read = [&] {
        fresh_drive(tmp.file("d.cue").c_str());
        command(0x0E, {0x80});
        ASSERT_EQ(poll_response().type, 3);
        setloc(10);
        command(0x06);
        ASSERT_EQ(poll_response().type, 3);
    };
    int yes = 1, no = 0;
    struct Refusal {
        const char *name;
        int start, count;
        bool corrupt;
        int *answer;
    };
    // Each case breaks one condition. Start 11 with 14 sectors also ends at 24, so its data is
    // right and only the start is wrong; 10 + 60 - 1 = 69 lies beyond the 60-sector track.
    const Refusal refusals[] = {
        {"the last sector differs", 10, 15, true, &yes},
        {"the copy failed", 10, 15, false, &no},
        {"another start", 11, 14, false, &yes},
        {"past the disc", 10, 60, false, &yes},
        {"no sectors", 10, 0, false, &yes},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        start_read();
        auto data = cd::cooked_pattern(static_cast<uint32_t>(r.start + r.count - 1), 4);
        if (r.corrupt) data[7] ^= 0x40;
        EXPECT_EQ(cdrom_resident_complete_read(r.start, r.count, data.data(), copy_ok, r.answer), 0);
        EXPECT_EQ(cdrom_data_read_active(), 1) << "the read goes on";
        EXPECT_EQ(poll_response().type, 1);
    }

    start_read();
    // The refused cases above may have called the callback too, so the count starts again here.
    copy_calls = 0;
    ASSERT_EQ(cdrom_resident_complete_read(10, 15, last.data(), copy_ok, &yes), 1);
    EXPECT_EQ(copy_calls, 1);
    EXPECT_EQ(cdrom_data_read_active(), 0) << "the stream stops";
    EXPECT_EQ(cdrom_get_delivered_lba(), 24);
    EXPECT_EQ(read_flag() & 7, 0) << "no interrupt";
    // Bit 6 of this register says that the data FIFO holds bytes; clear means the guest has
    // nothing left to fetch.
    EXPECT_EQ(cdrom_read(kIndex) & 0x40, 0u) << "the last sector counts as read";
    // More than eight double-speed sector periods, long enough for a stream that was still running
    // to raise its interrupt.
    run(2000000);
    EXPECT_FALSE(line_raised());
    // The next read continues after the range.
    command(0x06);
    // No Setloc comes before this read: the position left by the completion, just after sector 24,
    // is what it tests.
    ASSERT_EQ(poll_response().type, 3);
    ASSERT_EQ(poll_response().type, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 25);
}

TEST(CdromBoost, ALoadCapsAPendingPauseAndAReadDelay) {
    qvtest::TempDir tmp;
    fresh_drive(make_cooked_image(tmp, 300, 1).c_str());
    setloc(200);
    command(0x06);
    ASSERT_EQ(poll_response().type, 3);
    ASSERT_EQ(poll_response().type, 1);
    command(0x09); // single speed: the pause takes about 2.6 million cycles
    ASSERT_EQ(poll_response().type, 3);
    const uint64_t t = g_psx_clock.cycle_count;
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 1);
    const Irq done = poll_response();
    EXPECT_EQ(done.type, 2);
    EXPECT_EQ(done.cycle - t, 4096u);
    // More calls than the 180 vblanks armed, so this also checks that the counter stops at 0
    // instead of wrapping.
    for (int i = 0; i < 200; i++) cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
    EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);

    // A read stream's next sector.
    setloc(10);
    command(0x06);
    ASSERT_EQ(poll_response().type, 3);
    const uint64_t r = g_psx_clock.cycle_count;
    // The probe variable turns on the stderr report, which shows the delay before the cap: 903168
    // is two single-speed sector periods of 451584 cycles.
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    testing::internal::CaptureStderr();
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cdrom: savestate clamped read_delay 903168 -> 4096\n"
              "cdrom: savestate boost armed for 180 vblanks (delay cap 4096)\n");
    // The environment belongs to the whole process, so a variable left set would reach later
    // tests.
    unsetenv("PSX_POST_LOAD_PROBE");
    const Irq sector = poll_response();
    EXPECT_EQ(sector.type, 1);
    EXPECT_EQ(sector.cycle - r, 4096u);
}

} // namespace
