// Where the HD FMV pack lives: PSX_FMV_HD_DIR, or "fmv_hd" beside the
// program. Read at each initialisation, so a shutdown and a new lookup
// follow a changed variable.
#include <cstdio>
#include <cstring>

#include "fmvhd/fmv_hd.h"
#include "platform/sdl_seam.h"
#include "psx_env.h"

extern "C" int fmv_hd_pack_root(char *out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    const char *dir = psx_env_value("PSX_FMV_HD_DIR");
    if (dir && std::strcmp(dir, "0") == 0) return 0;
    int n = 0;
    if (dir) {
        n = std::snprintf(out, size, "%s", dir);
    } else {
        const char *base = qv_sdl_get_base_path();
        n = std::snprintf(out, size, "%sfmv_hd", base ? base : "");
    }
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}
