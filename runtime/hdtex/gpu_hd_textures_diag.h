/* What texture replacement reports to the debug server and the mod
 * interface: the session's switches and counters with the packs' own
 * figures, and the uploads tracked at one VRAM position. Emulation
 * thread; the render thread is drained first. */
#ifndef PSX_GPU_HD_TEXTURES_DIAG_H
#define PSX_GPU_HD_TEXTURES_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fields in the order the debug server prints them. */
typedef struct HdTextureDiag {
    const char *root; /* "" without a session */
    uint32_t active, replacements, dump, format; /* format 1 HD pack, 2 config.yaml */
    uint64_t draw_queries, matched_draws, ready_draws, applied_draws, dumped_textures, replacement_count;
    const char *diagnostic; /* valid until the session ends */
    uint64_t pending_dump_sources, composition_hits, composition_builds, composition_pixels, gl_uploads,
        gl_evictions, decoded_images, decode_evictions, decoded_bytes;
} HdTextureDiag;

void gpu_hd_textures_get_diag(HdTextureDiag *out);
/* The uploads the HD pack tracks at (x, y) as text; 0 without a session. */
int gpu_hd_textures_debug_uploads_at(int x, int y, char *text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
