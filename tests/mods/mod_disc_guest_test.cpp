// A guest loader reads a disc file through the drive's registers while a
// committed mod plan writes into that file on the disc: the bytes that
// reach RAM are the file's own with the write laid over them, in the
// sector the write names and nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc_digest.h"
#include "cdrom/iso_reader.h"
#include "exec/guest_device_fixture.h"
#include "mods/mod_disc.h"
#include "mods/mod_runtime.h"
#include "support/cd_image.h"

namespace {

namespace fs = std::filesystem;
using GuestModDisc = GuestDeviceProgram;

// Builds an ISO volume, installs a package with one disc write against it, and lets a guest
// program copy the file to RAM through the emulated drive. The manifest's offset and guard bytes
// are computed from the volume just built, so the test doesn't depend on where the image tool puts
// the file. The steps must keep their order: image, digest, manifest and state file, then
// initialize, commit and mount, and patching is enabled before the guest runs.
void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(GuestModDisc, ALoaderReadsThePatchedBytesOfADiscFile) {
    std::vector<uint8_t> content(5000);
    // i * 13 alone repeats every 256 bytes, which would make all sectors alike. The i / 509 term
    // raises each byte by 4 or 5 from one sector to the next, so data from the wrong sector shows.
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>((i * 13 + i / 509) & 0xFF);
    fs::create_directories(tmp.file("root"));
    tmp.write("root/DATA.BIN", content);
    tmp.write("root/AAA.TXT", std::vector<uint8_t>(3000, 'a'));
    const fs::path iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(tmp.file("root"), "QVGUEST", iso);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string()));
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));

    // The write lands in the file's second sector, 4 bytes at 2048 + 300.
    const size_t at = 2048 + 300;
    // Eight hex digits and the terminating NUL.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%02x%02x%02x%02x", content[at], content[at + 1], content[at + 2],
                  content[at + 3]);
    std::string digest, error;
    ASSERT_TRUE(QuorvalenV4::disc_content_sha256(iso, digest, &error)) << error;
    const fs::path mods = tmp.file("mods");
    // The offset counts user-data bytes from the start of the disc, not of the file: a file at LBA
    // 25 would give 25 * 2048 + 2348 = 53548.
    write_text(mods / "installed" / "p" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"p\"\n\n[[target]]\ngame_id = "
               "\"SLUS-00001\"\ndisc_sha256 = \"" + digest + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n\n"
               "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
                   std::to_string(uint64_t(entry.lba) * 2048 + at) + "\nexpected = \"" + expected +
                   "\"\nreplace = \"c0ffee42\"\n");
    write_text(mods / "state.toml", "format_version = 2\n\n[[feature]]\npackage_id = \"p\"\nid = \"main\"\nenabled = true\n");
    ASSERT_TRUE(QuorvalenV4::mod_runtime_initialize(mods, "SLUS-00001", 0x80010000u, iso, &error)) << error;
    ASSERT_TRUE(QuorvalenV4::mod_runtime_commit(iso, &error, true)) << error;
    ASSERT_EQ(QuorvalenV4::mod_runtime_committed_package_count(), 1u);

    ASSERT_TRUE(qv_guest_devices_mount(iso.c_str()));
    mod_runtime_enable_disc_patches();
    const std::vector<uint32_t> got = run("dev_cdrom", 0, 120);
    const size_t words = (content.size() + 3) / 4;
    // The file follows 11 leading result words, one of which is the LBA checked below; 5000 bytes
    // make 1250 words.
    ASSERT_EQ(got.size(), 11u + words);
    EXPECT_EQ(got[8], entry.lba);
    std::vector<uint8_t> ram;
    // Unpacks each word lowest byte first, the order the guest's RAM holds it: 0x44332211 gives 11
    // 22 33 44.
    for (size_t i = 0; i < words; i++)
        for (int k = 0; k < 4; k++) ram.push_back(static_cast<uint8_t>(got[11 + i] >> (8 * k)));
    ram.resize(content.size());
    std::vector<uint8_t> want = content;
    want[at] = 0xC0, want[at + 1] = 0xFF, want[at + 2] = 0xEE, want[at + 3] = 0x42;
    EXPECT_TRUE(ram == want) << "the file's bytes with the write laid over them";
}

} // namespace
