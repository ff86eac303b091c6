// The join between the texture-replacement front end and this backend: the
// front end's acquisition answers the textured draws' HD source, and the
// backend's HD cache and authority switch are what the front end's session
// drives once a context exists.
#include "gl/gl_backend.h"
#include "gl/gl_internal.h"
#include "gl/gl_present.h"
#include "gl/gl_sources.h"
#include "hdtex/gpu_hd_textures.h"

namespace glr {

namespace {

int front_end_acquire(uint16_t texpage, int clut_x, int clut_y, const uint32_t bounds[4], uint32_t window, int semi,
                      GlHdImage *image) {
    const GpuHdTexelRect rect{bounds[0], bounds[1], bounds[2], bounds[3]};
    GpuHdTextureImage hd{};
    if (!gpu_hd_textures_acquire_gl_draw(texpage, static_cast<uint16_t>(clut_x), static_cast<uint16_t>(clut_y),
                                         &rect, window, semi, &hd))
        return 0;
    image->pixels = hd.pixels;
    image->width = static_cast<int32_t>(hd.width);
    image->height = static_cast<int32_t>(hd.height);
    image->row_bytes = static_cast<int32_t>(hd.stride);
    image->key[0] = hd.key;
    image->key[1] = hd.generation;
    image->src_x = hd.origin_u;
    image->src_y = hd.origin_v;
    image->src_w = static_cast<int32_t>(hd.source_width);
    image->src_h = static_cast<int32_t>(hd.source_height);
    image->mode = hd.mode;
    image->owner = hd.owner;
    return 1;
}

// Only the owner matters to the front end's release.
void front_end_release(GlHdImage *image) {
    GpuHdTextureImage hd{};
    hd.owner = image->owner;
    gpu_hd_textures_release_image(&hd);
}

// The render thread and the batches are drained into the CPU copy, which
// is the truth while replacements run.
void sync_for_session(const char *) { gl_renderer_sync_cpu(); }

const GpuHdTexturesRenderer kGlHdRenderer = {gl_renderer_set_hd_texture_mode, gl_renderer_clear_hd_texture_cache,
                                             sync_for_session, gl_renderer_hd_texture_cached};

const GlContentSources kHdFrontEndSources = {front_end_acquire,
                                             front_end_release,
                                             gpu_hd_textures_note_applied,
                                             gpu_hd_textures_note_gl_cache,
                                             nullptr,
                                             nullptr};

} // namespace

const GlContentSources *hd_front_end_sources() { return &kHdFrontEndSources; }

void hd_join_front_end(int on) {
    gpu_hd_textures_set_renderer(on ? &kGlHdRenderer : nullptr);
    // A session configured before the context existed takes effect now.
    if (on) gl_renderer_set_hd_texture_mode(gpu_hd_textures_active());
}

} // namespace glr
