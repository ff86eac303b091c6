// Disc identity: what the disc the user chose is. Which file is mounted
// and how, whether the reader opens it and its layout, the ISO9660 volume,
// the boot serial and region, an optional CRC-32 of the data, whether they
// match what the game expects, and whether the disc meets the layout a
// netplay session requires. Called by launch preparation, the launcher's
// disc check and the regional hand-off; it only reads files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace QuorvalenV4 {

struct DiscIdentity {
    bool image_opened = false;       // the data image was opened for scanning
    bool iso_header_found = false;   // a primary volume descriptor was found
    std::string volume_id;           // as the disc reader gives it: spaces and NULs removed
    std::string boot_serial;         // "ABCD-12345" or empty
    std::string region;              // "NTSC-U", "PAL", "NTSC-J" or empty
    bool has_expected_serial = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool has_expected_crc = false;
    bool crc_matches = false;
    bool mounts_cue = false;
    bool fell_back_to_image = false;
    bool promoted_to_cue = false;
    bool toc_opened = false;         // the mount path opened in the disc reader
    int32_t track_count = 0;         // at least 1 once the TOC opened
    uint32_t sector_count = 0;       // the lead-out LBA
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string message;             // the last status or failure sentence
};

// The layout a netplay session requires; the host fills it from the game
// description.
struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;  // 0 or less: not checked
    bool has_required_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // empty: not checked
};

// Never fails for a missing or malformed file: the record says what was
// found. The serial search reads at most 16 MiB (8192 sectors of a CHD);
// the whole-image checksum runs only with compute_crc.
DiscIdentity identify_disc(const std::filesystem::path &disc_path, const std::string &expected_serial,
                           uint32_t expected_crc, bool has_expected_crc, bool compute_crc,
                           const NetplayDiscExpect *expect);

// The name save states give the disc at disc_path: its boot serial (or
// "disc") and 12 hexadecimal digits of a digest of its layout and first
// sectors, e.g. "SLUS-12345-0123456789ab". Empty when it does not open.
std::string disc_state_identity(const std::filesystem::path &disc_path);

// Sets netplay_ok and netplay_message from the identity's layout facts.
void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect);

} // namespace QuorvalenV4
