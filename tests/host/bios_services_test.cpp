// The bundled BIOS's kernel serves the calls programs make through its
// vectors: programs of tests/guest/bios booted from a disc by the real
// program print what the services gave them, checked against the same C
// compiled here (snprintf, std::sort) and the services' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bios/cases_libc.h"
#include "host/bios_disc.h"

namespace {

using BiosServices = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosServices);

TEST_P(BiosServices, TheCLibraryPrintsSortsAndKeepsItsHeapAsTheCLibraryDoes) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "libc", GetParam());
    qvtest::expect_ran(res, GetParam());
    for (unsigned i = 0; i < PRINTF_CASES; i++) {
        const PrintfCase &c = printf_cases[i];
        char want[128];
        if (c.s)
            std::snprintf(want, sizeof want, c.fmt, c.s, c.s);
        else if (std::string(c.fmt).find('l') != std::string::npos)
            std::snprintf(want, sizeof want, c.fmt, static_cast<long>(static_cast<int>(c.a)), static_cast<unsigned long>(c.b));
        else
            std::snprintf(want, sizeof want, c.fmt, c.a, c.b);
        EXPECT_NE(res.err.find("tty: printf " + std::to_string(i) + ": " + want + "\n"), std::string::npos)
            << c.fmt << " -> " << want << "\n" << res.err;
    }
    for (unsigned i = 0; i < PRINTF_FLAG_CASES; i++) {
        const PrintfFlagCase &c = printf_flag_cases[i];
        char want[128];
        std::snprintf(want, sizeof want, c.host_fmt, c.a, c.b);
        EXPECT_NE(res.err.find("tty: printf flags " + std::to_string(i) + ": " + want + "\n"), std::string::npos)
            << c.fmt << " -> " << want << "\n" << res.err;
    }
    // The console's TTY has no input here: getchar answers end of file at
    // once, without a "not served" line; a program's own device is added
    // once and deleted once.
    EXPECT_NE(res.err.find("tty: getchar: -1 -1\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: devices: add 1 again 0 del 1 again 0\n"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("call 3Bh is not served"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: heap: 0\n"), std::string::npos) << res.err;
    int numbers[SORT_COUNT];
    unsigned x = SORT_SEED;
    for (unsigned i = 0; i < SORT_COUNT; i++) numbers[i] = static_cast<int>(sort_rand(&x));
    std::sort(numbers, numbers + SORT_COUNT);
    char want[64];
    std::snprintf(want, sizeof want, "tty: qsort: %08x bsearch %u\n", fnv_words(numbers, SORT_COUNT),
                  (SORT_COUNT + 6u) / 7u);
    EXPECT_NE(res.err.find(want), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: strings: 6 1 0 -31 3 the word\n"), std::string::npos) << res.err;
    // A call the kernel does not have says so once and answers 0.
    EXPECT_NE(res.err.find("tty: BIOS: A0h call B8h is not served; returning 0\ntty: unknown: 0\n"), std::string::npos)
        << res.err;
}

} // namespace

namespace {

// Each VBlank interrupt runs the chains in priority order, delivers one
// VBlank event (a handler called, a mark-ready event made ready) and ends
// in the custom exit: sixty interrupts, sixty of each.
TEST_P(BiosServices, VblankInterruptsRunTheChainsDeliverTheEventAndEndInTheCustomExit) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "irq", GetParam());
    qvtest::expect_ran(res, GetParam());
    EXPECT_NE(res.err.find("tty: irq: was on 0 delivered 60 taken 60 custom 60 ready 1 again 0\n"), std::string::npos)
        << res.err;
    EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;
}

} // namespace
