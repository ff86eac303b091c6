// The typed readers that only the later cull tables use: lenient values,
// three-element arrays and register numbers.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "config/toml_readers.h"

using namespace QuorvalenV4;
using namespace QuorvalenV4::toml_readers;

namespace {

// Parses TOML text held in memory. "snippet.toml" is only the source name given to the parser; the
// file name expected in the readers' messages is passed to them separately as f.
toml::value doc(const std::string &text) {
    std::istringstream in(text);
    return toml::parse(in, "snippet.toml");
}

// Runs the read and returns the text of the std::runtime_error it throws. With no throw the result
// is empty, so comparing it with a full message fails as well. Other exception types, such as
// std::out_of_range, are not caught here.
std::string message_of(const std::function<void()> &read) {
    try {
        read();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

TEST(TomlReaders, LenientValuesFallBackSilentlyOnAnotherType) {
    toml::value t = doc("b = true\ni = 7\ns = \"x\"\nbig = 0x100000005\n");
    EXPECT_TRUE(read_lenient_bool(t, "b", false));
    EXPECT_TRUE(read_lenient_bool(t, "s", true));
    // 7 with a fallback of false shows that a non-zero integer is not turned into true.
    EXPECT_FALSE(read_lenient_bool(t, "i", false));
    EXPECT_TRUE(read_lenient_bool(t, "missing", true));
    EXPECT_EQ(read_lenient_int(t, "i", 1), 7);
    EXPECT_EQ(read_lenient_int(t, "b", 1), 1);
    // 0x100000005 is 2^32 + 5. The expected 5 is its low 32 bits, not the fallback 1.
    EXPECT_EQ(read_lenient_int(t, "big", 1), 5);
    EXPECT_EQ(read_lenient_int(t, "missing", -2), -2);
    // The strict readers refuse the same values.
    EXPECT_THROW(read_bool(t, "s", false), toml::type_error);
    EXPECT_THROW(read_int(t, "b", 0), toml::type_error);
}

TEST(TomlReaders, ThreeValueArraysCheckTheCountFirst) {
    const std::string f = "/g/game.toml";
    toml::value t = doc("ok = [1, 0, 3]\nfour = [1, -2, 3, 4]\nneg = [1, 2, -3]\nhex = [\"10\", \"0x20\", \"30\"]\n"
                        "badhex = [\"10\", \"zz\", \"30\"]\ntwo = [\"1\", \"2\"]\nmixed = [1, \"2\", 3]\n");
    EXPECT_EQ(read_three_ints(t, "ok", f), (std::array<int32_t, 3>{1, 0, 3}));
    // This array also holds -2, so getting the count message shows that the length is checked
    // before the sign.
    EXPECT_EQ(message_of([&] { read_three_ints(t, "four", f); }),
              "/g/game.toml: [widescreen.cull.aspect_cone] four must contain exactly three values");
    EXPECT_EQ(message_of([&] { read_three_ints(t, "neg", f); }),
              "/g/game.toml: [widescreen.cull.aspect_cone] neg values must be non-negative");
    // The strings are base 16 with or without the 0x prefix: "10" is sixteen, not ten.
    EXPECT_EQ(read_three_hex(t, "hex", f), (std::array<uint32_t, 3>{0x10, 0x20, 0x30}));
    EXPECT_EQ(message_of([&] { read_three_hex(t, "two", f); }),
              "/g/game.toml: [widescreen.cull.aspect_cone] two must contain exactly three values");
    EXPECT_EQ(message_of([&] { read_three_hex(t, "badhex", f); }),
              "config field 'widescreen.cull.aspect_cone.badhex': expected hex string, got 'zz' (stoul)");
    EXPECT_THROW(read_three_ints(t, "mixed", f), toml::type_error);
    // There is no fallback argument here, so an absent key throws.
    EXPECT_THROW(read_three_ints(t, "missing", f), std::out_of_range);
}

TEST(TomlReaders, RegisterNumbersAreZeroTo31) {
    const std::string f = "/g/game.toml";
    toml::value t = doc("r0 = 0\nr31 = 31\nr32 = 32\nneg = -1\n");
    // The fallback 5 differs from both limits, so 0 and 31 can only have come from the document.
    EXPECT_EQ(read_register(t, "r0", 5, f), 0);
    EXPECT_EQ(read_register(t, "r31", 5, f), 31);
    EXPECT_EQ(read_register(t, "missing", 5, f), 5);
    EXPECT_EQ(message_of([&] { read_register(t, "r32", 5, f); }),
              "/g/game.toml: [[widescreen.cull.aspect_cone.sites]] r32 must be in [0, 31]");
    EXPECT_EQ(message_of([&] { read_register(t, "neg", 5, f); }),
              "/g/game.toml: [[widescreen.cull.aspect_cone.sites]] neg must be in [0, 31]");
}

} // namespace
