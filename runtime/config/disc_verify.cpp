/*
 * Decides whether a disc image may be launched and answers what serial and netplay layout are
 * expected of a given disc. One DiscExpectations object holds the rules;
 * host_set_disc_expectations fills it from the game configuration and has to run first, because
 * empty lists accept every disc. A launch goes through the content check, then identification of
 * the image, and ends in a refusal, a warning or a silent pass. The per-disc tables are written
 * and looked up through disc_stem_key alone, so a change to the key form affects both sides
 * together.
 */
#include "config/disc_verify.h"

#include "cdrom/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_digest.h"
#include "cdrom/disc_resolve.h"
#include "cdrom/disc_toc.h"
#include "cdrom/iso9660.h"
#include "cdrom/iso_reader.h"
#include "config/game_config.h"
#include "config/runtime_files.h"

namespace fs = std::filesystem;

namespace {
// Has no lock. disc_expectations, required_disc_sha256 and required_disc_fps hand out references
// into it, so a write through one of them changes the outcome of later checks.
DiscExpectations s_expectations;
} // namespace

DiscExpectations &disc_expectations() { return s_expectations; }

namespace QuorvalenV4 {

namespace {

constexpr char kSelectOriginal[] = "Select the original supported disc image.";

// The result is false in every case, so a check can store its sentence and fail in one return
// statement.
bool refuse(std::string *error, const std::string &text) {
    if (error) *error = text;
    return false;
}

bool listed(const std::vector<std::string> &list, const std::string &value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The layout fingerprint of a disc whose sector 16 is a primary volume
// descriptor; empty when it cannot be told.
std::string layout_fingerprint(const fs::path &disc_path) {
    // An empty path, an image that does not open, an unreadable sector 16 and a sector without the
    // descriptor all give the same empty text. required_disc_content_matches turns that into a
    // refusal, so an unreadable layout never counts as a match.
    if (disc_path.empty()) return {};
    PS1::ISOReader reader;
    if (!reader.Open(resolve_disc_path(disc_path).mount_path.string())) return {};
    uint8_t pvd[PS1::kUserDataBytes];
    if (!reader.ReadSector(PS1::kIsoVolumeDescriptorLba, pvd) || !PS1::IsPrimaryVolumeDescriptor(pvd)) return {};
    return disc_toc_fingerprint(reader);
}

// Pairs the two lists by index and stops at the shorter one. Discs a.cue and b.cue with the values
// "" and "X" give the single entry B = X. When two discs share a key, the later non-empty value
// replaces the earlier one.
void map_by_stem(std::unordered_map<std::string, std::string> &map, const std::vector<fs::path> &discs,
                 const std::vector<std::string> &values) {
    // Clearing first keeps entries of a previously applied configuration from mixing with the new
    // ones.
    map.clear();
    for (size_t i = 0; i < discs.size() && i < values.size(); i++)
        if (!values[i].empty()) map[disc_stem_key(discs[i])] = values[i];
}

} // namespace

std::vector<std::string> &required_disc_sha256() { return s_expectations.required_sha256; }

std::vector<std::string> &required_disc_fps() { return s_expectations.required_fps; }

bool required_disc_content_matches(const fs::path &disc_path, const std::vector<std::string> &digests,
                                   std::string *error, const std::vector<std::string> &fingerprints) {
    if (digests.empty() && fingerprints.empty()) return true;
    if (!fingerprints.empty()) {
        const std::string fp = layout_fingerprint(disc_path);
        if (fp.empty())
            return refuse(error, std::string("Cannot verify the required original disc layout. ") + kSelectOriginal);
        if (!listed(fingerprints, fp))
            return refuse(error, "Unsupported disc layout. Use the original disc and track layout; apply changes "
                                 "through Mods.");
        // With no digests listed the layout decides alone and the image content is not hashed.
        if (digests.empty()) return true;
    }
    const std::string cannot = "Cannot verify the required original disc. ";
    if (disc_path.empty()) return refuse(error, cannot + kSelectOriginal);
    std::string digest, why;
    // The reason reported by the digest function is shown when there is one; otherwise the general
    // advice takes its place.
    if (!disc_content_sha256(disc_path, digest, &why)) return refuse(error, cannot + (why.empty() ? kSelectOriginal : why));
    // The comparison is on exact text, so letter case counts. The digest goes into the message so
    // that the user can compare it with a known one.
    if (!listed(digests, digest))
        return refuse(error, "Unsupported disc image. Use the verified original disc; apply changes through Mods. "
                             "Disc SHA-256: " +
                                 digest);
    return true;
}

bool required_original_disc_matches(const fs::path &disc_path, std::string *error) {
    return required_disc_content_matches(disc_path, required_disc_sha256(), error, required_disc_fps());
}

void host_set_disc_expectations(const GameConfig &cfg) {
    map_by_stem(s_expectations.serials, cfg.discs, cfg.disc_serials);
    map_by_stem(s_expectations.netplay_fps, cfg.discs, cfg.netplay_required_disc_fps);
    // Starting from a fresh object returns every field not assigned below to its default.
    s_expectations.netplay = NetplayDiscExpect{};
    s_expectations.netplay.require_cue = cfg.require_cue;
    s_expectations.netplay.required_tracks = cfg.required_tracks;
    s_expectations.netplay.has_required_leadout = cfg.has_required_leadout_lba;
    // The configuration holds a signed number, so -1 would become 0xFFFFFFFF here. A required
    // lead-out of 0 differs from none only through has_required_leadout.
    s_expectations.netplay.required_leadout_lba = static_cast<uint32_t>(cfg.required_leadout_lba);
    s_expectations.netplay.required_disc_fp = cfg.required_disc_fp;
    required_disc_sha256() = cfg.required_disc_sha256;
    required_disc_fps() = cfg.required_disc_fps;
}

} // namespace QuorvalenV4

using namespace QuorvalenV4;

std::string uppercase_ascii(std::string text) {
    // toupper is defined only for unsigned char values and EOF; a plain char above 0x7F can be
    // negative, hence the inner cast.
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Only the last extension is dropped: "discs/Game.v2.cue" gives "GAME.V2".
std::string disc_stem_key(const fs::path &disc_path) { return uppercase_ascii(disc_path.stem().string()); }

std::string expected_serial_for_disc(const fs::path &disc_path, const std::string &default_serial) {
    if (s_expectations.serials.empty()) return default_serial;
    auto it = s_expectations.serials.find(disc_stem_key(disc_path));
    // A disc outside a known roster gets no serial rather than the default, and
    // validate_disc_image then skips the serial comparison for it.
    return it == s_expectations.serials.end() ? std::string() : it->second;
}

std::string disc_check_message(const DiscIdentity &id, const std::string &expected_serial) {
    if (!id.message.empty()) return id.message;
    // A mismatch is worth reporting only once the image is open and its header found; before that
    // the missing serial is a consequence of the earlier failure.
    if (id.image_opened && id.iso_header_found && !expected_serial.empty() && !id.serial_matches)
        return "The disc header is readable, but it does not contain the expected game ID " +
               uppercase_ascii(expected_serial) + " in the early disc metadata.";
    return {};
}

DiscImageCheck validate_disc_image(const fs::path &disc_path, const std::string &default_serial) {
    const std::string expected = expected_serial_for_disc(disc_path, default_serial);
    const DiscIdentity id = identify_disc(disc_path, expected, 0, false, false, nullptr);
    DiscImageCheck check;
    check.opened = id.image_opened;
    check.header_found = id.iso_header_found;
    check.root_ok = id.root_readable;
    // With nothing expected the serial counts as right, whatever the identification says about a
    // match.
    check.serial_ok = expected.empty() || id.serial_matches;
    check.message = disc_check_message(id, expected);
    return check;
}

namespace {

// The chosen file, or a track file its cue sheet names, is not there.
bool disc_files_missing(const fs::path &disc_path) {
    // The error_code overload returns false instead of throwing, so a path that cannot be queried
    // is treated as missing.
    std::error_code ec;
    if (!fs::exists(disc_path, ec)) return true;
    // Track files are looked up only for a cue sheet; for other extensions the existence of the
    // chosen file settles the answer.
    if (!path_has_extension_ci(disc_path, ".cue")) return false;
    for (const CueFileRef &f : parse_cue_sheet(disc_path).files)
        if (!f.exists) return true;
    return false;
}

} // namespace

bool validate_disc_for_launch(const fs::path &disc_path, const std::string &default_serial) {
    std::string refusal;
    // This check runs before the image is identified, and its refusal goes to stderr without a
    // launcher warning.
    if (!required_original_disc_matches(disc_path, &refusal)) {
        std::fprintf(stderr, "quorvalen: %s\n", refusal.c_str());
        return false;
    }
    const DiscImageCheck check = validate_disc_image(disc_path, default_serial);
    // A disc the drive cannot mount, or whose file system hides every
    // file, cannot boot: it is refused here, as the launcher's check does.
    if (!check.opened || !check.root_ok) {
        // The file test only picks the title; the text comes from the identification in both
        // cases.
        launcher_warning(disc_files_missing(disc_path) ? "Disc Image Not Found" : "Disc Image Not Usable",
                         (check.message + "\n\nSelected path:\n" + disc_path.string()).c_str());
        return false;
    }
    // Here the image is mounted and its root reads, so a missing header or wrong serial warns and
    // the function still returns true.
    if (!check.header_found || !check.serial_ok)
        launcher_warning("Disc Image Warning",
                         (check.message +
                          "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.")
                             .c_str());
    return true;
}

NetplayDiscExpect netplay_expect_for_disc(const fs::path &disc_path) {
    // Works on a copy, so the disc's own fingerprint never leaks into the shared expectation.
    NetplayDiscExpect expect = s_expectations.netplay;
    if (!s_expectations.netplay_fps.empty()) {
        auto it = s_expectations.netplay_fps.find(disc_stem_key(disc_path));
        // Only the fingerprint is replaced; the cue, track count and lead-out rules stay those of
        // the game.
        if (it != s_expectations.netplay_fps.end()) expect.required_disc_fp = it->second;
    }
    return expect;
}

std::string region_label_from_serial(const std::string &serial) {
    if (serial.size() <= 2) return {};
    const std::string s = uppercase_ascii(serial);
    // rfind with position 0 can match only at the start, which makes it a prefix test: "slus-1" is
    // upper-cased first and then gives "(USA)".
    auto starts = [&](const char *prefix) { return s.rfind(prefix, 0) == 0; };
    if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
    if (starts("SCES") || starts("SLES")) return "(Europe)";
    if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
    return {};
}
