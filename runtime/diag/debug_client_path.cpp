#include "diag/debug_client_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "diag/debug_fields.h"
#include "diag/debug_server.h"
#include "platform/png_write.h"
#include "platform/publish_file.h"

namespace {

constexpr size_t kNameMax = 1023;
// What the client files of the diagnostics folder may take in all.
constexpr uint64_t kFolderBudget = uint64_t(256) << 20;
// Writes waiting for the writer thread; one more is refused.
constexpr size_t kQueuedWritesMax = 8;

using Build = std::function<bool(std::string &, std::string &)>;

struct WriteJob {
    std::string name;
    Build build;
    uint64_t token;
};

// The writer thread and its queue.
struct Writer {
    std::mutex mu;
    std::condition_variable cv, idle_cv;
    std::deque<WriteJob> jobs;
    bool busy = false;
    std::thread *thread = nullptr;
};

// The module's record: the output folder and the writer, which is never
// destroyed (the thread may still run while the process exits).
struct ClientPath {
    std::string folder = ".";
    Writer &writer = *new Writer;
};
ClientPath s_cp;

void say(char *err, size_t cap, const char *fmt, const char *name, const char *detail = nullptr) {
    if (!err || !cap) return;
    if (detail)
        std::snprintf(err, cap, fmt, name, detail);
    else
        std::snprintf(err, cap, fmt, name);
}

// Opens the folder that will hold the client name's last component,
// walking down from the output folder without following any symlink and
// creating missing folders. Returns the folder's descriptor with the last
// component in leaf, or -1 with a reason.
int open_parent(const char *name, std::string &leaf, char *err, size_t cap) {
    if (!name || !*name) {
        say(err, cap, "empty path%s", "");
        return -1;
    }
    if (std::strlen(name) > kNameMax) {
        say(err, cap, "path too long: %.64s...", name);
        return -1;
    }
    if (name[0] == '/') {
        say(err, cap, "absolute path refused: %s", name);
        return -1;
    }
    // Every component is checked before any folder is made for it.
    for (const char *p = name;;) {
        const char *slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) {
            say(err, cap, "path must name a file inside the output folder: %s", name);
            return -1;
        }
        if (!slash) break;
        p = slash + 1;
    }
    int dir = ::open(s_cp.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        say(err, cap, "cannot open the output folder %s: %s", s_cp.folder.c_str(), std::strerror(errno));
        return -1;
    }
    const char *p = name;
    for (;;) {
        const char *slash = std::strchr(p, '/');
        const std::string part = slash ? std::string(p, size_t(slash - p)) : std::string(p);
        if (!slash) {
            struct stat st;
            if (::fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
                    say(err, cap, "%s: %s", name, S_ISLNK(st.st_mode) ? "is a symlink" : "is not a regular file");
                    ::close(dir);
                    return -1;
                }
            }
            leaf = part;
            return dir;
        }
        int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(dir, part.c_str(), 0777) == 0)
            next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int e = errno;
            say(err, cap, "%s: %s", name,
                e == ELOOP || e == ENOTDIR ? "a folder on the way is a symlink or not a folder" : std::strerror(e));
            ::close(dir);
            return -1;
        }
        ::close(dir);
        dir = next;
        p = slash + 1;
    }
}

// Bytes the regular files under the output folder take, the file at name
// aside (a write replaces it).
uint64_t folder_bytes(const char *name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path skip = (fs::path(s_cp.folder) / name).lexically_normal();
    uint64_t sum = 0;
    for (fs::recursive_directory_iterator it(s_cp.folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        if (sec || !fs::is_regular_file(st) || it->path().lexically_normal() == skip) continue;
        const uintmax_t n = it->file_size(sec);
        if (!sec) sum += n;
    }
    return sum;
}

int publish_now(const char *name, const void *data, size_t size, char *err, size_t err_cap) {
    const uint64_t used = folder_bytes(name);
    if (used + size > kFolderBudget) {
        if (err && err_cap)
            std::snprintf(err, err_cap,
                          "cannot write %s: the diagnostics folder budget of %llu MiB would be passed (%llu MiB in "
                          "use, %llu MiB more asked); remove files from %s",
                          name, static_cast<unsigned long long>(kFolderBudget >> 20),
                          static_cast<unsigned long long>(used >> 20),
                          static_cast<unsigned long long>((size + (1u << 20) - 1) >> 20), s_cp.folder.c_str());
        return 0;
    }
    std::string leaf;
    const int dir = open_parent(name, leaf, err, err_cap);
    if (dir < 0) return 0;
    // The folder is reached through its descriptor, so nothing renamed or
    // linked on the way since the walk can redirect the write.
    char path[64 + kNameMax];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dir, leaf.c_str());
    char why[256] = "";
    const int ok = psx_publish_file(path, data, size, why, sizeof why);
    ::close(dir);
    // The helper's reason names the descriptor path; the client knows its
    // own name, and the reason is what follows the last ": ".
    const char *reason = std::strrchr(why, ':');
    if (!ok) say(err, err_cap, "cannot write %s: %s", name, reason && reason[1] ? reason + 1 + (reason[1] == ' ') : "write failed");
    return ok;
}

int build_and_publish(const char *name, const Build &build, char *err, size_t err_cap) {
    std::string bytes, why;
    if (!build(bytes, why)) {
        if (err && err_cap) std::snprintf(err, err_cap, "%s", why.empty() ? "write failed" : why.c_str());
        return 0;
    }
    return publish_now(name, bytes.data(), bytes.size(), err, err_cap);
}

void writer_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-write");
    std::unique_lock<std::mutex> lock(s_cp.writer.mu);
    for (;;) {
        s_cp.writer.cv.wait(lock, [] { return !s_cp.writer.jobs.empty(); });
        WriteJob job = std::move(s_cp.writer.jobs.front());
        s_cp.writer.jobs.pop_front();
        s_cp.writer.busy = true;
        lock.unlock();
        char err[512] = "";
        const int ok = build_and_publish(job.name.c_str(), job.build, err, sizeof err);
        job.build = nullptr; // its captured copy goes before the reply is let out
        debug_server_write_done(job.token, ok ? nullptr : err);
        lock.lock();
        s_cp.writer.busy = false;
        if (s_cp.writer.jobs.empty()) s_cp.writer.idle_cv.notify_all();
    }
}

} // namespace

extern "C" {

void debug_client_path_finish_writes(void) {
    std::unique_lock<std::mutex> lock(s_cp.writer.mu);
    s_cp.writer.idle_cv.wait(lock, [] { return s_cp.writer.jobs.empty() && !s_cp.writer.busy; });
}

void debug_client_path_set_folder(const char *folder) { s_cp.folder = folder && *folder ? folder : "."; }

int debug_client_path_arg(const char *line, const char *key, const char *def, char *out, size_t cap, char *err,
                          size_t err_cap) {
    if (!out || !cap) return 0;
    size_t needed = 0;
    if (!json_get_str_n(line, key, out, cap, &needed)) {
        std::snprintf(out, cap, "%s", def ? def : "");
        return 1;
    }
    if (needed >= cap) {
        say(err, err_cap, "\"%s\" is too long", key);
        return 0;
    }
    return 1;
}

int debug_client_path_check(const char *name, char *err, size_t err_cap) {
    std::string leaf;
    const int dir = open_parent(name, leaf, err, err_cap);
    if (dir < 0) return 0;
    ::close(dir);
    return 1;
}

int debug_client_path_resolve(const char *name, int folder, char *out, size_t cap, char *err, size_t err_cap) {
    if (!out || !cap) return 0;
    // A folder is checked as the parent of a name inside it, so every
    // component of it is walked (and made) like the folders on the way.
    const std::string probe = folder && name ? std::string(name) + "/probe" : std::string(name ? name : "");
    if (!debug_client_path_check(probe.c_str(), err, err_cap)) return 0;
    const int n = std::snprintf(out, cap, "%s/%s", s_cp.folder.c_str(), name);
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        say(err, err_cap, "path too long: %.64s...", name);
        return 0;
    }
    return 1;
}

int debug_client_path_publish(const char *name, const void *data, size_t size, char *err, size_t err_cap) {
    if (!debug_server_in_command()) return publish_now(name, data, size, err, err_cap);
    std::string copy(static_cast<const char *>(data), size);
    return debug_client_path_publish_built(
        name,
        [copy = std::move(copy)](std::string &bytes, std::string &) mutable {
            bytes = std::move(copy);
            return true;
        },
        err, err_cap);
}

} // extern "C"

int debug_client_path_publish_built(const char *name, std::function<bool(std::string &, std::string &)> build,
                                    char *err, size_t err_cap) {
    if (!debug_server_in_command()) return build_and_publish(name, build, err, err_cap);
    // The name is checked here, so a refused one is answered at once.
    if (!debug_client_path_check(name, err, err_cap)) return 0;
    std::lock_guard<std::mutex> lock(s_cp.writer.mu);
    if (s_cp.writer.jobs.size() >= kQueuedWritesMax) {
        if (err && err_cap)
            std::snprintf(err, err_cap, "cannot write %s: %zu file writes are already queued", name, kQueuedWritesMax);
        return 0;
    }
    if (!s_cp.writer.thread) {
        try {
            s_cp.writer.thread = new std::thread(writer_main);
        } catch (...) {
            s_cp.writer.thread = nullptr;
            return build_and_publish(name, build, err, err_cap);
        }
    }
    s_cp.writer.jobs.push_back(WriteJob{name, std::move(build), debug_server_hold_reply()});
    s_cp.writer.cv.notify_one();
    return 1;
}
