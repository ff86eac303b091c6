#include "platform/publish_file.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void set_err(char *err, size_t cap, const char *what, const std::string &path, int e) {
    if (err && cap) std::snprintf(err, cap, "%s %s: %s", what, path.c_str(), std::strerror(e));
}

bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The process's file-creation mask, read without changing it: setting it
// and back (the only other way) would let a file another thread creates
// meanwhile get mode 0666.
mode_t process_umask() {
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The file a publish to path writes: a symbolic link is followed to the
// file it names (a relative link from the link's own folder), so saving
// through a link updates the linked file and keeps the link, rather than
// turning the link into a copy nobody else sees. A dangling link names
// the file to create; a loop of links is left as it stands (the rename
// then replaces the link, as with any other file).
std::string publish_target(const char *path) {
    std::string at(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return at;
        link.resize(static_cast<size_t>(n));
        if (link[0] != '/') {
            const size_t slash = at.rfind('/');
            if (slash != std::string::npos) link = at.substr(0, slash + 1) + link;
        }
        at = link;
    }
    return std::string(path);
}

// The folder of path's file ("." for a bare name, "/" at the root).
std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// mkostemp's six characters after ".tmp".
bool temporary_suffix(const char *s) {
    for (int i = 0; i < 6; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return s[6] == '\0';
}

} // namespace

namespace {

// The last step of every publish: the fsynced file at from renamed to
// target (over it, or only where nothing is), then target's folder
// fsynced so the new name survives a crash. On failure from is removed,
// target is unchanged and errno holds the cause.
int finish_publish(const std::string &from, const std::string &target, bool replace, char *err, size_t err_cap) {
    const int e = replace ? (::rename(from.c_str(), target.c_str()) == 0 ? 0 : errno)
                          : psx_rename_no_replace(from.c_str(), target.c_str());
    if (e != 0) {
        ::unlink(from.c_str());
        set_err(err, err_cap, replace ? "cannot replace" : "cannot create", target, e);
        errno = e;
        return 0;
    }
    if (int dfd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 1;
}

// The one publish: a temporary file beside the target, written, fsynced
// and given its mode, then renamed to the target (over it, or only where
// nothing is), then the folder fsynced. mode < 0 is the usual mode for a
// new file under the process's mask. Leaves nothing behind on failure;
// errno holds the cause then.
int publish(const char *path, const void *data, size_t size, int mode, bool replace, char *err, size_t err_cap) {
    // A new file never goes through a link: whatever is at path refuses it.
    std::string target = replace ? publish_target(path) : std::string(path);
    auto fail = [&](const char *what, int e) {
        set_err(err, err_cap, what, target, e);
        errno = e;
        return 0;
    };

    std::string tmpl = target + ".tmpXXXXXX";
    // Close-on-exec: a child started while the file is open must not hold it.
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail("cannot create temporary file for", errno);
    if (!write_all(fd, data, size) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail("cannot write", e);
    }
    // mkostemp creates the file 0600; published files get the mode asked for.
    const mode_t want = mode < 0 ? (0666 & ~process_umask()) : static_cast<mode_t>(mode);
    if (::fchmod(fd, want) != 0 && mode >= 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail("cannot write", e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        return fail("cannot write", e);
    }
    return finish_publish(tmpl, target, replace, err, err_cap);
}

} // namespace

extern "C" int psx_publish_file(const char *path, const void *data, size_t size, char *err,
                                size_t err_cap) {
    return publish(path, data, size, -1, true, err, err_cap);
}

extern "C" int psx_publish_file_new(const char *path, const void *data, size_t size, unsigned mode, char *err,
                                    size_t err_cap) {
    return publish(path, data, size, static_cast<int>(mode & 07777), false, err, err_cap);
}

extern "C" int psx_append_file_line(const char *path, const void *data, size_t size, char *err,
                                    size_t err_cap) {
    std::string target(path);
    int fd = ::open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_err(err, err_cap, "cannot open", target, errno);
        return 0;
    }
    bool ok = true;
    struct stat st;
    if (::fstat(fd, &st) != 0) ok = false;
    if (ok && st.st_size > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, st.st_size - 1) != 1) ok = false;
        else if (last != '\n') ok = write_all(fd, "\n", 1);
    }
    if (ok) ok = write_all(fd, data, size) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) set_err(err, err_cap, "cannot append to", target, e);
    return ok ? 1 : 0;
}

extern "C" int psx_publish_built_file(const char *built, const char *path, char *err, size_t err_cap) {
    const std::string target = publish_target(path);
    const int fd = ::open(built, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool ok = fd >= 0;
    int e = errno;
    if (ok) {
        ok = ::fsync(fd) == 0;
        e = errno;
        ::close(fd);
    }
    if (!ok) {
        ::unlink(built);
        set_err(err, err_cap, "cannot write", std::string(built), e);
        return 0;
    }
    return finish_publish(built, target, true, err, err_cap);
}

extern "C" int psx_publish_remove_stale(const char *dir, int (*owns)(const char *name, void *ctx), void *ctx) {
    DIR *d = ::opendir(dir && dir[0] ? dir : ".");
    if (!d) return 0;
    const std::string folder = dir && dir[0] ? std::string(dir) + "/" : std::string();
    int removed = 0;
    while (dirent *e = ::readdir(d)) {
        const char *name = e->d_name;
        const size_t n = std::strlen(name);
        if (n < 11 || std::strncmp(name + n - 10, ".tmp", 4) != 0 || !temporary_suffix(name + n - 6)) continue;
        const std::string base(name, n - 10);
        if (!owns || !owns(base.c_str(), ctx)) continue;
        const std::string path = folder + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) removed++;
    }
    ::closedir(d);
    return removed;
}

namespace {
int owns_one_name(const char *name, void *ctx) { return std::strcmp(name, static_cast<const char *>(ctx)) == 0; }
} // namespace

extern "C" int psx_publish_remove_stale_beside(const char *path) {
    if (!path || !path[0]) return 0;
    const std::string target = publish_target(path);
    std::string base = target.substr(target.rfind('/') + 1);
    return psx_publish_remove_stale(folder_of(target).c_str(), owns_one_name, base.data());
}

extern "C" int psx_rename_no_replace(const char *from, const char *to) {
#if defined(SYS_renameat2)
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */) == 0) return 0;
    const int e = errno;
    if (e != ENOSYS && e != EINVAL) return e;
#endif
    // No renameat2 here: a hard link fails where the target exists.
    if (::link(from, to) != 0) return errno;
    ::unlink(from);
    return 0;
}

bool psx::atomic_write_file(const char *destination, const void *data, size_t size, std::string *error) {
    const size_t n = destination ? std::strlen(destination) : 0;
    if (n == 0 || destination[n - 1] == '/') {
        if (error) *error = "destination has no filename";
        return false;
    }
    char reason[512];
    if (psx_publish_file(destination, data, size, reason, sizeof reason)) return true;
    if (error)
        *error = std::strncmp(reason, "cannot replace", 14) == 0 ? "atomic replace failed" : "temporary write failed";
    return false;
}
