// CD audio: XA-ADPCM sectors of a read stream and CD-DA tracks played with
// Play reach the SPU's CD-audio ring as 44.1 kHz frames through the volume
// matrix. XA sectors are encoded here from a test tone, so the expected
// frames are the hardware decoder's output on those bytes, resampled by
// the drive's rule; CD-DA frames are the track's own bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_trace.h"
#include "cdrom/cdrom_xa.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "cdrom_xa_fixture.h"
#include "spu/spu.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;
namespace cd = qvtest::cd;

constexpr uint32_t kXaStart = 20; // XA sectors follow 20 data sectors
constexpr uint8_t kRealtimeAudio = 0x64;
constexpr uint8_t kEndOfFile = 0x80;

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

void exchange(uint8_t cmd, const std::vector<uint8_t> &params = {}) {
    command(cmd, params);
    const Irq irq = next_irq();
    ASSERT_EQ(irq.type, 3) << "command 0x" << std::hex << int(cmd);
}

void setloc(uint32_t lba) {
    const uint32_t a = lba + 150;
    exchange(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
}

// Runs for `cycles`, taking and acknowledging every interrupt; their types.
std::vector<uint8_t> serve(uint64_t cycles, std::vector<Irq> *irqs = nullptr) {
    std::vector<uint8_t> types;
    const uint64_t end = g_psx_clock.cycle_count + cycles;
    while (g_psx_clock.cycle_count < end) {
        Irq irq = wait_irq(end - g_psx_clock.cycle_count);
        if (!irq.type) break;
        acknowledge();
        types.push_back(irq.type);
        if (irqs) irqs->push_back(irq);
    }
    return types;
}

struct XaTrack {
    uint8_t file, channel, coding;
    bool eof;
};

// A one-track Mode 2 disc: data sectors 0..19, then one XA sector per
// entry, then 20 more data sectors. Returns the cue path and each XA
// sector's decoded frames (histories carried per channel).
std::filesystem::path make_xa_disc(const qvtest::TempDir &tmp, const std::vector<XaTrack> &xa,
                                   std::vector<std::vector<int16_t>> *decoded, bool restart_each = false) {
    auto bin = cd::raw_data_track(0, kXaStart, 3, false);
    xatest::History hist[4][2];
    for (size_t i = 0; i < xa.size(); i++) {
        const XaTrack &t = xa[i];
        const bool stereo = t.coding & 1;
        const int rate = (t.coding & 4) ? 18900 : 37800;
        xatest::History *h = hist[t.channel & 3];
        if (restart_each) h[0] = h[1] = xatest::History{};
        const xatest::Encoded e = xatest::encode_sector(stereo, rate, t.channel, static_cast<int>(i) * 4032, h[0], h[1]);
        const auto s = xatest::xa_sector(kXaStart + static_cast<uint32_t>(i), t.file, t.channel,
                                         static_cast<uint8_t>(kRealtimeAudio | (t.eof ? kEndOfFile : 0)), t.coding,
                                         e.audio);
        bin.insert(bin.end(), s.begin(), s.end());
        if (decoded) decoded->push_back(e.decoded);
    }
    const auto tail = cd::raw_data_track(kXaStart + static_cast<uint32_t>(xa.size()), 20, 4, false);
    bin.insert(bin.end(), tail.begin(), tail.end());
    tmp.write("xa.bin", bin);
    cd::write_text(tmp.file("xa.cue"), "FILE \"xa.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return tmp.file("xa.cue");
}

void start_stream(uint8_t mode, uint32_t lba) {
    spu_init();
    exchange(0x0E, {mode});
    setloc(lba);
    exchange(0x1B);
}

size_t count_trace(uint8_t kind) {
    const CdromTraceRecord *ring = nullptr;
    const uint64_t seq = cdrom_debug_get_trace(&ring);
    size_t n = 0;
    for (uint64_t s = seq > CDROM_TRACE_SIZE ? seq - CDROM_TRACE_SIZE + 1 : 1; s <= seq; s++)
        if (ring[s % CDROM_TRACE_SIZE].seq == s && ring[s % CDROM_TRACE_SIZE].kind == kind) n++;
    return n;
}

// The drive stopped and the sound unit as at power-on when a case ends: a
// stream left playing would raise interrupts in later cases' machines.
struct StopDriveAtEnd {
    ~StopDriveAtEnd() {
        cdrom_init(nullptr);
        spu_init();
    }
};

struct RateCase {
    const char *name;
    uint8_t coding;
    size_t frames_per_sector;
};

TEST(CdromXa, SectorsOfAStreamReachTheRingAsResampledFramesAtBothRatesInMonoAndStereo) {
    StopDriveAtEnd stop;
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    const RateCase cases[] = {
        {"37.8 kHz stereo", 0x01, 2352},
        {"37.8 kHz mono", 0x00, 4704},
        {"18.9 kHz stereo", 0x05, 4704},
        {"18.9 kHz mono", 0x04, 9408},
    };
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir tmp;
        std::vector<std::vector<int16_t>> decoded;
        const auto disc = make_xa_disc(tmp, {{1, 0, c.coding, false}, {1, 0, c.coding, false}, {1, 0, c.coding, true}},
                                       &decoded);
        fresh_drive(disc.c_str());
        // Double speed, XA on, auto-pause at the end-of-file sector.
        start_stream(0xC2, kXaStart);
        const std::vector<uint8_t> types = serve(3000000);
        EXPECT_EQ(types, (std::vector<uint8_t>{4})) << "audio sectors raise nothing; the end of file gives INT4";

        std::vector<int16_t> want;
        for (const auto &d : decoded) {
            const auto r = xatest::resample(d, (c.coding & 4) ? 18900 : 37800);
            EXPECT_EQ(r.size() / 2, c.frames_per_sector);
            want.insert(want.end(), r.begin(), r.end());
        }
        const std::vector<int16_t> got = xatest::cd_ring();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "the decoded tone, resampled to 44.1 kHz";
        EXPECT_EQ(cdrom_xa_stream_active(), 1);
        EXPECT_EQ(count_trace('A'), 3u);
    }
}

TEST(CdromXa, TheFilterKeepsOneChannelOfAnInterleavedFileAndOtherChannelsRestartTheStream) {
    StopDriveAtEnd stop;
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    std::vector<std::vector<int16_t>> decoded;
    const std::vector<XaTrack> interleave = {{1, 0, 1, false}, {1, 1, 1, false}, {1, 0, 1, false}, {1, 1, 1, true}};
    auto disc = make_xa_disc(tmp, interleave, &decoded);
    fresh_drive(disc.c_str());
    command(0x0D, {1, 1});
    ASSERT_EQ(next_irq().type, 3);
    start_stream(0xCA, kXaStart);
    serve(2500000);
    std::vector<int16_t> want;
    for (int i : {1, 3}) {
        const auto r = xatest::resample(decoded[static_cast<size_t>(i)], 37800);
        want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(xatest::cd_ring() == want) << "channel 1 only, its history carried from sector to sector";
    EXPECT_EQ(count_trace('a'), 2u) << "the two channel-0 sectors were refused by the filter";

    // Without the filter every change of channel starts a new stream with
    // a zero history.
    qvtest::TempDir tmp2;
    std::vector<std::vector<int16_t>> fresh;
    disc = make_xa_disc(tmp2, interleave, &fresh, true);
    fresh_drive(disc.c_str());
    start_stream(0xC2, kXaStart);
    serve(2500000);
    want.clear();
    for (const auto &d : fresh) {
        const auto r = xatest::resample(d, 37800);
        want.insert(want.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(xatest::cd_ring() == want);
}

TEST(CdromXa, EightBitSectorsAndAMutedDriveLeaveTheSectorsToTheDataPath) {
    StopDriveAtEnd stop;
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_xa_disc(tmp, {{1, 0, 0x11, false}, {1, 0, 0x11, false}}, nullptr);
    fresh_drive(disc.c_str());
    start_stream(0xC0, kXaStart);
    const std::vector<uint8_t> types = serve(900000);
    EXPECT_EQ(types, (std::vector<uint8_t>{1, 1})) << "refused audio sectors are stored and announced";
    EXPECT_TRUE(xatest::cd_ring().empty());
    EXPECT_EQ(count_trace('X'), 2u);
    EXPECT_EQ(cdrom_xa_stream_active(), 0);

    // Muted: a 4-bit sector is not decoded either.
    const auto disc2 = make_xa_disc(tmp, {{1, 0, 0x01, false}}, nullptr);
    fresh_drive(disc2.c_str());
    exchange(0x0B);
    start_stream(0xC0, kXaStart);
    EXPECT_EQ(serve(600000), (std::vector<uint8_t>{1}));
    EXPECT_TRUE(xatest::cd_ring().empty());
}

TEST(CdromXa, DecoderFollowsTheParameterRulesAndTheVolumeMatrix) {
    StopDriveAtEnd stop;
    // One group with a fixed nibble pattern; the other 17 groups silent.
    uint8_t raw[2352] = {};
    uint8_t *g = raw + 24;
    g[4 + 0] = 0x0D; // range 13: shift 0
    g[4 + 1] = 0x5C; // filter 5 is filter 1, range 12: shift 0
    g[4 + 2] = 0x00; // shift 12
    for (int i = 0; i < 28; i++) {
        g[16 + 4 * i + 0] = static_cast<uint8_t>(0x70 | (i & 7)); // unit 0 low nibble, unit 1 high nibble 7
        g[16 + 4 * i + 1] = 0x01;                                 // unit 2 nibble 1
    }
    int32_t hl[2] = {0, 0}, hr[2] = {0, 0};
    std::vector<int16_t> f(CDROM_XA_MONO_FRAMES * 2);
    ASSERT_EQ(cdrom_xa_decode_sector(raw, 0, hl, hr, f.data()), CDROM_XA_MONO_FRAMES);
    // Unit 0: shift 0, filter 0: the nibbles themselves.
    for (int i = 0; i < 28; i++) EXPECT_EQ(f[2 * i], i & 7) << i;
    // Unit 1: shift 0, filter 1 (60/64 of the last sample) on 7s.
    int32_t old = f[2 * 27], older = f[2 * 26];
    for (int i = 0; i < 28; i++) {
        const int32_t s = 7 + ((old * 60 + older * 0 + 32) >> 6);
        older = old;
        old = s;
        ASSERT_EQ(f[2 * (28 + i)], s) << i;
        ASSERT_EQ(f[2 * (28 + i) + 1], s) << "mono frames have equal sides";
    }
    // Unit 2: shift 12, filter 0: 1 << 12.
    EXPECT_EQ(f[2 * 56], 4096);

    struct VolCase {
        uint8_t m[4];
        int16_t l, r, want_l, want_r;
    };
    const VolCase vols[] = {
        {{0x80, 0, 0, 0x80}, -32768, 32767, -32768, 32767},
        {{0xFF, 0, 0, 0x80}, 1000, 5, 1992, 5},
        {{0xFF, 0, 0, 0x80}, 30000, 0, 32767, 0},
        {{0x40, 0x40, 0x40, 0x40}, 1000, -3000, -1000, -1000},
        {{0, 0x80, 0x80, 0}, 11, 22, 22, 11},
    };
    for (const VolCase &v : vols) {
        int16_t fr[2] = {v.l, v.r};
        cdrom_apply_volume(fr, 1, v.m);
        EXPECT_EQ(fr[0], v.want_l);
        EXPECT_EQ(fr[1], v.want_r);
    }
}

// ---- CD-DA ----

// Data track 0..299, audio track 2 from 300 (no pregap) to 340, then a
// second audio track 340..350.
std::filesystem::path make_audio_disc(const qvtest::TempDir &tmp) {
    auto bin = cd::raw_data_track(0, 300, 7, false);
    const auto a2 = cd::audio_track(300, 40, 9);
    const auto a3 = cd::audio_track(340, 10, 9);
    bin.insert(bin.end(), a2.begin(), a2.end());
    bin.insert(bin.end(), a3.begin(), a3.end());
    tmp.write("audio.bin", bin);
    cd::write_text(tmp.file("audio.cue"), "FILE \"audio.bin\" BINARY\n"
                                          "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n"
                                          "  TRACK 03 AUDIO\n    INDEX 01 00:04:40\n");
    return tmp.file("audio.cue");
}

std::vector<int16_t> track_frames(uint32_t first, uint32_t count) {
    std::vector<int16_t> f;
    for (uint32_t lba = first; lba < first + count; lba++) {
        const auto s = cd::audio_pattern(lba, 9);
        for (size_t i = 0; i + 1 < s.size(); i += 2) f.push_back(static_cast<int16_t>(s[i] | s[i + 1] << 8));
    }
    return f;
}

TEST(CdromCdda, PlayDeliversTheTracksOwnFramesAndStopsWithInt4AtTheEndWithAutoPause) {
    StopDriveAtEnd stop;
    qvtest::TempDir tmp;
    const auto disc = make_audio_disc(tmp);
    fresh_drive(disc.c_str());
    spu_init();
    exchange(0x0E, {0x02});
    setloc(330);
    exchange(0x03);
    std::vector<Irq> irqs;
    // Run in steps no longer than a frame, as the machine core does.
    for (int i = 0; i < 40; i++) {
        const auto t = serve(564480, &irqs);
        (void)t;
    }
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].type, 4) << "end of track 2 with auto-pause";
    EXPECT_EQ(irqs[0].response, (std::vector<uint8_t>{0x02})) << "the play bit is gone";
    EXPECT_TRUE(xatest::cd_ring() == track_frames(330, 10)) << "LBA 330..339, nothing of track 3";

    // Without auto-pause play runs on into track 3 and stops at the disc end.
    fresh_drive(disc.c_str());
    spu_init();
    setloc(335);
    exchange(0x03);
    irqs.clear();
    for (int i = 0; i < 40; i++) serve(564480, &irqs);
    ASSERT_EQ(irqs.size(), 1u);
    EXPECT_EQ(irqs[0].type, 4);
    EXPECT_TRUE(xatest::cd_ring() == track_frames(335, 15));

    // A volume matrix that swaps the sides.
    fresh_drive(disc.c_str());
    spu_init();
    select_bank(2);
    cdrom_write(kPort2, 0x00); // left to left
    cdrom_write(kPort3, 0x80); // left to right
    select_bank(3);
    cdrom_write(kPort1, 0x00); // right to right
    cdrom_write(kPort2, 0x80); // right to left
    cdrom_write(kPort3, 0x20); // apply
    select_bank(0);
    exchange(0x0E, {0x02});
    setloc(345);
    exchange(0x03);
    for (int i = 0; i < 10; i++) serve(564480);
    std::vector<int16_t> want = track_frames(345, 5);
    for (size_t i = 0; i < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_TRUE(xatest::cd_ring() == want);
}

TEST(CdromCdda, ReportModePostsThePositionTableEveryTenthSector) {
    StopDriveAtEnd stop;
    qvtest::TempDir tmp;
    const auto disc = make_audio_disc(tmp);
    fresh_drive(disc.c_str());
    spu_init();
    exchange(0x0E, {0x04});
    exchange(0x03, {0x02}); // track 2 from its start, LBA 300
    std::vector<Irq> irqs;
    for (int i = 0; i < 30; i++) serve(564480, &irqs);

    auto peak = [](uint32_t lba) {
        const auto f = track_frames(lba, 1);
        int p = 0;
        for (size_t i = 0; i < f.size(); i += 2) p = std::max(p, std::abs(static_cast<int>(f[i])));
        return std::min(p, 0x7FFF);
    };
    struct Report {
        uint32_t lba;
        std::vector<uint8_t> head; // stat, track, index, m, s, f
    };
    // LBA 300 is absolute 00:06:00 (sector 0 of its second): absolute
    // position; 310 is sector 10: relative 00:00:10 with 0x80 on the
    // seconds; 320 absolute 00:06:20; 330 relative 00:00:30.
    const Report want[] = {
        {300, {0x82, 0x02, 0x01, 0x00, 0x06, 0x00}},
        {310, {0x82, 0x02, 0x01, 0x00, 0x80, 0x10}},
        {320, {0x82, 0x02, 0x01, 0x00, 0x06, 0x20}},
        {330, {0x82, 0x02, 0x01, 0x00, 0x80, 0x30}},
    };
    ASSERT_GE(irqs.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(want[i].lba);
        EXPECT_EQ(irqs[i].type, 1);
        std::vector<uint8_t> r = want[i].head;
        const int p = peak(want[i].lba);
        r.push_back(static_cast<uint8_t>(p & 0xFF));
        r.push_back(static_cast<uint8_t>(p >> 8));
        EXPECT_EQ(hex(irqs[i].response), hex(r));
    }
}

} // namespace
