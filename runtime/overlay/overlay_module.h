/* The interface between the host and a native overlay module (a shared
 * library compiled from a captured RAM image, or a retail BIOS module):
 * the numbers a module must report, the 55-slot host callback table handed
 * to its overlay_init, and the loader's thin wrappers that the table
 * carries (guest calls, interrupt checks under the suppression policies,
 * cycle charges) with the flush protocol run around every native call.
 *
 * Plain C99: module code may include it for the slot numbers. */
#ifndef PSX_OVERLAY_MODULE_H
#define PSX_OVERLAY_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* The interface revision a module's overlay_abi must return. */
#define OVERLAY_ABI_VERSION 35u
/* The code generator's identity: it names the cache directory modules are
 * looked up in, so a module built by another generator is never found. */
#define OVERLAY_CODEGEN_HASH 0xE060FA62u
#define OVERLAY_CODEGEN_GENERATION 22
#define OVERLAY_CODEGEN_FLAVOUR 0u
/* The platform segment of cache paths. */
#define OVERLAY_ARCH_ABI "linux-x64"

/* Module exports. */
typedef uint32_t (*overlay_abi_fn)(void);
typedef uint64_t (*overlay_pair_id_fn)(void);
typedef void (*overlay_init_fn)(void *const *callbacks);
typedef void (*overlay_flush_fn)(void);
typedef void (*overlay_routine_fn)(struct CPUState *ctx);

/* Slots of the host callback table. The order is the module interface:
 * a slot is never moved or reused. */
enum {
    OVERLAY_CB_DISPATCH_CALL = 0,
    OVERLAY_CB_CHECK_INTERRUPTS = 1,
    OVERLAY_CB_CHECK_INTERRUPTS_AT = 2,
    OVERLAY_CB_CPU_CHARGE = 3,
    OVERLAY_CB_GTE_EXECUTE = 4,
    OVERLAY_CB_SYSCALL = 5,
    OVERLAY_CB_UNKNOWN_DISPATCH = 6,
    OVERLAY_CB_RESERVED_7 = 7,
    OVERLAY_CB_RESTORE_STATE_ESCAPE = 8,
    OVERLAY_CB_CALL_BAIL = 9,
    OVERLAY_CB_BAIL_FIRST = 10,
    OVERLAY_CB_BAIL_RESOLVED = 11,
    OVERLAY_CB_WS_BACKDROP_X = 12,
    OVERLAY_CB_WS_X_MARGIN = 13,
    OVERLAY_CB_WS_SPRITE_TAG = 14,
    OVERLAY_CB_WS_BACKDROP_VALUE = 15,
    OVERLAY_CB_NATIVE_BAD_ENTRY = 16,
    OVERLAY_CB_LOAD_WORD_SLOW = 17,
    OVERLAY_CB_LOAD_HALF_SLOW = 18,
    OVERLAY_CB_LOAD_BYTE = 19,
    OVERLAY_CB_LWC2_READ = 20,
    OVERLAY_CB_ICACHE_FETCH = 21,
    OVERLAY_CB_MULDIV_SET = 22,
    OVERLAY_CB_MULDIV_STALL = 23,
    OVERLAY_CB_MULT_LATENCY_S = 24,
    OVERLAY_CB_MULT_LATENCY_U = 25,
    OVERLAY_CB_GTE_STALL = 26,
    OVERLAY_CB_GTE_READ = 27,
    OVERLAY_CB_SLICE_BLOCK = 28,
    OVERLAY_CB_GTE_READ_DATA = 29,
    OVERLAY_CB_GTE_READ_CTRL = 30,
    OVERLAY_CB_GTE_WRITE_DATA = 31,
    OVERLAY_CB_GTE_WRITE_CTRL = 32,
    OVERLAY_CB_RFE_MARK_ESCAPE = 33,
    OVERLAY_CB_WS_PLAYER_X_BOUND = 34,
    OVERLAY_CB_GTE_PRECISION_STORE_WORD = 35,
    OVERLAY_CB_WS_DEPTH_BOUND = 36,
    OVERLAY_CB_WS_PLANE_NX = 37,
    OVERLAY_CB_WS_XCLIP_BOUND = 38,
    OVERLAY_CB_WS_CULL_KEEP_RESULT = 39,
    OVERLAY_CB_WS_ASPECT_CONE_RESULT = 40,
    OVERLAY_CB_WS_ANGLE_WIDEN = 41,
    OVERLAY_CB_GAME_TEXT_NATIVE_OK = 42,
    OVERLAY_CB_PGXP_HOOKS = 43,
    OVERLAY_CB_WS_SCREEN_X_BOUND = 44,
    OVERLAY_CB_MOD_FUNCTION_ENTRY = 45,
    OVERLAY_CB_LAST_STORE_PC = 46,
    OVERLAY_CB_WS_MASKED_REJECT = 47,
    OVERLAY_CB_WS_NCLIP_BRANCH = 48,
    OVERLAY_CB_WS_CULL_SCALE = 49,
    OVERLAY_CB_GTE_NCLIP_EXACT_SIGN = 50,
    OVERLAY_CB_MOD_INSTRUCTION = 51,
    OVERLAY_CB_MOD_MEMORY_ADDRESS = 52,
    OVERLAY_CB_MOD_IMMEDIATE_SELECT = 53,
    OVERLAY_CB_MOD_TRY_FUNCTION_REPLACEMENT = 54,
    OVERLAY_CB_SLOTS = 55
};

/* Fills the table (again) and returns it; slot 7 is always null. The
 * table never changes after the first fill, so modules keep its address. */
void *const *overlay_loader_callbacks(void);

uint32_t overlay_loader_codegen_hash(void);
const char *overlay_loader_arch_abi(void);

/* --- The wrappers the table carries. --- */
/* A guest call out of native code, noted to the boundary-crossing probe. */
void overlay_dispatch_call_probed(struct CPUState *ctx, uint32_t pc, uint32_t ret);
/* Interrupt checks asked for by native code, under the policy below. */
void overlay_ci_wrapper(struct CPUState *ctx);
void overlay_ci_at_wrapper(struct CPUState *ctx, uint32_t pc);
/* Charges guest cycles, as the inline charge does. */
void overlay_cpu_charge(uint32_t cycles);
/* A routine entered at a PC it cannot serve: the host interprets the PC. */
void psx_native_bad_entry(void *ignored, int32_t owner, uint32_t pc);

/* Set by psx_native_bad_entry; the dispatcher takes it (reads and clears),
 * the query only reads it. */
int overlay_take_native_bad_entry(void);
int overlay_native_bad_entry_pending(void);
void overlay_loader_bad_entry_stats(int32_t *owner, uint32_t *pc, uint64_t *count);

/* --- Flush protocol. --- */
/* The running module's overlay_flush_cycles, or null, is
 * g_psx_bus.overlay_flush_pending_cycles (core/memory.h): the memory bus
 * flushes before device access. */
typedef struct overlay_flush_frame {
    overlay_flush_fn saved_flush;
    uint32_t saved_phase;
} overlay_flush_frame;
/* Before a native call: charges the outer module's pending cycles and
 * makes `callee` (may be null) the running module. */
void overlay_flush_enter(overlay_flush_frame *frame, overlay_flush_fn callee);
/* After it returns: charges the callee's cycles and restores the frame. */
void overlay_flush_leave(const overlay_flush_frame *frame);
/* Control left native code by an escape: flush once and forget. */
void overlay_flush_escape(void);
/* The escape fix-ups (exception and scheduler escapes) call this: the
 * flush above, and a CD-ROM line hidden by a check that was jumped out of
 * is made pending again. */
void overlay_module_escape_fixup(void);
/* A whole native call under the protocol. */
void overlay_module_call(overlay_routine_fn routine, struct CPUState *ctx, overlay_flush_fn flush);

/* --- Interrupt-check policy (debug commands and start-up). --- */
int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int *on, uint32_t *ratelimit, uint64_t *suppressed);
/* The rate-limit call count and the suppressed-check count, read and put
 * back around a shadow comparison's native replay. */
void overlay_module_irq_counters(uint32_t *callcount, uint64_t *suppressed);
void overlay_module_set_irq_counters(uint32_t callcount, uint64_t suppressed);
/* Cycle budget between two checks (0 = off); forgets the last check. */
void overlay_loader_set_irq_budget(uint32_t cycles);
/* Skip checks while only the CD-ROM interrupt is pending. */
void overlay_loader_set_irq_no_cdrom(int on);
/* Hide the CD-ROM interrupt from checks made inside native code. */
void overlay_loader_set_irq_defer_cdrom(int on);
/* An interrupt check after every native call; forgets the last check. */
void overlay_loader_set_irq_post_pump(int on);
/* Order: unit, suppressed, none pending, masked by SR, no delivery
 * needed, entered. */
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter);
/* After a native call (dispatcher). */
void overlay_post_dispatch_irq_pump(struct CPUState *ctx);
/* Whether native call units count their nesting (PSX_OVERLAY_UNIT_DEFER). */
int overlay_unit_defer_enabled(void);

/* Test seam: every policy and counter back to start. */
void overlay_module_reset(void);

#ifdef __cplusplus
}
#endif

#endif
