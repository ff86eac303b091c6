#include "diag/debug_client_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/debug_fields.h"
#include "platform/publish_file.h"
#include "present/png_write.h"

namespace {

constexpr size_t kNameMax = 1023;

std::string s_folder = ".";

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
    int dir = ::open(s_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        say(err, cap, "cannot open the output folder %s: %s", s_folder.c_str(), std::strerror(errno));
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

} // namespace

extern "C" {

void debug_client_path_set_folder(const char *folder) { s_folder = folder && *folder ? folder : "."; }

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
    const int n = std::snprintf(out, cap, "%s/%s", s_folder.c_str(), name);
    if (n < 0 || static_cast<size_t>(n) >= cap) {
        say(err, err_cap, "path too long: %.64s...", name);
        return 0;
    }
    return 1;
}

int debug_client_path_publish(const char *name, const void *data, size_t size, char *err, size_t err_cap) {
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

int debug_client_path_publish_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                                  char *err, size_t err_cap) {
    const size_t size = png_encoded_size(width, height, channels);
    if (!size || !pixels) {
        say(err, err_cap, "png encode failed%s", "");
        return 0;
    }
    uint8_t *png = static_cast<uint8_t *>(std::malloc(size));
    if (!png) {
        say(err, err_cap, "alloc failed%s", "");
        return 0;
    }
    int ok = 0;
    if (png_encode_channels(pixels, width, height, channels, png, size) != size)
        say(err, err_cap, "png encode failed%s", "");
    else
        ok = debug_client_path_publish(name, png, size, err, err_cap);
    std::free(png);
    return ok;
}

} // extern "C"
