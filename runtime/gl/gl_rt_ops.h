/* The vocabulary of the render-thread ring: the op number of every record
 * and the exact payload size of each. Payloads are little-endian 32-bit
 * words unless noted (16-bit values stored zero-extended); the recorder
 * (GL_RT_BACKEND and the other recording entry points) writes them and
 * gl_rth_exec reads them back on the render thread. */
#ifndef PSX_GL_RT_OPS_H
#define PSX_GL_RT_OPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum RenderThreadOp {
    RTOP_SET_SEMI_TRANSPARENCY = 1,
    RTOP_SET_MASK_BITS = 2,
    RTOP_SET_TEXTURE_WINDOW = 3,
    RTOP_SET_COLOR_MODULATION = 4,
    RTOP_SET_PRECISE_TRIANGLE = 5,
    RTOP_SET_PERSPECTIVE_TRIANGLE = 6,
    RTOP_FILL_RECT = 7,
    RTOP_COPY_RECT = 8,
    RTOP_DRAW_FLAT_TRIANGLE = 9,
    RTOP_DRAW_GOURAUD_TRIANGLE = 10,
    RTOP_DRAW_TEXTURED_TRIANGLE = 11,
    RTOP_DRAW_SHADED_TEXTURED_TRIANGLE = 12,
    RTOP_DRAW_FLAT_RECT = 13,
    RTOP_DRAW_TEXTURED_RECT = 14,
    RTOP_DRAW_TEXTURED_RECT_SCALED = 15,
    RTOP_DRAW_LINE = 16,
    RTOP_DRAW_SHADED_LINE = 17,
    RTOP_VRAM_WRITE = 18,
    RTOP_VRAM_TRANSFER_IN = 19,
    RTOP_SET_DRAW_AREA = 20,
    RTOP_SET_DRAW_OFFSET = 21,
    RTOP_WIDE_CONFIGURE = 22,
    RTOP_WIDE_SET_VIEW = 23,
    RTOP_WIDE_SET_TARGET = 24,
    RTOP_WIDE_DISABLE_TARGET = 25,
    RTOP_WIDE_CLEAR = 26,
    RTOP_WIDE_CLEAR_MARGINS = 27,
    RTOP_DRAW_PROJECTED_TRIANGLE = 28,
    RTOP_NOTE_WIDE_TRIANGLE_RECOVERY = 29,
    RTOP_SET_INTERPOLATION_SUSPENDED = 30,
    RTOP_PRESENT_VRAM = 31,
    RTOP_PRESENT_WIDE = 32,
    RTOP_COMPOSITE_MODE = 33,
    RTOP_FBO_PEEK = 34,
    /* 35 is never recorded */
    RTOP_APPLY_INTERNAL_SCALE = 36,
    RTOP_FRAME_CLOSE = 37,
    RTOP_FG_SOURCE = 38,
    RTOP_SET_DEPTH_TRIANGLE = 39,
    RTOP_HD_TEXTURE_NOTE = 40,
    RTOP_SET_DITHER = 41,
    RTOP_WIDE_FEEDBACK_RECT = 42,
    RTOP_PASS_VBLANK = 43,
    RTOP_LAST = 43
} RenderThreadOp;

/* Fixed payload bytes per op; 0 for ops of variable size (19, 31, 32) and
 * numbers without an op. */
static inline uint32_t rt_op_bytes(int op) {
    static const uint8_t k[RTOP_LAST + 1] = {0,  8,  8,  4,  16, 28, 16, 20, 24, 28, 36, 60,  76, 20, 36,
                                             44, 20, 24, 12, 0,  16, 8,  8,  16, 4,  4,  16,  20, 216, 4,
                                             4,  0,  0,  12, 24, 0,  24, 4,  84, 16, 28, 4,   48, 8};
    return op >= 0 && op <= RTOP_LAST ? k[op] : 0;
}

/* Header flags of the draw ops: the widescreen tag bits of the primitive. */
#define RT_TAG_VALID 0x1u
#define RT_TAG_TAGGED 0x2u
#define RT_TAG_BACKDROP_MASK 0xCu

/* Ops 19 and 31/32: the rectangle header of an upload and the present
 * header; the rest of their payload follows. */
#define RT_UPLOAD_HEAD 16u
#define RT_PROJECTED_BLOCK 192u

#ifdef __cplusplus
}
#endif

#endif
