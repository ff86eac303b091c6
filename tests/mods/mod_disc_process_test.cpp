// The virtual disc in the real program: tovalin staged with the first-run
// demo disc and a mods folder. A package's disc_user write changes the
// demo's executable on the disc, so the BIOS loads the changed program
// through the drive; a package's derived disc (a VCDIFF of demo.iso made
// here) is built, cached and booted in place of demo.iso, which stays as
// it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "cdrom/iso_reader.h"
#include "host/staged_tovalin.h"
#include "mod_demo_game.h"
#include "support/cd_image.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the real executable on the demo disc with a package installed and judges the result by the
// text the program prints. Both tests turn the demo's "booted" into "BOOTED": one by a disc write
// from the manifest, the other by a whole derived image rebuilt from a delta. booted_on_disc finds
// the bytes to change, package_head ties the package to the demo disc, and run_demo stages, runs
// and stops the program. The manifest and state file must be in place before run_demo, as they are
// read by the process it starts.
const fs::path kBuildDir = fs::path(QV_TOVALIN_EXE).parent_path();
const char kGameId[] = "tovalin-demo";

void write_text(const fs::path &path, const std::string &text) {
    // Opening an ofstream creates the file but not its folders, and without them the text would be
    // lost without an error here.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string sha256_of(const fs::path &p) {
    const std::vector<uint8_t> b = qvtest::read_file(p);
    uint8_t d[32];
    // 32 digest bytes as 64 hex digits, and the terminating NUL.
    char hex[65];
    psx_sha256_compute(b.data(), b.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

using modrttest::demo_disc;

// Where the demo's "booted" lies on demo.iso, in user-data bytes.
uint64_t booted_on_disc() {
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(demo_disc().string())) << reader.GetLastError();
    PS1::ISOFileEntry entry;
    EXPECT_TRUE(reader.FindFile("DEMO.EXE", entry));
    std::vector<uint8_t> exe(entry.size);
    EXPECT_EQ(reader.ReadFile("DEMO.EXE", exe.data(), exe.size()), exe.size());
    const std::string text(exe.begin(), exe.end());
    const size_t at = text.find("demo: booted from the disc");
    EXPECT_NE(at, std::string::npos);
    // The 6 skips "demo: ", so the result points at the "b" of "booted". With the file at LBA 30
    // and the text at 4100 in it, that is 61440 + 4100 + 6 = 65546.
    return uint64_t(entry.lba) * 2048 + at + 6;
}

// tovalin beside the demo's game.toml and a mods folder; runs it headless
// until the demo's frame 60 and returns what it printed.
std::string run_demo(const fs::path &dir) {
    modrttest::write_demo_game_toml(dir, kGameId, dir);
    const fs::path exe = qvtest::stage_tovalin(dir);
    qvtest::RunningProgram r({exe.string(), "--headless", "--memcard-dir", dir.string()}, {}, dir, -1, true);
    EXPECT_TRUE(r.wait_for("tty: demo: frame 60\n", 90)) << r.err();
    // Waiting for frame 60 first makes sure the boot text has been printed; the program must then
    // still end with status 0 on SIGTERM.
    EXPECT_EQ(r.stop(SIGTERM), 0) << r.err();
    return r.err();
}

// Ends inside the [[target]] table, so a caller's addition has to open a table of its own. The
// digest is taken from the current demo disc, which keeps the target matching when the demo is
// rebuilt.
std::string package_head(const std::string &id) {
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"" + kGameId + "\"\ndisc_sha256 = \"" + sha256_of(demo_disc()) + "\"\n";
}

TEST(ModDiscProcess, ADiscWriteChangesTheExecutableTheBiosLoads) {
    qvtest::TempDir tmp;
    // The guard is the ASCII of "booted" and the replacement that of "BOOTED", six bytes each, so
    // the executable keeps its size and layout.
    write_text(tmp.path() / "mods" / "installed" / "loud" / "1.0.0" / "manifest.toml",
               package_head("loud") + "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n[[patch]]\nfeature = "
                                      "\"main\"\ntarget = \"disc_user\"\noffset = " +
                   std::to_string(booted_on_disc()) + "\nexpected = \"626f6f746564\"\nreplace = \"424f4f544544\"\n");
    write_text(tmp.path() / "mods" / "state.toml",
               "format_version = 2\n\n[[feature]]\npackage_id = \"loud\"\nid = \"main\"\nenabled = true\n");
    // Both names refer to the same captured text.
    const std::string out = run_demo(tmp.path()), &err = out;
    EXPECT_NE(err.find("tty: demo: BOOTED from the disc"), std::string::npos) << err;
    EXPECT_EQ(err.find("rejected"), std::string::npos) << err;
}

TEST(ModDiscProcess, ADerivedDiscIsBootedAndTheStockDiscStaysAsItWas) {
    qvtest::TempDir tmp;
    // Hashed before anything runs, to be compared with the file after the derived disc was built
    // and booted.
    const std::string stock_sha = sha256_of(demo_disc());
    std::vector<uint8_t> image = qvtest::read_file(demo_disc());
    const uint64_t at = booted_on_disc();
    // A user-data offset serves directly as a file offset here because the ISO stores bare
    // 2048-byte sectors. In a raw image each sector would also carry its header and check bytes.
    std::memcpy(image.data() + at, "BOOTED", 6);
    const fs::path patched = tmp.write("patched.iso", image);
    const fs::path dir = tmp.path() / "mods" / "installed" / "derived" / "1.0.0";
    fs::create_directories(dir);
    // Encodes with the stock disc as source and the patched image as target. The later build has
    // to start from the same source, which the digest in package_head pins.
    ASSERT_EQ(qvtest::cd::run_program({"xdelta3", "-e", "-f", "-s", demo_disc().string(), patched.string(),
                                       (dir / "demo.vcdiff").string()}),
              0);
    // The manifest states the delta's hash and the output's size and hash, so these can be written
    // only after both files exist.
    write_text(dir / "manifest.toml", package_head("derived") + "\n[[derived_disc]]\npatch = \"demo.vcdiff\"\n"
                                                                "patch_sha256 = \"" +
                                          sha256_of(dir / "demo.vcdiff") + "\"\noutput_size = " +
                                          std::to_string(image.size()) + "\noutput_sha256 = \"" + sha256_of(patched) +
                                          "\"\n");
    // This package has no feature table, so it is enabled as a whole instead of by feature.
    write_text(tmp.path() / "mods" / "state.toml", "format_version = 2\n\n[[package]]\nid = \"derived\"\nenabled = true\n");
    const std::string out = run_demo(tmp.path()), &err = out;
    EXPECT_NE(out.find("quorvalen: building derived disc for derived...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: stock disc remains " + demo_disc().string() + "; mounting private mod cache " +
                       (tmp.path() / "mods" / "cache").string()),
              std::string::npos)
        << out;
    // The stock image holds only the lower-case text at this place, so the upper-case line shows
    // that the derived image was booted.
    EXPECT_NE(err.find("tty: demo: BOOTED from the disc"), std::string::npos) << err;
    EXPECT_EQ(sha256_of(demo_disc()), stock_sha) << "demo.iso is byte-identical";
}

} // namespace
