// Donor media: disc images through the disc-image reader, raw Mode-2 sector
// bodies, N64 ROMs normalised to big-endian order and plain files, each
// checked against the size and SHA-256 a manifest pins; and lookups of files
// inside a loaded Mode-2 donor by ISO9660 path.
#include "modpkg/mod_media.h"

#include <cstring>
#include <stdexcept>
#include <system_error>

#include "cdrom/iso_reader.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// A 2352-byte raw sector holds 12 sync bytes, a 4-byte header whose last byte (offset 15) is the
// mode, then the 2336-byte body. In Mode 2 the body opens with an 8-byte subheader, so user data
// lies at raw offset 24 or body offset 8.
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kUserSector = 2048;
constexpr uint64_t kMode2Body = 2336; // everything after sync and header
// Equals 450000 sectors of 2336 bytes.
constexpr uint64_t kMaxMode2Bytes = 1051200000;
constexpr uint64_t kMaxMediaBytes = 536870912;
constexpr uint64_t kMinSectors = 17; // through the volume descriptor at 16

// Lets the loaders return bytes directly and report failure by throwing; load_mod_media turns the
// message into its error string.
struct MediaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[3]) | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[0]) << 24;
}

bool descriptor_head(const uint8_t *pvd) {
    return pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && pvd[6] == 1;
}
// The block size is stored twice, little-endian then big-endian: 2048 is 0x0800, hence 00 08
// followed by 08 00.
bool block_size_2048(const uint8_t *pvd) {
    return pvd[128] == 0x00 && pvd[129] == 0x08 && pvd[130] == 0x08 && pvd[131] == 0x00;
}
// Both byte orders of the volume's block count must agree, and the volume may be longer than the
// data track but not shorter.
bool volume_size_covers(const uint8_t *pvd, uint64_t track_sectors) {
    return mod_le32(pvd + 80) == be32(pvd + 84) && mod_le32(pvd + 80) >= track_sectors;
}

// Track 1's length: the whole image when it is the only track, else up to
// where track 2's pregap begins.
uint64_t data_track_sectors(const PS1::ISOReader &reader) {
    return reader.TrackCount() == 1 ? reader.GetSectorCount() : reader.TrackPregapLBA(2);
}

// Starting at sector 0 matters because the loaders count from 0 and ISO9660 extents are then
// usable as plain indexes into the loaded bytes.
bool track_one_is_data_at_zero(const PS1::ISOReader &reader) {
    return !reader.TrackIsAudio(1) && reader.TrackStartLBA(1) == 0;
}

// Writes 2048 user bytes to out. The mode byte picks the offset: 16 for Mode 1, 24 for Mode 2 past
// its subheader. Images that cannot supply raw sectors fall back to ReadSector.
void read_disc_sector(PS1::ISOReader &reader, uint32_t sector, uint8_t *out) {
    uint8_t raw[kRawSector];
    if (reader.ReadRawSector(sector, raw)) {
        if (raw[15] == 1) std::memcpy(out, raw + 16, kUserSector);
        else if (raw[15] == 2) std::memcpy(out, raw + 24, kUserSector);
        else throw MediaError("donor volume contains a non-data sector");
        return;
    }
    if (!reader.ReadSector(sector, out)) throw MediaError("cannot read donor volume sector");
}

// Keeps the whole 2336-byte body of each sector, subheader included, so Form 2 sectors survive
// intact and find() can still test the form bit.
std::vector<uint8_t> load_mode2(const fs::path &path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) throw MediaError("cannot open Mode-2 donor disc");
    const uint64_t sectors = data_track_sectors(reader);
    // Comparing the size before allocating ties the buffer to the real track: 17 sectors, for
    // example, must be pinned as 39712 bytes.
    if (!track_one_is_data_at_zero(reader) || sectors < kMinSectors || size != sectors * kMode2Body)
        throw MediaError("Mode-2 donor data-track size does not match");
    std::vector<uint8_t> bytes(size);
    uint8_t raw[kRawSector];
    for (uint64_t s = 0; s < sectors; s++) {
        // The 4-byte subheader is recorded twice in a Mode-2 sector, so differing copies mean the
        // body is not laid out as the later lookups expect.
        if (!reader.ReadRawSector(static_cast<uint32_t>(s), raw) || raw[15] != 2 ||
            std::memcmp(raw + 16, raw + 20, 4) != 0)
            throw MediaError(
                "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        std::memcpy(bytes.data() + s * kMode2Body, raw + 16, kMode2Body);
    }
    // Sector 16 starts at 16 * 2336 = 37376, and its user data 8 bytes further on, at 37384.
    const uint8_t *pvd = bytes.data() + 16 * kMode2Body + 8;
    if (!descriptor_head(pvd) || !block_size_2048(pvd) || !volume_size_covers(pvd, sectors))
        throw MediaError("Mode-2 donor has an invalid ISO9660 volume");
    return bytes;
}

// Produces the cooked form, 2048 bytes per sector, so one pinned size and hash can match both raw
// and cooked images of the same track.
std::vector<uint8_t> load_disc(const fs::path &path, uint64_t size) {
    PS1::ISOReader reader;
    if (!reader.Open(path.string())) throw MediaError("cannot open donor disc");
    uint8_t pvd[kUserSector];
    read_disc_sector(reader, 16, pvd);
    if (!descriptor_head(pvd) || !block_size_2048(pvd))
        throw MediaError("donor disc is not a 2048-byte ISO9660 volume");
    const uint64_t sectors = data_track_sectors(reader);
    if (!track_one_is_data_at_zero(reader) || !volume_size_covers(pvd, sectors) ||
        sectors < kMinSectors || size != sectors * kUserSector)
        throw MediaError("donor data-track size does not match");
    std::vector<uint8_t> bytes(size);
    for (uint64_t s = 0; s < sectors; s++)
        read_disc_sector(reader, static_cast<uint32_t>(s), bytes.data() + s * kUserSector);
    return bytes;
}

std::vector<uint8_t> load_file(const fs::path &path, uint64_t size, bool rom) {
    std::error_code ec;
    const uintmax_t on_disk = fs::file_size(path, ec);
    if (ec || on_disk != size) throw MediaError("donor file size does not match");
    // The multiple of 4 keeps the swap loops below inside the buffer, and the minimum guarantees
    // that the four magic bytes exist.
    if (rom && (size < 64 || size > 67108864 || size % 4 != 0)) throw MediaError("invalid N64 ROM size");
    std::vector<uint8_t> bytes;
    // The limit is the expected size: a file that grew since is refused.
    if (!read_file_limited(path, size, "cannot read complete donor file", &bytes) ||
        bytes.size() != size)
        throw MediaError("cannot read complete donor file");
    if (rom) {
        const uint8_t *h = bytes.data();
        if (h[0] == 0x80 && h[1] == 0x37 && h[2] == 0x12 && h[3] == 0x40) {
            // big-endian already
        } else if (h[0] == 0x40 && h[1] == 0x12 && h[2] == 0x37 && h[3] == 0x80) {
            // Reverses each 4-byte word: 40 12 37 80 becomes 80 37 12 40.
            for (size_t i = 0; i < bytes.size(); i += 4) {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
        } else if (h[0] == 0x37 && h[1] == 0x80 && h[2] == 0x40 && h[3] == 0x12) {
            // Swaps each byte pair: 37 80 40 12 becomes 80 37 12 40.
            for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        } else {
            throw MediaError("unrecognized N64 ROM byte order");
        }
    }
    return bytes;
}

} // namespace

// On failure *out stays empty and the reason goes to error, which may be null; out may not.
// Exceptions derived from std::exception, such as a failed allocation, also end as a false return.
bool load_mod_media(const fs::path &path, const std::string &kind, uint64_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> *out,
                    std::string *error) {
    out->reset();
    if (error) error->clear();
    try {
        // The limit is checked before any loader runs, so a manifest cannot request an oversized
        // buffer.
        const uint64_t limit = kind == "psx-mode2" ? kMaxMode2Bytes : kMaxMediaBytes;
        if (size == 0 || size > limit || !valid_sha256(sha256))
            throw MediaError("invalid donor size or SHA-256");
        std::vector<uint8_t> bytes;
        if (kind == "psx-mode2") bytes = load_mode2(path, size);
        else if (kind == "psx-disc") bytes = load_disc(path, size);
        else if (kind == "file" || kind == "n64-rom") bytes = load_file(path, size, kind == "n64-rom");
        else throw MediaError("unsupported donor media format");
        // The hash covers the bytes as loaded, not the file on disk: for a ROM it is taken after
        // reordering, so all three byte orders match one pinned value.
        if (fingerprint_bytes(bytes) != sha256) throw MediaError("donor SHA-256 does not match");
        *out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return true;
    } catch (const std::exception &e) {
        if (error) *error = e.what();
        return false;
    }
}

// ---- Files inside a Mode-2 donor ----

namespace {

constexpr uint64_t kMaxDirectoryBytes = 16777216;

// Touches only a to z, independent of locale; other bytes pass through unchanged.
std::string upper_ascii(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// Yields the first sector and the byte length of a file, both zero on failure. Matching ignores
// ASCII case, and the name must omit the version suffix.
bool ModMode2Disc::find(const std::string &name, uint32_t *start, uint32_t *length) const {
    *start = 0;
    *length = 0;
    // At least 17 whole sectors are needed before the descriptor at sector 16 can be read.
    if (!data || size % kMode2Body != 0 || size < kMinSectors * kMode2Body || name.empty())
        return false;
    const uint64_t sectors = size / kMode2Body;
    auto user = [&](uint64_t sector) { return data + sector * kMode2Body + 8; };
    // Bit 0x20 of the third subheader byte marks a Form 2 sector.
    auto form2 = [&](uint64_t sector) { return (data[sector * kMode2Body + 2] & 0x20) != 0; };
    // Rounds up to whole sectors, so 2049 bytes need 2. Testing extent first keeps the subtraction
    // from wrapping.
    auto inside = [&](uint64_t extent, uint64_t bytes) {
        const uint64_t count = (bytes + kUserSector - 1) / kUserSector;
        return extent <= sectors && count <= sectors - extent;
    };
    const uint8_t *pvd = user(16);
    if (!descriptor_head(pvd)) return false;

    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the end so the last component is flushed too. Leading, trailing and
    // doubled separators yield empty parts, which are dropped.
    for (size_t i = 0; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "." || part == "..") return false;
            if (!part.empty()) parts.push_back(upper_ascii(part));
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (parts.empty()) return false;

    // The root directory record sits at descriptor offset 156; its extent is at +2 and its length
    // at +10, as in the records read below.
    uint64_t extent = mod_le32(pvd + 158), bytes = mod_le32(pvd + 166);
    bool directory = true;
    for (const std::string &wanted : parts) {
        // A component is left to resolve, but the previous one named a plain file.
        if (!directory) return false;
        if (bytes == 0 || bytes > kMaxDirectoryBytes || !inside(extent, bytes)) return false;
        bool found = false;
        uint64_t left = bytes;
        for (uint64_t s = extent; left > 0 && !found; s++) {
            if (form2(s)) return false;
            const uint8_t *sector = user(s);
            const uint64_t counted = left < kUserSector ? left : kUserSector;
            left -= counted;
            for (uint64_t at = 0; at < counted;) {
                const uint8_t *record = sector + at;
                const uint64_t record_length = record[0];
                // Records do not cross sectors, so a zero length means padding up to the sector's
                // end; the search resumes in the next one.
                if (record_length == 0) break;
                // A record has 33 fixed bytes plus its name. The order of tests matters:
                // record[32], the name length, is read only once the record is known to fit.
                if (record_length < 34 || record_length > counted - at ||
                    record_length < 33u + record[32])
                    return false;
                std::string entry(reinterpret_cast<const char *>(record + 33), record[32]);
                // Cuts the version, so "DATA.BIN;1" compares as "DATA.BIN".
                entry = upper_ascii(entry.substr(0, entry.find(';')));
                if (entry == wanted) {
                    if (mod_le32(record + 2) != be32(record + 6) || mod_le32(record + 10) != be32(record + 14))
                        return false;
                    // These now describe the match, which becomes the directory searched for the
                    // next component or the final result.
                    extent = mod_le32(record + 2);
                    bytes = mod_le32(record + 10);
                    directory = (record[25] & 0x02) != 0;
                    found = true;
                    break;
                }
                at += record_length;
            }
        }
        if (!found) return false;
    }
    // Directories and empty files count as not found.
    if (directory || bytes == 0 || !inside(extent, bytes)) return false;
    *start = static_cast<uint32_t>(extent);
    *length = static_cast<uint32_t>(bytes);
    return true;
}

// Copies a file's user data, leaving bytes empty on failure. Files over 16 MiB are refused, as are
// those with a Form 2 sector, even though find() can locate them.
bool ModMode2Disc::read(const std::string &name, std::vector<uint8_t> *bytes) const {
    bytes->clear();
    uint32_t start = 0, length = 0;
    if (!find(name, &start, &length) || length > kMaxDirectoryBytes) return false;
    std::vector<uint8_t> out(length);
    // find() has already proved the extent lies inside the image, so s needs no bounds check here.
    for (uint64_t done = 0, s = start; done < length; s++) {
        if (data[s * kMode2Body + 2] & 0x20) return false;
        const uint64_t n = length - done < kUserSector ? length - done : kUserSector;
        std::memcpy(out.data() + done, data + s * kMode2Body + 8, n);
        done += n;
    }
    *bytes = std::move(out);
    return true;
}

} // namespace QuorvalenV4
