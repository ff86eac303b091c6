/* The precise-geometry layer (PGXP): beside every guest word and register
 * that can carry a vertex it keeps a shadow with the same value at
 * sub-pixel precision. The GTE feeds it from its register writes and
 * commands, the interpreter from the instructions it runs, the memory bus
 * drops a word's shadow when a DMA transfer or a host store overwrites it,
 * and the GPU asks it for precise vertex positions (gte/pgxp_lookup.h).
 * A shadow counts only while its value and generation match. Emulation
 * thread only. */
#ifndef PSX_PGXP_H
#define PSX_PGXP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Projection record of a projected vertex, as RTPS builds it. */
typedef struct PGXPProjection {
    float x, y, depth, w;
} PGXPProjection;

/* The shadow of one 32-bit word or register. x and y are 16.16 values of
 * the low and the high half-word. */
typedef struct PGXPValue {
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    uint32_t value;
    uint32_t gen;
    PGXPProjection projection;
} PGXPValue;

enum {
    PGXP_VALID_X = 0x01,
    PGXP_VALID_Y = 0x02,
    PGXP_VALID_Z = 0x04,
    PGXP_HAS_PROJECTION = 0x08,
    PGXP_LOOSE_X = 0x10, /* x may lie a pixel either side of its half-word */
    PGXP_LOOSE_Y = 0x20,
    PGXP_UNCLAMPED = 0x40, /* projected without clamping; depth float holds the depth */
};

/* Whole-register precision of CPU mode. */
typedef struct PGXPScalar {
    double precise;
    uint32_t value;
    uint32_t gen;
} PGXPScalar;

/* The whole layer back to its start: off, default settings, no shadows,
 * counters or ring records, the RAM shadow and rings freed (switching on
 * allocates them again). */
void pgxp_reset(void);
/* Settings. Switching on allocates the RAM shadow on first use. */
void pgxp_set_enabled(int on);
uint32_t pgxp_enabled(void);
int pgxp_active(void);
void pgxp_set_cpu_mode(int on);
uint32_t pgxp_cpu_mode(void);
/* Returns the stored setting; a change makes every shadow stale. */
int pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
void pgxp_set_culling(int on);
int pgxp_culling(void);

/* Non-zero while propagation runs: switched on and no suppression open. */
extern uint32_t g_pgxp_active;

/* Every shadow goes stale at once. */
void pgxp_invalidate_all(void);
/* Nestable scope in which propagation stops; both return the resulting
 * active flag, or the remaining depth while scopes stay open. */
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);

/* A render pass drawing with precise geometry: switches the layer on (and
 * CPU mode) for its duration. The record belongs to the caller. */
typedef struct PGXPProjectiveScope {
    uint32_t saved_enabled;
    uint32_t saved_cpu_mode;
    uint32_t open;
} PGXPProjectiveScope;
typedef PGXPProjectiveScope PgxpProjectiveScope;
int pgxp_projective_scope_begin(PGXPProjectiveScope *scope);
void pgxp_projective_scope_end(PGXPProjectiveScope *scope);

/* A mod's request for precise geometry, consumed at session arming. */
void pgxp_mod_request(int enable, int cpu, int cull);
int pgxp_mod_requested(int32_t *cpu, int32_t *cull);
int pgxp_mod_request_take(int32_t *cpu, int32_t *cull);

/* Checkpoints: register shadows saved whole, memory slots logged on their
 * first change; the outermost rollback restores everything exactly (or
 * invalidates everything when the log missed a change). */
uint32_t pgxp_checkpoint_begin(void);
uint32_t pgxp_checkpoint_rollback(void);

/* One word's shadow captured inside a checkpoint, to put back later. */
typedef struct PGXPWordShadow {
    uint32_t address;
    uint32_t value;
    uint32_t gen;
    uint32_t valid;
    int32_t x;
    int32_t y;
    uint16_t z;
    uint16_t flags;
    uint8_t projection[16];
} PGXPWordShadow;
int pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow *out);
int pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow *record);

/* --- The GTE side --- */

/* One MVMVA as the GTE computed it: selectors, shift, the selected matrix,
 * vector and translation (already times 4096), and the native results. */
typedef struct PGXPMvmva {
    int32_t mx;
    int32_t v;
    int32_t cv;
    int32_t shift;
    int16_t m[9];
    int16_t vec[3];
    int64_t t[3];
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
} PGXPMvmva;

/* The precise screen position (16.16) of a projection from its 64-bit
 * sums: 0 none, 1 unsaturated, 2 saturated but kept (preserve projection). */
int pgxp_project_precise(int64_t acc_x, int64_t acc_y, int64_t acc_z, int shift, int ir1, int ir2, int sz3,
                         uint32_t h, int ofx, int ofy, int64_t num, int64_t den, int32_t *out_x,
                         int32_t *out_y);
/* Whether such a position agrees with the native SXY word. */
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
/* A projected vertex entered the screen FIFO: 16.16 position, depth and
 * the native SXY word. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const PGXPProjection *record);
/* Shadows of SXY0, SXY1, SXY2, SXYP (index 0-3). */
int pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int check, int32_t *x, int32_t *y);
int pgxp_get_gte_projection(uint32_t index, uint32_t value, PGXPProjection *out);
/* NCLIP over the precise SXY0-SXY2 when all three match their native
 * words: the area scaled by 2^32. */
int pgxp_gte_nclip_precise(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2, int64_t *out);
void pgxp_gte_mvmva(const PGXPMvmva *record);
/* End of every GTE command, with its number (command word AND 0x3F). */
void pgxp_gte_op_end(uint32_t op);
/* A write to GTE data register reg by MTC2, LWC2 or the host. */
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
/* The SWC2 path stored GTE data register reg at address. */
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t native, uint32_t stored);

/* --- The CPU side --- */

/* p: guest address of a word a path the layer does not follow wrote. */
void pgxp_invalidate_word(uint32_t p);
struct CPUState;
/* Precision notices after guest instructions (interpreter and native
 * overlay code, through the table psx_pgxp_hooks). */
void psx_pgxp_load(struct CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_store(struct CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
void psx_pgxp_alu(struct CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(struct CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(struct CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);

/* Lookups of the renderer live in gte/pgxp_lookup.h; counters, rings and
 * test hooks in gte/pgxp_diag.h. */
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int x, int y);
void pgxp_note_rect_bypass(int all_precise);

#ifdef __cplusplus
}
#endif

#endif
