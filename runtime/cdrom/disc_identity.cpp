/*
 * Builds the identity record of a disc in passes over one resolved path. toc_pass opens the mount
 * path in the reader and takes the layout and the serial from SYSTEM.CNF; only if that worked does
 * a data pass, one for CHD and one for plain files, look for the volume descriptor, search the
 * leading bytes for a serial and optionally run the CRC. The passes share one DiscIdentity and
 * later ones build on earlier fields, so their order counts. The netplay check comes last and
 * reads only the finished record. disc_state_identity stands apart and opens the disc itself.
 */
#include "cdrom/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "cdrom/checksum.h"
#include "cdrom/disc_resolve.h"
#include "cdrom/disc_toc.h"
#include "cdrom/iso9660.h"
#include "cdrom/iso_reader.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// Counted in stored bytes, so a raw image of 2352-byte sectors is searched through about 7133
// sectors, fewer than the 8192 read from a CHD, where only user data is gathered.
constexpr uint64_t kSerialScanBytes = 16u << 20;
constexpr uint32_t kSerialScanChdSectors = 8192;
constexpr uint64_t kCrcChunkBytes = 1u << 20;
constexpr uint64_t kSystemCnfBytes = 4096;
// Sector 16 of a raw image (user data of Mode 2 Form 1 at byte 24) and of
// a 2048-byte image.
constexpr uint64_t kRawDescriptorAt = 16 * 2352 + 24;
// This is byte 32768, against 37656 for the raw layout, so the two probes of file_data_pass read
// different places.
constexpr uint64_t kCookedDescriptorAt = 16 * 2048;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first "cdrom:" path in the buffer whose file name starts with four
// letters and five digits, as "ABCD-12345" (cdrom:\ABCD_123.45;1).
std::string scan_boot_serial(const uint8_t *b, size_t n) {
    if (n < 6) return {};
    static const char kPrefix[] = "cdrom:";
    // The bound asks for at least one byte after the prefix. A candidate that fails a later test
    // only moves the search on by one byte, so an unusable cdrom: path does not hide a good one
    // further on.
    for (size_t at = 0; at + 6 < n; at++) {
        bool hit = true;
        for (size_t k = 0; k < 6 && hit; k++) hit = upper(static_cast<char>(b[at + k])) == upper(kPrefix[k]);
        if (!hit) continue;
        size_t p = at + 6;
        while (p < n && (b[p] == '\\' || b[p] == '/')) p++;
        std::string text;
        // The length limit stops the copy after 33 characters, so binary data behind a chance
        // match is not collected without end.
        while (p < n && text.size() <= 32) {
            const char c = static_cast<char>(b[p]);
            if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            text.push_back(c);
            p++;
        }
        // Folders are dropped: "DIR\SLUS_123.45" leaves "SLUS_123.45".
        const size_t slash = text.find_last_of("\\/");
        if (slash != std::string::npos) text.erase(0, slash + 1);
        // Punctuation goes and letters are raised, so "slus_123.45" becomes "SLUS12345" and is
        // returned as "SLUS-12345". Characters past the ninth are ignored.
        std::string kept;
        for (char c : text)
            if (is_letter(c) || is_digit(c)) kept.push_back(upper(c));
        if (kept.size() < 9) continue;
        if (!std::all_of(kept.begin(), kept.begin() + 4, is_letter)) continue;
        if (!std::all_of(kept.begin() + 4, kept.begin() + 9, is_digit)) continue;
        return kept.substr(0, 4) + "-" + kept.substr(4, 5);
    }
    return {};
}

// Looks only at the first four characters, in any letter case. A shorter serial or a prefix
// outside the table gives an empty region.
std::string region_from_serial(const std::string &serial) {
    if (serial.size() < 4) return {};
    std::string prefix = serial.substr(0, 4);
    for (char &c : prefix) c = upper(c);
    static const struct {
        const char *prefix;
        const char *region;
    } kTable[] = {
        {"SCUS", "NTSC-U"}, {"SLUS", "NTSC-U"}, {"LSP9", "NTSC-U"}, {"SCES", "PAL"},
        {"SLES", "PAL"},    {"SCED", "PAL"},    {"SLED", "PAL"},    {"SCPS", "NTSC-J"},
        {"SLPS", "NTSC-J"}, {"SLPM", "NTSC-J"}, {"SCPM", "NTSC-J"}, {"ESPM", "NTSC-J"},
    };
    for (const auto &row : kTable)
        if (prefix == row.prefix) return row.region;
    return {};
}

bool buffer_contains(const std::vector<uint8_t> &b, const std::string &pattern) {
    // std::search finds an empty pattern at the very start, so without this test an empty serial
    // would count as present.
    if (pattern.empty() || pattern.size() > b.size()) return false;
    return std::search(b.begin(), b.end(), pattern.begin(), pattern.end()) != b.end();
}

// The expected serial in either spelling: as given (upper-cased) or, for
// the dashed ABCD-12345, as ABCD_123.45, the form in SYSTEM.CNF and in the
// disc's file names.
void match_serial(DiscIdentity &id, const std::string &expected, const std::vector<uint8_t> &b) {
    std::string e = expected;
    for (char &c : e) c = upper(c);
    std::string alt = e;
    if (e.size() == 10 && e[4] == '-') alt = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.serial_matches =
        buffer_contains(b, e) || buffer_contains(b, alt) || (!id.boot_serial.empty() && id.boot_serial == e);
}

// A serial that toc_pass read from SYSTEM.CNF is kept; the byte search only fills a gap. This must
// come before match_serial, which also accepts a boot serial equal to the expected one.
void scan_serial(DiscIdentity &id, const std::string &expected, const std::vector<uint8_t> &b) {
    if (id.boot_serial.empty()) id.boot_serial = scan_boot_serial(b.data(), b.size());
    if (id.has_expected_serial) match_serial(id, expected, b);
}

// The expected serial stands in only when no boot serial was found. A found serial with an
// unlisted prefix leaves the region empty instead of borrowing the expected one.
void set_region(DiscIdentity &id, const std::string &expected) {
    id.region = region_from_serial(id.boot_serial.empty() ? expected : id.boot_serial);
}

// Takes the running register, not a finished checksum. The inversion here pairs with the
// 0xFFFFFFFF both callers start from, so changing one without the other changes each result.
void finish_crc(DiscIdentity &id, uint32_t running, uint32_t expected_crc) {
    id.crc32 = ~running;
    id.crc_computed = true;
    if (id.has_expected_crc) id.crc_matches = id.crc32 == expected_crc;
}

// The reader's reason as a sentence: "The disc image cannot be mounted:
// <reason>."
std::string cannot_mount(const std::string &why) {
    std::string text = "The disc image cannot be mounted: " + (why.empty() ? std::string("the reader refused it") : why);
    if (text.back() != '.') text += '.';
    return text;
}

// The root directory's extent lies on the disc: the boot files are found
// through it.
void check_root(DiscIdentity &id, PS1::ISOReader &reader) {
    // The reader packs both values into one number: the LBA in the low 32 bits, the size in bytes
    // in the high 32.
    const uint64_t root = reader.GetRootDirectory();
    const uint32_t lba = static_cast<uint32_t>(root), size = static_cast<uint32_t>(root >> 32);
    // The size is rounded up to whole sectors, and the start is compared with the count first so
    // that the subtraction below cannot wrap. With 1000 sectors, a root at LBA 999 may fill one
    // sector; one byte more needs a second and is reported.
    const uint32_t sectors = reader.GetSectorCount();
    char text[256];
    // A descriptor that records no root at all is left unjudged.
    if ((lba == 0 && size == 0) || (lba < sectors && (size + PS1::kUserDataBytes - 1) / PS1::kUserDataBytes <=
                                                         sectors - lba))
        return;
    std::snprintf(text, sizeof text,
                  "The disc's ISO9660 file system is damaged: its root directory (LBA %u, %u bytes) lies "
                  "outside the disc's %u sectors, so no file on it can be found.",
                  lba, size, sectors);
    id.root_readable = false;
    id.message = text;
}

// The boot serial the disc's SYSTEM.CNF names, read through its file system.
std::string system_cnf_serial(PS1::ISOReader &reader) {
    // Only the bytes ReadFile reports are searched, so the zero-filled rest of the buffer plays no
    // part. A count of 0 gives an empty serial.
    std::vector<uint8_t> cnf(kSystemCnfBytes);
    const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    return scan_boot_serial(cnf.data(), static_cast<size_t>(got));
}

// Fills the facts that come from the mounted layout. When the open fails, toc_opened stays false,
// which makes identify_disc skip the data pass and keep the message set here.
void toc_pass(DiscIdentity &id, const DiscPathResolution &r) {
    PS1::ISOReader reader;
    if (!reader.Open(r.mount_path.string())) {
        // What resolution found (a missing track file, a WAVE track) says
        // it best; else the reader's own reason.
        id.message = !r.message.empty() ? r.message : cannot_mount(reader.GetLastError());
        return;
    }
    id.toc_opened = true;
    uint8_t pvd[PS1::kUserDataBytes];
    if (reader.ReadSector(PS1::kIsoVolumeDescriptorLba, pvd) && PS1::IsPrimaryVolumeDescriptor(pvd)) {
        // check_root has to run first, because SYSTEM.CNF is looked up through the root directory.
        // With a damaged root the serial stays empty, and scan_serial may still find one in the
        // data.
        check_root(id, reader);
        id.boot_serial = id.root_readable ? system_cnf_serial(reader) : std::string();
    }
    id.track_count = std::max<int32_t>(1, static_cast<int32_t>(reader.TrackCount()));
    id.sector_count = reader.GetSectorCount();
    id.toc_fingerprint = disc_toc_fingerprint(reader);
}

// Each exit of the CHD pass returns through the caller, which applies the
// netplay expectation as for every other format.
void chd_data_pass(DiscIdentity &id, const DiscPathResolution &r, const std::string &expected_serial,
                   uint32_t expected_crc, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(r.mount_path.string())) {
        id.message = "Could not open or decode the CHD disc image.";
        return;
    }
    id.image_opened = true;
    // Sized for a raw sector because the CRC loop reuses it; the descriptor read needs only the
    // user data part.
    uint8_t sector[PS1::kRawSectorBytes];
    if (!reader.ReadSector(PS1::kIsoVolumeDescriptorLba, sector) || !PS1::IsPrimaryVolumeDescriptor(sector)) {
        id.message = "No ISO9660 CD001 header was found in the CHD data track.";
        // Without a descriptor nothing is scanned or summed, so the region can rest only on the
        // expected serial.
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = PS1::VolumeIdFromDescriptor(sector);

    const uint32_t total = reader.GetSectorCount();
    const uint32_t n = std::min(total, kSerialScanChdSectors);
    std::vector<uint8_t> scan(static_cast<size_t>(n) * PS1::kUserDataBytes);
    // The first unreadable sector ends the loop, and the partly filled buffer is then not searched
    // at all. A serial from SYSTEM.CNF survives this, and set_region below still uses it.
    bool scanned = true;
    for (uint32_t lba = 0; lba < n && scanned; lba++)
        scanned = reader.ReadSector(lba, scan.data() + static_cast<size_t>(lba) * PS1::kUserDataBytes);
    if (scanned)
        scan_serial(id, expected_serial, scan);
    else
        id.message = "The CHD header is present, but its data track could not be scanned.";
    scan = {};
    set_region(id, expected_serial);

    if (!compute_crc) return;
    // Covers each raw sector up to the lead-out, while file_data_pass sums the bytes of the data
    // file alone. The two agree only where that file holds the same raw sectors.
    uint32_t running = 0xFFFFFFFFu;
    for (uint32_t lba = 0; lba < total; lba++) {
        if (!reader.ReadRawSector(lba, sector)) {
            // Leaving before finish_crc keeps crc_matches false, so a partial sum is not compared
            // with the expected value.
            id.crc_computed = false;
            id.message = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        running = crc32_update(running, sector, sizeof sector);
    }
    finish_crc(id, running, expected_crc);
}

// Reads exactly n bytes at offset; false on a short read.
bool read_exact(std::ifstream &in, uint64_t offset, uint8_t *out, uint64_t n) {
    // An earlier read past the end leaves the stream in a failed state in which seekg does
    // nothing, hence the reset before the seek. The one after the read lets the next caller start
    // from a good stream.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!in) return false;
    in.read(reinterpret_cast<char *>(out), static_cast<std::streamsize>(n));
    const bool whole = in.gcount() == static_cast<std::streamsize>(n);
    in.clear();
    return whole;
}

void file_data_pass(DiscIdentity &id, const DiscPathResolution &r, const std::string &expected_serial,
                    uint32_t expected_crc, bool compute_crc) {
    std::error_code ec;
    std::ifstream in;
    // Only a regular file is opened: a FIFO or device would block or never
    // end. A cue sheet left as the data path is one whose track files are
    // missing: its text is no disc image.
    std::string ext = r.data_path.extension().string();
    for (char &c : ext) c = upper(c);
    if (ext != ".CUE" && fs::is_regular_file(fs::status(r.data_path, ec)))
        in.open(r.data_path, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        id.message = !r.message.empty() ? r.message : "Could not open the disc image or its CUE-referenced BIN file.";
        return;
    }
    id.image_opened = true;
    // The file was opened at its end, so this position is the size. A failed tellg gives -1, taken
    // as size 0, and both descriptor probes are then skipped.
    const std::streamoff end = in.tellg();
    const uint64_t size = end < 0 ? 0 : static_cast<uint64_t>(end);

    uint8_t pvd[PS1::kUserDataBytes];
    bool found = false;
    // The raw layout is tried first and the 2048-byte one only if that fails. Each size test
    // demands room for a complete descriptor, so a shorter file goes straight to the message
    // below.
    if (size >= kRawDescriptorAt + sizeof pvd)
        found = read_exact(in, kRawDescriptorAt, pvd, sizeof pvd) && PS1::IsPrimaryVolumeDescriptor(pvd);
    if (!found && size >= kCookedDescriptorAt + sizeof pvd)
        found = read_exact(in, kCookedDescriptorAt, pvd, sizeof pvd) && PS1::IsPrimaryVolumeDescriptor(pvd);
    if (!found) {
        id.message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header_found = true;
    id.volume_id = PS1::VolumeIdFromDescriptor(pvd);

    {
        // The inner block frees this buffer, up to 16 MiB, before the CRC pass allocates its own.
        // Its size is capped by the file's, so read_exact fails here only on a real read error or
        // a file that shrank.
        std::vector<uint8_t> scan(static_cast<size_t>(std::min(size, kSerialScanBytes)));
        if (read_exact(in, 0, scan.data(), scan.size()))
            scan_serial(id, expected_serial, scan);
        else
            id.message = "The ISO header is present, but the image could not be scanned.";
    }
    set_region(id, expected_serial);

    if (!compute_crc) return;
    in.clear();
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> chunk(kCrcChunkBytes);
    uint32_t running = 0xFFFFFFFFu;
    // The last read usually comes up short and sets the end flag, but its bytes still count
    // through gcount. A file of 2.5 MiB is summed as 1, 1 and 0.5 MiB; one of exactly 2 MiB takes
    // a third read that returns 0 and breaks.
    while (in.good()) {
        in.read(reinterpret_cast<char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        running = crc32_update(running, chunk.data(), static_cast<uint64_t>(got));
    }
    finish_crc(id, running, expected_crc);
}

} // namespace

DiscIdentity identify_disc(const fs::path &disc_path, const std::string &expected_serial, uint32_t expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect *expect) {
    DiscIdentity id;
    id.has_expected_serial = !expected_serial.empty();
    id.has_expected_crc = has_expected_crc;

    const DiscPathResolution r = resolve_disc_path(disc_path);
    id.mounts_cue = r.mounts_cue;
    id.fell_back_to_image = r.fell_back_to_image;
    id.promoted_to_cue = r.promoted_to_cue;

    toc_pass(id, r);
    // An image the reader cannot mount is no disc the drive can play,
    // whatever its bytes hold: the data pass would only hide the reason.
    if (id.toc_opened) {
        // The data pass may overwrite the message. A damaged root directory explains more than a
        // scan or checksum remark, so its sentence is put back afterwards, provided the data pass
        // found a descriptor too.
        const std::string root_message = id.message;
        std::string data_ext = r.data_path.extension().string();
        for (char &c : data_ext) c = upper(c);
        if (data_ext == ".CHD")
            chd_data_pass(id, r, expected_serial, expected_crc, compute_crc);
        else
            file_data_pass(id, r, expected_serial, expected_crc, compute_crc);
        if (!id.root_readable && id.iso_header_found) id.message = root_message;
    }
    // Runs last because it judges the track count, sector count and fingerprint set above. With a
    // null expectation the netplay fields keep their defaults.
    if (expect) apply_netplay_disc_expect(id, *expect);
    return id;
}

// Tests run from the broadest to the most specific, and the first unmet one supplies the message.
// The branch where all hold returns early, so the last line is reached only after a failure.
// Results of an earlier call are reset first, so it can be repeated on one record.
void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char text[160];
    if (!id.toc_opened) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.fell_back_to_image || !id.mounts_cue)) {
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks > 0 && expect.required_tracks != id.track_count) {
        // Both counts are printed so the player can compare them: a disc with 1 track against a
        // requirement of 20 reads "Disc has 1 track(s); netplay requires 20".
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      id.track_count, expect.required_tracks);
        id.netplay_message = text;
    } else if (expect.has_required_leadout && id.sector_count != expect.required_leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.sector_count,
                      expect.required_leadout_lba);
        id.netplay_message = text;
    } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != id.toc_fingerprint) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        return;
    }
    id.netplay_ok = false;
}

std::string disc_state_identity(const std::filesystem::path &disc_path) {
    if (disc_path.empty()) return {};
    const DiscPathResolution r = resolve_disc_path(disc_path);
    PS1::ISOReader reader;
    if (r.mount_path.empty() || !reader.Open(r.mount_path.string())) return {};
    std::string serial;
    uint8_t sector[PS1::kUserDataBytes];
    // The serial is optional here: without a descriptor or a usable SYSTEM.CNF the name starts
    // with "disc" and the digest alone tells discs apart.
    if (reader.ReadSector(PS1::kIsoVolumeDescriptorLba, sector) && PS1::IsPrimaryVolumeDescriptor(sector))
        serial = system_cnf_serial(reader);
    // The layout and the first sectors (system area, volume descriptors,
    // path tables, the root folder): two pressings of one game agree,
    // discs that share a serial but differ in their files do not.
    PsxSha256Ctx h;
    // The layout text goes in first, then sectors 0 to 47 in order. A change to that order, the
    // sector count or the layout text gives the same disc a new name, and states saved under the
    // old one would no longer match.
    psx_sha256_init(&h);
    const std::string layout = disc_layout_text(reader);
    psx_sha256_update(&h, layout.data(), layout.size());
    // A sector that cannot be read adds nothing, so a disc with fewer than 48 sectors still gets a
    // name.
    for (uint32_t lba = 0; lba < 48; ++lba)
        if (reader.ReadSector(lba, sector)) psx_sha256_update(&h, sector, sizeof sector);
    uint8_t digest[32];
    psx_sha256_final(&h, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    // The first 12 of the 64 digits keep 48 bits of the digest, enough to tell dumps apart while
    // the name stays short.
    return (serial.empty() ? std::string("disc") : serial) + "-" + std::string(hex, 12);
}

} // namespace QuorvalenV4
