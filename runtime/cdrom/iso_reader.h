// The disc image reader: a cue sheet with its BINARY files, a single image
// (.bin, .img, .iso, .car or anything else) or a CHD, presented as one flat
// array of 2352-byte sectors by LBA with a track list. LBA 0 is the first
// sector of the first image file; absolute disc time is LBA + 150. Used by
// the CD-ROM controller's disc interface, disc identity, the TOC
// fingerprint and the mod runtime; each instance is independent and is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/disc_track_source.h"
#include "cdrom/iso9660.h"

namespace PS1 {

struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // INDEX 00 or the start of a PREGAP gap; start_lba when neither
};

// One image file of a cue sheet (or the single image).
struct BinSegment {
    std::string path;
    std::ifstream stream;
    uint32_t start_lba = 0;     // where this file's region of the disc begins
    uint32_t sector_count = 0;  // whole sectors; a trailing partial one is ignored
    bool raw = false;           // 2352-byte sectors, else 2048
};

// A run of LBAs stored contiguously in one file, or a gap of zeros.
struct BinSpan {
    uint32_t first_lba = 0;
    uint32_t count = 0;
    int32_t file_index = -1;  // -1: a gap that reads as zeros
    uint32_t file_sector = 0;
};

// The sync pattern that opens every raw data sector.
inline constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

inline constexpr uint32_t kRawSectorBytes = 2352;
inline constexpr uint32_t kUserDataBytes = 2048;
inline constexpr uint32_t kSubQBytes = 12;

// Fills a 12-byte subchannel Q record: control/ADR, track, index 01, the
// relative and absolute times (in frames) as BCD, a zero byte and the
// complemented CRC-16.
void FillSubChannelQ(uint8_t *out, uint8_t control, uint32_t track, uint32_t relative, uint64_t absolute);

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader &) = delete;
    ISOReader &operator=(const ISOReader &) = delete;

    // Closes what was open first; false leaves the reader closed and
    // GetLastError saying why.
    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return is_open; }
    // One sentence naming the file and the fault of the last failed Open.
    const std::string &GetLastError() const { return last_error; }

    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return bin_path; }
    uint32_t GetSectorCount() const;

    size_t TrackCount() const { return tracks.size(); }
    // Looked up by track number; an unknown number gives 0 / false.
    uint32_t TrackStartLBA(int number) const;
    uint32_t TrackPregapLBA(int number) const;
    bool TrackIsAudio(int number) const;
    const BinSpan *SpanForLBA(uint32_t lba) const;

    // 2048 user-data bytes of a sector.
    bool ReadSector(uint32_t lba, uint8_t *out);
    // The whole 2352-byte sector; false for a 2048-byte image.
    bool ReadRawSector(uint32_t lba, uint8_t *out);
    // The 12-byte subchannel Q record computed from the track list.
    bool ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid);

    // root_lba in the low 32 bits, root_size in the high 32 bits.
    uint64_t GetRootDirectory() const { return (static_cast<uint64_t>(root_size) << 32) | root_lba; }

    // ISO9660 access (iso9660.cpp).
    bool ParseVolumeDescriptor();
    static uint32_t Read733(const uint8_t *field);
    // record points at a directory record whose length byte (byte 0) bytes
    // are all readable.
    static bool ParseDirectoryRecord(const uint8_t *record, ISOFileEntry &entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string &directory);
    bool FindFile(const std::string &path, ISOFileEntry &entry);
    uint64_t ReadFile(const std::string &path, uint8_t *out, uint64_t max_bytes);
    uint32_t GetFileSize(const std::string &path);

    // Whether the first data file of an image (the image itself, or a cue
    // sheet's first FILE) stores 2352-byte sectors; needs no open reader.
    static bool FirstFileIsRaw(const std::string &image_path, bool *raw);

private:
    void OpenOrThrow(const std::string &path);

    bool is_open = false;
    std::string volume_id;
    std::string bin_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> files;
    std::vector<BinSpan> spans;
    uint32_t sector_count = 0;
    // Set while a CHD is open; files and spans are then empty.
    std::unique_ptr<DiscTrackSource> chd;
    std::string last_error;
};

} // namespace PS1
