/* What the machine core asks of the mod runtime: whether a mod's host
 * output scope or a mod function entry is running, and the entry context
 * that exception delivery saves around a handler and puts back when the
 * handler escapes. The mod runtime installs its record when it starts;
 * with none installed nothing runs and the context is empty, at the cost
 * of one test. A record installed fills every member. Plain C99. */
#ifndef PSX_MOD_SEAM_H
#define PSX_MOD_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
/* The mod plugin context, saved around exception handlers and scheduler
 * escapes: the nesting of function-entry callbacks and of function
 * replacements, the plugin whose code runs (opaque here), the CPU context
 * it runs on and whether it finished its function. All zero: no plugin
 * code runs. */
typedef struct PsxModEntryContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const void *plugin;
    struct CPUState *cpu;
    uint8_t finished;
} PsxModEntryContext;

typedef struct PsxModSeam {
    /* Non-zero while the mod host output scope is active (a mod then
     * cannot change the cycle-scale gate). */
    int (*host_output_scope)(void);
    /* Non-zero while a mod function entry runs (snapshots are unsafe). */
    int (*function_entry_active)(void);
    void (*entry_context_save)(PsxModEntryContext *out);
    void (*entry_context_restore)(const PsxModEntryContext *in);
} PsxModSeam;

/* Installs (null: removes) the record; it must live while installed. */
void psx_mod_seam_set(const PsxModSeam *seam);
/* The installed record, or null. */
const PsxModSeam *psx_mod_seam(void);

#ifdef __cplusplus
}
#endif

#endif
