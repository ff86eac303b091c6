// The bundled BIOS's GPU helpers, set-up calls, SystemError and a long
// "cdrom:" read, through programs of tests/guest/bios booted by the real
// program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bios/cdread_case.h"
#include "host/bios_disc.h"

namespace {

using BiosSystem = qvtest::BiosRunTest;
QV_BIOS_BOTH_WAYS(BiosSystem);

// A 24-bit colour as VRAM keeps it: five bits each of red, green, blue.
unsigned vram_colour(unsigned bgr) {
    return ((bgr & 0xFFu) >> 3) | (((bgr >> 8) & 0xFFu) >> 3) << 5 | (((bgr >> 16) & 0xFFu) >> 3) << 10;
}

TEST_P(BiosSystem, TheGpuHelpersDrawAndSendTheSetUpCallsTakeHoldAndSystemErrorEndsTheProgram) {
    qvtest::TempDir tmp;
    const auto res = qvtest::boot_bios_program(tmp, "system", GetParam());
    qvtest::expect_ran(res, GetParam());
    char want[160];
    std::snprintf(want, sizeof want, "tty: system: fill %04x %04x\n", vram_colour(0xF80800u), vram_colour(0xF80800u));
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    // What was sent comes back as sent, by the CPU or by DMA.
    EXPECT_NE(res.err.find("tty: system: cpu 1234 5678 9abc 0def 1111 2222 3333 4444\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: system: dma 8001 4002 2003 1004 0805 0406 0207 0108\n"), std::string::npos) << res.err;
    // A picture of more words than one DMA block count holds arrives
    // whole, and the fill sent after it is drawn.
    EXPECT_NE(res.err.find("tty: system: big upload bad 0\n"), std::string::npos) << res.err;
    std::snprintf(want, sizeof want, "tty: system: after big %04x %04x\n", vram_colour(0x00FF00u),
                  vram_colour(0x00FF00u));
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    std::snprintf(want, sizeof want, "tty: system: list %04x %04x\n", vram_colour(0x001F00u), vram_colour(0x001F00u));
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    EXPECT_NE(res.err.find("tty: system: gpustat ready 1\n"), std::string::npos) << res.err;
    // 8 MB and 2 MB in the RAM size word and the register; 5 changes nothing.
    EXPECT_NE(res.err.find("tty: system: setmem 00080800 00020b00 kept 2\n"), std::string::npos) << res.err;
    // The stub back as it was; SetConf at 0xA800, a range over the
    // kernel's variables refused; eight 28-byte event blocks; the element.
    EXPECT_NE(res.err.find("tty: system: stub 1 excb a800 again a800 events e0 def 1\n"), std::string::npos) << res.err;
    // A range reaching the kernel's stack leaves the stack and the blocks.
    EXPECT_NE(res.err.find("tty: system: boot stack used 1 kept 1 excb a800\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: system: after remove PS-X EXE\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: BIOS: system error B 1d; the program cannot go on\n"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("not here"), std::string::npos) << res.err;
    EXPECT_NE(res.exit_code, 0);
}

TEST_P(BiosSystem, AMegabyteFileReadFromCdromIsTheDiscsBytesAndFirstfileListsTheDisc) {
    namespace fs = std::filesystem;
    qvtest::TempDir tmp;
    const fs::path root = tmp.file("root");
    fs::create_directories(root / "DATA");
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / "cdread.exe", root / "PSX.EXE");
    std::vector<char> big(CDREAD_SIZE);
    unsigned hash = FNV_OFFSET, mid = FNV_OFFSET;
    for (unsigned i = 0; i < CDREAD_SIZE; i++) {
        big[i] = static_cast<char>(cdread_byte(i));
        hash = fnv_byte(hash, cdread_byte(i));
    }
    for (unsigned i = CDREAD_SEEK; i < CDREAD_SEEK + CDREAD_PIECE; i++) mid = fnv_byte(mid, cdread_byte(i));
    std::ofstream(root / "DATA" / "BIG.BIN", std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
    std::ofstream(root / "DATA" / "SMALL.TXT", std::ios::binary) << "small";
    const unsigned exe_size = static_cast<unsigned>(fs::file_size(root / "PSX.EXE"));
    const auto res = qvtest::boot_disc_folder(tmp, root, GetParam());
    qvtest::expect_ran(res, GetParam());
    char want[96];
    std::snprintf(want, sizeof want, "tty: cdread: %u bytes %08x mid %u %08x\n", CDREAD_SIZE, hash, CDREAD_PIECE, mid);
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    // firstfile and nextfile on the disc: files with their ";1", a folder
    // marked 0x10; a pattern without the version still matches; a folder
    // that is not there lists nothing.
    std::snprintf(want, sizeof want, "tty: cdread: list cdrom:\\DATA\\*: BIG.BIN;1 %u 0 SMALL.TXT;1 5 0\n",
                  CDREAD_SIZE);
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    std::snprintf(want, sizeof want, "tty: cdread: list cdrom:\\*: DATA 2048 10 PSX.EXE;1 %u 0\n", exe_size);
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    std::snprintf(want, sizeof want, "tty: cdread: list cdrom:\\psx*: PSX.EXE;1 %u 0\n", exe_size);
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    std::snprintf(want, sizeof want, "tty: cdread: list cdrom:\\PSX.EXE: PSX.EXE;1 %u 0\n", exe_size);
    EXPECT_NE(res.err.find(want), std::string::npos) << want << res.err;
    EXPECT_NE(res.err.find("tty: cdread: list cdrom:\\NOPE\\*:\n"), std::string::npos) << res.err;
    // The device's name without case, as open takes it.
    EXPECT_NE(res.err.find("tty: cdread: list CDROM:\\DATA\\SMALL*: SMALL.TXT;1 5 0\n"), std::string::npos) << res.err;
    // A '?' stands for one character, never for the name's end.
    EXPECT_NE(res.err.find("tty: cdread: list cdrom:\\PSX.EXE;1?:\n"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("tty: cdread: list cdrom:\\DATA\\BIG.BI??:\n"), std::string::npos) << res.err;
}

// An exception the kernel does not handle goes through the A0h table's
// entry 40h: a program's own entry is called with the saved registers and
// the program goes on where that entry left the EPC.
TEST_P(BiosSystem, AnUnhandledExceptionCallsTheProgramsOwnUnresolvedExceptionEntry) {
    qvtest::TempDir tmp;
    // Resuming after the load lands inside a translated block, so the rest
    // of that block is interpreted even when the program runs generated.
    const auto res = qvtest::boot_bios_program(tmp, "unresolved", GetParam());
    EXPECT_NE(res.err.find("tty: unresolved: calls 1 code 4 marker 5a17 epc 1\n"), std::string::npos) << res.err;
    EXPECT_EQ(res.err.find("with no handler"), std::string::npos) << res.err;
}

} // namespace
