// Numbers on the command line and in the netplay environment switches are
// read as atoi reads them, but a value past int saturates instead of
// overflowing (which is undefined in C).
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_main.h"
#include "netplay/netplay.h"
#include "psx_env.h"
#include "support/test_support.h"

namespace {

// The saturating readers are tested directly, then through the command line parser and through the
// environment switches. Both config tests fill the struct with defaults first and then let the
// parser overwrite fields, so the out-of-range texts are followed all the way into the config.
TEST(CheckedNumbers, AtoiMeaningInRangeAndSaturationOutside) {
    const char *in_range[] = {"0", "42", "-7", "+19", "  12", "\t-3x", "2147483647", "-2147483648", "",
                              "abc", "-", "12 34", "007", "\n\v\f\r 5"};
    // atoi itself supplies the expected value, so a text past int can't join this list: atoi has
    // no defined result for it.
    for (const char *t : in_range) EXPECT_EQ(psx_atoi_saturating(t), std::atoi(t)) << '"' << t << '"';
    const struct {
        const char *text;
        int value;
    } outside[] = {
        {"2147483648", INT_MAX},        {"99999999999999", INT_MAX},  {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN}, {"+99999999999999x", INT_MAX},
    };
    for (const auto &c : outside) EXPECT_EQ(psx_atoi_saturating(c.text), c.value) << c.text;
    EXPECT_EQ(psx_atoi_saturating(nullptr), 0);

    const char *u_range[] = {"0", "1", "4294967295", "-1", " 77z", "", "x"};
    // The minus sign negates in unsigned arithmetic, so "-1" gives 4294967295 rather than 0 or an
    // error.
    for (const char *t : u_range)
        EXPECT_EQ(psx_atou32_saturating(t), static_cast<uint32_t>(std::strtoul(t, nullptr, 10))) << t;
    // One past the largest 32-bit value; cutting it to 32 bits would give 0.
    EXPECT_EQ(psx_atou32_saturating("4294967296"), UINT32_MAX);
    EXPECT_EQ(psx_atou32_saturating("99999999999999999999999"), UINT32_MAX);
}

TEST(CheckedNumbers, CommandLineValuesSaturate) {
    std::vector<std::string> args = {"tovalin",           "--net-slot",      "99999999999999",
                                     "--net-input-player", "-99999999999999", "--net-delay",
                                     "3frames",            "--net-session-id", "99999999999999"};
    std::vector<char *> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the parser
    // returns.
    for (auto &a : args) argv.push_back(a.data());
    // The closing null is not counted in argc, as in main.
    argv.push_back(nullptr);
    PsxNetplayConfig net;
    psx_netplay_config_defaults(&net);
    QuorvalenV4::parse_command_line(static_cast<int>(args.size()), argv.data(), &net);
    EXPECT_EQ(net.slot, INT_MAX);
    EXPECT_EQ(net.input_player, INT_MIN);
    EXPECT_EQ(net.delay, 3);
    EXPECT_EQ(net.session_id, UINT32_MAX);
    EXPECT_EQ(net.enabled, 1);
}

TEST(CheckedNumbers, NetplaySwitchesSaturate) {
    qvtest::ScopedEnv slot("PSX_NET_SLOT", "99999999999999");
    qvtest::ScopedEnv delay("PSX_NET_DELAY", "-99999999999999");
    qvtest::ScopedEnv prediction("PSX_NET_PREDICTION", "6");
    qvtest::ScopedEnv session("PSX_NET_SESSION_ID", "123456789012");
    PsxNetplayConfig net;
    psx_netplay_config_defaults(&net);
    // The four variables must be set before this call and last until the test ends.
    psx_netplay_apply_env(&net);
    EXPECT_EQ(net.slot, INT_MAX);
    EXPECT_EQ(net.delay, INT_MIN);
    EXPECT_EQ(net.prediction, 6);
    EXPECT_EQ(net.session_id, UINT32_MAX);
}

} // namespace
