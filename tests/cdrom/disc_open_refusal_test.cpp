// Images the reader must refuse or walk with care: one smaller than a
// sector, a refusal reaching the user through the disc interface, and a
// damaged root-directory size that must not make the walk read the disc.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/iso_disc.h"
#include "cdrom/iso_reader.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace cd = qvtest::cd;

class DiscOpenRefusal : public qvtest::TempDirTest {};

TEST_F(DiscOpenRefusal, ImageSmallerThanOneSectorIsRefusedWithItsSize) {
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *why;
    } cases[] = {
        {"five.bin", {1, 2, 3, 4, 5}, "is 5 bytes, smaller than one 2048-byte sector"},
        {"almost.iso", std::vector<uint8_t>(2047, 0), "is 2047 bytes, smaller than one 2048-byte sector"},
        // Begins with the sync pattern, so its sectors are 2352 bytes.
        {"rawish.bin", cd::raw_data_track(0, 1, 1, false), "is 2351 bytes, smaller than one 2352-byte sector"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() == 2352) c.bytes.pop_back();
        const fs::path p = tmp.write(c.name, c.bytes);
        PS1::ISOReader r;
        EXPECT_FALSE(r.Open(p.string()));
        EXPECT_EQ(r.GetLastError(), "disc image \"" + p.string() + "\" " + c.why);
        IsoDisc *disc = reinterpret_cast<IsoDisc *>(1);
        char why[512] = "unchanged";
        EXPECT_EQ(iso_open_disc(p.c_str(), &disc, why, sizeof why), 0);
        EXPECT_EQ(disc, nullptr);
        EXPECT_EQ(std::string(why), r.GetLastError());
    }
    // One whole sector is a disc.
    PS1::ISOReader r;
    EXPECT_TRUE(r.Open(tmp.write("one.iso", std::vector<uint8_t>(2048, 0)).string())) << r.GetLastError();
    EXPECT_EQ(r.GetSectorCount(), 1u);
}

TEST_F(DiscOpenRefusal, MountFailurePrintsTheReadersSentence) {
    fs::create_directories(tmp.file("folder.iso"));
    const struct {
        fs::path path;
        std::string why;
    } cases[] = {
        {tmp.file("missing.iso"), "disc image \"" + tmp.file("missing.iso").string() + "\" does not exist"},
        {tmp.file("folder.iso"), "disc image \"" + tmp.file("folder.iso").string() + "\" is a directory, not a file"},
    };
    for (const auto &c : cases) {
        qvtest::StderrCapture err;
        EXPECT_EQ(iso_open(c.path.c_str()), nullptr);
        EXPECT_EQ(err.take(), "quorvalen: cannot mount disc: " + c.why + "\n");
    }
    qvtest::StderrCapture quiet;
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(quiet.take(), "") << "no disc named is no error";
}

// A 2048-byte volume whose descriptor says the root directory is nearly
// 4 GiB, on a disc of 350,000 sectors (a sparse file). The sector after
// the directory's one sector opens with the zero end byte; everything
// after that is cut away once the image is open, so any read past the end
// fails and would empty the listing.
TEST_F(DiscOpenRefusal, DamagedRootSizeWalksOnlyToTheEndRecord) {
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_000.01;1\n";
    std::ofstream(root / "MAIN.EXE") << std::string(3000, 'x');
    std::vector<uint8_t> image = cd::make_iso(root, "BIG", tmp.file("fs.iso"));
    const uint32_t root_lba = uint32_t(image[16 * 2048 + 156 + 2]) | uint32_t(image[16 * 2048 + 156 + 3]) << 8;
    for (int i = 0; i < 4; i++) image[16 * 2048 + 156 + 10 + i] = 0xF0;  // 0xF0F0F0F0 bytes
    std::fill_n(image.begin() + (root_lba + 1) * 2048, 2048, 0);
    const fs::path p = tmp.write("big.iso", image);
    fs::resize_file(p, 350000ull * 2048);

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(p.string())) << r.GetLastError();
    ASSERT_EQ(r.GetSectorCount(), 350000u);
    ASSERT_EQ(r.GetRootDirectory() >> 32, 0xF0F0F0F0u);
    fs::resize_file(p, (uint64_t(root_lba) + 2) * 2048);

    std::vector<std::string> names;
    for (const auto &e : r.ListFiles("")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"MAIN.EXE", "SYSTEM.CNF"}));
}

} // namespace
