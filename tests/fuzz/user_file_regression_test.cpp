// Files named by the user that are not regular files: a FIFO given as the
// BIOS or as a memory card once blocked start-up forever, and a directory
// read as a 0-byte BIOS or a 4096-byte unformatted card. Each case runs
// under an alarm, so a blocking open fails the test instead of hanging it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/memory.h"
#include "sio/memcard.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class UserFiles : public qvtest::TempDirTest {
protected:
    void SetUp() override { ::alarm(20); }
    void TearDown() override { ::alarm(0); }
    fs::path fifo(const char *name) {
        const fs::path p = tmp.file(name);
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
        return p;
    }
};

std::string fatal_of(const fs::path &bios) {
    auto stop = qvtest::catch_fatal([&] { memory_init(bios.c_str()); });
    return stop ? stop->message : "(no stop)";
}

TEST_F(UserFiles, BiosThatIsNoRegularFileIsRefusedAsSuch) {
    const fs::path pipe = fifo("bios.fifo");
    fs::create_directories(tmp.file("bios.dir"));
    tmp.write("plain", {1});
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {pipe, "FATAL: BIOS file " + pipe.string() + " is not a regular file (a device, FIFO or socket)\n"},
        {tmp.file("bios.dir"), "FATAL: BIOS file " + tmp.file("bios.dir").string() + " is a directory, not a file\n"},
        {tmp.file("none.bin"),
         "FATAL: cannot open BIOS file: " + tmp.file("none.bin").string() + "\n" + std::strerror(ENOENT) + "\n"},
        {tmp.file("plain") / "bios.bin",
         "FATAL: cannot open BIOS file: " + (tmp.file("plain") / "bios.bin").string() + "\n" + std::strerror(ENOTDIR) +
             "\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(fatal_of(c.path), c.message);
}

TEST_F(UserFiles, UnreadableBiosGivesTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const fs::path p = tmp.write("locked.bin", std::vector<uint8_t>(16, 0));
    fs::permissions(p, fs::perms::none);
    EXPECT_EQ(fatal_of(p), "FATAL: cannot open BIOS file: " + p.string() + "\n" + std::strerror(EACCES) + "\n");
}

TEST_F(UserFiles, CardThatIsNoRegularFileLeavesItsSlotEmptyAndTheFileAlone) {
    const fs::path pipe = fifo("card1.mcd");
    const fs::path dir = tmp.file("card2.mcd");
    fs::create_directories(dir);
    const std::string a = pipe.string(), b = dir.string();
    const MemcardSlotBinding binds[2] = {{a.c_str(), 1}, {b.c_str(), 1}};
    {
        qvtest::StderrCapture err;
        memcard_init_slots(nullptr, binds);
        EXPECT_EQ(err.take(), "quorvalen: memory card " + a +
                                  " is not a regular file (a device, FIFO or socket); slot 1 left empty\n"
                                  "quorvalen: memory card " + b + " is a directory, not a file; slot 2 left empty\n");
    }
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
    {
        qvtest::StderrCapture err;
        memcard_reload_bound();
        EXPECT_EQ(err.take(), "quorvalen: memory card " + a +
                                  " is not a regular file (a device, FIFO or socket); slot 1 left empty\n"
                                  "quorvalen: memory card " + b + " is a directory, not a file; slot 2 left empty\n");
    }
    memcard_flush_all();
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_TRUE(fs::is_empty(dir));

    for (const fs::path &p : {pipe, dir}) {
        MemcardSummary s;
        std::memset(&s, 0xAB, sizeof s);
        EXPECT_EQ(memcard_summary_path(p.c_str(), &s), 0);
        EXPECT_EQ(s.exists, 0u) << p;
        EXPECT_EQ(s.formatted, 0u);
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.blocks_total, 15u);
    }
}

} // namespace
