// The seam between the disc image reader and a container image (a CHD) that
// stores whole 2352-byte frames with its own track table. The reader owns
// one source per open container and asks it for frames by LBA; the CHD
// module implements open_chd_track_source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

struct CDTrack;

// Data layout of a container track, from its metadata. It decides where the
// 2048 user-data bytes sit in a frame: byte 16 for Mode 1, 24 for Mode 2.
enum class CHDTrackMode : uint8_t {
    Mode1 = 0,
    Mode1Raw = 1,
    Mode2 = 2,
    Mode2Form1 = 3,
    Mode2Form2 = 4,
    Mode2FormMix = 5,
    Mode2Raw = 6,
    Audio = 7,
};

class DiscTrackSource {
public:
    virtual ~DiscTrackSource() = default;
    // LBAs of the image, LBA 0 being the first frame of track 1's region.
    virtual uint32_t SectorCount() const = 0;
    // The 2352 bytes of one sector (audio as little-endian samples) and the
    // mode of the track holding it (mode may be null). False for an LBA
    // outside the image or a frame that cannot be decoded.
    virtual bool ReadFrame(uint32_t lba, uint8_t *out, CHDTrackMode *mode) = 0;
};

// Opens a CHD image: on success fills tracks (in metadata order) and
// returns the source; on failure returns null and says why in error, a
// sentence naming the file.
std::unique_ptr<DiscTrackSource> open_chd_track_source(const std::string &path, std::vector<CDTrack> &tracks,
                                                       std::string &error);

} // namespace PS1
