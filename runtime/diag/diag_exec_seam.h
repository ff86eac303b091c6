/* What the diagnostics traces learn from guest execution, which sits above
 * them: guest execution installs its answers here before main
 * (exec/diag_exec_hooks.cpp). Every member may be null, and a machine
 * built without guest execution (the device tests) runs with none: the
 * traces then see the generated code's mode, no overlay, no bail counter
 * and no game text. */
#ifndef PSX_DIAG_EXEC_SEAM_H
#define PSX_DIAG_EXEC_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxDiagExecSeam {
    /* The native overlay routine in progress, 0 if none. */
    uint32_t (*overlay_inprogress)(void);
    /* Non-zero while the interpreter runs guest code. */
    int (*interp_active)(void);
    /* The count of bails the dispatcher flattened, and its record. */
    const uint64_t *bail_flattened;
    void (*bail_record)(uint32_t pc, uint32_t a, uint32_t ra, uint32_t b);
    /* The game's text: is an address inside it, and has it native code. */
    int (*game_address_in_text)(uint32_t address);
    int (*game_text_native_ok)(uint32_t pc);
    /* The one-shot boot-state capture, taken when the game starts. */
    void (*boot_state_capture)(struct CPUState *ctx);
    /* The instruction log's freeze flag, set by a dispatch into the
     * exception vectors; the function-entry trace stops while it is set. */
    uint32_t *insn_log_frozen;
    /* The mod runtime's look at each function entry. */
    void (*mod_on_dispatch)(struct CPUState *ctx, uint32_t pc);
    /* The last interpreted block entered (the cycle profile's "block"). */
    const uint32_t *last_block;
} PsxDiagExecSeam;

/* Installs (null: removes) the record; it must live while installed. */
void psx_diag_exec_install(const PsxDiagExecSeam *seam);
extern const PsxDiagExecSeam *g_psx_diag_exec;

#ifdef __cplusplus
}
#endif

#endif
