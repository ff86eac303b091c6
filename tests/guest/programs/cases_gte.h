/* Inputs of the GTE guest program, shared with the host test that works
 * out the expected results from the GTE's arithmetic rules. */
#ifndef QV_CASES_GTE_H
#define QV_CASES_GTE_H

#include <stdint.h>

/* Command words (without the COP2 opcode bits). */
#define QV_GTE_SF (1u << 19)
#define QV_GTE_LM (1u << 10)
#define QV_GTE_RTPS 0x01u
#define QV_GTE_NCLIP 0x06u
#define QV_GTE_RTPT 0x30u

/* The three forms of RTPS and RTPT the program issues. */
enum { QV_GTE_MODE_SF, QV_GTE_MODE_SF_LM, QV_GTE_MODE_RAW };
static const uint32_t qv_gte_mode_bits[3] = {QV_GTE_SF, QV_GTE_SF | QV_GTE_LM, 0};

/* One projection case: the camera (RT row-major, TR, the screen offset,
 * H and the depth cue) and three vertices. RTPS projects v[0], RTPT all
 * three, NCLIP then takes RTPT's screen triangle. */
typedef struct QvGteCase {
    int16_t rt[9];
    int32_t tr[3];
    int32_t ofx, ofy;
    uint16_t h;
    int16_t dqa;
    int32_t dqb;
    int16_t v[3][3];
    uint32_t mode;
} QvGteCase;

#define QV_I 0x1000
static const QvGteCase qv_gte_cases[] = {
    /* A plain camera: identity, pushed back along Z, centred on 160,120. */
    {{QV_I, 0, 0, 0, QV_I, 0, 0, 0, QV_I}, {0, 0, 0x400}, 160 << 16, 120 << 16, 0x200, -0x1000, 0x1400000,
     {{100, 50, 0}, {-200, 30, 0x300}, {10, -90, -0x100}}, QV_GTE_MODE_SF},
    /* A rotation about Y (cos 0.8, sin 0.6) with an offset translation. */
    {{0xCCD, 0, 0x99A, 0, QV_I, 0, -0x99A, 0, 0xCCD}, {-50, 20, 0x800}, 0x00A08000, 0x00781234, 0x155, 0x0100,
     -0x20000, {{300, -120, 400}, {-350, 200, -100}, {0, 0, 0}}, QV_GTE_MODE_SF},
    /* Vertices close to the eye: the divide overflows, screen X and Y clamp. */
    {{QV_I, 0, 0, 0, QV_I, 0, 0, 0, QV_I}, {0, 0, 0}, 0, 0, 0x300, 0x7FFF, 0x7FFFFFFF,
     {{0x7000, -0x7000, 1}, {0x100, 0x100, 0}, {-0x4000, 0x2000, 0x10}}, QV_GTE_MODE_SF},
    /* Behind the eye with lm: IR3 and SZ3 clamp at 0, IR1 and IR2 too. */
    {{QV_I, 0, 0, 0, QV_I, 0, 0, 0, QV_I}, {0, 0, -0x1000}, 0, 0, 0x100, -0x7FFF, 0,
     {{-500, -600, 0x10}, {500, -20, -0x2000}, {-0x7FFF, 0x7FFF, 0x7FFF}}, QV_GTE_MODE_SF_LM},
    /* No shift: MAC holds the raw sums and IR saturates. */
    {{0x800, 0x100, -0x80, 0x40, 0x800, 0x30, -0x20, 0x10, 0x800}, {3, -4, 0x100}, 0x10000, -0x10000, 0x80,
     0x40, 0x1000, {{10, 20, 0x40}, {-30, 5, 0x80}, {7, -7, 0x7FFF}}, QV_GTE_MODE_RAW},
    /* Large translations: the 44-bit sum checks and the MAC0 overflow of the
     * depth cue. */
    {{0x7FFF, 0x7FFF, 0x7FFF, -0x8000, -0x8000, -0x8000, 0x7FFF, 0x7FFF, 0x7FFF},
     {0x7FFFFFFF, (int32_t)0x80000000, 0x7FFFF000}, 0x7FFF0000, (int32_t)0x80010000, 0xFFFF, 0x7FFF, 0x7FFFFFFF,
     {{0x7FFF, 0x7FFF, 0x7FFF}, {-0x8000, -0x8000, -0x8000}, {0x1234, -0x2345, 0x3456}}, QV_GTE_MODE_SF},
    /* A depth past 32 bits with sf: TRZ at its most negative and a last
     * product that takes the sum below the 44-bit range, so MAC3 wraps to a
     * large positive depth (SZ3 saturates high); the screen sums and the
     * depth cue pass 32 bits too and are read wrapped. */
    {{QV_I, 0, 0, 0, QV_I, 0, 0, 0, -0x8000}, {0x7000, -0x7000, (int32_t)0x80000000}, 0x7FFF0000,
     (int32_t)0x80010000, 0xFFFF, 0x7FFF, 0x7FFFFFFF,
     {{0x7FFF, -0x7FFF, 0x7FFF}, {0x1000, -0x1000, 0x7FFF}, {0x7FFF, -0x8000, 0x7FFF}}, QV_GTE_MODE_SF},
};
#undef QV_I
#define QV_GTE_CASES (sizeof qv_gte_cases / sizeof qv_gte_cases[0])

/* NCLIP on screen triangles written straight into SXY0-SXY2 (x low, y
 * high): both windings, a degenerate one and the two overflows. */
typedef struct QvGteTri {
    int16_t x[3], y[3];
} QvGteTri;
static const QvGteTri qv_gte_tris[] = {
    {{0, 100, 0}, {0, 0, 100}},
    {{0, 0, 100}, {0, 100, 0}},
    {{-5, 10, 25}, {-5, 10, 25}},
    {{-0x8000, 0x7FFF, -0x8000}, {-0x8000, -0x8000, 0x7FFF}},
    {{-0x8000, -0x8000, 0x7FFF}, {-0x8000, 0x7FFF, -0x8000}},
    {{-1024, 1023, 300}, {-1024, 200, 1023}},
};
#define QV_GTE_TRIS (sizeof qv_gte_tris / sizeof qv_gte_tris[0])

/* Values the program records per projection case and per triangle. */
#define QV_GTE_RTPS_VALUES 11u
#define QV_GTE_RTPT_VALUES 13u
#define QV_GTE_NCLIP_VALUES 2u

#endif
