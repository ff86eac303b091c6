/* HD FMV replacement: recognises which movie frame a decoded 24-bit picture
 * shows by a small luma grid compared with the signatures of an HD pack
 * (fmv_hd/liste.txt, one folder per movie with index.bin and frames/), and
 * hands back the pack's high-resolution frame, decoded ahead by six worker
 * threads. Called by the CPU-picture present on the presenting thread; the
 * VRAM, wide and non-24-bit presents reset its tracking. */
#ifndef PSX_FMV_HD_H
#define PSX_FMV_HD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* The movie timing the host passes with each picture. */
typedef struct FmvHdTiming {
    uint64_t guest_cycle;
    uint64_t counter; /* a second monotonic counter (the host frame) */
    uint64_t epoch;
    uint64_t stream_generation;
    int32_t stream_sector;
    int32_t delivered_sector;
    uint32_t decode_serial;
} FmvHdTiming;

/* An HD frame handed out: RGBA rows, top row first; valid until the next
 * lookup or shutdown. The serial grows with each new frame handed out. */
typedef struct FmvHdFrame {
    const uint8_t *pixels;
    int width, height;
    uint32_t serial;
} FmvHdFrame;

/* pixels: BGRA words of width x height (each 1..16384). A visible width
 * outside 1..width-1 means the whole width. 1 with an HD frame, else 0.
 * The first call initialises the pack. */
int gpu_fmv_hd_lookup(const uint32_t *pixels, int width, int height, int visible_width, const FmvHdTiming *timing,
                      FmvHdFrame *out);
void gpu_fmv_hd_reset_tracking(void);
/* Stops the workers, frees everything; the next lookup initialises again. */
void gpu_fmv_hd_shutdown(void);
void gpu_fmv_hd_stats(uint64_t *hd_frames, uint64_t *queries, uint64_t *misses);
/* The state as JSON members (no braces); the length written, 0 when the
 * buffer is too small. */
int gpu_fmv_hd_debug_json(char *buf, size_t size);

/* The pack root: PSX_FMV_HD_DIR, or "fmv_hd" beside the program when it is
 * unset or empty; 0 when the variable is "0" (replacement off). */
int fmv_hd_pack_root(char *out, size_t size);

/* The OpenGL side: the HD frame for a 24-bit picture drawn fitted by its
 * own aspect into the W x H drawable (1, with the rectangle), or 0 when
 * the pack has none; the debug JSON through the renderer. */
struct PresentRect;
int fmv_hd_present_frame(const uint32_t *pixels, int width, int height, int visible_width, const FmvHdTiming *timing,
                         int drawable_w, int drawable_h, struct PresentRect *dst);
int gl_renderer_fmv_hd_debug_json(char *buf, int size);
/* The context that held the HD frame's texture is gone. */
void fmv_hd_forget_gl_objects(void);

#ifdef __cplusplus
}

/* ---- the pack's files, read without side effects (tests and the loader) ---- */

namespace fmvhd {

constexpr uint64_t kMaxFileBytes = 64ull << 20;
constexpr int kMaxMovies = 16;
constexpr uint32_t kClockHz = 33868800;

struct Index {
    int version = 3;
    uint32_t frames = 0;       // signature frames N
    uint32_t grid_w = 0, grid_h = 0;
    uint32_t hd_per_frame = 1; // K
    uint32_t rate_num = 0, rate_den = 1;
    uint32_t crop_w = 0, crop_h = 0, ref_w = 0, ref_h = 0;
    int32_t crop_x = -1, crop_y = -1;
    int32_t first_sector = 0, last_sector = 0;
    std::vector<uint8_t> signatures; // N x GH x GW
    std::vector<uint32_t> timeline;  // N sectors (version 3)
    bool has_timeline() const { return version == 3; }
    size_t bytes() const { return signatures.size() + timeline.size() * 4; }
};

/* The movie folder names of liste.txt in file order: comments, empty lines
 * and names that could leave the root are dropped. */
std::vector<std::string> parse_list(const char *text, size_t size);
/* One index.bin; legacy admits version 2. False with the reason. */
bool parse_index(const uint8_t *data, size_t size, bool legacy, Index &out, std::string &why);

/* The grid of cell lumas of a BGRA picture for a movie at a vertical shift
 * (GW x GH bytes into out); false when the shifted crop leaves the picture. */
bool picture_signature(const Index &ix, const uint32_t *bgra, int width, int height, int visible_width, int shift,
                       uint8_t *out);
/* Mean absolute difference of two grids of n cells, truncated. */
uint32_t signature_distance(const uint8_t *a, const uint8_t *b, size_t n);
/* The sub-frame shown `cycles` guest cycles after a match. */
uint32_t sub_frame(const Index &ix, uint64_t cycles);

} // namespace fmvhd
#endif

#endif
