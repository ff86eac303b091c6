// The config.yaml texture pack's calls in force: the built-in ones unless a
// test put its own in place.
#include "hdtex/duck_texture_pack.h"

namespace {
const DuckTexturePackOps *s_ops = nullptr;
}

extern "C" const DuckTexturePackOps *duck_texture_pack_ops(void) {
    return s_ops ? s_ops : duck_texture_pack_builtin_ops();
}

extern "C" void duck_texture_pack_set_ops(const DuckTexturePackOps *ops) { s_ops = ops; }
