// The bundled BIOS's root-counter and thread calls, through programs of
// tests/guest/bios booted from a disc by the real program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bios/rcnt_case.h"
#include "host/bios_disc.h"

namespace {

using BiosTimers = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosTimers);
using BiosThreads = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosThreads);

// A counter on the system clock over 8 interrupts each time it reaches
// its target: as many deliveries as the VBlanks' time holds targets; one
// on the HBlank counts the frames' scanlines.
TEST_P(BiosTimers, ACounterEventArrivesAtItsTargetUntilStoppedAndTheCallsRefuseOtherClasses) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "rcnt", GetParam());
    qvtest::expect_ran(res, GetParam());
    unsigned pal = 2, mode = 0, mode1 = 0, mode0 = 0, mask = 0, bad = 9, events = 0, lines = 0, frames = 0, late = 9,
             stopped = 9;
    char resumed[8] = {}, counts[8] = {}, reset[8] = {};
    const size_t at = res.err.find("tty: rcnt: ");
    ASSERT_NE(at, std::string::npos) << res.err;
    ASSERT_EQ(std::sscanf(res.err.c_str() + at,
                          "tty: rcnt: pal %u mode %x %x %x mask %x bad %u events %u lines %u in %u vblanks late %u "
                          "stopped %u resumed %7s counts %7s reset %7s",
                          &pal, &mode, &mode1, &mode0, &mask, &bad, &events, &lines, &frames, &late, &stopped, resumed,
                          counts, reset),
              14)
        << res.err;
    // Reset at the target and repeated, interrupt at the target; without
    // the system-clock bit counter 2 counts the clock over 8 (mode bit 9)
    // and counter 1 the HBlank (bit 8), with it counter 0 the system
    // clock; the counter's line unmasked; VBlank and unknown classes refused.
    EXPECT_EQ(mode, 0x258u);
    EXPECT_EQ(mode1, 0x148u);
    EXPECT_EQ(mode0, 0x048u);
    EXPECT_EQ(mask, 0x40u);
    EXPECT_EQ(bad, 0u);
    // One frame of the console's CPU clock (33.8688 MHz): 263 lines of
    // 3413 video clocks (53.693175 MHz) in NTSC, 314 of 3406 (53.203425
    // MHz) in PAL.
    const double frame = pal ? 314.0 * 3406.0 * 33.8688 / 53.203425 : 263.0 * 3413.0 * 33.8688 / 53.693175;
    const double want = frames * frame / (RCNT_TARGET * 8.0);
    EXPECT_EQ(frames, RCNT_FRAMES);
    EXPECT_GE(events, want * 0.95) << res.err;
    EXPECT_LE(events, want * 1.05) << res.err;
    // One HBlank a scanline: 263 lines a frame in NTSC, 314 in PAL.
    const double want_lines = frames * (pal ? 314.0 : 263.0);
    EXPECT_GE(lines, want_lines * 0.98) << res.err;
    EXPECT_LE(lines, want_lines * 1.02) << res.err;
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(stopped, 0u);
    EXPECT_STREQ(resumed, "yes");
    EXPECT_STREQ(counts, "yes"); // stopping masks the line; the count runs on
    EXPECT_STREQ(reset, "yes");
    // The gate flag is the counter's synchronisation enable (mode bit 0),
    // which is kept and read back and leaves the count running.
    EXPECT_NE(res.err.find("tty: rcnt: gate 049 counts yes\n"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;
}

TEST_P(BiosThreads, ASecondThreadRunsWhenChangedToAndBothResumeWhereTheyLeftOff) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "thread", GetParam());
    qvtest::expect_ran(res, GetParam());
    EXPECT_NE(res.err.find("tty: thread: handle ff000001 trail abcde returns 1 1 1 sp 1 s5 5a5a0001 keep 1234 close 1 "
                           "again 0 missing 0\n"),
              std::string::npos)
        << res.err;
    EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;
}

} // namespace
