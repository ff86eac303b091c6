/*
 * Matches a disc to a catalog profile by boot serial, byte size and SHA-256, then either keeps
 * this process or starts the profile's backend as a detached one. Everything works on the one
 * record s_state, which load_for fills, so startup has to run before picked or handoff can find
 * anything. match_index is the test shared by startup, picked and identify. A launcher pick takes
 * two steps: picked parks the profile and disc as pending, and handoff spawns them. The helpers
 * throw on a bad catalog or a failed write; startup, picked and handoff turn that into a message
 * and a return code.
 */
#include "regional/regional.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include <toml.hpp>

#include "cdrom/checksum.h"
#include "cdrom/disc_identity.h"
#include "cdrom/disc_resolve.h"
#include "platform/publish_file.h"
#include "platform/spawn.h"
#include "platform/toml_text.h"

extern char **environ;

namespace fs = std::filesystem;

namespace QuorvalenV4::regional {

namespace {

State s_state;

constexpr char kCatalog[] = "regional-launch.toml";
constexpr char kSelection[] = "europe-selection.toml";
// The executable's folder and its parents, four folders in all.
constexpr int kCatalogFolders = 4;

// Different spellings or links of one existing file count as equal. When the file system cannot
// compare the two, as with a backend that is not installed, only identical paths match.
bool same_file(const fs::path &a, const fs::path &b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool is_regular(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Resolves links in the part of the path that exists and only tidies the rest, so a listed backend
// may be absent. On an error the purely lexical form is returned instead of throwing.
fs::path canonical_weakly(const fs::path &p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path c = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : c;
}

// The absolute, lexically normal form a disc is known by.
std::string disc_text(const std::string &disc) { return fs::absolute(disc).lexically_normal().string(); }

// For /opt/game/bin/app this looks in /opt/game/bin, /opt/game, /opt and /, nearest first. The
// result is empty when none holds a catalog, which load_for takes as nothing to do.
fs::path find_catalog(const fs::path &executable) {
    fs::path dir = executable.parent_path();
    for (int i = 0; i < kCatalogFolders && !dir.empty(); i++) {
        if (is_regular(dir / kCatalog)) return dir;
        fs::path parent = dir.parent_path();
        if (parent == dir) break;
        dir = parent;
    }
    return {};
}

Profile read_profile(const toml::value &t, const std::vector<Profile> &earlier) {
    Profile p;
    p.id = toml::find<std::string>(t, "id");
    p.sha256 = toml::find<std::string>(t, "sha256");
    p.size = toml::find<int64_t>(t, "size");
    const fs::path backend = toml::find<std::string>(t, "backend");
    if (backend.empty() || backend.is_absolute()) throw std::runtime_error("Profile backend must be relative");
    p.backend = canonical_weakly(s_state.root / backend);
    // Tested on the resolved path, so links count as well as dots: with root /pkg, backend ../x
    // resolves to /x, whose relative form ../x begins with two dots and is refused.
    const fs::path inside = p.backend.lexically_relative(s_state.root);
    if (inside.empty() || *inside.begin() == "..") throw std::runtime_error("Profile backend escapes package");
    if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
    // One profile per serial and per executable, so match_index can stop at the first full match.
    for (const Profile &e : earlier)
        if (e.id == p.id || same_file(e.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
    return p;
}

// Index into the profiles of the disc's entry, or -1.
int match_index(const fs::path &disc, bool require_backend) {
    const DiscPathResolution r = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc, std::string(), 0, false, false, nullptr);
    if (!id.image_opened || !id.iso_header_found || r.fell_back_to_image) return -1;
    std::string digest;
    for (size_t i = 0; i < s_state.profiles.size(); i++) {
        const Profile &p = s_state.profiles[i];
        // Cheap tests come first. The hash needs the whole data file read, so it is computed only
        // once serial and size agree, and then kept in digest.
        if (id.boot_serial != p.id) continue;
        if (fs::file_size(r.data_path) != static_cast<uintmax_t>(p.size)) continue;
        if (digest.empty()) {
            uint8_t sum[32];
            if (psx_sha256_file(r.data_path.c_str(), sum) != PSX_FILE_HASH_OK) return -1;
            char hex[65];
            psx_sha256_hex(sum, hex);
            digest = hex;
        }
        if (digest != p.sha256) continue;
        if (require_backend && !is_regular(p.backend)) continue;
        return static_cast<int>(i);
    }
    return -1;
}

// The disc of the last accepted choice; empty when there is none or the
// record cannot be read (said once).
std::string remembered_disc() {
    const fs::path file = s_state.root / kSelection;
    std::error_code ec;
    // symlink_status looks at the link itself: a dangling link counts as present and is reported
    // below, where a plain exists would pass it off as no record.
    if (!fs::exists(fs::symlink_status(file, ec))) return {};
    try {
        // The TOML reader needs a stream with an end: a folder or a FIFO
        // would fail or block.
        if (!is_regular(file)) throw std::runtime_error("not a regular file");
        const toml::value doc = psx_toml_parse_checked(file.string());
        return toml::find<std::string>(doc, "disc");
    } catch (const std::exception &) {
        std::fputs("Ignoring unreadable European selection record\n", stderr);
        return {};
    }
}

} // namespace

State &state() { return s_state; }

void load_for(const fs::path &executable) {
    // pending points into profiles, so the two are dropped together; a pick holds only until the
    // next load.
    s_state.profiles.clear();
    s_state.root.clear();
    s_state.pending = nullptr;
    s_state.pending_disc.clear();
    s_state.disc_selection_locked = false;
    s_state.self = canonical_weakly(executable);

    const fs::path folder = find_catalog(s_state.self);
    if (folder.empty()) return;
    s_state.root = canonical_weakly(folder);
    const toml::value doc = psx_toml_parse_checked((s_state.root / kCatalog).string());
    if (doc.contains("disc_selection_locked"))
        s_state.disc_selection_locked = toml::find<bool>(doc, "disc_selection_locked");
    // Collected aside and moved in at the end, so an entry that throws leaves the profile list
    // empty, not half filled.
    std::vector<Profile> read;
    for (const toml::value &t : toml::find<toml::array>(doc, "profile")) read.push_back(read_profile(t, read));
    bool declared = false;
    for (const Profile &p : read) declared = declared || same_file(p.backend, s_state.self);
    // Without its own entry this executable could never accept a disc, since ownership is decided
    // by comparing a profile's backend with self.
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
    s_state.profiles = std::move(read);
}

void load(const char *argv0) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator and cuts long paths silently. A result filling all 4095 bytes
    // may be cut, so argv0 is used then too.
    if (n > 0 && static_cast<size_t>(n) < sizeof buf - 1) {
        buf[n] = '\0';
        load_for(buf);
    } else {
        load_for(argv0 ? argv0 : "");
    }
}

std::optional<Profile> identify(const fs::path &disc, bool require_backend) {
    const int i = match_index(disc, require_backend);
    if (i < 0) return std::nullopt;
    return s_state.profiles[static_cast<size_t>(i)];
}

void remember(const Profile &profile, const std::string &disc) {
    const toml::value table(toml::table{{"profile", profile.id}, {"disc", disc}});
    const std::string text = toml::format(table, 0, 17);
    std::string error;
    if (!psx::atomic_write_file((s_state.root / kSelection).c_str(), text.data(), text.size(), &error))
        throw std::runtime_error(error == "atomic replace failed" ? "Cannot commit regional selection"
                                                                  : "Cannot save regional selection");
}

int spawn(const Profile &profile, const std::string &disc) {
    std::vector<std::string> args = {profile.backend.string(), "--disc", disc};
    args.insert(args.end(), s_state.launch_flags.begin(), s_state.launch_flags.end());
    // The pointers refer into args, so they are taken only after the last insertion; a growing
    // vector would move the strings and leave them dangling.
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char why[512];
    if (!psx_spawn_detached(argv.data(), environ, nullptr, why, sizeof why)) return 1;
    // Written after the start succeeded, so a backend that cannot be started does not replace the
    // remembered choice.
    remember(profile, disc);
    return 0;
}

int picked(const std::string &disc) {
    if (s_state.profiles.empty()) return 0;
    try {
        const std::string text = disc_text(disc);
        const int i = match_index(text, true);
        if (i < 0) return -1;
        const Profile &match = s_state.profiles[static_cast<size_t>(i)];
        if (same_file(match.backend, s_state.self)) {
            remember(match, text);
            return 0;
        }
        s_state.pending = &match;
        s_state.pending_disc = text;
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int handoff() {
    if (!s_state.pending) return 1;
    try {
        return spawn(*s_state.pending, s_state.pending_disc);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

int startup(int argc, char **argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (s_state.profiles.empty()) return -1;

        std::string disc;
        bool from_command_line = false, probe = false, select_only = false, exec_probe = false, route_probe = false;
        s_state.launch_flags.clear();
        for (int i = 1; i < argc; i++) {
            const char *a = argv[i];
            const bool has_value = i + 1 < argc;
            if (std::strcmp(a, "--disc") == 0 && has_value) {
                disc = argv[++i];
                from_command_line = true;
            } else if (std::strcmp(a, "--game") == 0 && has_value) {
                // The flag and its value are both left out of the backend's arguments. As the last
                // argument, without a value, the flag falls through and is passed on like any
                // other.
                ++i;
            } else if (std::strcmp(a, "--regional-probe") == 0) {
                probe = true;
            } else if (std::strcmp(a, "--regional-select-only") == 0) {
                select_only = true;
            } else if (std::strcmp(a, "--regional-exec-probe") == 0) {
                exec_probe = true;
                s_state.launch_flags.emplace_back(a);
            } else if (std::strcmp(a, "--regional-ui-route-probe") == 0) {
                // Goes through picked and handoff instead of the direct spawn. The backend is
                // given the exec probe flag in place of this one, so it prints its entry and
                // exits.
                route_probe = exec_probe = true;
                s_state.launch_flags.emplace_back("--regional-exec-probe");
            } else {
                s_state.launch_flags.emplace_back(a);
            }
        }
        if (!from_command_line) disc = remembered_disc();
        if (disc.empty()) return probe || select_only ? 1 : -1;

        disc = disc_text(disc);
        const int i = match_index(disc, true);
        if (i < 0) {
            std::fputs("Unsupported European disc or missing backend\n", stderr);
            // A bad disc named on the command line, or any bad disc under a probe, ends the
            // process with 1; otherwise a remembered disc that no longer matches lets the normal
            // start go on.
            return probe || select_only || from_command_line ? 1 : -1;
        }
        const Profile &match = s_state.profiles[static_cast<size_t>(i)];
        if (probe || select_only) {
            if (select_only) remember(match, disc);
            std::printf("regional profile=%s backend=%s\n", match.id.c_str(),
                        match.backend.filename().string().c_str());
            return 0;
        }
        if (same_file(match.backend, s_state.self)) {
            // Comes before the record is written, so a probe leaves the remembered choice alone.
            if (exec_probe) {
                std::printf("regional entered=%s\n", match.id.c_str());
                return 0;
            }
            s_state.selected_disc = disc;
            remember(match, disc);
            return -1;
        }
        if (route_probe) return picked(disc) == 1 ? handoff() : 1;
        return spawn(match, disc);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "regional launcher: %s\n", e.what());
        return 1;
    }
}

} // namespace QuorvalenV4::regional
