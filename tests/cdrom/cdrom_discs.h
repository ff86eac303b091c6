// Disc images for the CD-ROM controller tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/cd_image.h"
#include "support/test_support.h"

namespace cdtest {

constexpr uint8_t kDataTag = 7;
constexpr uint32_t kDataSectors = 300;  // track 1: LBA 0..299, Mode 2 Form 1
constexpr uint32_t kAudioPregap = 300;  // track 2: INDEX 00 at LBA 300
constexpr uint32_t kAudioStart = 450;   //          INDEX 01 at LBA 450
constexpr uint32_t kDiscSectors = 600;  // lead-out

// A cue/bin disc: a raw data track followed by an audio track with a
// two-second pregap, all in one BINARY file.
inline std::filesystem::path make_two_track_disc(const qvtest::TempDir &tmp) {
    namespace cd = qvtest::cd;
    auto bin = cd::raw_data_track(0, kDataSectors, kDataTag, false);
    auto audio = cd::audio_track(kAudioPregap, kDiscSectors - kAudioPregap, 9);
    bin.insert(bin.end(), audio.begin(), audio.end());
    tmp.write("disc.bin", bin);
    cd::write_text(tmp.file("disc.cue"), "FILE \"disc.bin\" BINARY\n"
                                         "  TRACK 01 MODE2/2352\n"
                                         "    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n"
                                         "    INDEX 00 00:04:00\n"
                                         "    INDEX 01 00:06:00\n");
    return tmp.file("disc.cue");
}

// A 2048-byte image whose sector n holds cooked_pattern(n, tag).
inline std::filesystem::path make_cooked_image(const qvtest::TempDir &tmp, uint32_t sectors, uint8_t tag) {
    tmp.write("disc.iso", qvtest::cd::cooked_track(0, sectors, tag));
    return tmp.file("disc.iso");
}

} // namespace cdtest
