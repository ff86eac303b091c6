#include "hdtex/duck_texture_pack.h"

#include <cstdio>

// The config.yaml texture pack has not landed: no pack opens, no name
// parses, no image decodes.
namespace {
int no_create(const char *, DuckTexturePack **out, char *msg, size_t size) {
    if (out) *out = nullptr;
    if (msg && size) std::snprintf(msg, size, "%s", "config.yaml texture packs are not supported by this build.");
    return 0;
}
void no_destroy(DuckTexturePack *) {}
void no_info(const DuckTexturePack *, DuckTexturePackInfo *info) {
    if (info) *info = DuckTexturePackInfo{0, 0, 0, ""};
}
int no_name(const char *, uint32_t *, uint32_t *) { return 0; }
int no_decode(const uint8_t *, size_t, uint64_t, uint32_t *, uint32_t *, char *msg, size_t size) {
    if (msg && size) std::snprintf(msg, size, "%s", "no image decoder in this build");
    return 0;
}
const DuckTexturePackOps kNone = {no_create, no_destroy, no_info, no_name, no_decode};
} // namespace

extern "C" const DuckTexturePackOps *duck_texture_pack_builtin_ops(void) { return &kNone; }
