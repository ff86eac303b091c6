// The CD-ROM guest program: a loader that finds a file through the ISO9660
// directory of the disc in the drive and reads it with Setloc, ReadN and
// Pause, through the data FIFO and DMA channel 3. The disc is an ISO
// volume built by genisoimage; the expected bytes are the file's own. The
// same run with the controller saved and restored into a fresh one while
// a DMA read is in flight must end the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/iso_reader.h"
#include "core/dma.h"
#include "core/psx_cycles.h"
#include "guest_device_fixture.h"
#include "support/cd_image.h"

namespace {

using GuestCdrom = GuestDeviceProgram;

// The disc of the loader: DATA.BIN among two other files, and where the
// reader finds it.
struct LoaderDisc {
    std::vector<uint8_t> content;
    std::filesystem::path iso;
    uint32_t lba = 0;
};

LoaderDisc make_loader_disc(const qvtest::TempDir &tmp) {
    LoaderDisc d;
    std::filesystem::create_directories(tmp.file("root"));
    d.content.resize(5000);
    for (size_t i = 0; i < d.content.size(); i++) d.content[i] = static_cast<uint8_t>((i * 13 + i / 509) & 0xFF);
    tmp.write("root/DATA.BIN", d.content);
    tmp.write("root/AAA.TXT", std::vector<uint8_t>(3000, 'a'));
    tmp.write("root/ZZZ.TXT", std::vector<uint8_t>(100, 'z'));
    d.iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(tmp.file("root"), "QVGUEST", d.iso);
    PS1::ISOReader reader;
    EXPECT_TRUE(reader.Open(d.iso.string())) << reader.GetLastError();
    PS1::ISOFileEntry entry;
    EXPECT_TRUE(reader.FindFile("DATA.BIN", entry));
    d.lba = entry.lba;
    return d;
}

TEST_F(GuestCdrom, ALoaderReadsAFileOfTheDiscThroughTheDriveRegisters) {
    const LoaderDisc disc = make_loader_disc(tmp);
    const std::vector<uint8_t> &content = disc.content;
    ASSERT_TRUE(qv_guest_devices_mount(disc.iso.c_str()));

    const std::vector<uint32_t> got = run("dev_cdrom", 0, 120);
    const size_t words = (content.size() + 3) / 4;
    ASSERT_EQ(got.size(), 11u + words);
    EXPECT_EQ(got[0], 0x02u) << "Getstat: motor on, no error";
    const std::vector<uint32_t> types(got.begin() + 1, got.begin() + 6);
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 3, 1, 3, 2})) << "Setloc, ReadN, the sector, Pause, Pause done";
    EXPECT_EQ(got[6], 1u) << "the volume descriptor came through the data FIFO";
    EXPECT_EQ(got[8], disc.lba) << "the file's extent";
    EXPECT_EQ(got[9], content.size());
    EXPECT_EQ(got[10], 0x02u) << "Pause ended the read: the reading bit is clear";

    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < words; i++)
        for (int k = 0; k < 4; k++) bytes.push_back(static_cast<uint8_t>(got[11 + i] >> (8 * k)));
    bytes.resize(content.size());
    EXPECT_TRUE(bytes == content) << "the file's bytes through DMA channel 3";
    EXPECT_EQ(qv_guest_results()->main_ret, 0u);
}

// Swaps the controller for a fresh one on the same disc at the first
// sample taken while DMA channel 3 moves a sector: the section written
// just before is restored into it.
struct MidTransferSwap {
    static inline const char *disc = nullptr;
    static inline int swaps = 0;
    static void sample(uint64_t, uint32_t, uint64_t) {
        if (swaps || !dma_cdrom_transfer_active()) return;
        std::vector<uint8_t> section(static_cast<size_t>(cdrom_snapshot_bytes()));
        cdrom_snapshot_write(section.data());
        cdrom_init(disc);
        if (cdrom_snapshot_read(section.data(), static_cast<int>(section.size()))) swaps++;
    }
};

TEST_F(GuestCdrom, ALoaderRestoredWhileItsDmaReadIsInFlightEndsAsAnUninterruptedOne) {
    const LoaderDisc disc = make_loader_disc(tmp);
    ASSERT_TRUE(qv_guest_devices_mount(disc.iso.c_str()));
    const std::vector<uint32_t> plain = run("dev_cdrom", 0, 120);
    ASSERT_GT(plain.size(), 11u);

    SetUp();
    ASSERT_TRUE(qv_guest_devices_mount(disc.iso.c_str()));
    const std::string path = disc.iso.string();
    MidTransferSwap::disc = path.c_str();
    g_psx_clock.sample_period = 64;
    g_psx_clock.sample_hook = MidTransferSwap::sample;
    const std::vector<uint32_t> restored = run("dev_cdrom", 0, 120);
    g_psx_clock.sample_hook = nullptr;
    g_psx_clock.sample_period = 0;
    EXPECT_EQ(MidTransferSwap::swaps, 1) << "the controller was swapped during a transfer";
    EXPECT_TRUE(restored == plain) << "the same interrupt types, status bytes and file bytes";
}

// The drive's answers about its head: no position before any sector was
// read, the seek bit only while it seeks, the head where the reads left it,
// and a seek error past the disc's end. Responses are a word of type and
// byte count, then the bytes four to a word.
TEST_F(GuestCdrom, GetlocAndSeeksReportTheHeadAsTheDriveDoes) {
    const LoaderDisc disc = make_loader_disc(tmp);
    ASSERT_TRUE(qv_guest_devices_mount(disc.iso.c_str()));
    constexpr uint32_t kLba = 18; // 00:02:18 absolute
    const std::vector<uint32_t> got = run("dev_cdstate", kLba, 240);
    ASSERT_EQ(got.size(), 8u * 3u);
    auto response = [&](int i) { return std::vector<uint32_t>(got.begin() + 3 * i, got.begin() + 3 * i + 3); };
    auto head = [](uint32_t type, uint32_t n) { return type | n << 8; };

    EXPECT_EQ(response(0), (std::vector<uint32_t>{head(5, 2), 0x8003u, 0})) << "GetlocL before any read: error";
    EXPECT_EQ(response(1), (std::vector<uint32_t>{head(3, 1), 0x42u, 0})) << "SeekL: seeking";
    EXPECT_EQ(response(2), (std::vector<uint32_t>{head(2, 1), 0x02u, 0})) << "SeekL done: motor on, not reading";
    EXPECT_EQ(response(3), (std::vector<uint32_t>{head(3, 8), 0x00000101u, 0x18020018u}))
        << "GetlocP after the seek: track 1, index 1, 00:00:18 in the track, 00:02:18 on the disc";
    const std::vector<uint32_t> locl = response(4);
    EXPECT_EQ(locl[0], head(3, 8));
    EXPECT_EQ(locl[1] & 0xFFFFFFu, 0x200200u) << "GetlocL after three sectors: the last one read, 00:02:20";
    // GetlocP reads the subchannel under the head, which has moved past
    // the last sector delivered; only that it moved on from the seek target
    // is the drive's rule.
    const std::vector<uint32_t> locp = response(5);
    EXPECT_EQ(locp[0], head(3, 8));
    EXPECT_GE(locp[2] >> 24, 0x20u) << "GetlocP after three sectors: at or past 00:02:20";
    EXPECT_EQ(response(6), (std::vector<uint32_t>{head(3, 1), 0x42u, 0})) << "a seek past the end starts";
    const std::vector<uint32_t> past = response(7);
    EXPECT_EQ(past[0], head(5, 2)) << "and fails";
    EXPECT_EQ(past[1] & 0x04u, 0x04u) << "with the seek-error bit";
    EXPECT_EQ(past[1] & 0x40u, 0u) << "no longer seeking";
}

} // namespace
