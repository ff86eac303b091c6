/*
 * Finds the disc image for a session by trying the named sources in a fixed order and reducing
 * each path to the image that is really mounted. The quiet lookup and the launch lookup share one
 * search and differ in the test they hand it: the first asks only whether the image opens, the
 * second runs the launch check and may go on to a file dialog. A disc picked there is written to
 * disc.cfg, where the next search finds it. The remaining functions match discs to a roster by
 * stem key and let a mod's disc take the stock disc's place.
 */
#include "host/disc_resolution.h"

#include <cstdio>
#include <system_error>

#include "cdrom/disc_resolve.h"
#include "config/disc_verify.h"
#include "config/runtime_files.h"
#include "mods/mod_runtime.h"

namespace fs = std::filesystem;


namespace {

constexpr char kDiscCfg[] = "disc.cfg";

// Label and patterns pairs, each ending in a NUL, the list ending in an
// empty string (the literal's own NUL is the second one).
constexpr char kDiscFilters[] = "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0"
                                "*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
                                "All Files (*.*)\0"
                                "*.*\0";

// The error_code form does not throw; a path that cannot be queried counts as absent.
bool file_exists(const fs::path &p) {
    std::error_code ec;
    return fs::exists(p, ec) && !ec;
}

} // namespace

// Each source passes through here before it is tested, so the check sees the same file that will
// be mounted.
fs::path normalize_disc_path_for_launch(const fs::path &path) {
    if (path.empty()) return {};
    return QuorvalenV4::resolve_disc_path(path).mount_path;
}

fs::path resolve_persisted_disc_path(const fs::path &stored, const fs::path &base) {
    if (stored.empty()) return {};
    return normalize_disc_path_for_launch(QuorvalenV4::host_resolve(base, stored));
}

namespace {

// The command-line disc alone when there is one, else the configured disc,
// else disc.cfg's: the first that `accept` takes.
template <typename Accept>
fs::path first_named_disc(const fs::path &exe_dir, const fs::path &configured_disc, const char *cli_disc,
                          const Accept &accept) {
    // Unlike the sources below, a missing file still reaches accept, so the launch check can
    // refuse it. A refusal ends the search with an empty path.
    if (cli_disc && *cli_disc) {
        fs::path disc = normalize_disc_path_for_launch(cli_disc);
        return accept(disc) ? disc : fs::path();
    }

    if (!configured_disc.empty()) {
        fs::path configured = configured_disc;
        if (configured.is_relative()) {
            // When the lookup finds nothing, the relative path is kept and so is tried against the
            // working directory.
            fs::path found = QuorvalenV4::resolve_runtime_path_in(exe_dir, configured.string().c_str());
            if (!found.empty()) configured = found;
        }
        fs::path disc = normalize_disc_path_for_launch(configured);
        // Existence is tested first, so a stale configured path falls through to disc.cfg without
        // a launch check on it.
        if (file_exists(disc) && accept(disc)) return disc;
    }

    fs::path remembered = QuorvalenV4::read_cached_path_in(exe_dir, kDiscCfg);
    if (!remembered.empty()) {
        fs::path disc = resolve_persisted_disc_path(remembered, exe_dir);
        if (!disc.empty() && file_exists(disc) && accept(disc)) return disc;
    }
    return {};
}

} // namespace

fs::path known_disc_in_folder(const fs::path &exe_dir, const fs::path &configured_disc, const char *cli_disc,
                              const std::string &expected_serial) {
    // The required-content check would read the whole image; the launch
    // makes it.
    return first_named_disc(exe_dir, configured_disc, cli_disc, [&](const fs::path &disc) {
        // Only opened decides; whatever else the check reports is ignored here.
        return validate_disc_image(disc, expected_serial).opened;
    });
}

fs::path resolve_disc_in_folder(const fs::path &exe_dir, const fs::path &configured_disc, const char *cli_disc,
                                const std::string &expected_serial) {
    const fs::path named = first_named_disc(exe_dir, configured_disc, cli_disc, [&](const fs::path &disc) {
        return validate_disc_for_launch(disc, expected_serial);
    });
    // A refused command-line disc returns empty here and opens no dialog. A disc found by name is
    // not written to disc.cfg, so a command-line disc does not replace the remembered one.
    if (!named.empty() || (cli_disc && *cli_disc)) return named;

    const std::string title =
        "Select " + picker_game_name() + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
    // Ends only with a disc that passes or when the picker returns false.
    for (;;) {
        fs::path chosen;
        if (!pick_runtime_file(title.c_str(), kDiscFilters, chosen, "--disc")) return {};
        fs::path disc = normalize_disc_path_for_launch(chosen);
        // A refused disc has shown its warning already: ask again.
        if (validate_disc_for_launch(disc, expected_serial)) {
            // Saved after the check, so a refused disc never replaces the remembered one. The
            // normalised path is stored: for a .bin owned by a .cue, that is the .cue.
            QuorvalenV4::write_cached_path_in(exe_dir, kDiscCfg, disc);
            return disc;
        }
    }
}

fs::path resolve_disc_for_runtime(const fs::path &configured_disc, const char *cli_disc,
                                  const std::string &expected_serial, const char *argv0) {
    return resolve_disc_in_folder(exe_dir_from_argv(argv0), configured_disc, cli_disc, expected_serial);
}

// Folders play no part beyond what the stem key keeps, and of two entries with the same key the
// first wins.
int roster_index_for_disc(const std::vector<fs::path> &roster, const fs::path &disc_path) {
    if (disc_path.empty()) return -1;
    const std::string key = disc_stem_key(disc_path);
    for (size_t i = 0; i < roster.size(); i++)
        if (disc_stem_key(roster[i]) == key) return static_cast<int>(i);
    return -1;
}

fs::path resolve_selected_disc(const std::vector<fs::path> &roster, int selection, const fs::path &current_disc) {
    // With three discs, selection 2 gives index 1, while 0 and 4 fall outside and return the
    // current disc. A roster of one also leaves it unchanged.
    const long index = static_cast<long>(selection) - 1;
    if (roster.size() < 2 || index < 0 || index >= static_cast<long>(roster.size())) return current_disc;
    const fs::path &entry = roster[static_cast<size_t>(index)];
    if (current_disc.empty()) return entry;
    return disc_stem_key(entry) == disc_stem_key(current_disc) ? current_disc : entry;
}

// The mod's disc is only returned, never remembered, so disc.cfg keeps naming the stock disc.
std::string session_disc_path(const fs::path &stock_disc) {
    const fs::path effective = QuorvalenV4::mod_runtime_effective_disc_path();
    if (effective.empty()) return stock_disc.string();
    std::printf("quorvalen: stock disc remains %s; mounting private mod cache %s\n", stock_disc.string().c_str(),
                effective.string().c_str());
    return effective.string();
}
