/* Function overrides: host code that takes the place of a guest function,
 * keyed by its physical address and consulted by the dispatcher through
 * g_psx_dispatch.func_override_hook (exec/psx_dispatch_loop.h). An override may be
 * guarded by the first instruction words of the function, may charge a
 * fixed number of guest cycles when it handles the call, may decline (the
 * guest code runs) and may run the guest function itself. Package entries
 * are the ones activation arms for the plugins of the committed plan; they
 * are removed at every activation. Main thread only. */
#ifndef PSX_FUNC_OVERRIDE_H
#define PSX_FUNC_OVERRIDE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;
typedef int (*psx_func_override_fn)(struct CPUState *ctx);
typedef int (*psx_func_override_wrapper_fn)(struct CPUState *ctx, psx_func_override_fn override, void *context);

#define PSX_FUNC_OVERRIDE_MAX 128

/* The add operations: 0 added, 1 table full, 2 invalid arguments, 3 the
 * physical address already has an override. cycles: -1 and 0 charge
 * nothing, values below -1 are invalid. */
int func_override_add(const char *name, uint32_t address, psx_func_override_fn override, int32_t cycles);
int func_override_add_guarded(const char *name, uint32_t address, psx_func_override_fn override,
                              const uint32_t *words, uint32_t count, int32_t cycles);
int func_override_add_package(const char *name, uint32_t address, psx_func_override_fn override,
                              const uint32_t *words, uint32_t count, int32_t cycles);
int func_override_add_package_scoped(const char *name, uint32_t address, psx_func_override_fn override,
                                     const uint32_t *words, uint32_t count, int32_t cycles,
                                     psx_func_override_wrapper_fn wrapper, void *context);
/* Points the dispatcher's hook at the table when it has entries, else
 * clears it. */
void func_override_install(void);
/* Empties the table (entries of every kind, the running override and the
 * bypass) and unhooks the dispatcher; the plugin registrations stay. */
void func_override_clear(void);
/* Removes the package entries; returns how many went. */
int func_override_reset_package_armed(void);
/* Non-zero while an override runs. */
int func_override_active(void);
/* After an escape abandoned every native frame: no override runs and no
 * bypass waits. */
void func_override_reset_after_escape(void);
/* From inside a running override: runs the guest code of the overridden
 * function once, returning to the current r31. */
void func_override_call_original(struct CPUState *ctx);
/* Calls the guest function at target from host code, returning to
 * return_address; r31 is kept. */
void func_override_guest_call(struct CPUState *ctx, uint32_t target, uint32_t return_address);
int func_override_count(void);
/* Entry index: 1 with its values (null outputs skipped), 0 outside the
 * table. The name is cut to len - 1 bytes. */
int func_override_get(int index, char *name, size_t len, uint32_t *address, uint64_t *calls);
int func_override_get_ex(int index, char *name, size_t len, uint32_t *address, uint64_t *calls,
                         uint64_t *guard_misses, uint32_t *guard_count, int32_t *cycles);

/* Plugin registration by name ("plugin-id" or "plugin-id:what"): recorded
 * only; activation arms it for sessions whose plan has the plugin.
 * 1 registered, 0 refused. */
int psx_mod_register_function_override(const char *name, uint32_t address, psx_func_override_fn override,
                                       const uint32_t *guard_words, uint32_t guard_count, int32_t cycles);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace QuorvalenV4::modrt {
/* One override a plugin registered. */
struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    uint32_t address = 0;
    psx_func_override_fn override = nullptr;
    uint32_t guard_words[4] = {};
    uint32_t guard_count = 0;
    int32_t cycles = 0;
    bool armed = false;
};
std::vector<FunctionOverridePlugin> &function_override_plugins();
} // namespace QuorvalenV4::modrt
#endif

#endif
