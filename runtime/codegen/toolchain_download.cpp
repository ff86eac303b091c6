/*
 * Finds, installs and updates the portable cmake/clang pack that the code generator runs. A JSON
 * release file beside the executable gives the addresses, version and SHA-256 of one pinned
 * release, and both a picked zip and a curl download are hashed against it before anything is
 * unpacked. The archive is then extracted in a staging folder inside the shared cache, renamed
 * into place, linked as latest and activated, and only then are older installs removed. The ensure
 * function ties this together and looks for a pack that already runs before it installs one.
 * Download limits and the release path are module state, while a refused digest is remembered per
 * thread.
 */
#include "codegen/toolchain_download.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cdrom/checksum.h"
#include "codegen/codegen_host.h"
#include "codegen/toolchain.h"
#include "config/runtime_files.h"
#include "modpkg/zip_reader.h"
#include "platform/hex_digest.h"
#include "platform/spawn.h"
#include "psx_env.h"

namespace QuorvalenV4::codegen {

namespace fs = std::filesystem;

namespace {

constexpr const char *kPrefix = "quorvalen-codegen: ";
constexpr const char *kReleaseFile = "toolchain-release.json";
// Only the zip path consults this switch. A downloaded archive with the wrong digest is refused
// whatever it says.
constexpr const char *kAllowUnverified = "DAPLENT_TOOLCHAIN_ALLOW_UNVERIFIED";
constexpr const char *kUserAgent = "quorvalen-codegen";
// A pack is a few hundred MiB unpacked; more than this is not one.
constexpr ZipLimits kPackLimits{uint64_t{4} << 30, 65535};
// 1 GiB for a single entry, tighter than the 4 GiB that kPackLimits allows in all.
constexpr uint32_t kMaxPackEntry = 1u << 30;
// fetch allocates this much up front, so the cap is also the memory each release query costs.
constexpr size_t kMaxReleaseReply = 1 << 20;
constexpr int kUpdateCheckMs = 15000;
// The pack download: connecting may take this long, all of it this long
// (curl's own limit a little below the hard one), and the file may grow
// to this size (watched here too: curl does not hold chunked replies to
// --max-filesize).
constexpr const char *kConnectSeconds = "30";
// 3,600,000 ms, one hour, which still fits an int.
constexpr int kDownloadMs = 60 * 60 * 1000;
// The 64-bit cast comes before the shift because 4 GiB does not fit in 32 bits.
constexpr uint64_t kMaxDownloadBytes = uint64_t{4} << 30;
constexpr int kCurlEarlyMs = 300; // curl's --max-time ends this much before the hard deadline
// The module's state: the download's limits and the release file's path
// (empty: beside the executable); tests set their own.
struct DownloadState {
    // The size in bytes comes first, then the time in milliseconds.
    DownloadLimits limits{kMaxDownloadBytes, kDownloadMs};
    std::string release_path;
};
// No lock guards this, so limits and path are to be set before another thread starts a download.
DownloadState s_dl;

// "/cache/v1.2" gives "v1.2", a name without a slash comes back whole, and a trailing slash gives
// an empty string.
std::string last_name_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Text that does not fit is cut to size - 1 characters and still terminated. A null or zero-sized
// buffer drops the message, so callers may pass none.
void put_message(char *out, size_t size, const std::string &text) {
    if (out && size) std::snprintf(out, size, "%s", text.c_str());
}

// Every progress report goes through here, which is what lets callers pass a null callback.
void report(ToolchainProgress progress, void *user, float fraction, const char *message) {
    if (progress) progress(user, fraction, message);
}

// hex is written only on success. The 65 bytes hold 64 digits and the terminating zero.
bool sha256_of(const std::string &path, std::string &hex) {
    uint8_t digest[32];
    char text[65];
    if (psx_sha256_file(path.c_str(), digest) != PSX_FILE_HASH_OK) return false;
    psx_sha256_hex(digest, text);
    hex = text;
    return true;
}

// Debian's curl; another one on PATH only when it is not there.
std::string curl_program() {
    if (::access("/usr/bin/curl", X_OK) == 0) return "/usr/bin/curl";
    char found[kPathCap];
    // With no curl found the bare name is returned instead of an error, so a missing curl shows up
    // only when the request is started.
    return psx_spawn_resolve("curl", nullptr, found, sizeof found) ? found : "curl";
}

// The options every request carries: HTTPS only, redirects included, the
// server's certificate checked as curl always does.
std::vector<std::string> curl_base(const char *flags) {
    // -q first: the user's ~/.curlrc has no say in these requests.
    return {curl_program(), "-q", flags, "--proto", "=https", "--proto-redir", "=https"};
}

// A folder of the installer's own in the cache: made when missing; a link
// or a file in its place is refused.
bool own_folder(const std::string &path, std::string &err) {
    if (!path_is_real_dir(path)) {
        if (path_exists_nofollow(path)) {
            err = path + " is not a folder; the toolchain is not installed through it.";
            return false;
        }
        // EEXIST means something appeared between the check and this call, perhaps made by another
        // process. It is not an error yet: the last line decides whether it is a real folder.
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            err = "Cannot create " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    return path_is_real_dir(path);
}

// A mapped file, unmapped when the object goes.
struct MappedFile {
    const uint8_t *data = nullptr;
    size_t size = 0;
    // Success is told by err staying empty, not by data: an empty file is no error and leaves data
    // null with size 0.
    MappedFile(const std::string &path, std::string &err) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // Folders and devices are refused here, since their st_size says nothing about bytes that
        // could be mapped.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            err = "cannot read " + path;
            if (fd >= 0) ::close(fd);
            return;
        }
        if (st.st_size > static_cast<off_t>(kPackLimits.max_expanded)) err = path + " is too large for a toolchain zip";
        else if (st.st_size > 0) {
            // A mapping outlives its descriptor, so the file can be closed below while data stays
            // readable. Zero-length files never get here because mmap refuses a length of 0.
            void *p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) err = "cannot read " + path;
            else {
                data = static_cast<const uint8_t *>(p);
                size = static_cast<size_t>(st.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data) ::munmap(const_cast<uint8_t *>(data), size);
    }
    // A copy would unmap the same range a second time, so copying is ruled out.
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
};

// latest leads to the new pack: a link to it, made aside and renamed over
// the old link. A real folder there is replaced only when the installer
// made it.
void point_latest(const std::string &shared, const std::string &install) {
    const std::string latest = joined(shared, "latest");
    if (latest.empty()) return;
    if (path_is_real_dir(latest)) {
        if (!pack_installed_by_us(latest)) {
            std::fprintf(stderr, "%s%s was not made by the installer and is left alone\n", kPrefix, latest.c_str());
            return;
        }
        // rename cannot put a link over a folder, so the folder has to go before the new link is
        // moved in.
        remove_logged(latest, "replaced toolchain");
    }
    // The process id keeps two installers from sharing a temporary name, and the unlink clears
    // what an earlier process with the same id may have left.
    const std::string temp = latest + ".tmp-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // The target is the bare folder name, so the link is relative: for /cache/v1.2 latest holds
    // "v1.2" and still works if the cache is moved. The rename replaces an old link in one step,
    // so no reader finds latest missing in between.
    if (::symlink(last_name_of(install).c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), latest.c_str()) != 0) {
        ::unlink(temp.c_str());
        // A failure is only logged. The pack is already in place and the install goes on with its
        // own path.
        std::fprintf(stderr, "%scannot point %s at %s: %s\n", kPrefix, latest.c_str(), install.c_str(),
                     std::strerror(errno));
    }
}

// Older installs go: only the installer's own folders, never latest, a
// hidden name or the new pack.
void remove_older_installs(const std::string &shared, const std::string &install) {
    std::error_code ec;
    // Paths are collected first and removed after the loop, so the folder is not changed while it
    // is being iterated.
    std::vector<std::string> old;
    for (fs::directory_iterator it(shared, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        // Skipping hidden names also spares .staging-host, where another install may be at work.
        // latest is kept in any mix of cases.
        if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "latest") == 0) continue;
        if (name == last_name_of(install) || !pack_installed_by_us(path)) continue;
        old.push_back(path);
    }
    for (const std::string &path : old) remove_logged(path, "older toolchain install");
}

// Added to the "will not run" messages only when a minimum version is set, since only then can a
// pack that runs be turned down for its version.
std::string will_not_run_suffix() {
    return toolchain_min_version().empty() ? "" : " (or is below DAPLENT_TOOLCHAIN_MIN_VERSION)";
}

// Installs an archive whose digest check is done: verified says whether it
// matched the pinned release.
// zip is the installer's own copy; shown names it to the user.
bool install_archive(const std::string &zip, const std::string &shown, const std::string &digest, bool verified,
                     ToolchainProgress progress, void *user, std::string &err) {
    // The order of steps protects what is already installed: unpacking and checking happen in
    // staging, the cache is touched by renames alone, and older versions go last, after the new
    // pack has run.
    const std::string shared = shared_toolchain_cache();
    if (shared.empty()) {
        err = "Cannot resolve shared toolchain directory.";
        return false;
    }
    // The base may be a link the user made; what the installer makes in it
    // may not.
    if (!mkdir_p(shared)) {
        err = "Cannot create the shared toolchain directory " + shared + ".";
        return false;
    }
    // Staging lies inside the cache so that the final rename stays on one filesystem, as rename
    // cannot cross to another. The leading dot hides it from the search for older installs.
    const std::string staging_parent = joined(shared, ".staging-host");
    if (staging_parent.empty()) {
        err = "Staging path too long.";
        return false;
    }
    report(progress, user, 0.45f, "Extracting portable cmake/clang\xE2\x80\xA6");
    if (!own_folder(staging_parent, err)) return false;
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable, terminated
    // buffer instead of the string.
    const std::string pattern = staging_parent + "/XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        err = "Cannot create a staging folder in " + staging_parent + ": " + std::strerror(errno);
        return false;
    }
    const RemoveTree staging{buf.data()};
    std::string why;
    if (!extract_toolchain_zip(zip, staging.path, &why)) {
        err = "Failed to extract toolchain zip " + shown + ": " + why;
        return false;
    }
    std::string root;
    std::string bin;
    // A pack may lie at the top of the zip or inside a folder. In the first case bin stays empty,
    // and that is how the root is chosen below.
    if (!pack_root_has_cmake_direct(staging.path) && !resolve_toolchain_bin_under(staging.path, bin)) {
        // This search only picks the error text: a cmake at the top or one folder down means the
        // manifest is at fault, otherwise the program itself is missing.
        bool cmake_somewhere = fs::exists(fs::path(staging.path) / "bin/cmake");
        std::error_code ec;
        for (fs::directory_iterator it(staging.path, ec), end; !ec && it != end; it.increment(ec))
            cmake_somewhere = cmake_somewhere || fs::exists(it->path() / "bin/cmake");
        err = cmake_somewhere ? "Toolchain zip's daplent-toolchain.json is not a JSON object with a \"version\" string."
                              : "Toolchain zip missing bin/cmake.";
        return false;
    }
    // With bin at <staging>/pack/bin the root is <staging>/pack. When the pack lies at the top,
    // the root is the staging folder itself and the later rename moves that whole folder away.
    root = bin.empty() ? staging.path : dirname_copy(bin);
    std::string version;
    // The result is not checked: a version that stays empty makes the folder name "offline".
    read_pack_manifest(root, &version);
    const std::string tag = toolchain_folder_name(version, &why);
    if (tag.empty()) {
        err = why;
        return false;
    }
    const std::string install = joined(shared, tag);
    if (install.empty()) {
        err = "Install path too long.";
        return false;
    }
    report(progress, user, 0.7f, "Installing into shared toolchain cache\xE2\x80\xA6");
    // Written before the rename, so the install folder carries its marker from the moment it
    // appears in the cache.
    if (!write_install_marker(root, digest, verified, &why)) {
        err = why;
        return false;
    }
    // The old install of the same version is set aside, not removed, until
    // the new one stands in its place; on failure it goes back.
    const std::string old_aside = joined(staging_parent, last_name_of(staging.path) + ".old");
    // The nofollow test counts a dangling link as something in the way. The aside name sits next
    // to the staging folder, not in it: Ab12Cd gives Ab12Cd.old.
    const bool replacing = path_exists_nofollow(install);
    if (replacing) {
        // Nothing has been moved at this point, so refusing here leaves the cache as it was.
        if (!pack_installed_by_us(install)) {
            err = install + " exists and was not made by the installer; it is left alone and nothing was installed.";
            return false;
        }
        if (old_aside.empty() || ::rename(install.c_str(), old_aside.c_str()) != 0) {
            err = "Cannot set the old toolchain " + install + " aside: " + std::strerror(errno);
            return false;
        }
    }
    // rename replaces a folder only when that folder is empty, which is why the old install had to
    // be set aside first.
    if (::rename(root.c_str(), install.c_str()) != 0) {
        err = "Cannot move the toolchain into " + install + ": " + std::strerror(errno);
        if (replacing && ::rename(old_aside.c_str(), install.c_str()) != 0)
            std::fprintf(stderr, "%scannot put the old toolchain back from %s: %s\n", kPrefix, old_aside.c_str(),
                         std::strerror(errno));
        return false;
    }
    if (replacing) remove_logged(old_aside, "replaced toolchain install");
    // The pack must be found at install itself. A root found deeper down counts as a failure,
    // because latest and the project link lead to install.
    if (!unwrap_toolchain_pack_root(install, bin) || bin != install) {
        err = "Installed toolchain missing bin/cmake.";
        return false;
    }
    point_latest(shared, install);

    report(progress, user, 0.85f, "Activating toolchain\xE2\x80\xA6");
    // The project's toolchain folder leads to the pack when nothing of the
    // user's stands there.
    if (const std::string &proj = codegen_state().project_root; !proj.empty()) {
        const std::string link = joined(proj, "toolchain");
        std::string there;
        // A link that already leads to a usable pack is kept, a stale link is replaced, and a real
        // file or folder is left as it is.
        if (!link.empty() && !unwrap_toolchain_pack_root(link, there) && (!path_exists_nofollow(link) || path_is_link(link)))
            link_dir(link, install);
    }
    // Older versions are still in the cache when this fails, since their removal comes after it.
    if (!activate_installed_pack_root(install)) {
        err = "Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).";
        return false;
    }
    report(progress, user, 0.92f, "Removing older toolchain installs\xE2\x80\xA6");
    remove_older_installs(shared, install);
    if (!verified) {
        const std::string note = "Installed an unverified toolchain zip (" + shown + "): its SHA-256 " + digest +
                                 " is not the pinned release's.";
        std::fprintf(stderr, "%s%s\n", kPrefix, note.c_str());
        // The callback must accept this negative fraction. The other reports in this code pass
        // values from 0.02 to 0.92.
        report(progress, user, -1.0f, note.c_str());
    }
    return true;
}

// One capped request: the body (or what -w prints), within ms.
bool fetch(const std::vector<std::string> &argv, int ms, size_t cap, std::string &body, std::string &why) {
    // The whole cap is allocated before curl starts. body is assigned only at the end, so a failed
    // request leaves it as it was.
    std::vector<char> buf(cap);
    std::vector<char *> v = c_vector(argv);
    size_t len = 0;
    int over = 0, code = -1;
    char err[256];
    const ChildEnv env;
    // curl ends itself at --max-time, a little before this deadline.
    if (!psx_spawn_capture(v.data(), env.envp(), nullptr, ms, buf.data(), cap, &len, &over, &code, err,
                           sizeof err)) {
        why = err;
        return false;
    }
    // An oversized reply is an error and is not cut, so the parser never gets half a document.
    if (over) {
        why = "the reply is larger than " + std::to_string(cap) + " bytes";
        return false;
    }
    // The callers pass -f, which makes curl exit non-zero on HTTP errors, so a server's error page
    // ends here and is not taken for a reply.
    if (code != 0) {
        why = "curl exit " + std::to_string(code);
        return false;
    }
    body.assign(buf.data(), len);
    return true;
}

// curl's --max-time for a hard deadline of ms: a little earlier, so that
// curl ends with its own error first.
std::string curl_max_time(int ms) {
    char text[32];
    // 15000 ms gives "14.700". A budget of 200 ms, or one already spent, gives "0.100": the floor
    // matters because curl takes a zero --max-time as no limit.
    std::snprintf(text, sizeof text, "%.3f", std::max(ms - kCurlEarlyMs, 100) / 1000.0);
    return text;
}

// Runs curl writing the file: its output passes to stderr; past the
// deadline, or once the file grows past the cap, its process group is
// killed. Its exit code, or false with why when it did not run to an end.
bool download_watched(const std::vector<std::string> &argv, const std::string &file, int &code, std::string &why) {
    // False means that why holds the reason. True means only that curl ended by itself, so the
    // caller must still look at code.
    std::vector<char *> v = c_vector(argv);
    const ChildEnv env;
    psx_child child{};
    char err[256];
    if (!psx_spawn_start(v.data(), env.envp(), nullptr, 0, &child, err, sizeof err)) {
        why = err;
        return false;
    }
    // A steady clock is used so that setting the system time neither shortens nor extends the
    // download.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_dl.limits.ms);
    bool killed = false;
    while (!killed) {
        struct pollfd p{child.out_fd, POLLIN, 0};
        // The wait is at most 100 ms, so size and deadline are checked about ten times a second.
        // Once the pipe is closed there is nothing to poll, and a plain sleep of the same length
        // keeps the loop from spinning.
        const int ready = child.out_fd >= 0 ? ::poll(&p, 1, 100) : (::usleep(100000), 0);
        if (ready > 0) {
            char buf[4096];
            const ssize_t n = ::read(child.out_fd, buf, sizeof buf);
            if (n > 0) std::fwrite(buf, 1, static_cast<size_t>(n), stderr);
            else if (n == 0 || errno != EINTR) {
                ::close(child.out_fd);
                child.out_fd = -1;
            }
        }
        // Both conditions are needed: curl's last messages are read to the end of the pipe, and a
        // curl that closed its output early is still waited for and watched.
        if (child.out_fd < 0 && psx_spawn_leader_exited(&child, 0)) break;
        struct stat st;
        // A failing stat means curl has not created the file yet and is not an error. A file of
        // exactly the limit passes; one byte more stops it.
        if (::stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > s_dl.limits.bytes) {
            why = "the download grew past " + std::to_string(s_dl.limits.bytes) + " bytes and was stopped";
            killed = true;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            why = "the download took longer than " + std::to_string(s_dl.limits.ms / 1000) + " s and was stopped";
            killed = true;
        }
    }
    if (child.out_fd >= 0) ::close(child.out_fd);
    // This runs after a normal end too, for helpers that curl may have left in its group. It comes
    // before the reap because an unreaped leader keeps its process id from being given to another
    // process.
    psx_spawn_kill_group(&child);
    code = psx_spawn_reap(&child);
    return !killed;
}

} // namespace

// The watch loop reads the byte cap on every pass but works out its deadline once, so a change
// during a download affects only the size check.
void set_toolchain_download_limits(const DownloadLimits &limits) { s_dl.limits = limits; }
DownloadLimits toolchain_download_limits() { return s_dl.limits; }

// ---- the manifest ----

std::string toolchain_release_path() {
    // An override wins while it is set, and setting it to an empty string brings back the file
    // beside the executable.
    if (!s_dl.release_path.empty()) return s_dl.release_path;
    return (exe_dir_from_argv(nullptr) / kReleaseFile).string();
}

void set_toolchain_release_path(const std::string &path) { s_dl.release_path = path; }

// out is written only when every check has passed. to_request adds the placeholder host test for
// callers about to use the network, so the same file may pass without it and fail with it.
bool load_toolchain_release(ToolchainRelease &out, std::string *why, bool to_request) {
    const std::string path = toolchain_release_path();
    struct stat st;
    // Builds the full message and returns false, so that each check below can end in a single
    // return.
    auto bad = [&](const std::string &what) {
        if (why) *why = "toolchain release manifest " + path + " " + what;
        return false;
    };
    if (::stat(path.c_str(), &st) != 0) return bad("is missing");
    // The size is checked before the file is read into memory. Exactly 65536 bytes still pass.
    if (!S_ISREG(st.st_mode) || st.st_size > 65536) return bad("is not a file of at most 64 KiB");
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The last argument turns exceptions off. A syntax error then gives a discarded value, which
    // the next line tests.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return bad("is not a JSON object");
    ToolchainRelease r;
    // All seven keys must be present as strings, and the first one that is not ends the load with
    // its name in the message.
    const std::pair<const char *, std::string *> keys[] = {
        {"latest_json_url", &r.latest_json_url}, {"latest_page_url", &r.latest_page_url},
        {"download_url", &r.download_url},       {"accept", &r.accept},
        {"version", &r.version},                 {"asset", &r.asset},
        {"sha256", &r.sha256}};
    for (const auto &[key, field] : keys) {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return bad(std::string("lacks the string \"") + key + "\"");
        *field = it->get<std::string>();
    }
    for (const std::string *url : {&r.latest_json_url, &r.latest_page_url, &r.download_url})
        if (url->rfind("https://", 0) != 0 || url->find_first_of(" \t\r\n") != std::string::npos)
            return bad("holds an address that is not https: " + *url);
    // A manifest still holding its placeholders names no published release:
    // nothing is asked of a host that cannot exist. Its digest can still
    // verify a zip the user picked.
    for (const std::string *url : {&r.latest_json_url, &r.latest_page_url, &r.download_url}) {
        if (!to_request) continue;
        std::string host = url->substr(8, url->find_first_of("/:?#", 8) - 8);
        // Host names ignore case, so the comparison is made in lower case.
        for (char &c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (host == "invalid" || (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0))
            return bad("names the placeholder host " + host + ": no toolchain release is published for this build");
    }
    // Digests are later compared as plain strings, so an upper-case pin could not match and is
    // refused here.
    if (!is_lower_hex_sha256(r.sha256)) return bad("holds no pinned SHA-256 (64 lower-case hex digits)");
    // The asset becomes a file name inside the temporary download folder, so a slash or a leading
    // dot could lead out of it or hide the file.
    if (r.asset.empty() || r.asset.find('/') != std::string::npos || r.asset[0] == '.')
        return bad("names an asset that is not a plain file name");
    if (!remote_tag_acceptable(r.version)) return bad("holds a pinned version that is not a plain tag");
    out = r;
    return true;
}

// ---- names and replies ----

std::string toolchain_folder_name(const std::string &version, std::string *why) {
    // Takes at most 79 characters and turns anything but letters, digits, '-', '.' and '_' into
    // '_': "v1.2+a b" becomes "v1.2_a_b". An empty result means the version was refused.
    std::string name;
    for (char c : version.substr(0, 79))
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ? c : '_';
    // "latest" is the name of the link, so a pack may not take it. Packs without a version share
    // the folder "offline", and each replaces the one before.
    if (name.empty() || name == "latest") return "offline";
    // ".." would name the cache's parent, a leading "." a hidden folder
    // that no search looks into.
    if (name.find("..") != std::string::npos || name[0] == '.') {
        if (why) *why = "Toolchain pack version \"" + version + "\" cannot be a folder name.";
        return {};
    }
    return name;
}

bool remote_tag_acceptable(const std::string &tag) {
    // 63 characters and a terminating zero fill the 64-byte buffers of the update check exactly.
    if (tag.empty() || tag.size() > 63 || tag.find("..") != std::string::npos) return false;
    // The unsigned type matters: as negative chars, bytes above 0x7F would fall under the 0x20
    // test and be refused.
    for (unsigned char c : tag)
        if (c == '/' || c == '\\' || c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool parse_release_reply(const std::string &body, std::string &tag, std::string *why) {
    const size_t first = body.find_first_not_of(" \t\r\n");
    // An HTML page would fail as JSON as well. Testing for it first gives a message that tells a
    // wrong address from a damaged reply.
    if (first != std::string::npos && body[first] == '<') {
        if (why) *why = "is an HTML page, not a release description";
        return false;
    }
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        if (why) *why = "is not a JSON object";
        return false;
    }
    const auto it = doc.find("tag_name");
    if (it == doc.end() || !it->is_string()) {
        if (why) *why = "has no \"tag_name\" string";
        return false;
    }
    // The tag is checked in a local copy, so the caller's tag stays unchanged when it is refused.
    const std::string value = it->get<std::string>();
    if (!remote_tag_acceptable(value)) {
        if (why) *why = "names a tag that is not a plain version";
        return false;
    }
    tag = value;
    return true;
}

bool tag_from_release_address(const std::string &address, std::string &tag) {
    static constexpr char kMark[] = "/releases/tag/";
    const size_t at = address.find(kMark);
    if (at == std::string::npos) return false;
    // sizeof counts the terminating zero, so 15 - 1 skips the 14 characters of the mark.
    const size_t start = at + sizeof kMark - 1;
    // ".../releases/tag/v1.4?x=1" gives "v1.4". A slash does not end the value, so "v1.4/files"
    // stays whole and is then refused as a tag.
    const size_t end = address.find_first_of("\"\r\n \t#'?", start);
    const std::string value = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!remote_tag_acceptable(value)) return false;
    tag = value;
    return true;
}

bool extract_toolchain_zip(const std::string &zip, const std::string &dest, std::string *why) {
    // The zip helpers report by throwing. Everything is caught here, so callers see only false and
    // a reason.
    try {
        std::string err;
        const MappedFile file(zip, err);
        if (!err.empty()) throw ZipError(err);
        const ZipBytes bytes{file.data, file.size};
        const std::vector<ZipEntry> entries = zip_read_directory(bytes, kPackLimits);
        if (entries.empty()) throw ZipError("the archive is empty");
        // This pass looks at every entry before the first file is written, so one bad name leaves
        // dest untouched. Wrapping the name in slashes catches ".." at either end, as "a/.."
        // becomes "/a/../", while "a..b" passes.
        for (const ZipEntry &e : entries) {
            // Stricter than a normalised name: no ".." at all, no link.
            if (e.name.empty() || e.name[0] == '/' || ("/" + e.name + "/").find("/../") != std::string::npos)
                throw ZipError("unsafe ZIP path: " + zip_printable(e.name));
            // The mask takes the file type out of the Unix mode, and 0120000 is the type of a
            // symbolic link.
            if ((e.unix_mode & 0170000) == 0120000)
                throw ZipError("ZIP entry is a symbolic link: " + zip_printable(e.name));
            if (e.uncompressed > kMaxPackEntry) throw ZipError("ZIP entry is too large: " + zip_printable(e.name));
        }
        zip_refuse_overlaps(bytes, entries);
        // Entries are created relative to this descriptor, and O_NOFOLLOW makes the open fail if
        // dest itself is a link.
        const ZipFd folder(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd < 0) throw ZipError("cannot open " + dest + ": " + std::strerror(errno));
        for (const ZipEntry &e : entries) {
            if (e.directory) {
                const ZipFd made(zip_open_folders(folder.fd, e.components, e.components.size(),
                                                  "cannot create archive directory: "));
                continue;
            }
            // Only the execute bits of the stored mode count: any of them gives 0755, otherwise
            // 0644. bin/cmake needs this to run, and bits such as setuid are dropped.
            zip_write_entry(folder.fd, e, zip_entry_bytes(bytes, e), (e.unix_mode & 0111) ? 0755 : 0644);
        }
        return true;
    } catch (const std::exception &e) {
        if (why) *why = e.what();
        return false;
    }
}

// ---- install, download, ensure ----

namespace {
// Set when an archive was refused for its digest, on the thread that tried:
// per thread, so it stays apart from the module's record.
thread_local bool t_refused = false;
} // namespace

// Must be asked on the thread that ran the install, before its next attempt: each install,
// download or ensure call clears the flag first.
bool host_toolchain_last_refused() { return t_refused; }

int host_install_toolchain_from_zip(const char *zip, ToolchainProgress progress, void *user, char *err,
                                    size_t err_size) {
    t_refused = false;
    const std::string path = zip ? zip : "";
    if (path.empty() || !is_file(path)) {
        put_message(err, err_size, "Toolchain zip not found: " + path);
        return 0;
    }
    // The zip is the user's and may change while it is read: what is
    // hashed and unpacked is a private copy of it.
    const RemoveTree work{private_temp("quorvalen-tc-zip")};
    if (work.path.empty()) {
        put_message(err, err_size, "Cannot create a temporary folder for the toolchain zip.");
        return 0;
    }
    const std::string copy = joined(work.path, "pack.zip");
    std::error_code ec;
    std::string digest;
    // The digest is taken from the copy, and the same copy is unpacked below, so the bytes that
    // were checked are the bytes installed.
    if (copy.empty() || !fs::copy_file(path, copy, ec) || ec || !sha256_of(copy, digest)) {
        put_message(err, err_size, "Cannot read the toolchain zip " + path + (ec ? ": " + ec.message() : "") + ".");
        return 0;
    }
    ToolchainRelease release;
    std::string why;
    // A missing or bad release file does not end the install at once. It leaves the zip
    // unverified, and the environment switch then decides.
    const bool pinned = load_toolchain_release(release, &why);
    const bool verified = pinned && digest == release.sha256;
    if (!verified && !psx_env_on(kAllowUnverified)) {
        t_refused = true;
        // The two texts separate a digest that differs from one that could not be compared because
        // no pin was loaded.
        const std::string what = pinned ? "does not match the pinned cmake-clang-v1 " + release.version +
                                              " release (its SHA-256 is " + digest + ")"
                                        : "cannot be checked: " + why;
        put_message(err, err_size,
                    "Toolchain zip " + path + " " + what + ". Set " + kAllowUnverified +
                        "=1 to install it anyway, unverified.");
        return 0;
    }
    std::string message;
    // path serves only for messages here; the files come from copy.
    if (!install_archive(copy, path, digest, verified, progress, user, message)) {
        put_message(err, err_size, message);
        return 0;
    }
    return 1;
}

int host_download_and_install_toolchain(ToolchainProgress progress, void *user, char *err, size_t err_size) {
    t_refused = false;
    ToolchainRelease release;
    std::string why;
    if (!load_toolchain_release(release, &why, true)) {
        std::fprintf(stderr, "%sno toolchain download: %s\n", kPrefix, why.c_str());
        put_message(err, err_size, "No pinned toolchain release to download: " + why + ".");
        return 0;
    }
    const std::string work = private_temp("quorvalen-tc");
    if (work.empty()) {
        put_message(err, err_size, "Cannot create a temporary folder for the download.");
        return 0;
    }
    const RemoveTree guard{work};
    const std::string zip = joined(work, release.asset);
    if (zip.empty()) {
        put_message(err, err_size, "Bad download destination.");
        return 0;
    }
    report(progress, user, 0.1f, "Downloading portable cmake/clang\xE2\x80\xA6");
    std::vector<std::string> argv = curl_base("-fsSL");
    // curl may retry three times, while the deadline in download_watched covers all tries
    // together. With the default hour curl is given "3599.700" seconds.
    for (const std::string &a : {std::string("--retry"), std::string("3"), std::string("--retry-delay"),
                                 std::string("2"), std::string("--connect-timeout"), std::string(kConnectSeconds),
                                 std::string("--max-time"), curl_max_time(s_dl.limits.ms),
                                 std::string("--max-filesize"), std::to_string(s_dl.limits.bytes), std::string("-o"),
                                 zip, release.download_url})
        argv.push_back(a);
    int code = 1;
    if (!download_watched(argv, zip, code, why)) {
        ::unlink(zip.c_str());
        std::fprintf(stderr, "%s%s: %s\n", kPrefix, release.download_url.c_str(), why.c_str());
        put_message(err, err_size, "Toolchain download failed: " + why + ".");
        return 0;
    }
    if (code != 0) {
        put_message(err, err_size,
                    "Toolchain download failed (curl exit " + std::to_string(code) + "). Check network / curl.");
        return 0;
    }
    std::string digest;
    // An exit code of 0 is not taken as proof of a file: it must exist and be readable for
    // hashing.
    if (!is_file(zip) || !sha256_of(zip, digest)) {
        put_message(err, err_size, "Toolchain download left no file.");
        return 0;
    }
    // Nothing of an archive that is not the pinned one is unpacked or run.
    if (digest != release.sha256) {
        t_refused = true;
        ::unlink(zip.c_str());
        std::fprintf(stderr, "%sdownloaded toolchain %s has SHA-256 %s, not the pinned %s: deleted\n", kPrefix,
                     release.download_url.c_str(), digest.c_str(), release.sha256.c_str());
        put_message(err, err_size,
                    "The downloaded toolchain does not match the pinned SHA-256 (expected " + release.sha256 +
                        ", got " + digest + "); it was deleted.");
        return 0;
    }
    std::string message;
    // verified is plainly true here, since any other digest has returned above.
    if (!install_archive(zip, release.download_url, digest, true, progress, user, message)) {
        put_message(err, err_size, message);
        return 0;
    }
    return 1;
}

// Mode 2 always installs again, mode 0 never downloads, and any other value downloads when no
// working pack is found. A given zip takes the place of the download in every mode.
int host_ensure_toolchain_with_progress(int mode, const char *zip, char *err, size_t err_size,
                                        ToolchainProgress progress, void *user) {
    t_refused = false;
    if (codegen_state().project_root.empty()) {
        put_message(err, err_size, "Project root is not available.");
        return 0;
    }
    migrate_legacy_quorvalen_toolchain();
    refresh_active_toolchain();
    const bool have_zip = zip && *zip;
    // Installing is not enough for success: cmake must also be ready afterwards, or the caller
    // gets 0 with advice on choosing another pack.
    auto install_zip = [&]() {
        report(progress, user, 0.05f, "Installing toolchain from zip\xE2\x80\xA6");
        if (!host_install_toolchain_from_zip(zip, progress, user, err, err_size)) return 0;
        if (host_portable_cmake_ready()) return 1;
        put_message(err, err_size,
                    "Toolchain zip installed but cmake will not run" + will_not_run_suffix() +
                        ". Set DAPLENT_TOOLCHAIN_DIR to a pack whose bin/cmake passes --version.");
        return 0;
    };
    auto download = [&]() {
        if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
        if (host_portable_cmake_ready()) return 1;
        put_message(err, err_size,
                    "Downloaded toolchain is present but cmake will not run" + will_not_run_suffix() + ". Check " +
                        shared_toolchain_cache() + "/latest/bin/cmake --version, or set DAPLENT_TOOLCHAIN_DIR.");
        return 0;
    };
    // The remembered paths are cleared between the repair and the refresh, so that the refresh
    // searches again and does not keep a path that no longer works.
    auto heal_and_refresh = [&]() {
        heal_broken_toolchain_pointers();
        clear_project_toolchain_stamp();
        codegen_state().toolchain_bin.clear();
        toolchain_state().cli_toolchain_bin.clear();
        toolchain_state().cmake.clear();
        refresh_active_toolchain();
    };
    // An update must not stop at the ready check below, because a working old pack would end the
    // call before anything was replaced.
    if (mode == 2) {
        report(progress, user, 0.03f, "Preparing toolchain update\xE2\x80\xA6");
        heal_and_refresh();
        if (have_zip) return install_zip();
        report(progress, user, 0.05f, "Downloading toolchain update\xE2\x80\xA6");
        return download();
    }
    // From here the steps run from cheap to costly: the current pack, one harvested from
    // elsewhere, a repaired cache, the zip, and last the network. The first that yields a working
    // cmake ends the call.
    if (host_portable_cmake_ready()) return 1;
    report(progress, user, 0.02f, "Checking for an existing portable toolchain\xE2\x80\xA6");
    if (harvest_store_python_toolchain(1)) {
        refresh_active_toolchain();
        if (host_portable_cmake_ready()) return 1;
    }
    report(progress, user, 0.03f, "Repairing broken toolchain cache if needed\xE2\x80\xA6");
    heal_and_refresh();
    if (host_portable_cmake_ready()) return 1;
    if (have_zip) return install_zip();
    // Without leave to download, the call ends here with the choices open to the user.
    if (mode == 0) {
        put_message(err, err_size,
                    "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                    "DAPLENT_TOOLCHAIN_DIR.");
        return 0;
    }
    report(progress, user, 0.05f, "Downloading latest portable cmake/clang\xE2\x80\xA6");
    return download();
}

// ---- versions ----

int host_local_toolchain_version(char *out, size_t size) {
    // Cleared first, so a caller that ignores the result reads an empty string and not old data.
    if (out && size) out[0] = '\0';
    refresh_active_toolchain();
    const std::string &bin = codegen_state().toolchain_bin;
    std::string version;
    // toolchain_bin is the pack's bin folder, and the version is read from its parent, the pack
    // root.
    if (bin.empty() || !read_pack_version(dirname_copy(bin), version)) return 0;
    put_message(out, size, version);
    return 1;
}

// Asks for the JSON release description first. If that fails or holds no usable tag, the release
// page is requested and the tag is taken from the address its redirects end at.
int host_remote_toolchain_version(char *out, size_t size) {
    if (out && size) out[0] = '\0';
    ToolchainRelease release;
    std::string why;
    if (!load_toolchain_release(release, &why, true)) {
        std::fprintf(stderr, "%s%s\n", kPrefix, why.c_str());
        return 0;
    }
    // One budget for both requests: the check gives up after 15 s in all.
    const auto start = std::chrono::steady_clock::now();
    auto left_ms = [&start]() {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // This can be zero or negative once the budget is spent, so it is tested before the second
        // request.
        return kUpdateCheckMs - static_cast<int>(spent.count());
    };
    auto timing = [](int ms) {
        return std::vector<std::string>{"--connect-timeout", "5", "--max-time", curl_max_time(ms), "-A", kUserAgent};
    };
    std::string tag, body;
    std::vector<std::string> argv = curl_base("-fsL");
    for (const std::string &a : timing(left_ms())) argv.push_back(a);
    for (const std::string &a : {std::string("-H"), "Accept: " + release.accept, release.latest_json_url})
        argv.push_back(a);
    // The parser runs only after a successful fetch, and whichever step fails leaves its reason in
    // why for the log.
    bool found = fetch(argv, left_ms(), kMaxReleaseReply, body, why) && parse_release_reply(body, tag, &why);
    if (!found) {
        std::fprintf(stderr, "%sthe release description at %s %s\n", kPrefix, release.latest_json_url.c_str(),
                     why.c_str());
        if (const int ms = left_ms(); ms > 0) {
            // -I asks for headers only and -L follows the redirects. With the output sent to
            // /dev/null, the captured text is just the final address printed by -w.
            argv = curl_base("-fsIL");
            for (const std::string &a : timing(ms)) argv.push_back(a);
            for (const char *a : {"-o", "/dev/null", "-w", "%{url_effective}"}) argv.push_back(a);
            argv.push_back(release.latest_page_url);
            found = fetch(argv, ms, 4096, body, why) && tag_from_release_address(body, tag);
            if (!found)
                std::fprintf(stderr, "%sthe latest release page %s gave no usable tag%s%s\n", kPrefix,
                             release.latest_page_url.c_str(), why.empty() ? "" : ": ", why.c_str());
        }
    }
    // A tag that does not fit is refused and not cut, since a shortened version would compare
    // wrongly. A 64-byte buffer takes tags of up to 63 characters.
    if (!found || tag.empty() || (out && tag.size() >= size)) return 0;
    put_message(out, size, tag);
    return 1;
}

int host_toolchain_update_available(char *local, size_t local_size, char *remote, size_t remote_size) {
    if (local && local_size) local[0] = '\0';
    if (remote && remote_size) remote[0] = '\0';
    if (psx_env_on("DAPLENT_TOOLCHAIN_SKIP_UPDATE")) return 0;
    if (codegen_state().project_root.empty()) return 0;
    migrate_legacy_quorvalen_toolchain();
    char mine[64], theirs[64];
    // Without a pack there is nothing to update, so nothing is asked.
    if (!host_local_toolchain_version(mine, sizeof mine)) return 0;
    // The local version is handed out before the network is asked, so the caller can show it even
    // when the remote check fails.
    put_message(local, local_size, mine);
    if (!host_remote_toolchain_version(theirs, sizeof theirs)) return 0;
    put_message(remote, remote_size, theirs);
    ToolchainRelease release;
    // Only the pinned release can be installed verified: a newer tag
    // without its digest is no update to offer.
    if (!load_toolchain_release(release, nullptr)) return 0;
    // Both must be newer than the local pack. With 1.2 installed and 1.4 published, a pin of 1.2
    // gives 0, while a pin of 1.3 gives 1 and the download then brings 1.3.
    return version_cmp(mine, theirs) < 0 && version_cmp(mine, release.version.c_str()) < 0 ? 1 : 0;
}

} // namespace QuorvalenV4::codegen
