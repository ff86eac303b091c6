#include "launcher/launcher_memcard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/publish_file.h"
#include "sio/memcard.h"

namespace {

int fail(char *err, size_t cap, const char *path, const char *what, int e) {
    if (!err || !cap) return -1;
    if (e == EEXIST) std::snprintf(err, cap, "%s already exists; a new card is never written over a file", path);
    else std::snprintf(err, cap, "%s %s: %s", what, path, std::strerror(e));
    return -1;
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

    // Built beside the target, fsynced, and published only where nothing is.
    char why[512];
    if (!psx_publish_file_new(path, image.get(), MEMCARD_IMAGE_BYTES, 0600, why, sizeof why)) {
        if (errno == EEXIST) return fail(err, err_cap, path, "", EEXIST);
        if (err && err_cap) std::snprintf(err, err_cap, "%s", why);
        return -1;
    }
    return 0;
}

extern "C" int recompui_memcard_format_file(const char *path) { return launcher_memcard_create(path, nullptr, 0); }
