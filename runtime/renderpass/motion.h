/* Matrix motion capture and blending: for two consecutive captured guest
 * frames, the values the game keeps in guest memory for its geometry
 * (GTE-style rotation matrices with translations, bare rotations,
 * translations, short vectors, 12-bit angles, words) are paired with the
 * previous frame's, checked to be a plausible motion, and blended to a
 * fraction t of the way between the frames; a render pass run after
 * psx_motion_apply draws the in-between picture. Rotations blend as unit
 * quaternions, angles the shorter way round the 4096-unit circle, the rest
 * linearly. Guest memory is reached only through the mod accessors
 * (mods/mod_guest_access.h). A set belongs to one thread. Plain C99. */
#ifndef PSX_MOTION_H
#define PSX_MOTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of tracked value. */
enum {
    PSX_MOTION_MATRIX = 1,      /* PsxMotionMatrix: rotation by quaternion, translation linear */
    PSX_MOTION_TRANSLATION = 2, /* PsxMotionMatrix: rotation kept, translation linear */
    PSX_MOTION_VEC32 = 3,       /* three int32 */
    PSX_MOTION_VEC16 = 4,       /* three int16 */
    PSX_MOTION_ANGLES = 5,      /* three 12-bit angles as int16 */
    PSX_MOTION_WORD = 6,        /* one int32 */
    PSX_MOTION_ROTATION = 7     /* nine int16, a bare rotation */
};

/* A rotation (4.12 fixed point, row-major) and translation, laid out as in
 * guest memory. */
typedef struct PsxMotionMatrix {
    int16_t rotation[9];
    uint8_t pad[2];
    int32_t translation[3];
} PsxMotionMatrix;

typedef struct PsxMotionEntry {
    uint32_t address;
    uint32_t tag;      /* captures pair only with equal tags */
    uint32_t sequence; /* capture order within the frame */
    uint8_t kind;
    int32_t payload[12]; /* rotation 0-8, translation 9-11; vectors 0-2; word 0 */
} PsxMotionEntry;

typedef struct PsxMotionPair {
    uint32_t previous;
    uint32_t current;
} PsxMotionPair;

typedef struct PsxMotionSet {
    uint32_t capacity;
    PsxMotionEntry *buffers[2];
    uint32_t count[2];
    uint32_t frame[2];
    uint32_t valid[2];
    uint32_t sorted[2];
    uint32_t current;
    uint32_t previous_valid;
    PsxMotionPair *pairs;
    uint32_t pair_count;
    uint32_t gap;
} PsxMotionSet;

/* Largest accepted change: max_step per frame of gap (0 or less: none),
 * max_angle in radians between the captures (0 or less: pi). */
typedef struct PsxMotionLimits {
    double max_step;
    double max_angle;
} PsxMotionLimits;

typedef struct PsxMotionStats {
    uint32_t entries;
    uint32_t pairs;
    uint32_t rejected;
    uint32_t unmatched;
    uint32_t gap;
} PsxMotionStats;

PsxMotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet *set);
void psx_motion_invalidate(PsxMotionSet *set);
void psx_motion_begin(PsxMotionSet *set, uint32_t frame);
int psx_motion_track(PsxMotionSet *set, uint32_t kind, uint32_t address, uint32_t tag);
uint32_t psx_motion_prepare(PsxMotionSet *set, const PsxMotionLimits *limits, PsxMotionStats *stats);
void psx_motion_apply(PsxMotionSet *set, double t);
/* out: a PsxMotionMatrix for kinds 1, 2, 7; one int32 for 6; three int32
 * for 3, 4, 5. -1 untracked, 0 the current value, 1 a blend. */
int psx_motion_blend_at(PsxMotionSet *set, uint32_t kind, uint32_t address, double t, void *out);
void psx_motion_read_matrix(uint32_t address, PsxMotionMatrix *out);
void psx_motion_write_matrix(uint32_t address, const PsxMotionMatrix *m, int write_rotation);
/* 1 with a's rotation blended towards b's and the translation linear; 0
 * with out = b (too far apart, or the handedness differs). */
int psx_motion_blend_matrix(const PsxMotionMatrix *a, const PsxMotionMatrix *b, double t, double max_angle,
                            PsxMotionMatrix *out);
/* FNV-1a of a, b and c: a ready-made tag. */
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);

#ifdef __cplusplus
}
#endif

#endif
