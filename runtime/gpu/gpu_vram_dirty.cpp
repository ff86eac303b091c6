// VRAM dirty rows: a 512-bit map plus an "everything" flag, so marking the
// whole VRAM after a reset or a full upload costs no walk over the bits.
#include "gpu/gpu_vram_dirty.h"

#include <cstring>

#include "psx_env.h"

namespace {

// The map's record: the rows, the "everything" flag and the check switch.
struct DirtyRows {
    uint64_t mask[GPU_VRAM_DIRTY_WORDS] = {};
    int all = 1;
    PsxEnvSwitch verify = PSX_ENV_SWITCH("PSX_NET_VRAM_DIRTY_VERIFY", 0);
};
DirtyRows s_rows;

void set_all() {
    std::memset(s_rows.mask, 0xFF, sizeof s_rows.mask);
    s_rows.all = 1;
}

} // namespace

extern "C" {

int g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        set_all();
    } else {
        g_psx_vram_dirty_tracking = 0;
        s_rows.all = 0;
        std::memset(s_rows.mask, 0, sizeof s_rows.mask);
    }
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int y) {
    unsigned row = static_cast<unsigned>(y) & (GPU_VRAM_DIRTY_ROWS - 1);
    s_rows.mask[row >> 6] |= uint64_t(1) << (row & 63);
}

void gpu_vram_dirty_mark_rows(int y, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= GPU_VRAM_DIRTY_ROWS) {
        set_all();
        return;
    }
    for (int i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    s_rows.all = 0;
    std::memset(s_rows.mask, 0, sizeof s_rows.mask);
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || s_rows.all) return 1;
    for (uint64_t w : s_rows.mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_rows.all) return GPU_VRAM_DIRTY_ROWS;
    int n = 0;
    for (uint64_t w : s_rows.mask) n += __builtin_popcountll(w);
    return n;
}

const uint64_t *gpu_vram_dirty_mask(void) { return s_rows.mask; }

int gpu_vram_dirty_verify_enabled(void) { return psx_env_flag(&s_rows.verify); }

} // extern "C"
