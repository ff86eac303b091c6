// The records guest execution calls its features through, neutral until
// a feature registers its own.
#include "exec/guest_hooks.h"

namespace {

// Zero says that nothing ran at pc, so the guest's own code goes on. One function serves the first
// three members of the record, which share its signature.
int no_guest_function(CPUState *, uint32_t) { return 0; }
void no_instruction(CPUState *, uint32_t) {}
// The address comes back as it was given, so a load or store that goes through the link keeps its
// target.
uint32_t same_address(CPUState *, uint32_t, uint32_t, uint32_t address) { return address; }
uint32_t same_word(uint32_t, uint32_t word) { return word; }
int no_variant(uint32_t) { return 0; }
void no_dispatch_watch(uint32_t) {}
void nothing_to_reset() {}
uint32_t no_recovery() { return 0; }
void no_capture(CPUState *) {}

// Filled by position, so the order has to follow the members of PsxGuestModHooks; a member added
// there and left out here would be null, and its link would call it.
const PsxGuestModHooks kNoMods = {
    no_guest_function, no_guest_function, no_guest_function, no_instruction,   same_address,
    same_word,         no_variant,        no_dispatch_watch, nothing_to_reset,
};
const PsxGuestNetplayHooks kNoNetplay = {no_recovery};
const PsxGuestSavestateHooks kNoSavestate = {no_capture};

// The three pointers start at the neutral records and the setters replace null, so the links below
// call through them without a test. They are initialised with constants, before dynamic
// constructors run, so a feature registering from its own constructor is not overwritten
// afterwards.
const PsxGuestModHooks *s_mods = &kNoMods;
const PsxGuestNetplayHooks *s_netplay = &kNoNetplay;
const PsxGuestSavestateHooks *s_savestate = &kNoSavestate;

} // namespace

extern "C" {

// All counts start at 0, and registering a record does not change them.
PsxModCounts g_psx_mod_counts;

// Keeps only the pointer: a later registration replaces the whole earlier record, and the members
// are not merged or checked.
void psx_guest_hooks_set_mods(const PsxGuestModHooks *hooks) { s_mods = hooks ? hooks : &kNoMods; }
void psx_guest_hooks_set_netplay(const PsxGuestNetplayHooks *hooks) { s_netplay = hooks ? hooks : &kNoNetplay; }
void psx_guest_hooks_set_savestate(const PsxGuestSavestateHooks *hooks) {
    s_savestate = hooks ? hooks : &kNoSavestate;
}

int psx_guest_mod_guest_function(CPUState *ctx, uint32_t pc) { return s_mods->guest_function(ctx, pc); }
int psx_guest_mod_function_entry(CPUState *ctx, uint32_t pc) { return s_mods->function_entry(ctx, pc); }
int psx_guest_mod_try_function_replacement(CPUState *ctx, uint32_t pc) {
    return s_mods->try_function_replacement(ctx, pc);
}
void psx_guest_mod_instruction(CPUState *ctx, uint32_t pc) { s_mods->instruction(ctx, pc); }
uint32_t psx_guest_mod_memory_address(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address) {
    return s_mods->memory_address(ctx, pc, word, address);
}
uint32_t psx_guest_mod_immediate_patch(uint32_t pc, uint32_t word) { return s_mods->immediate_patch(pc, word); }
int psx_guest_mod_immediate_select(uint32_t group) { return s_mods->immediate_select(group); }
void psx_guest_mod_on_dispatch(uint32_t pc) { s_mods->on_dispatch(pc); }
void psx_guest_mod_reset_after_escape(void) { s_mods->reset_after_escape(); }
uint32_t psx_guest_netplay_recover_null_pc(void) { return s_netplay->recover_null_pc(); }
void psx_guest_savestate_boot_capture(CPUState *ctx) { s_savestate->boot_state_capture(ctx); }

} // extern "C"
