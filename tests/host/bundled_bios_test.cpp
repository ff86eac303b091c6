// The built tovalin carries the test ROM as its bundled BIOS: with no BIOS
// given it finds the image beside itself, activates the backend and boots
// it; an image that is not the bundled one is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kExe = QV_TOVALIN_EXE;

TEST(BundledBios, WithNoBiosGivenTheBundledTestRomBoots) {
    qvtest::TempDir tmp;
    auto r = qvtest::run_process({kExe.string(), "--headless"}, {}, tmp.path());
    const std::string image = (kExe.parent_path() / "bios" / "openbios.bin").string();
    EXPECT_NE(r.err.find("quorvalen runtime: loading BIOS from " + image + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("BIOS Mismatch"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bundled BIOS Missing"), std::string::npos) << r.err;
    // The ROM's shell ran its EXE, which ends the run at PC 0.
    EXPECT_NE(r.err.find("execution completed, PC=0x00000000"), std::string::npos) << r.err;
}

TEST(BundledBios, AChangedBundledImageIsRefused) {
    qvtest::TempDir tmp;
    // The executable's folder is where the system says tovalin runs from:
    // a link of the binary in a folder of our own.
    const fs::path exe = tmp.file("tovalin");
    std::error_code ec;
    fs::create_hard_link(kExe, exe, ec);
    if (ec) fs::copy_file(kExe, exe);
    fs::create_directories(tmp.file("bios"));
    std::vector<uint8_t> image = qvtest::read_file(kExe.parent_path() / "bios" / "openbios.bin");
    ASSERT_EQ(image.size(), 0x80000u);
    image[0x1234] ^= 0x01;
    tmp.write("bios/openbios.bin", image);
    auto r = qvtest::run_process({exe.string(), "--headless"}, {}, tmp.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Bundled BIOS Missing: This build ships its own BIOS (QVTESTROM), but the bundled image is "
                         "missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\n"
                         "Reinstall or rebuild.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quorvalen: no BIOS selected; exiting.\n"), std::string::npos) << r.err;
}

} // namespace
