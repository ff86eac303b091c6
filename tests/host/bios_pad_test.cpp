// The bundled BIOS's pad driver through a program of tests/guest/bios
// booted by the real program, with the first pad held by the host.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/bios_disc.h"

namespace {

using BiosPad = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosPad);

TEST_P(BiosPad, APressHeldAtTheSerialPortShowsInTheInitPadBufferAndThePadWord) {
    struct Case {
        unsigned held; // the pad's word as it sends it: active low
    } cases[] = {{0xBFFFu}, {0xFFF7u}, {0xFFFFu}};
    for (const Case &c : cases) {
        qvtest::TempDir tmp;
        char hold[16];
        std::snprintf(hold, sizeof hold, "%04X", c.held);
        const auto res = qvtest::boot_bios_program(tmp, "pad", GetParam(), {"PSX_HOLD_PADS=" + std::string(hold)});
        qvtest::expect_ran(res, GetParam());
        // A pad answered (a digital one is 0x41, an analog one 0x73), the
        // buttons as sent; the second port has none; the word has the
        // pressed buttons set.
        const size_t at = res.err.find("tty: pad: port1 ");
        ASSERT_NE(at, std::string::npos) << res.err;
        unsigned status = 9, id = 0, buttons = 0, status2 = 0, id2 = 0, word = 1;
        ASSERT_EQ(std::sscanf(res.err.c_str() + at, "tty: pad: port1 %x %x %x port2 %x %x dr %x", &status, &id, &buttons,
                              &status2, &id2, &word),
                  6)
            << res.err;
        EXPECT_EQ(status, 0u);
        EXPECT_TRUE(id == 0x41u || id == 0x73u) << std::hex << id;
        EXPECT_EQ(buttons, c.held);
        EXPECT_EQ(status2, 0xFFu);
        EXPECT_EQ(id2, 0xFFu);
        EXPECT_EQ(word, ~c.held & 0xFFFFu);
        EXPECT_NE(res.err.find("tty: pad: after stop 77\n"), std::string::npos) << res.err;
        EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;
    }
}

// StartPAD turns interrupts on as the console's kernel does: a program
// that never enables them sees its buffers filled at the next VBlank, in
// the pad's active-low form, with 0xFF for the empty port.
TEST_P(BiosPad, StartPadFillsTheBuffersOfAProgramThatNeverEnablesInterrupts) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "padwait", GetParam(), {"PSX_HOLD_PADS=FFF7"});
    qvtest::expect_ran(res, GetParam());
    const size_t at = res.err.find("tty: padwait: port1 ");
    ASSERT_NE(at, std::string::npos) << res.err;
    unsigned status = 9, id = 0, buttons = 0, status2 = 0, id2 = 0;
    ASSERT_EQ(std::sscanf(res.err.c_str() + at, "tty: padwait: port1 %x %x %x port2 %x %x", &status, &id, &buttons,
                          &status2, &id2),
              5)
        << res.err;
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(id == 0x41u || id == 0x73u) << std::hex << id;
    EXPECT_EQ(buttons, 0xFFF7u) << "button bits set while released";
    EXPECT_EQ(status2, 0xFFu);
    EXPECT_EQ(id2, 0xFFu);
}

} // namespace
