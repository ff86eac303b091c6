// The shared helpers every later test relies on.
#include <cstdlib>

#include "platform/publish_file.h"
#include "psx_env.h"
#include "psx_fatal.h"
#include "support/test_support.h"

namespace {

TEST(EnvSwitches, SharedOnOffParser) {
    const struct {
        const char *value;
        int on;
    } cases[] = {{"", 0},     {"0", 0},   {"00", 0},  {"off", 0}, {"OFF", 0}, {"false", 0},
                 {"no", 0},   {"1", 1},   {"on", 1},  {"yes", 1}, {"true", 1}, {"2", 1}};
    for (const auto &c : cases) EXPECT_EQ(psx_env_parse_on_off(c.value), c.on) << c.value;
    EXPECT_EQ(psx_env_parse_on_off(nullptr), -1);
}

TEST(EnvSwitches, ReadOnceAndResettable) {
    static PsxEnvSwitch flag = PSX_ENV_SWITCH("QV_TEST_FLAG", 1);
    static PsxEnvSwitch num = PSX_ENV_SWITCH("QV_TEST_NUM", 42);
    {
        qvtest::ScopedEnv e("QV_TEST_FLAG", nullptr);
        EXPECT_EQ(psx_env_flag(&flag), 1) << "default when unset";
        ::setenv("QV_TEST_FLAG", "off", 1);
        EXPECT_EQ(psx_env_flag(&flag), 1) << "cached";
        psx_env_reset_all();
        EXPECT_EQ(psx_env_flag(&flag), 0);
    }
    {
        qvtest::ScopedEnv e("QV_TEST_NUM", "17");
        EXPECT_EQ(psx_env_number(&num), 17);
    }
    {
        qvtest::ScopedEnv e("QV_TEST_NUM", "12abc");
        EXPECT_EQ(psx_env_number(&num), 42) << "not a number: the default";
    }
}

TEST(FatalSeam, ObservesStopsInsteadOfExiting) {
    auto stop = qvtest::catch_fatal([] { psx_fatal_halt("unknown GP0 command 0xE7"); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, "quorvalen: fatal: unknown GP0 command 0xE7\n");
    EXPECT_EQ(stop->exit_code, 1);
    auto none = qvtest::catch_fatal([] {});
    EXPECT_FALSE(none.has_value());
}

TEST(FatalSeam, WithoutHookTheProcessExits) {
    EXPECT_EXIT(psx_fatal_startup("cannot open BIOS file: %s\n", "x.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: x.bin");
}

TEST(PublishFile, ReplacesAtomicallyAndLeavesNothingOnFailure) {
    qvtest::TempDir tmp;
    auto target = tmp.file("card1.mcd");
    char err[256] = {};
    ASSERT_EQ(psx_publish_file(target.c_str(), "new", 3, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    ASSERT_EQ(psx_publish_file(target.c_str(), "again", 5, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(target).size(), 5u);

    auto bad = tmp.file("missing-dir/out.bin");
    EXPECT_EQ(psx_publish_file(bad.c_str(), "x", 1, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("missing-dir/out.bin"), std::string::npos) << err;
    size_t entries = 0;
    for (auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

} // namespace
