/* What guest execution asks of the features above it, through records it
 * owns and they fill: the mod runtime (guest functions, function-entry
 * hooks, function replacements, instruction hooks, immediate patches, the
 * boot watch and the reset after a scheduler escape), the netplay session
 * (a run that came back to PC 0) and the save states (the boot-state
 * capture). A feature registers its record before main; with none
 * registered every answer is neutral. The counts below are guest
 * execution's and the mod runtime keeps them: every call site tests its
 * count first, so with nothing registered a link costs one predictable
 * branch. The calls below are the addresses handed to loaded overlay and
 * BIOS modules too. Plain C99. */
#ifndef PSX_GUEST_HOOKS_H
#define PSX_GUEST_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct PsxGuestModHooks {
    /* Non-zero when a mod guest function ran at pc (the PC slot is r31). */
    int (*guest_function)(struct CPUState *ctx, uint32_t pc);
    /* Non-zero when a mod ran the routine entered at pc. */
    int (*function_entry)(struct CPUState *ctx, uint32_t pc);
    /* Non-zero when a replacement handled the call at pc. */
    int (*try_function_replacement)(struct CPUState *ctx, uint32_t pc);
    void (*instruction)(struct CPUState *ctx, uint32_t pc);
    /* The address the load or store word at pc uses. */
    uint32_t (*memory_address)(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address);
    /* The instruction word at pc with its live immediate patch. */
    uint32_t (*immediate_patch)(uint32_t pc, uint32_t word);
    /* The selected variant of an immediate patch group. */
    int (*immediate_select)(uint32_t group);
    /* Every dispatch target while the boot watch is set. */
    void (*on_dispatch)(uint32_t pc);
    /* The entry context and depths an escape abandoned, back to none. */
    void (*reset_after_escape)(void);
} PsxGuestModHooks;

typedef struct PsxGuestNetplayHooks {
    /* The PC a run that returned to 0 resumes at (0: the run ends). */
    uint32_t (*recover_null_pc)(void);
} PsxGuestNetplayHooks;

typedef struct PsxGuestSavestateHooks {
    /* The one-shot boot-state capture, taken when the game starts. */
    void (*boot_state_capture)(struct CPUState *ctx);
} PsxGuestSavestateHooks;

/* Registers a record (null: the neutral one again); it must live while
 * registered and fill every member. */
void psx_guest_hooks_set_mods(const PsxGuestModHooks *hooks);
void psx_guest_hooks_set_netplay(const PsxGuestNetplayHooks *hooks);
void psx_guest_hooks_set_savestate(const PsxGuestSavestateHooks *hooks);

/* The mod runtime's counts, one record: every call site tests its count
 * first (the dispatch loop every PC, the interpreter every instruction and
 * every transfer), and a loaded BIOS module is given the address of
 * guest_functions in its host table. */
typedef struct PsxModCounts {
    /* Registered mod guest functions (0: the dispatch link is skipped). */
    uint32_t guest_functions;
    /* Installed function-entry hooks and function replacements; 0 skips
     * the call. */
    uint32_t function_entry_hooks;
    uint32_t function_replacements;
    /* Installed instruction hooks and live immediate patches; 0 skips
     * them. */
    uint32_t instruction_hooks;
    uint32_t immediate_live;
    /* Non-zero while the committed plan waits for the boot dispatch; the
     * dispatcher then reports every dispatch target. */
    uint32_t boot_watch;
} PsxModCounts;
extern PsxModCounts g_psx_mod_counts;

/* The links, through the registered records. */
int psx_guest_mod_guest_function(struct CPUState *ctx, uint32_t pc);
int psx_guest_mod_function_entry(struct CPUState *ctx, uint32_t pc);
int psx_guest_mod_try_function_replacement(struct CPUState *ctx, uint32_t pc);
void psx_guest_mod_instruction(struct CPUState *ctx, uint32_t pc);
uint32_t psx_guest_mod_memory_address(struct CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address);
uint32_t psx_guest_mod_immediate_patch(uint32_t pc, uint32_t word);
int psx_guest_mod_immediate_select(uint32_t group);
void psx_guest_mod_on_dispatch(uint32_t pc);
void psx_guest_mod_reset_after_escape(void);
uint32_t psx_guest_netplay_recover_null_pc(void);
void psx_guest_savestate_boot_capture(struct CPUState *ctx);

#ifdef __cplusplus
}
#endif

#endif
