// The shared helpers every later test relies on.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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
    // A null pointer gives -1, a third answer, so a caller can tell a missing value from an empty
    // one, which the table above expects to be 0.
    EXPECT_EQ(psx_env_parse_on_off(nullptr), -1);
}

TEST(EnvSwitches, ReadOnceAndResettable) {
    static PsxEnvSwitch flag = PSX_ENV_SWITCH("QV_TEST_FLAG", 1);
    static PsxEnvSwitch num = PSX_ENV_SWITCH("QV_TEST_NUM", 42);
    {
        qvtest::ScopedEnv e("QV_TEST_FLAG", nullptr);
        // The ScopedEnv constructor has just emptied the caches, so this read meets an unset
        // variable and stores the default 1.
        EXPECT_EQ(psx_env_flag(&flag), 1) << "default when unset";
        ::setenv("QV_TEST_FLAG", "off", 1);
        // The variable was changed with plain setenv on purpose: a second ScopedEnv would have
        // reset the caches, and the stale 1 could not be seen.
        EXPECT_EQ(psx_env_flag(&flag), 1) << "cached";
        psx_env_reset_all();
        EXPECT_EQ(psx_env_flag(&flag), 0);
    }
    {
        qvtest::ScopedEnv e("QV_TEST_NUM", "17");
        EXPECT_EQ(psx_env_number(&num), 17);
    }
    {
        // The text begins with digits, so a parser that stopped at the first bad character would
        // give 12; expecting 42 pins that the whole value must be a number.
        qvtest::ScopedEnv e("QV_TEST_NUM", "12abc");
        EXPECT_EQ(psx_env_number(&num), 42) << "not a number: the default";
    }
}

TEST(FatalSeam, ObservesStopsInsteadOfExiting) {
    // The hook throws from inside psx_fatal_halt, so the lambda is left there and the stop comes
    // back as a value.
    auto stop = qvtest::catch_fatal([] { psx_fatal_halt("unknown GP0 command 0xE7"); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->message, "quorvalen: fatal: unknown GP0 command 0xE7\n");
    EXPECT_EQ(stop->exit_code, 1);
    // A function that returns normally gives an empty optional, which keeps "no stop" apart from a
    // stop with any exit code.
    auto none = qvtest::catch_fatal([] {});
    EXPECT_FALSE(none.has_value());
}

TEST(FatalSeam, WithoutHookTheProcessExits) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. No hook
    // is set here, because catch_fatal clears it before it returns; the last argument is a pattern
    // searched for in the child's standard error.
    EXPECT_EXIT(psx_fatal_startup("cannot open BIOS file: %s\n", "x.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: x.bin");
}

TEST(PublishFile, ReplacesAtomicallyAndLeavesNothingOnFailure) {
    qvtest::TempDir tmp;
    auto target = tmp.file("card1.mcd");
    char err[256] = {};
    ASSERT_EQ(psx_publish_file(target.c_str(), "new", 3, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
    // The target exists by now, so this call covers replacement where the first covered creation;
    // the size check then tells the 5 new bytes from the 3 old ones.
    ASSERT_EQ(psx_publish_file(target.c_str(), "again", 5, err, sizeof err), 1) << err;
    EXPECT_EQ(qvtest::read_file(target).size(), 5u);

    // The parent folder is not there, so the call must fail, return 0 and name the path in err.
    auto bad = tmp.file("missing-dir/out.bin");
    EXPECT_EQ(psx_publish_file(bad.c_str(), "x", 1, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("missing-dir/out.bin"), std::string::npos) << err;
    size_t entries = 0;
    for (auto &e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        entries++;
    }
    // The one entry is card1.mcd from the successful calls; the count also shows that the failed
    // call did not create missing-dir.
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
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits: a
    // regular file's 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Something at the path already: refused, that file untouched, nothing beside it.
    errno = 0;
    // errno was cleared just before, so the EEXIST checked next must come from this call. Length
    // and bytes differ from the first save, so an overwrite would show in the content check.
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

// A file saved through a symbolic link: the linked file gets the bytes
// and the link stays a link, whether it names its file from its own
// folder, absolutely, through a second link, or names one not yet made.
TEST(PublishFile, SavingThroughALinkWritesTheLinkedFileAndKeepsTheLink) {
    namespace fs = std::filesystem;
    // A relative link_text is resolved from the folder that holds the link, here the test folder,
    // which is why it can equal target.
    struct Case {
        const char *what;
        const char *link_text; // "@" stands for the target's absolute path
        const char *target;    // relative to the test folder
        bool chained;
    };
    // In the chained row card1.mcd names store/hop, which in turn names card.bin. The last row's
    // target does not exist until the save creates it.
    const Case cases[] = {
        {"relative link", "store/card.bin", "store/card.bin", false},
        {"absolute link", "@", "store/card.bin", false},
        {"link to a link", "store/hop", "store/card.bin", true},
        {"dangling link", "store/new.bin", "store/new.bin", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir tmp;
        fs::create_directories(tmp.file("store"));
        const fs::path target = tmp.file(c.target);
        // Only rows that save over an existing file get old content; writing it for store/new.bin
        // would leave no dangling link to test.
        if (std::string(c.target) == "store/card.bin") std::ofstream(target) << "old";
        // The text is read from store, where hop lives, so plain "card.bin" means store/card.bin.
        if (c.chained) fs::create_symlink("card.bin", tmp.file("store/hop"));
        const fs::path link = tmp.file("card1.mcd");
        fs::create_symlink(std::string(c.link_text) == "@" ? target.string() : c.link_text, link);
        char err[256] = {};
        ASSERT_EQ(psx_publish_file(link.c_str(), "new", 3, err, sizeof err), 1) << err;
        // Renaming a new file onto the link's own path would turn it into a regular file, which a
        // check of the content read through it would miss.
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.chained) {
            EXPECT_TRUE(fs::is_symlink(tmp.file("store/hop")));
        }
        EXPECT_EQ(qvtest::read_file(target), (std::vector<uint8_t>{'n', 'e', 'w'}));
        size_t beside_link = 0, beside_target = 0;
        // Each comparison adds 0 or 1, so the store folder itself is not counted.
        for (auto &e : fs::directory_iterator(tmp.path())) beside_link += e.path().filename() != "store";
        for (auto &e : fs::directory_iterator(tmp.file("store"))) {
            (void)e;
            beside_target++;
        }
        EXPECT_EQ(beside_link, 1u) << "only the link";
        // The chained case has two entries in store, hop and card.bin; the others have just the
        // target.
        EXPECT_EQ(beside_target, c.chained ? 2u : 1u) << "no temporary file is left behind";
    }
}

// Only the helper's own leftovers go: NAME.tmp and six letters or digits,
// a regular file, for a name the caller owns.
TEST(PublishFile, StaleTemporariesOfOwnedFilesAreRemoved) {
    namespace fs = std::filesystem;
    qvtest::TempDir tmp;
    // The flag says whether the file should be gone. The kept names each miss by one thing: no
    // suffix, five characters, seven, a dash among the six, or another file's name in front.
    const std::vector<std::pair<std::string, bool>> entries = {
        {"card1.mcd.tmpAb3xYz", true},   {"card1.mcd.tmp000000", true},  {"card1.mcd", false},
        {"card1.mcd.tmpAb3xY", false},   {"card1.mcd.tmpAb3xYz1", false}, {"card1.mcd.tmpAb-xYz", false},
        {"notes.txt.tmpAb3xYz", false},  {"card2.mcd.tmpQQQQQQ", false},
    };
    for (const auto &[name, gone] : entries) std::ofstream(tmp.file(name)) << "x";
    fs::create_directories(tmp.file("card1.mcd.tmpDIRDIR"));
    // Two rows are marked gone, so the count must be 2; the folder has a fitting name with six
    // letters and must be neither counted nor removed.
    EXPECT_EQ(psx_publish_remove_stale_beside(tmp.file("card1.mcd").c_str()), 2);
    for (const auto &[name, gone] : entries) EXPECT_EQ(fs::exists(tmp.file(name)), !gone) << name;
    EXPECT_TRUE(fs::is_directory(tmp.file("card1.mcd.tmpDIRDIR"))) << "a folder is not a temporary file";

    // Through a link: the temporaries beside the linked file.
    fs::create_directories(tmp.file("store"));
    std::ofstream(tmp.file("store/real.mcd")) << "card";
    std::ofstream(tmp.file("store/real.mcd.tmpZZZZZZ")) << "torn";
    fs::create_symlink("store/real.mcd", tmp.file("linked.mcd"));
    // The leftover carries the linked file's name and lies in store, so a search beside linked.mcd
    // for linked.mcd.tmp names would find nothing and return 0.
    EXPECT_EQ(psx_publish_remove_stale_beside(tmp.file("linked.mcd").c_str()), 1);
    EXPECT_FALSE(fs::exists(tmp.file("store/real.mcd.tmpZZZZZZ")));
    EXPECT_TRUE(fs::exists(tmp.file("store/real.mcd")));
}

} // namespace

#include "psx_section.h"

namespace {

TEST(SectionCursor, CountsWritesAndRefusesShortBuffers) {
    PsxSectionCursor c;
    // In counting mode there is no buffer: the same write calls only add up sizes, 4 + 2 + 8 = 14,
    // which is the length the buffer below is given.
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
    // The three writes filled all 14 bytes, so even a single byte more is refused.
    EXPECT_EQ(psx_sec_w_u8(&c, 9), 0) << "buffer full";
    // The low byte of 0x11223344 comes first, whatever the byte order of the host.
    EXPECT_EQ(buf[0], 0x44) << "little-endian";

    // The cursor is set up again as a reader from the start of the buffer; fields must be read in
    // the order and widths they were written.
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
    // The refused read must leave its output alone, so the value put there beforehand is still
    // present.
    EXPECT_EQ(e, 0x7E);

    // A null buffer of length 0 is a valid empty section: the first read is refused instead of
    // touching the pointer.
    psx_sec_reader(&c, nullptr, 0);
    EXPECT_EQ(psx_sec_r_u32(&c, &a), 0);
}

} // namespace
