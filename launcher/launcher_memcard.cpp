#include "launcher/launcher_memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/publish_file.h"
#include "sio/memcard.h"

namespace {

int fail(char *err, size_t cap, const char *path, const char *what, int e) {
    if (!err || !cap) return -1;
    if (e == EEXIST) std::snprintf(err, cap, "%s already exists; a new card is never written over a file", path);
    else std::snprintf(err, cap, "%s %s: %s", what, path, std::strerror(e));
    return -1;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

extern "C" int launcher_memcard_create(const char *path, char *err, size_t err_cap) {
    if (err && err_cap) err[0] = '\0';
    if (!path || !*path) {
        if (err && err_cap) std::snprintf(err, err_cap, "no file name given for the new memory card");
        return -1;
    }
    struct stat st{};
    // Asked before any work so that the common refusal needs no temporary
    // file; the publish below refuses again if a file appears meanwhile.
    if (::lstat(path, &st) == 0) return fail(err, err_cap, path, "", EEXIST);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[MEMCARD_IMAGE_BYTES]);
    if (!image) return fail(err, err_cap, path, "cannot build the memory card for", ENOMEM);
    memcard_format(image.get());

    std::string tmpl = std::string(path) + ".tmpXXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(err, err_cap, path, "cannot create", errno);
    // mkostemp gives 0600 already; said again as the card's mode is a promise.
    bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, image.get(), MEMCARD_IMAGE_BYTES) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) ok = false, e = errno;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return fail(err, err_cap, path, "cannot write", e);
    }
    if (const int r = psx_rename_no_replace(tmpl.c_str(), path); r != 0) {
        ::unlink(tmpl.c_str());
        return fail(err, err_cap, path, "cannot create", r);
    }
    std::string dir = path;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

extern "C" int recompui_memcard_format_file(const char *path) { return launcher_memcard_create(path, nullptr, 0); }
