// The bundled BIOS boots a disc as the console's shell does, through the
// real program: SYSTEM.CNF in CRLF lines with keys in any case and spaces
// around '=', a BOOT program in a folder loaded whole however large, its
// BSS cleared, the TCB, EVENT and STACK it asks for honoured; a disc with
// only a PSX.EXE boots that; a boot that cannot go on says why on the
// console and the run ends with a non-zero exit. The booted program
// reports what it found through the kernel's printf.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bios/bootcheck.h"
#include "host/bios_disc.h"

namespace fs = std::filesystem;

namespace {

void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The boot-check program as a PS-X EXE whose text runs on past the
// program with pattern_bytes of pattern words, the last BOOTCHECK_BSS of
// them marked as BSS; stack 0 leaves the header's stack empty.
std::vector<uint8_t> bootcheck_exe(uint32_t pattern_bytes, uint32_t stack) {
    std::vector<uint8_t> program = qvtest::read_file(fs::path(QV_GUEST_DIR) / "bios" / "bootcheck.bin");
    const uint32_t base = 0x80010000u, pattern_off = BOOTCHECK_PATTERN - base;
    EXPECT_LE(program.size(), pattern_off);
    const uint32_t words = pattern_bytes / 4u;
    std::vector<uint8_t> text(pattern_off + pattern_bytes, 0);
    std::memcpy(text.data(), program.data(), program.size());
    put32(text, pattern_off, words);
    for (uint32_t i = 1; i < words; i++) put32(text, pattern_off + 4u * i, bootcheck_word(i));
    text.resize((text.size() + 2047u) / 2048u * 2048u, 0);
    std::vector<uint8_t> exe(2048 + text.size(), 0);
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put32(exe, 0x10, base);
    put32(exe, 0x18, base);
    put32(exe, 0x1C, static_cast<uint32_t>(text.size()));
    put32(exe, 0x28, BOOTCHECK_PATTERN + pattern_bytes - BOOTCHECK_BSS);
    put32(exe, 0x2C, BOOTCHECK_BSS);
    put32(exe, 0x30, stack);
    const char region[] = "Sony Computer Entertainment Inc. for North America area";
    std::memcpy(exe.data() + 0x4C, region, sizeof region - 1);
    std::memcpy(exe.data() + 2048, text.data(), text.size());
    return exe;
}

class BiosBootDisc {
protected:
    fs::path root() {
        const fs::path r = tmp.file("root");
        fs::create_directories(r);
        return r;
    }
    qvtest::TempDir tmp;
};

// Booted both ways: the program's own code interpreted and generated.
class BiosBoot : public qvtest::BiosRunTest, protected BiosBootDisc {
protected:
    qvtest::ProcessResult boot(const fs::path &root) {
        qvtest::ProcessResult r = qvtest::boot_disc_folder(tmp, root, GetParam());
        qvtest::expect_ran(r, GetParam());
        return r;
    }
};
QV_BIOS_BOTH_WAYS(BiosBoot);

// A boot that stops before the program runs: the kernel's own code only.
class BiosBootRefused : public ::testing::Test, protected BiosBootDisc {
protected:
    qvtest::ProcessResult boot(const fs::path &root) {
        return qvtest::boot_disc_folder(tmp, root, qvtest::BiosRun::interpreted);
    }
};

TEST_P(BiosBoot, ABigBootProgramInAFolderBootsFromACrlfSystemCnfWithItsStackAndTables) {
    const fs::path r = root();
    fs::create_directories(r / "GAME");
    const uint32_t pattern = 1800u * 1024u;
    tmp.write("root/GAME/MAIN.EXE", bootcheck_exe(pattern, 0x801FFFF0u));
    qvtest::cd::write_text(r / "SYSTEM.CNF", "boot=cdrom:\\GAME\\MAIN.EXE;1\r\n  Tcb =  6\r\nEVENT\t= 20\r\nstack = 801FF800\r\n");
    const auto res = boot(r);
    EXPECT_NE(res.err.find("tty: bootcheck: stack 801ff800 tcb 6 event 32\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: bootcheck: " + std::to_string(pattern) + " bytes intact, bss clear\n"),
              std::string::npos)
        << res.err;
    EXPECT_EQ(res.err.find("tty: BIOS:"), std::string::npos) << res.err;
}

TEST_P(BiosBoot, ADiscWithOnlyAPsxExeBootsIt) {
    const fs::path r = root();
    tmp.write("root/PSX.EXE", bootcheck_exe(64u * 1024u, 0x801FFFF0u));
    const auto res = boot(r);
    EXPECT_NE(res.err.find("tty: bootcheck: stack 801ffff0 tcb 4 event 16\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: bootcheck: 65536 bytes intact, bss clear\n"), std::string::npos) << res.err;
}

TEST_F(BiosBootRefused, ABootThatCannotGoOnSaysWhyAndEndsTheRunWithAnError) {
    struct Case {
        const char *cnf;
        bool with_exe;
        const char *line;
    } cases[] = {
        {"BOOT = cdrom:\\GAME\\NOPE.EXE;1\n", true,
         "tty: BIOS: cannot boot cdrom:\\GAME\\NOPE.EXE;1: the file is not on the disc\n"},
        {"TCB = 4\nEVENT = 10\n", true, "tty: BIOS: SYSTEM.CNF has no BOOT line naming the program to start\n"},
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1\nTCB = four\n", true,
         "tty: BIOS: SYSTEM.CNF: \"TCB = four\" does not give a hexadecimal number\n"},
        {"BOOT = cdrom:\\GAME\\MAIN.EXE;1\n", false, "tty: BIOS: cannot boot cdrom:\\GAME\\MAIN.EXE;1: it is not a PS-X EXE\n"},
    };
    for (const Case &c : cases) {
        fs::remove_all(tmp.file("root"));
        const fs::path r = root();
        fs::create_directories(r / "GAME");
        if (c.with_exe) {
            tmp.write("root/GAME/MAIN.EXE", bootcheck_exe(8192u, 0));
        } else {
            qvtest::cd::write_text(r / "GAME" / "MAIN.EXE", std::string(4096, 'x'));
        }
        qvtest::cd::write_text(r / "SYSTEM.CNF", c.cnf);
        const auto res = boot(r);
        EXPECT_NE(res.err.find(c.line), std::string::npos) << c.cnf << res.err;
        EXPECT_EQ(res.err.find("tty: bootcheck:"), std::string::npos) << c.cnf;
        EXPECT_NE(res.exit_code, 0) << c.cnf;
        EXPECT_NE(res.err.find("the guest stopped running"), std::string::npos) << c.cnf << res.err;
    }
}

} // namespace
