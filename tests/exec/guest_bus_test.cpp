// The bus guest program: stores narrower than a 32-bit register, reads of
// expansion region 2 where nothing answers, and a word store to two 16-bit
// SPU registers. Expected values follow the console's bus: a byte or
// halfword store drives its value in its own lane and zeros in the others,
// and the register takes the whole word.
#include <gtest/gtest.h>

#include <vector>

#include "guest_device_fixture.h"

namespace {

using GuestBus = GuestDeviceProgram;

TEST_F(GuestBus, NarrowStoresWriteWholeRegistersAndEmptyExpansionReadsHigh) {
    const std::vector<uint32_t> got = run("dev_bus");
    const struct {
        uint32_t want;
        const char *what;
    } cases[] = {
        {0x0400u, "byte 0x04 to I_MASK + 1 replaces the whole mask"},
        {0x00120000u, "halfword 0x12 to MADR + 2: the low half is written as zero"},
        {0x5600u, "byte 0x56 to the timer target + 1"},
        {0xFFFFFFFFu, "expansion 2 word"},
        {0xFFFFu, "expansion 2 halfword"},
        {0xFFu, "expansion 2 byte"},
        {0x2000u, "SPU main volume left from the word's low half"},
        {0x3FFFu, "SPU main volume right from the word's high half"},
        {0x3FFF2000u, "a word read of the pair"},
    };
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], cases[i].want) << cases[i].what;
}

} // namespace
