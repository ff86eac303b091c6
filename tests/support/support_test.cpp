// The shared helpers every later test relies on.
#include <sys/stat.h>

#include <cerrno>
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

TEST(PublishFile, ANewFileGetsItsModeAndNeverReplacesOne) {
    qvtest::TempDir tmp;
    const auto target = tmp.file("card1.mcd");
    char err[256] = {};
    ASSERT_EQ(psx_publish_file_new(target.c_str(), "new", 3, 0640, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Something at the path already: refused, that file untouched, nothing beside it.
    errno = 0;
    EXPECT_EQ(psx_publish_file_new(target.c_str(), "other", 5, 0600, err, sizeof err), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(std::string(err).find("card1.mcd"), std::string::npos) << err;
    EXPECT_EQ(qvtest::read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    size_t entries = 0;
    for (auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

} // namespace

#include "psx_section.h"

namespace {

TEST(SectionCursor, CountsWritesAndRefusesShortBuffers) {
    PsxSectionCursor c;
    psx_sec_counter(&c);
    psx_sec_w_u32(&c, 1);
    psx_sec_w_u16(&c, 2);
    psx_sec_w_u64(&c, 3);
    EXPECT_EQ(c.bytes, 14u);

    uint8_t buf[14];
    psx_sec_writer(&c, buf, sizeof buf);
    EXPECT_EQ(psx_sec_w_u32(&c, 0x11223344u), 1);
    EXPECT_EQ(psx_sec_w_u16(&c, 0x5566), 1);
    EXPECT_EQ(psx_sec_w_u64(&c, 0x0102030405060708ull), 1);
    EXPECT_EQ(psx_sec_w_u8(&c, 9), 0) << "buffer full";
    EXPECT_EQ(buf[0], 0x44) << "little-endian";

    psx_sec_reader(&c, buf, sizeof buf);
    uint32_t a = 0;
    uint16_t b = 0;
    uint64_t d = 0;
    EXPECT_EQ(psx_sec_r_u32(&c, &a), 1);
    EXPECT_EQ(psx_sec_r_u16(&c, &b), 1);
    EXPECT_EQ(psx_sec_r_u64(&c, &d), 1);
    EXPECT_EQ(a, 0x11223344u);
    EXPECT_EQ(b, 0x5566);
    EXPECT_EQ(d, 0x0102030405060708ull);
    EXPECT_EQ(psx_sec_remaining(&c), 0u);
    uint8_t e = 0x7E;
    EXPECT_EQ(psx_sec_r_u8(&c, &e), 0) << "reading past the end fails";
    EXPECT_EQ(e, 0x7E);

    psx_sec_reader(&c, nullptr, 0);
    EXPECT_EQ(psx_sec_r_u32(&c, &a), 0);
}

} // namespace
