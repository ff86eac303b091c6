/* The render-pass transaction: re-runs a span of guest code (the caller's
 * callback) against a checkpoint of the machine with guest time frozen
 * under a cycle watchdog, lets the OpenGL backend draw it into the pass
 * rectangle, and rolls everything back afterwards, whether the pass
 * succeeded or not. Faults (watchdog overruns, reads of devices a pass
 * does not checkpoint, VRAM writes outside the rectangle) are counted;
 * eight switch passes off until the next session reset. The abort out of
 * guest code is a longjmp to the one jump point in render_transaction,
 * armed only around the callback. Emulation thread only. */
#ifndef PSX_RENDER_TRANSACTION_H
#define PSX_RENDER_TRANSACTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Kinds of pass: the last argument of render_transaction. */
enum {
    RENDER_PASS_KIND_LOCAL_VIEW = -2,
    RENDER_PASS_KIND_PLAIN = -1,
    RENDER_PASS_KIND_EYE_LEFT = 0,
    RENDER_PASS_KIND_EYE_RIGHT = 1,
    RENDER_PASS_KIND_PAIR_FIRST = 2,
    RENDER_PASS_KIND_PAIR_SECOND = 3
};

/* Status types (transaction_status) and codes. */
enum { RENDER_PASS_TYPE_PLAIN = 0, RENDER_PASS_TYPE_STEREO = 1, RENDER_PASS_TYPE_LOCAL_VIEW = 2,
       RENDER_PASS_TYPE_LOCAL_PAIR = 3 };
enum { RENDER_PASS_OK = 0, RENDER_PASS_DISABLED = 3, RENDER_PASS_NOT_NOW = 4, RENDER_PASS_FAST_FORWARD = 5,
       RENDER_PASS_BUSY = 6 };

typedef struct RenderPassRequest {
    uint32_t size;      /* at least 16 */
    uint32_t alpha_q16; /* plain pass: 1..65535; handed to the callback */
    uint16_t x, y, w, h; /* the pass rectangle in VRAM pixels */
} RenderPassRequest;

/* Runs guest code; non-zero when the view was rendered completely. */
typedef int (*RenderPassCallback)(struct CPUState *cpu, void *user, uint32_t alpha_q16);

/* The latest attempt, copied into the statistics when it fails. */
typedef struct RenderPassAttempt {
    const char *reason; /* a static text */
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t rect[4];
    uint64_t gl_diag[13]; /* the GL side's begin diagnostics (gl/gl_render_pass.h) */
} RenderPassAttempt;

typedef struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6]; /* spu, cd, timer, dma, gpu, other */
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_flag;
    uint64_t escapes; /* passes aborted by a scheduler escape or thread change */
} RenderPassStats;

/* What the transaction writes of an eye (kinds 0-3), for the pair driver. */
typedef struct RenderPassEyeStats {
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    const char *last_failure;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderPassEyeStats;

/* 1 when the view was rendered and kept, 0 otherwise. */
uint32_t render_transaction(struct CPUState *cpu, const RenderPassRequest *req, RenderPassCallback callback,
                            void *user, int kind);
/* The status a pass of the type would get now. */
int transaction_status(int type);
/* Copies the statistics (null: nothing), the dropped-write counts taken
 * from the memory bus. */
void render_pass_get_stats(void *out);
void render_pass_eye_stats(RenderPassEyeStats *out);
/* PSX_RENDER_PASS_VERIFY, read once: on for a value not beginning with '0'. */
int render_pass_verification_enabled(void);
/* The watchdog budget in guest cycles: PSX_RENDER_PASS_WATCHDOG when it
 * lies in 1000..7999999, else 8000000; read once. */
uint64_t render_pass_watchdog_budget(void);

/* Plain passes and stereo while netplay is active; returns 1. */
int psx_mod_set_render_pass_netplay(int on);
/* 0 for values above 1; else hands the value to the GL side, 1. */
int psx_mod_set_render_pass_flip(unsigned shown);
/* Whether a local-view scope is open. */
int psx_mod_local_view_scope(void);

/* The plan's state the transaction reads (set by the pass plan). */
void render_pass_set_open_generation(int generation);
uint64_t render_pass_plan_serial(void);

/* What the pair driver, the plan and the mod calls set and count in the
 * transaction's state (renderpass/render_mod.h). */
/* A new pair or capture: the plan serial moves on, no eye's checkpoint is
 * ready for reuse, and the eye records' cycles, hashes and failure are
 * cleared. */
void render_pass_pair_start(void);
/* The RGBA pair capture around its two transactions. */
void render_pass_set_capture(int only, int pair);
void render_pass_baseline_clear(void);
/* A plan that made passes: its period, a new serial, the generation
 * opened, counted; and what every plan asked for. */
void render_pass_plan_opened(uint32_t period, uint32_t planned);
void render_pass_plan_counts(uint32_t wanted, int refused);
/* A guest span run inside a pass (ok) or failed. */
void render_pass_note_span(int ok);
/* The eye whose stages the frame trace times now, -1 none. */
int render_pass_traced_eye(void);
/* A local view refused for its arguments: counted with the status of its
 * type and "arguments" as the latest failure. */
void render_pass_local_view_refused(const RenderPassRequest *req);

/* The GL side as the transaction calls it; tests install their own. A
 * record installed fills every member; null puts the OpenGL backend back. */
typedef struct RenderPassGlSide {
    int (*pass_begin)(int x, int y, int w, int h, int generate, int weight, int reuse);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_pair_begin)(int x, int y, int w, int h, int reuse);
    void (*pass_end)(unsigned phase, int commit);
    int (*local_view_end)(int keep);
    int (*stereo_end)(int eye, int ok);
    int (*unavailable[4])(void); /* by status type */
    unsigned (*leaks)(void);
    int (*verify_vram)(void);
    void (*begin_diag)(uint64_t *out);
    void (*note_cost)(uint64_t ticks);
    void (*service_presents)(void);
} RenderPassGlSide;
void render_pass_set_gl_side(const RenderPassGlSide *side);

/* The transaction's part of the session reset (render_pass_session_reset). */
void render_transaction_session_reset(void);
/* A device read refused inside a pass: counted, and the pass aborted when
 * the callback is running (no return then). */
void render_transaction_device_read(uint32_t address, uint32_t width);
/* Guest code leaving the pass's frames by another way than returning (a
 * scheduler escape, a thread change onto another fiber): counted, and
 * the pass aborted when the callback is running (no return then), so the
 * restore runs before the escape could skip it. */
void render_transaction_guest_escape(const char *what);

#ifdef __cplusplus
}
#endif

#endif
