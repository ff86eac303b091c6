// The CD audio guest program: a game's way of playing a CD-DA track and
// an interleaved XA file through the CD-ROM and SPU registers. The SPU's
// output must be the disc's audio (the track's own frames; the XA
// channel's samples as the hardware decodes them, resampled to 44.1 kHz)
// through the drive's volume matrix and the SPU's CD and main volumes.
#include <gtest/gtest.h>

#include <vector>

#include "cdrom/cdrom_xa_fixture.h"
#include "cases_cdaudio.h"
#include "guest_device_fixture.h"
#include "spu/spu.h"
#include "support/cd_image.h"

namespace {

namespace cd = qvtest::cd;
using GuestCdAudio = GuestDeviceProgram;

constexpr uint32_t kXaLba = 20;
constexpr uint32_t kXaSectors = 4; // channels 0 and 1 alternating
constexpr uint32_t kTrack2 = 40;
constexpr uint32_t kTrack2Sectors = 6;

// The SPU mix of one CD frame with no voice and no reverb.
void mix(std::vector<int16_t> &frames) {
    const int32_t vol[2] = {static_cast<int16_t>(QV_CD_VOL_L), static_cast<int16_t>(QV_CD_VOL_R)};
    const int32_t main = static_cast<int16_t>(QV_CD_MAIN_VOL << 1);
    for (size_t i = 0; i < frames.size(); i++) {
        const int32_t dry = xatest::clamp16((frames[i] * vol[i & 1]) >> 15);
        int32_t out = (dry * main) >> 15;
        if (out > 0x7FFF) out = 0x7FFF;
        frames[i] = static_cast<int16_t>(out);
    }
}

std::vector<int16_t> without_silent_frames(const std::vector<int16_t> &f) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < f.size(); i += 2)
        if (f[i] || f[i + 1]) {
            out.push_back(f[i]);
            out.push_back(f[i + 1]);
        }
    return out;
}

TEST_F(GuestCdAudio, ATrackAndAnXaChannelPlayThroughTheVolumesIntoTheSpuOutput) {
    const uint8_t matrix[4] = {QV_CD_LL, QV_CD_LR, QV_CD_RL, QV_CD_RR};
    std::vector<int16_t> want;

    auto bin = cd::raw_data_track(0, kXaLba, 2, false);
    xatest::History hist[2][2];
    for (uint32_t i = 0; i < kXaSectors; i++) {
        const uint8_t channel = static_cast<uint8_t>(i & 1);
        const bool eof = i + 1 == kXaSectors;
        const auto e = xatest::encode_sector(true, 37800, channel, static_cast<int>(i / 2) * 2016, hist[channel][0],
                                             hist[channel][1]);
        const auto s = xatest::xa_sector(kXaLba + i, 1, channel, static_cast<uint8_t>(0x64 | (eof ? 0x80 : 0)), 0x01,
                                         e.audio);
        bin.insert(bin.end(), s.begin(), s.end());
        if (channel == 1) {
            auto r = xatest::resample(e.decoded, 37800);
            xatest::volume(r, matrix);
            want.insert(want.end(), r.begin(), r.end());
        }
    }
    const auto tail = cd::raw_data_track(kXaLba + kXaSectors, kTrack2 - kXaLba - kXaSectors, 3, false);
    bin.insert(bin.end(), tail.begin(), tail.end());
    const auto audio = cd::audio_track(kTrack2, kTrack2Sectors, 9);
    bin.insert(bin.end(), audio.begin(), audio.end());
    tmp.write("audio.bin", bin);
    cd::write_text(tmp.file("audio.cue"), "FILE \"audio.bin\" BINARY\n"
                                          "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n");
    ASSERT_TRUE(qv_guest_devices_mount(tmp.file("audio.cue").c_str()));

    // The track plays first.
    std::vector<int16_t> track;
    for (size_t i = 0; i + 1 < audio.size(); i += 2) track.push_back(static_cast<int16_t>(audio[i] | audio[i + 1] << 8));
    xatest::volume(track, matrix);
    want.insert(want.begin(), track.begin(), track.end());
    mix(want);

    const std::vector<uint32_t> got = run("dev_cdaudio", kXaLba, 240);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 9), (std::vector<uint32_t>{3, 4, 3, 3, 3, 3, 4, 3, 2}))
        << "Play, track end, Setfilter, Setmode, Setloc, ReadS, end of file, Pause and its completion";
    EXPECT_EQ(got[9], 0x02u) << "motor on, neither playing nor reading";

    spu_catch_up();
    std::vector<int16_t> out(2 * spu_output_available());
    spu_output_pop(out.data(), spu_output_available());
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    const auto heard = without_silent_frames(out);
    const auto expected = without_silent_frames(want);
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(heard == expected) << "the track, then channel 1 of the XA file, through both volume stages";
    EXPECT_EQ(qv_guest_results()->main_ret, 0u);
}

} // namespace
