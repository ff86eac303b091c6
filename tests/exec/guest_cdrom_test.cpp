// The CD-ROM guest program: a loader that finds a file through the ISO9660
// directory of the disc in the drive and reads it with Setloc, ReadN and
// Pause, through the data FIFO and DMA channel 3. The disc is an ISO
// volume built by genisoimage; the expected bytes are the file's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cdrom/iso_reader.h"
#include "guest_device_fixture.h"
#include "support/cd_image.h"

namespace {

using GuestCdrom = GuestDeviceProgram;

TEST_F(GuestCdrom, ALoaderReadsAFileOfTheDiscThroughTheDriveRegisters) {
    std::filesystem::create_directories(tmp.file("root"));
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>((i * 13 + i / 509) & 0xFF);
    tmp.write("root/DATA.BIN", content);
    tmp.write("root/AAA.TXT", std::vector<uint8_t>(3000, 'a'));
    tmp.write("root/ZZZ.TXT", std::vector<uint8_t>(100, 'z'));
    const std::filesystem::path iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(tmp.file("root"), "QVGUEST", iso);

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(iso.string())) << reader.GetLastError();
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));
    reader.Close();
    ASSERT_TRUE(qv_guest_devices_mount(iso.c_str()));

    const std::vector<uint32_t> got = run("dev_cdrom", 0, 120);
    const size_t words = (content.size() + 3) / 4;
    ASSERT_EQ(got.size(), 11u + words);
    EXPECT_EQ(got[0], 0x02u) << "Getstat: motor on, no error";
    const std::vector<uint32_t> types(got.begin() + 1, got.begin() + 6);
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 3, 1, 3, 2})) << "Setloc, ReadN, the sector, Pause, Pause done";
    EXPECT_EQ(got[6], 1u) << "the volume descriptor came through the data FIFO";
    EXPECT_EQ(got[8], entry.lba) << "the file's extent";
    EXPECT_EQ(got[9], content.size());
    EXPECT_EQ(got[10], 0x02u) << "Pause ended the read: the reading bit is clear";

    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < words; i++)
        for (int k = 0; k < 4; k++) bytes.push_back(static_cast<uint8_t>(got[11 + i] >> (8 * k)));
    bytes.resize(content.size());
    EXPECT_TRUE(bytes == content) << "the file's bytes through DMA channel 3";
    EXPECT_EQ(qv_guest_results()->main_ret, 0u);
}

} // namespace
