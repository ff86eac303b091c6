/* BIOS backends: the registry of runnable BIOS images, the active one,
 * and the two entry points through which every guest PC is run. The
 * launch preparation registers and activates a backend; the scheduler,
 * exception delivery, HLE, the interpreter and mods dispatch through it.
 * Plain C99: the generated dispatch unit of an image includes it. */
#ifndef PSX_BIOS_BACKEND_H
#define PSX_BIOS_BACKEND_H

#include <stdint.h>

#include "core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* One runnable BIOS image. dispatch runs guest code from pc until the run
 * ends; dispatch_call runs the routine at pc until it returns to ret and
 * says 1 when it did. */
typedef struct psx_bios_backend {
    const struct psx_bios_image *image;
    void (*dispatch)(struct CPUState *ctx, uint32_t pc);
    int (*dispatch_call)(struct CPUState *ctx, uint32_t pc, uint32_t ret);
    const struct psx_bios_kernel_body *kernel_bodies;
    uint32_t kernel_body_count;
    const struct psx_bios_kernel_patch_range *kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
} psx_bios_backend;

#define PSX_BIOS_REGISTRY_MAX 8u

/* Backends compiled into this build (none without generated sources). */
extern const psx_bios_backend *const *psx_bios_builtin_registry;
extern const uint32_t psx_bios_builtin_registry_count;

/* The registry in registration order, built-in backends first; read it
 * after a registry call has seeded it. */
extern const psx_bios_backend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern uint32_t psx_bios_registry_count;

/* All registry calls seed the registry with the built-in backends first. */
int psx_bios_register(const psx_bios_backend *backend);
uint32_t psx_bios_registry_seeded_count(void);
const psx_bios_backend *psx_bios_find(const char *image_id);
const psx_bios_backend *psx_bios_bundled(void);
int psx_bios_has_selectable(void);
/* Makes the backend active (all HLE off until configured again). */
int psx_bios_activate(const psx_bios_backend *backend);

/* The active backend, or null. */
extern const psx_bios_backend *psx_bios_active;

/* Runs guest code at pc until the run ends; nothing without a backend. */
void psx_dispatch(struct CPUState *ctx, uint32_t pc);
/* Runs the routine at pc as a call returning to ret (the caller normally
 * sets r31 to ret first); 0 without a backend. */
int psx_dispatch_call(struct CPUState *ctx, uint32_t pc, uint32_t ret);

extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
/* A function override (installed by the mod runtime while overrides
 * exist): non-zero when it ran in place of the routine at the physical
 * address. Null when none is installed. */
typedef int (*psx_func_override_hook_fn)(struct CPUState *ctx, uint32_t phys);
extern psx_func_override_hook_fn g_psx_func_override_hook;

/* The dispatch chain as the interpreter and host callers see it. */
struct CPUState;
/* Runs the routine at pc as a call until control returns to ret; 0 when no
 * backend is active. */
int psx_dispatch_call(struct CPUState *ctx, uint32_t pc, uint32_t ret);
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;

#ifdef __cplusplus
}
#endif

#endif
