// What a plan needs from the user's files before it can be installed: the
// resources its features declare, prepared by the package manager with the
// session's disc, imports folder and progress callback; and the check that
// the texture packs a feature names are installed for their game, cached
// so that the launcher can ask often.
#include "mods/mod_runtime_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "config/launch_timing.h"
#include "hdtex/gpu_hd_textures.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {
namespace modrt {

namespace {

struct TextureInstallStatus {
    bool installed = false;
    std::string message;
};
// Texture game id, a line feed and the pack folder -> the last check's answer.
std::map<std::string, TextureInstallStatus> &texture_install_status() {
    // Lives until the process ends, so an answer stays until a forced check replaces it or
    // clear_texture_pack_checks empties the map.
    static std::map<std::string, TextureInstallStatus> cache;
    return cache;
}

// Only a switched-on feature whose resources a preparer makes needs the
// imports folder.
bool preparation_needed(const ModPackageManager &catalogue, const std::string &game_id) {
    return !catalogue.features_to_prepare(game_id, catalogue.effective_selections()).empty();
}

} // namespace

// Makes the folder if missing, then accepts it only as a real directory of the effective user with
// no access for others. Only the last path component is created, so the parent must exist. An
// existing folder with a wider mode is refused, not changed.
bool private_folder(const fs::path &folder, const char *what, std::string *error) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = std::string("cannot create ") + what + " " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // An existing name also gets this far, and it may be a link or a plain file. lstat looks at
    // the link itself, where stat would report its target.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (error) *error = std::string("cannot inspect ") + what + " " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    const char *problem = nullptr;
    if (S_ISLNK(st.st_mode))
        problem = "is a link";
    else if (!S_ISDIR(st.st_mode))
        problem = "is not a folder";
    else if (st.st_uid != ::geteuid())
        problem = "belongs to another user";
    if (problem) {
        if (error) *error = std::string(what) + " " + folder.string() + " " + problem + "; refusing to use it";
        return false;
    }
    // Any group or other bit refuses the folder: 0750 leaves 050 and fails, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        if (error)
            *error = std::string(what) + " " + folder.string() + " is open to other users (mode " + mode +
                     "); it must be private (0700)";
        return false;
    }
    return true;
}

// out is set only when the result is found and is empty otherwise. XDG_CACHE_HOME is taken as it
// stands, while HOME gets .cache appended.
CacheHome user_cache_home(fs::path &out, std::string *error) {
    out.clear();
    // A relative cache home is ignored, as if it were unset.
    const char *cache = std::getenv("XDG_CACHE_HOME");
    fs::path base;
    if (cache && *cache == '/') {
        base = cache;
    } else {
        const char *home = std::getenv("HOME");
        if (!home || *home != '/') {
            if (error) *error = "neither XDG_CACHE_HOME nor HOME names a folder";
            return CacheHome::unnamed;
        }
        base = fs::path(home) / ".cache";
    }
    // The cache home itself is the user's to own; it is only made when missing.
    std::error_code ec;
    // Missing parents are created as well, but only the last folder is then set to 0700, and an
    // existing cache home keeps its mode.
    if (!fs::is_directory(base, ec)) {
        fs::create_directories(base, ec);
        if (ec) {
            if (error) *error = "cannot create " + base.string() + ": " + ec.message();
            return CacheHome::uncreatable;
        }
        ::chmod(base.c_str(), 0700);
    }
    out = base;
    return CacheHome::found;
}

bool imports_folder(fs::path &out, std::string *error) {
    out.clear();
    fs::path base;
    std::string why;
    if (const CacheHome home = user_cache_home(base, &why); home != CacheHome::found) {
        // Only the unnamed case gets the prefix, as the other message already says which folder
        // could not be created.
        if (error) *error = home == CacheHome::unnamed ? "cannot place the imports folder: " + why : why;
        return false;
    }
    const fs::path app = base / "quorvalen";
    const fs::path imports = app / "imports";
    // The outer folder has to come first, because private_folder creates one level at a time. Both
    // must pass before out is set.
    if (!private_folder(app, "imports folder", error) || !private_folder(imports, "imports folder", error)) return false;
    out = imports;
    return true;
}

// Answers from the cache unless forced, and failures are cached too: a pack installed after a
// failed check is noticed only by a forced check or once the cache is cleared.
bool texture_pack_check(const std::string &texture_game_id, const fs::path &folder, std::string &message, bool force) {
    auto &cache = texture_install_status();
    const std::string key = texture_game_id + "\n" + folder.string();
    auto cached = cache.find(key);
    if (force || cached == cache.end()) {
        char resolved[4096] = "";
        char text[1024] = "";
        const int installed = gpu_hd_textures_validate_install(folder.c_str(), texture_game_id.c_str(), resolved,
                                                               sizeof resolved, text, sizeof text);
        // Points cached at the new or overwritten entry, so the lines below read the same place
        // whether or not the check ran.
        cached = cache.insert_or_assign(key, TextureInstallStatus{installed != 0, text}).first;
    }
    message = cached->second.message;
    return cached->second.installed;
}

void clear_texture_pack_checks() { texture_install_status().clear(); }

// Passes at once when the feature's replacements option is "false", and also when none of its
// resources names a texture game. Otherwise the first pack that fails ends the check, and error is
// written only then. install_plan forces the check, so a commit does not rely on an older answer.
bool texture_install_check(const ModPackage &package, const std::string &feature_id, std::string &error, bool force) {
    const ModPackageManager &catalogue = state().catalogue;
    if (catalogue.feature_option_value(package.id, feature_id, "replacements") == "false") return true;
    for (const ModResource &r : package.resources) {
        if (r.feature != feature_id || r.texture_game_id.empty()) continue;
        const fs::path folder = catalogue.feature_resource_path(package.id, feature_id, r.id);
        std::string message;
        if (!texture_pack_check(r.texture_game_id, folder, message, force)) {
            error = message;
            return false;
        }
    }
    return true;
}

} // namespace modrt

bool mod_runtime_prepare_resources(const fs::path &disc_path, std::string *error) {
    HostLaunchTimingScope scope(HostLaunchStage::prepare_resources, nullptr, nullptr);
    modrt::RuntimeMods &mods = modrt::state();
    // The comma marks the timing record as succeeded and then returns true: an uninitialised
    // runtime has nothing to prepare.
    if (!mods.initialised) return scope.record().succeeded = 1, true;
    fs::path imports;
    // The folder is looked up only when a feature needs it, so an unusable cache home does not
    // stop a launch without such features; imports then stays empty.
    if (modrt::preparation_needed(mods.catalogue, mods.game_id) && !modrt::imports_folder(imports, &mods.last_error)) {
        if (error) *error = mods.last_error;
        return false;
    }
    const ModPrepareProgress *progress = modrt::active_prepare_progress();
    // Stands in for the callback when the calling thread has set none.
    static const ModPrepareProgress kNone;
    std::string why;
    if (!mods.catalogue.prepare_resources(mods.game_id, disc_path, imports, &why, false, progress ? *progress : kNone)) {
        mods.last_error = why;
        if (error) *error = why;
        return false;
    }
    // Reached only on success; the failure returns above leave the record unmarked.
    scope.record().succeeded = 1;
    return true;
}

} // namespace QuorvalenV4
