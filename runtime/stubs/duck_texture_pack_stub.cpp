/*
 * Supplies a table of pack operations through one getter. Creation hands out a small heap object
 * as an opaque handle, which must come back through destroy; the other operations ignore it and
 * answer from constants, so they keep no state between calls.
 */
#include "hdtex/duck_texture_pack.h"

#include <cstdio>

// The config.yaml texture pack has not landed: its pack opens empty and says
// so in its warning text, no name parses, no image decodes, nothing is
// tracked, dumped or matched.
namespace {
struct EmptyPack {
    int unused;
};
constexpr const char *kWarning = "config.yaml texture packs are not read by this build";

// The caller owns the handle stored in out, which must not be null. The message buffer is left
// untouched.
int empty_create(const char *, DuckTexturePack **out, char *, size_t) {
    *out = reinterpret_cast<DuckTexturePack *>(new EmptyPack{0});
    return 1;
}
// Casts back to the allocated type so that delete matches new; null is accepted.
void empty_destroy(DuckTexturePack *p) { delete reinterpret_cast<EmptyPack *>(p); }
void empty_info(const DuckTexturePack *, DuckTexturePackInfo *info) {
    if (!info) return;
    *info = DuckTexturePackInfo{};
    // Set after the reset, which would clear it; the text is static and must not be freed.
    info->text = kWarning;
}
int no_name(const char *, uint32_t *, uint32_t *) { return 0; }
int no_decode(const uint8_t *, size_t, uint64_t, uint32_t *, uint32_t *, char *msg, size_t size) {
    // Cuts the message to fit and still terminates it; a size of 0 writes nothing.
    if (msg && size) std::snprintf(msg, size, "%s", "no image decoder in this build");
    return 0;
}
int no_preload(DuckTexturePack *, uint64_t, int, HdTexturePreloadStats *stats) {
    if (stats) *stats = HdTexturePreloadStats{};
    return 1;
}
int no_flush(DuckTexturePack *, char *, size_t) { return 0; }
int copy_nothing(DuckTexturePack *, const DuckTexturePack *) { return 1; }
void no_reset(DuckTexturePack *) {}
void no_track(DuckTexturePack *, int, int, int, int, const uint16_t *, uint64_t) {}
void no_invalidate(DuckTexturePack *, int, int, int, int) {}
int no_begin_copy(DuckTexturePack *, int, int, int, int, int, int, const uint16_t *, uint64_t) { return 0; }
int no_end_copy(DuckTexturePack *, const uint16_t *, uint64_t) { return 0; }
int no_dump(DuckTexturePack *, const HdTextureDrawQuery *, int, char *, size_t) { return 0; }
// The match array is not written, so callers must go by the count of 0.
int no_match(DuckTexturePack *, const HdTextureDrawQuery *, int, DuckTextureMatch *, size_t, size_t *count) {
    if (count) *count = 0;
    return 0;
}
// Request and acquire answer -1, not 0, and leave the pixel record unwritten.
int no_request(DuckTexturePack *, uint64_t) { return -1; }
int no_acquire(DuckTexturePack *, uint64_t, HdTexturePixels *) { return -1; }
int no_linear(const DuckTexturePack *) { return 0; }

// Filled by position, so the order must follow the fields of the type. Destroy and reset share a
// signature: swapping them would still compile.
const DuckTexturePackOps kEmpty = {empty_create,  empty_destroy, empty_info,    no_name,     no_decode,
                                   no_preload,    no_flush,      copy_nothing,  no_reset,    no_track,
                                   no_invalidate, no_begin_copy, no_end_copy,   no_dump,     no_match,
                                   no_request,    no_acquire,    no_linear};
} // namespace

extern "C" const DuckTexturePackOps *duck_texture_pack_builtin_ops(void) { return &kEmpty; }
