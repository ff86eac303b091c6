// Texture content besides VRAM: mod texture banks (whole replacement VRAM
// images a draw samples instead of VRAM) and the GPU cache of HD
// replacement images, keyed by the image's identity, with its hint table
// and least-recently-used eviction within a byte budget. Also the switch
// that makes the CPU copy of VRAM the truth while HD replacement runs.
//
// Bank answers come from two places. The GlContentSources table is one
// whole set, installed by whoever owns the HD images (the front end's, or
// a test's); the mod runtime only owns the banks, so it hands its two
// answers in separately through gl_renderer_set_bank_sources rather than
// replacing that table (and with it the HD images) or having to know it.
// A table's own bank slots, when filled, take precedence.
#include <cstdlib>
#include <cstring>

#include "gl/gl_backend.h"
#include "gl/gl_hires.h"
#include "gl/gl_internal.h"
#include "gl/gl_render_thread.h"
#include "gl/gl_sources.h"
#include "psx_env.h"

namespace glr {

namespace {

// The content sources in use, the mods' bank hooks, and the HD cache's
// budget (0 until read). The banks' textures are the context record's.
struct BanksState {
    const GlContentSources *sources = hd_front_end_sources();
    int (*mod_bank_pixels)(int, const uint16_t **, int *, int *) = nullptr;
    int (*mod_bank_batchable)(int, int, int) = nullptr;
    uint64_t hd_budget = 0;
};
BanksState s_bk;

// Flushes the batches at a site, before a texture the batches may still
// use goes away.
void flush_for(int site) {
    GlContext &G = gl_context();
    if (!G.ctx) return;
    flush_draw_batches(site, site);
}

uint64_t hd_budget() {
    if (!s_bk.hd_budget) {
        long mib = 2048;
        if (const char *v = psx_env_value("PSX_HD_GL_CACHE_MIB")) {
            mib = std::strtol(v, nullptr, 10);
            mib = mib < 64 ? 64 : mib > 16384 ? 16384 : mib;
        }
        s_bk.hd_budget = static_cast<uint64_t>(mib) << 20;
    }
    return s_bk.hd_budget;
}

void evict(int slot) {
    GlContext &G = gl_context();
    flush_flat_at(3651);
    flush_tex_at(3651);
    // Queued window and wide draws may still name the texture.
    hiw_flush_pending();
    HdGlCacheEntry &e = G.hd_gl_cache[slot];
    if (G.ctx && e.tex) p_glDeleteTextures(1, &e.tex);
    if (s_bk.sources && s_bk.sources->hd_note_gl_cache) s_bk.sources->hd_note_gl_cache(1);
    G.hd_gl_cache_bytes -= e.bytes;
    e = HdGlCacheEntry{};
}

int lru_slot() {
    GlContext &G = gl_context();
    int best = -1;
    for (int i = 0; i < kHdCache; i++)
        if (G.hd_gl_cache[i].tex && (best < 0 || G.hd_gl_cache[i].stamp < G.hd_gl_cache[best].stamp)) best = i;
    return best;
}

GLuint upload_hd(const GlHdImage &img) {
    GlContext &G = gl_context();
    drain_gl_errors();
    GLuint t = 0;
    p_glActiveTexture(GL_TEXTURE2);
    p_glGenTextures(1, &t);
    p_glBindTexture(GL_TEXTURE_2D, t);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (G.tex_aniso > 1 && G.aniso_ext)
        p_glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(G.tex_aniso));
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels);
    p_glGenerateMipmap(GL_TEXTURE_2D);
    p_glActiveTexture(GL_TEXTURE0);
    if (p_glGetError() != GL_NO_ERROR) {
        p_glDeleteTextures(1, &t);
        drain_gl_errors();
        return 0;
    }
    return t;
}

} // namespace

int hd_gl_hint_slot(uint64_t key0, uint64_t key1) {
    return static_cast<int>(((key0 ^ (key1 * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 51);
}

int hd_gl_find(uint64_t key0, uint64_t key1) {
    GlContext &G = gl_context();
    int16_t &hint = G.hd_gl_hint[hd_gl_hint_slot(key0, key1)];
    if (hint > 0) {
        const HdGlCacheEntry &e = G.hd_gl_cache[hint - 1];
        if (e.tex && e.key0 == key0 && e.key1 == key1) return hint - 1;
    }
    G.hd_gl_scans++;
    for (int i = 0; i < kHdCache; i++) {
        const HdGlCacheEntry &e = G.hd_gl_cache[i];
        if (e.tex && e.key0 == key0 && e.key1 == key1) {
            hint = static_cast<int16_t>(i + 1);
            return i;
        }
    }
    return -1;
}

void hd_gl_cache_clear_all() {
    GlContext &G = gl_context();
    for (HdGlCacheEntry &e : G.hd_gl_cache)
        if (G.ctx && e.tex) p_glDeleteTextures(1, &e.tex);
    std::memset(G.hd_gl_cache, 0, sizeof G.hd_gl_cache);
    std::memset(G.hd_gl_hint, 0, sizeof G.hd_gl_hint);
    G.hd_gl_cache_bytes = 0;
    G.tb_hd_tex = 0;
}

void hd_gl_cache_reset_budget() { s_bk.hd_budget = 0; }

void delete_bank_textures() {
    GlContext &G = gl_context();
    for (int i = 1; i < 65536; i++) {
        if (G.bank_tex[i] && G.ctx) p_glDeleteTextures(1, &G.bank_tex[i]);
        G.bank_tex[i] = 0;
    }
    G.selected_bank_tex = 0;
    G.selected_bank_live_clut = 0;
}

// The HD texture of a textured draw, or 0; fills the image the vertices
// take their source rectangle and mode from.
GLuint hd_replacement(uint32_t texpage, int clut_x, int clut_y, const uint32_t bounds[4], uint32_t window, int semi,
                      GlHdImage *img) {
    GlContext &G = gl_context();
    if (!s_bk.sources || !s_bk.sources->hd_acquire) return 0;
    if (!s_bk.sources->hd_acquire(static_cast<uint16_t>(texpage & 0xFFFF), clut_x, clut_y, bounds, window, semi >= 0,
                               img))
        return 0;
    const int hit = hd_gl_find(img->key[0], img->key[1]);
    if (hit >= 0) {
        HdGlCacheEntry &e = G.hd_gl_cache[hit];
        e.stamp = ++G.hd_gl_cache_clock;
        if (!e.tex) return 0;
        if (s_bk.sources->hd_note_applied) s_bk.sources->hd_note_applied();
        return e.tex;
    }
    // A limit of 0 means the driver gave none: no image is too large then.
    if (!img->pixels || img->width <= 0 || img->height <= 0 || img->src_w <= 0 || img->src_h <= 0 ||
        img->row_bytes != img->width * 4 ||
        (G.gl_max_dim > 0 && (img->width > G.gl_max_dim || img->height > G.gl_max_dim)))
        return 0;
    const uint64_t size = static_cast<uint64_t>(img->height) * static_cast<uint64_t>(img->row_bytes);
    const uint64_t budget = hd_budget();
    if (size > budget) return 0;
    int slot = -1;
    for (int i = 0; i < kHdCache && slot < 0; i++)
        if (!G.hd_gl_cache[i].tex) slot = i;
    while (slot < 0 || G.hd_gl_cache_bytes + size > budget) {
        const int victim = lru_slot();
        if (victim < 0) return 0;
        evict(victim);
        if (slot < 0) slot = victim;
    }
    const GLuint t = upload_hd(*img);
    if (!t) return 0;
    HdGlCacheEntry &e = G.hd_gl_cache[slot];
    e.key0 = img->key[0];
    e.key1 = img->key[1];
    e.stamp = ++G.hd_gl_cache_clock;
    e.tex = t;
    e.bytes = size;
    e.w = img->width;
    e.h = img->height;
    G.hd_gl_cache_bytes += size;
    G.hd_gl_hint[hd_gl_hint_slot(e.key0, e.key1)] = static_cast<int16_t>(slot + 1);
    if (s_bk.sources->hd_note_gl_cache) s_bk.sources->hd_note_gl_cache(0);
    if (s_bk.sources->hd_note_applied) s_bk.sources->hd_note_applied();
    return t;
}

void hd_release(GlHdImage *img) {
    if (s_bk.sources && s_bk.sources->hd_release) s_bk.sources->hd_release(img);
    *img = GlHdImage{};
}

int bank_batchable(int has_bank, int mask_check, int semi) {
    if (s_bk.sources && s_bk.sources->bank_batchable) return s_bk.sources->bank_batchable(has_bank, mask_check, semi);
    return s_bk.mod_bank_batchable ? s_bk.mod_bank_batchable(has_bank, mask_check, semi) : 0;
}

} // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_content_sources(const GlContentSources *sources) {
    s_bk.sources = sources ? sources : hd_front_end_sources();
}

void gl_renderer_set_bank_sources(int (*bank_pixels)(int, const uint16_t **, int *, int *),
                                  int (*bank_batchable)(int, int, int)) {
    s_bk.mod_bank_pixels = bank_pixels;
    s_bk.mod_bank_batchable = bank_batchable;
}

int gl_renderer_texture_banks_supported(void) {
    return gl_context().raster_ok && !gl_context().hd_native_authority && !gl_context().cpu_auth_dual;
}

namespace {

int select_bank(int index) {
    GlContext &G = gl_context();
    G.selected_bank_live_clut = 0;
    const int i = index & 0xFFFF;
    if (i == 0) {
        G.selected_bank_tex = 0;
        return 1;
    }
    if (!gl_renderer_texture_banks_supported()) return 0;
    if (!G.bank_tex[i]) {
        const uint16_t *px = nullptr;
        int w = 0, h = 0;
        int (*pixels)(int, const uint16_t **, int *, int *) =
            s_bk.sources && s_bk.sources->bank_pixels ? s_bk.sources->bank_pixels : s_bk.mod_bank_pixels;
        if (!pixels || !pixels(i, &px, &w, &h) || !px || w <= 0 || h <= 0) return 0;
        drain_gl_errors();
        GLuint t = 0;
        p_glActiveTexture(GL_TEXTURE0);
        p_glGenTextures(1, &t);
        p_glBindTexture(GL_TEXTURE_2D, t);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
        p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (p_glGetError() != GL_NO_ERROR) {
            p_glDeleteTextures(1, &t);
            drain_gl_errors();
            return 0;
        }
        G.bank_tex[i] = t;
    }
    G.selected_bank_tex = G.bank_tex[i];
    return 1;
}

} // namespace

int gl_renderer_select_texture_bank(int index) { return select_bank(index); }

int gl_renderer_select_texture_bank_live_clut(int index) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("select_texture_bank_live_clut");
    const int ok = select_bank(index);
    G.selected_bank_live_clut = ok && (index & 0xFFFF) != 0;
    return ok;
}

void gl_renderer_forget_texture_bank_range(int first, int count) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("forget_texture_bank_range");
    first &= 0xFFFF;
    if (first == 0 || count <= 0 || count > 65536 - first) return;
    flush_for(6565);
    for (int i = first; i < first + count; i++) {
        if (!G.bank_tex[i]) continue;
        // The selection goes before the texture it names.
        if (G.selected_bank_tex == G.bank_tex[i]) {
            G.selected_bank_tex = 0;
            G.selected_bank_live_clut = 0;
        }
        if (G.tb_bank_tex == G.bank_tex[i]) {
            G.tb_bank_tex = 0;
            G.tb_bank_live_clut = 0;
        }
        if (G.ctx) p_glDeleteTextures(1, &G.bank_tex[i]);
        G.bank_tex[i] = 0;
    }
}

int gl_renderer_hd_texture_cached(uint64_t key0, uint64_t key1, int *w, int *h) {
    GlContext &G = gl_context();
    const int i = hd_gl_find(key0, key1);
    if (i < 0) return 0;
    if (w) *w = G.hd_gl_cache[i].w;
    if (h) *h = G.hd_gl_cache[i].h;
    return 1;
}

void gl_renderer_clear_hd_texture_cache(void) {
    gl_renderer_render_thread_sync("clear_hd_texture_cache");
    flush_for(3616);
    hd_gl_cache_clear_all();
}

void gl_renderer_set_hd_texture_mode(int on) {
    GlContext &G = gl_context();
    gl_renderer_render_thread_sync("set_hd_texture_mode");
    const int want = on != 0;
    if (want == G.hd_native_authority) return;
    if (!G.raster_ok) {
        G.hd_native_authority = want;
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
        if (want) G.selected_bank_tex = 0;
        return;
    }
    flush_draw_batches(7008, 7008);
    flush_uploads_if_pending();
    if (want) {
        ensure_cpu();
        G.hd_native_authority = 1;
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
        G.selected_bank_tex = 0;
    } else {
        gl_renderer_restage_vram_after_savestate();
        G.hd_native_authority = 0;
        G.gpu_dirty = 0;
        G.cpu_dirty.valid = 0;
    }
}

} // extern "C"
