// The CD-ROM read stream: sector periods at each speed, the data-ready
// interrupt and its hold-back, sector data byte-exact through the data
// FIFO and DMA channel 3, data-end handling, and unreadable sectors.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_trace.h"
#include "cdrom/iso_reader.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;
namespace cd = qvtest::cd;

constexpr uint64_t kRaise = 5000;

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Setloc to an LBA (answered and acknowledged).
void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    ASSERT_EQ(next_irq().type, 3);
}

void setmode(uint8_t mode) {
    command(0x0E, {mode});
    ASSERT_EQ(next_irq().type, 3);
}

void request(uint8_t value) {
    select_bank(0);
    cdrom_write(kPort3, value);
}

std::vector<uint8_t> read_fifo(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(cdrom_read(kPort2)));
    return out;
}

// What the DMA controller does with a channel 3 block: as many words as the
// controller offers, each taken when it says it is ready.
std::vector<uint8_t> read_dma() {
    std::vector<uint8_t> out;
    const int words = cdrom_dma_sector_word_count();
    for (int i = 0; i < words; i++) {
        EXPECT_EQ(cdrom_dma_ready(), 1) << "word " << i;
        const uint32_t w = cdrom_dma_read();
        for (int b = 0; b < 4; b++) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    return out;
}

std::vector<uint8_t> slice(const std::vector<uint8_t> &v, size_t offset, size_t n) {
    return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(offset),
                                v.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// A guest that polls the flag takes each sector as soon as it is posted, so
// the stream runs at its period.
TEST(CdromStream, SectorPeriodsFollowSpeedDivisorAndMode) {
    struct Case {
        const char *what;
        uint8_t mode;
        int divisor;
        uint64_t first;
        uint64_t period;
    } cases[] = {
        {"single speed", 0x00, 1, 903168, 451584},
        {"double speed", 0x80, 1, 451584, 225792},
        {"divisor 4", 0x00, 4, 225792, 112896},
        {"instant, 32 a frame", 0x00, 0, 17640, 17640},
        {"XA mode keeps the real period", 0x40, 4, 903168, 451584},
        {"filter mode keeps the real period", 0x88, 4, 451584, 225792},
    };
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_drive(disc.c_str());
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(32);
        setloc(20);
        setmode(c.mode);
        const uint64_t t0 = g_psx_clock.cycle_count;
        command(0x06);
        EXPECT_EQ(poll_response().type, 3);
        uint64_t expected = t0 + c.first;
        for (int n = 0; n < 4; n++) {
            Irq irq = poll_response();
            EXPECT_EQ(irq.type, 1) << "sector " << n;
            EXPECT_EQ(hex(irq.response), "22");
            EXPECT_EQ(irq.cycle, expected) << "sector " << n;
            expected += c.period;
        }
        EXPECT_EQ(cdrom_get_delivered_lba(), 23);
    }
}

// Taking each sector by its interrupt: at full speed the stream keeps its
// period; a shortened one does not run while the previous response waits,
// so each sector also waits out the 5000-cycle presentation.
TEST(CdromStream, InterruptDrivenGuestSeesPresentationDelays) {
    struct Case {
        const char *what;
        uint8_t mode;
        int divisor;
        uint64_t first;
        uint64_t period;
    } cases[] = {
        {"double speed", 0x80, 1, 451584 + kRaise, 225792},
        {"divisor 4", 0x00, 4, 225792 + 2 * kRaise, 112896 + kRaise},
    };
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh_drive(disc.c_str());
        cdrom_set_speed(c.divisor);
        setloc(20);
        setmode(c.mode);
        const uint64_t t0 = g_psx_clock.cycle_count;
        command(0x06);
        Irq ack = next_irq();
        EXPECT_EQ(ack.type, 3);
        EXPECT_EQ(ack.cycle - t0, kRaise);
        uint64_t expected = t0 + c.first;
        for (int n = 0; n < 3; n++) {
            Irq irq = next_irq();
            EXPECT_EQ(irq.type, 1) << "sector " << n;
            EXPECT_EQ(irq.cycle, expected) << "sector " << n;
            expected += c.period;
        }
    }
}

TEST(CdromStream, InstantRateIsClamped) {
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(-5);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
    cdrom_set_instant_rate(10000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    cdrom_set_game_speed(2);
    cdrom_set_speed(1);
    cdrom_notify_game_started();
    EXPECT_EQ(cdrom_get_speed(), 2);
}

// Each image kind and sector mode gives its sector size, the DMA block for
// it, and the same bytes through the port and through DMA.
TEST(CdromStream, SectorDataIsByteExactThroughTheFifoAndDma) {
    qvtest::TempDir tmp;
    const auto cooked_path = make_cooked_image(tmp, 40, 3);
    const auto cooked = qvtest::read_file(cooked_path);
    const auto raw_path = make_two_track_disc(tmp);
    const auto raw = qvtest::read_file(tmp.file("disc.bin"));

    // The sector bytes the controller should hand over for an LBA.
    auto cooked_2048 = [&](uint32_t lba) { return slice(cooked, lba * 2048, 2048); };
    auto cooked_2060 = [&](uint32_t lba) {
        const uint32_t a = lba + 150;
        std::vector<uint8_t> s = {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75), 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
        auto user = slice(cooked, lba * 2048, 2048);
        s.insert(s.end(), user.begin(), user.end());
        return s;
    };
    auto raw_2048 = [&](uint32_t lba) { return slice(raw, lba * 2352 + 24, 2048); };
    auto raw_2340 = [&](uint32_t lba) { return slice(raw, lba * 2352 + 12, 2340); };

    struct Case {
        const char *what;
        std::string path;
        uint8_t mode;
        int words;
        std::function<std::vector<uint8_t>(uint32_t)> expect;
    } cases[] = {
        {"2048-byte image, user data", cooked_path.string(), 0x80, 512, cooked_2048},
        {"2048-byte image, whole sector: header made up", cooked_path.string(), 0xA0, 515, cooked_2060},
        {"raw image, user data", raw_path.string(), 0x80, 512, raw_2048},
        {"raw image, whole sector", raw_path.string(), 0xA0, 585, raw_2340},
    };
    for (const auto &c : cases) {
        for (int by_dma = 0; by_dma < 2; by_dma++) {
            SCOPED_TRACE(std::string(c.what) + (by_dma ? ", DMA" : ", port"));
            fresh_drive(c.path.c_str());
            setloc(16);
            setmode(c.mode);
            command(0x06);
            ASSERT_EQ(next_irq().type, 3);
            for (uint32_t lba = 16; lba < 19; lba++) {
                Irq irq = wait_irq();
                ASSERT_EQ(irq.type, 1);
                request(0x80);
                EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0x40u);
                EXPECT_EQ(cdrom_dma_sector_word_count(), c.words);
                const auto want = c.expect(lba);
                const auto got = by_dma ? read_dma() : read_fifo(want.size());
                EXPECT_TRUE(slice(got, 0, want.size()) == want) << "LBA " << lba;
                // Drained: nothing more to give until the next sector.
                EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0u);
                EXPECT_EQ(cdrom_read(kPort2), 0u);
                EXPECT_EQ(cdrom_dma_ready(), 0);
                acknowledge();
            }
        }
    }
}

// A file found through the ISO9660 directory of a genisoimage volume comes
// back whole through the controller's reads and DMA.
TEST(CdromStream, AFileOfAnIsoVolumeReadsBackThroughDma) {
    qvtest::TempDir tmp;
    std::filesystem::create_directories(tmp.file("root"));
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    tmp.write("root/DATA.BIN", content);
    cd::make_iso(tmp.file("root"), "TESTDISC", tmp.file("test.iso"));

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(tmp.file("test.iso").string())) << reader.GetLastError();
    PS1::ISOFileEntry entry;
    ASSERT_TRUE(reader.FindFile("DATA.BIN", entry));
    reader.Close();

    fresh_drive(tmp.file("test.iso").c_str());
    setloc(entry.lba);
    setmode(0x80);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    std::vector<uint8_t> got;
    while (got.size() < content.size()) {
        ASSERT_EQ(wait_irq().type, 1);
        request(0x80);
        auto sector = read_dma();
        got.insert(got.end(), sector.begin(), sector.end());
        request(0x00);
        acknowledge();
    }
    command(0x09);
    got.resize(content.size());
    EXPECT_TRUE(got == content);
}

TEST(CdromStream, WithoutTheDataRequestNothingIsHandedOver) {
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    setloc(5);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(wait_irq().type, 1);
    EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0u);
    EXPECT_EQ(cdrom_read(kPort2), 0u);
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);

    // Asked for, the sector comes; asked again once drained, it comes again.
    const auto want = cd::cooked_pattern(5, 3);
    request(0x80);
    EXPECT_TRUE(read_fifo(2048) == want);
    request(0x80);
    EXPECT_EQ(cdrom_read(kIndex) & 0x40u, 0x40u);
    EXPECT_TRUE(read_fifo(2048) == want);
    // Clearing the request empties the FIFO.
    request(0x80);
    request(0x00);
    request(0x80);
    EXPECT_TRUE(read_fifo(4) == std::vector<uint8_t>(want.begin(), want.begin() + 4));
    request(0x00);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512);
    EXPECT_EQ(cdrom_read(kPort2), 0u);
}

TEST(CdromStream, ASectorDueBeforeTheAcknowledgeIsHeldBackThenPosted) {
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    setloc(5);
    const uint64_t t0 = g_psx_clock.cycle_count;
    command(0x06);
    ASSERT_EQ(wait_irq().type, 3);
    // INT3 left unacknowledged past the first sector's time.
    run(t0 + 903168 + 1000 - g_psx_clock.cycle_count);
    EXPECT_FALSE(line_raised());
    CdromStreamCounters k;
    cdrom_get_stream_counters(&k);
    EXPECT_EQ(k.int1_pended, 1u);
    EXPECT_EQ(k.int1_lost, 0u);

    const uint64_t ack_at = g_psx_clock.cycle_count;
    acknowledge();
    Irq irq = wait_irq();
    EXPECT_EQ(irq.type, 1);
    EXPECT_EQ(hex(irq.response), "22");
    EXPECT_EQ(irq.cycle - ack_at, 500 + kRaise);
    request(0x80);
    EXPECT_TRUE(read_fifo(2048) == cd::cooked_pattern(5, 3));
}

TEST(CdromStream, ASecondHeldBackSectorLosesTheFirstInterrupt) {
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    setloc(5);
    const uint64_t t0 = g_psx_clock.cycle_count;
    command(0x06);
    ASSERT_EQ(wait_irq().type, 3);
    run(t0 + 903168 + 451584 + 1000 - g_psx_clock.cycle_count);
    CdromStreamCounters k;
    cdrom_get_stream_counters(&k);
    EXPECT_EQ(k.int1_pended, 2u);
    EXPECT_EQ(k.int1_lost, 1u);
    acknowledge();
    ASSERT_EQ(wait_irq().type, 1);
    request(0x80);
    EXPECT_TRUE(read_fifo(2048) == cd::cooked_pattern(6, 3)) << "the newer sector is the one offered";
}

TEST(CdromStream, ReadAtTheCurrentPositionKeepsTheStream) {
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    setloc(5);
    const uint64_t t0 = g_psx_clock.cycle_count;
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().cycle, t0 + 903168 + kRaise);
    // ReadN again without a Setloc, then with a Setloc to where it is now.
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    setloc(6);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    EXPECT_EQ(next_irq().cycle, t0 + 903168 + 451584 + kRaise);
    // A Setloc elsewhere restarts with the first-sector delay.
    setloc(30);
    const uint64_t t1 = g_psx_clock.cycle_count;
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    EXPECT_EQ(next_irq().cycle, t1 + 903168 + kRaise);
    EXPECT_EQ(cdrom_get_delivered_lba(), 30);
}

TEST(CdromStream, AStreamFarBehindReadsOneSectorAndDropsTheDebt) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    setloc(5);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    const uint64_t before = cdrom_debug_get_sector_history(nullptr);
    const uint32_t step = 903168 + 3 * 451584;
    g_psx_clock.cycle_count += step;
    cdrom_advance(step);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), before + 1);
    // The next sector is a whole period away again.
    acknowledge();
    memory_set_i_stat(0);
    const uint64_t t = g_psx_clock.cycle_count;
    Irq irq = next_irq();
    ASSERT_EQ(irq.type, 1);
    EXPECT_EQ(irq.cycle - t, 451584u + kRaise);
}

TEST(CdromStream, AShortenedStreamWaitsForASlowGuest) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 40, 3);
    fresh_drive(path.c_str());
    cdrom_set_speed(4);
    setloc(5);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(wait_irq().type, 1); // not acknowledged
    const uint64_t sectors = cdrom_debug_get_sector_history(nullptr);
    run(451584); // four shortened periods
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), sectors) << "read ahead of the guest";
    CdromStreamCounters k;
    cdrom_get_stream_counters(&k);
    EXPECT_GT(k.accel_consumer_waits, 0u);
    EXPECT_GE(k.accel_consumer_wait_cycles, 451584u - 112896u);
    run(2 * 112896);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), sectors + 1) << "waits one real period at most";
}

// An end-of-file audio sector read as data ends the data with INT4; with
// auto-pause the stream stops there.
TEST(CdromStream, AnEndOfFileSectorPostsDataEnd) {
    qvtest::TempDir tmp;
    std::vector<uint8_t> bin;
    for (uint32_t lba = 0; lba < 20; lba++) {
        auto user = cd::cooked_pattern(lba, 5);
        auto s = cd::mode2_form1_sector(lba, user.data(), lba == 8 ? 0x85 : 0x08);
        bin.insert(bin.end(), s.begin(), s.end());
    }
    tmp.write("eof.bin", bin);
    for (uint8_t mode : {uint8_t(0x80), uint8_t(0x82)}) {
        SCOPED_TRACE(mode == 0x82 ? "auto-pause" : "no auto-pause");
        fresh_drive(tmp.file("eof.bin").c_str());
        setmode(mode);
        setloc(6);
        command(0x06);
        ASSERT_EQ(next_irq().type, 3);
        EXPECT_EQ(next_irq().type, 1);
        EXPECT_EQ(next_irq().type, 1);
        Irq end = next_irq();
        EXPECT_EQ(end.type, 4);
        EXPECT_EQ(hex(end.response), "22");
        if (mode == 0x82) {
            EXPECT_EQ(wait_irq(2000000).type, 0);
            EXPECT_EQ(cdrom_data_read_active(), 0);
        } else {
            EXPECT_EQ(next_irq().type, 1);
            EXPECT_EQ(cdrom_get_delivered_lba(), 9);
        }
    }
}

// A sector the image cannot give still arrives (as zeros, with its INT1);
// each failure is counted and the first of each stream is printed.
TEST(CdromStream, UnreadableSectorsAreDeliveredCountedAndReportedOncePerStream) {
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 20, 3);
    fresh_drive(path.c_str());
    setmode(0x80);
    qvtest::StderrCapture err;
    setloc(18);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    for (uint32_t lba = 18; lba < 22; lba++) {
        ASSERT_EQ(wait_irq().type, 1) << "LBA " << lba;
        request(0x80);
        const auto got = read_fifo(2048);
        if (lba < 20)
            EXPECT_TRUE(got == cd::cooked_pattern(lba, 3));
        else
            EXPECT_TRUE(got == std::vector<uint8_t>(2048, 0)) << "LBA " << lba;
        acknowledge();
    }
    EXPECT_EQ(cdrom_get_read_failures(), 2u);
    command(0x09);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().type, 2);
    setloc(25);
    command(0x06);
    ASSERT_EQ(next_irq().type, 3);
    ASSERT_EQ(next_irq().type, 1);
    CdromStreamCounters k;
    cdrom_get_stream_counters(&k);
    EXPECT_EQ(k.read_failures, 3u);
    EXPECT_EQ(err.take(), "quorvalen: disc read failed at LBA 20\nquorvalen: disc read failed at LBA 25\n");
}

} // namespace
