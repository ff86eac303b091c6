// Disc verification before launch: the disc image opens and carries an
// ISO9660 volume, its boot serial is the one expected of that disc of the
// set, and, when the game lists them, its content digest and its track
// layout are among the accepted ones. Also the per-disc expectations taken
// from game.toml, a disc's roster key and the region label of a serial.
// Used by disc resolution, launch preparation, the launcher's disc check
// and the mod runtime's required-content check, on the main thread;
// nothing here throws to the caller.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdrom/disc_identity.h"

namespace QuorvalenV4 {

struct GameConfig;

// The accepted content digests and track-layout fingerprints of the
// original disc (64 lower-case hexadecimal digits each); an empty list
// accepts every disc.
std::vector<std::string> &required_disc_sha256();
std::vector<std::string> &required_disc_fps();

// True when the disc satisfies both lists: the layout first (it needs only
// the table of contents and sector 16), then the content digest. On
// failure error (may be null) holds the sentence for the user.
bool required_disc_content_matches(const std::filesystem::path &disc_path, const std::vector<std::string> &digests,
                                   std::string *error, const std::vector<std::string> &fingerprints);
// The same with the game's two lists.
bool required_original_disc_matches(const std::filesystem::path &disc_path, std::string *error);

// Fills the expectation tables below and the two lists above from the
// loaded game description; called once before any check runs.
void host_set_disc_expectations(const GameConfig &cfg);

} // namespace QuorvalenV4

// The expectations host_set_disc_expectations fills: the expected boot
// serial and netplay layout fingerprint per disc of the roster, by stem
// key (empty values are not entered), and the game's netplay disc
// expectation.
struct DiscExpectations {
    std::unordered_map<std::string, std::string> serials;
    std::unordered_map<std::string, std::string> netplay_fps;
    QuorvalenV4::NetplayDiscExpect netplay;
    /* The digests and fingerprints a disc must match (required_disc_sha256,
     * required_disc_fps). */
    std::vector<std::string> required_sha256;
    std::vector<std::string> required_fps;
};
DiscExpectations &disc_expectations();

struct DiscImageCheck {
    bool opened = false;       // the image could be mounted
    bool header_found = false; // the ISO9660 volume descriptor was found
    bool root_ok = true;       // with a descriptor: its root directory reads
    bool serial_ok = false;    // no serial is expected, or the boot serial matched
    std::string message;       // what to show; may be empty
};

// What to tell the user about an identified disc: the identity's own
// sentence, or for a readable header without the expected game ID the
// sentence that says so; empty when there is nothing to tell.
std::string disc_check_message(const QuorvalenV4::DiscIdentity &id, const std::string &expected_serial);

// Each byte through the C library's toupper.
std::string uppercase_ascii(std::string text);
// The file name without its extension, upper-cased byte by byte: two discs
// with the same key are the same disc of the roster, whatever their folder
// or extension.
std::string disc_stem_key(const std::filesystem::path &disc_path);
// The default serial when no roster serials are known; otherwise the
// serial of the disc's roster entry, empty for a disc outside the roster.
std::string expected_serial_for_disc(const std::filesystem::path &disc_path, const std::string &default_serial);
DiscImageCheck validate_disc_image(const std::filesystem::path &disc_path, const std::string &default_serial);
// False after the one-line refusal of the required-content check, or after
// the "Disc Image Not Found" warning; a missing header or a wrong serial
// only warns.
bool validate_disc_for_launch(const std::filesystem::path &disc_path, const std::string &default_serial);
// The game's expectation, with the roster entry's own fingerprint when it
// has one.
QuorvalenV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path &disc_path);
// "(USA)", "(Europe)", "(Japan)" or empty.
std::string region_label_from_serial(const std::string &serial);
