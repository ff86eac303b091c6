// Plugin activation and the guest hooks of a session's plugins. The plan
// names compiled-in plugins; activation arms their function overrides,
// runs their activation callbacks and builds sorted hook tables from what
// they registered. The hot paths test a plain counter before they call in
// here, so a session without plugins pays one load and one branch.
//
// Every callback runs inside the plugin context: the plugin whose code it
// is, the CPU context it may touch and its finished flag. The context is
// saved before the callback and put back after it, also when it throws.
// In own-features netplay mode plugin code must not change what the peers
// share: function-entry hooks then run only as host-output hooks, on a copy
// of the CPU context whose memory functions peek and drop.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config/launch_timing.h"
#include "core/memory.h"
#include "core/mod_seam.h"
#include "core/psx_ram_geometry.h"
#include "exec/guest_hooks.h"
#include "gpu/gpu_seams.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/func_override.h"
#include "mods/mod_immediate.h"
#include "mods/mod_runtime_state.h"
#include "present/host_overlay.h"
#include "psx_cpu.h"
#include "spu/spu.h"
#include "widescreen/widescreen.h"

namespace QuorvalenV4::modrt {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kHighestGuestAddress = 0xBFFFFFFFu;

using Plugin = ModResolution::Plugin;

// An entry hook ends the guest function by calling psx_mod_finish_function, a filter by returning
// nonzero. The guest-function table uses the same type with filter left null. plugin points into
// the committed plan, so the tables must not outlive that plan's plugin list.
struct ActiveFunctionEntryHook {
    uint32_t address = 0; // physical
    ModEntryCallback entry = nullptr;
    ModFilterCallback filter = nullptr;
    const Plugin *plugin = nullptr;
};

// word is the instruction the hook was registered for. A hook runs only while that word is the one
// in memory, so it stays quiet when other code has been loaded at the same address.
struct ActiveInstructionHook {
    uint32_t address = 0; // physical
    uint32_t word = 0;
    ModEntryCallback instruction = nullptr;
    const Plugin *plugin = nullptr;
    ModMemoryAddressCallback memory_address = nullptr;
};

struct PcmHook {
    ModPcmCallback callback = nullptr;
    const Plugin *plugin = nullptr;
};

// The hooks of the plan in force (sorted by address; clearing them starts
// `tables` afresh), the nesting of hooked calls and host output, and why
// the last activation refused an override.
struct HookState {
    struct Tables {
        std::vector<ActiveFunctionEntryHook> function_entry;
        std::vector<ActiveFunctionEntryHook> guest_functions;
        std::vector<ActiveInstructionHook> instruction;
        std::vector<PcmHook> pcm;
    };
    Tables tables;
    int function_entry_depth = 0;
    // Raised only around host-output callbacks. It is not part of the saved function-entry
    // context, so run_host_output_hooks and the escape reset handle it themselves.
    int host_output_depth = 0;
    std::string override_activation_error;
};

HookState s_hooks;

int title_netplay_entry_hooks(CPUState *ctx, uint32_t address) { return game_netplay_function_entry(ctx, address); }

// No local-view render pass exists in this build, so own-features mode
// always holds outside one.
bool shared_state_locked(const RuntimeMods &mods) { return mods.own_features_netplay; }

// Runs body as the plugin's code on cpu (null for none): the context is
// saved, the plugin made current with the finished flag clear, and the
// saved context put back afterwards, also when body throws. Nothing with a
// destructor lives here: a guest escape may longjmp across it, and the
// escape puts the context back itself.
template <typename Body>
void run_as(const Plugin *plugin, CPUState *cpu, Body &&body) {
    // Callbacks may nest, for instance when a hook calls guest code that has hooks of its own;
    // each level keeps its caller's context in this local.
    FunctionEntryContext saved;
    mod_runtime_function_entry_context_save(&saved);
    RuntimeMods &mods = state();
    mods.current_plugin = plugin;
    mods.current_cpu = cpu;
    // Starts clear so that an outer callback's finish request is not taken for this one's. The
    // restore overwrites the flag again, so a caller that wants it must read it inside body.
    mods.plugin_finished = false;
    try {
        body();
    } catch (...) {
        mod_runtime_function_entry_context_restore(&saved);
        throw;
    }
    mod_runtime_function_entry_context_restore(&saved);
}

// Index of the first entry whose address is not below phys. With addresses 0x1000, 0x2000, 0x2000,
// 0x3000, looking up 0x2000 gives 1 and 0x2800 gives 3, so callers must still check the bound and
// the address. The table must be sorted.
template <typename Table>
size_t first_at(const Table &table, uint32_t phys) {
    return static_cast<size_t>(std::lower_bound(table.begin(), table.end(), phys,
                                                [](const auto &e, uint32_t a) { return e.address < a; }) -
                               table.begin());
}

void drop_write(uint32_t, uint32_t) {}

// The word stored at an instruction hook's address now.
uint32_t stored_word(uint32_t pc) { return psx_mod_host_output_scope() ? peek_word(pc) : psx_read_word(pc); }

void run_host_output_hooks(CPUState *ctx, uint32_t address) {
    const uint32_t phys = address & kPhysicalMask;
    auto &table = s_hooks.tables.function_entry;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].address == phys; i++) {
        const ActiveFunctionEntryHook hook = table[i];
        // Filters are passed over here, because their purpose is to decide whether the guest
        // function runs, which would change shared state.
        if (!hook.entry || !hook.plugin || !hook.plugin->host_output) continue;
        // A fresh copy for each hook: register changes reach neither the guest nor the next hook,
        // and the replaced memory functions make stores through the context vanish.
        CPUState copy = *ctx;
        copy.read_word = peek_word;
        copy.read_half = peek_half;
        copy.read_byte = peek_byte;
        copy.write_word = drop_write;
        copy.write_half = drop_write;
        copy.write_byte = drop_write;
        // Raised before the plugin runs, so psx_mod_host_output_scope is already 1 when its code
        // calls other services. The old value is kept and written back, on a throw as well.
        const int depth = s_hooks.host_output_depth++;
        try {
            run_as(hook.plugin, &copy, [&] {
                hook.entry(&copy, address);
                state().plugin_finished = false;
            });
        } catch (...) {
            s_hooks.host_output_depth = depth;
            throw;
        }
        s_hooks.host_output_depth = depth;
    }
}

void update_function_entry_count() {
    // Title netplay hooks count as well, so psx_mod_function_entry gets past its early exit when
    // no plugin has registered an entry hook.
    g_psx_mod_counts.function_entry_hooks =
        static_cast<uint32_t>(s_hooks.tables.function_entry.size()) + game_netplay_hook_count();
}

void mix_plugin_pcm(int16_t *samples, uint32_t frames) {
    for (size_t i = 0; i < s_hooks.tables.pcm.size(); i++) {
        const PcmHook hook = s_hooks.tables.pcm[i];
        // No CPU context is given, so psx_mod_finish_function refuses a call made from the mixer.
        // Plugins run in table order, each on the samples its predecessors left.
        run_as(hook.plugin, nullptr, [&] { hook.callback(samples, frames); });
    }
}

void gpu_vblank() { mod_runtime_on_vblank(); }
// Installed while a session's plan has plugins, so a session without them
// leaves the GPU's paths as they are.
const GpuModSeam kGpuSeam = {gpu_vblank, mod_texture_packet_bank, mod_texture_packet_precision};

int core_function_entry_active() { return psx_mod_function_entry_active(); }
const PsxModSeam kCoreSeam = {psx_mod_host_output_scope, core_function_entry_active,
                              mod_runtime_function_entry_context_save, mod_runtime_function_entry_context_restore};

// Guest execution's links into the mod runtime, registered before main:
// they are called only while the counts the mod runtime keeps say a hook
// is installed, and the escape reset must always find this runtime.
const PsxGuestModHooks kGuestHooks = {
    psx_mod_dispatch_guest_function, psx_mod_function_entry,     psx_mod_try_function_replacement,
    psx_mod_instruction,             psx_mod_memory_address,     psx_mod_immediate_patch,
    psx_mod_immediate_select,        mod_runtime_on_dispatch,    mod_runtime_reset_after_escape,
};
struct GuestHooksInstaller {
    GuestHooksInstaller() { psx_guest_hooks_set_mods(&kGuestHooks); }
} s_guest_hooks_installer;

// Turns what the plan's plugins registered into the tables the hot paths search. Addresses are
// stored masked, so a hook registered at 0x80012340 is also found for a call through 0xA0012340.
// The tables are appended to, so they must be empty on entry.
void build_function_entry_hooks(RuntimeMods &mods) {
    for (const Plugin &p : mods.committed.plugins) {
        for (const ModFunctionEntryHook &h : mod_function_entry_hooks(p.id))
            s_hooks.tables.function_entry.push_back({h.address & kPhysicalMask, h.entry, h.filter, &p});
        for (const ModFunctionEntryHook &h : mod_guest_functions(p.id))
            s_hooks.tables.guest_functions.push_back({h.address & kPhysicalMask, h.entry, nullptr, &p});
        // In the registered record, instruction is the expected word and callback the function;
        // their order here matches the fields of ActiveInstructionHook.
        for (const ModInstructionHook &h : mod_instruction_hooks(p.id))
            s_hooks.tables.instruction.push_back(
                {h.address & kPhysicalMask, h.instruction, h.callback, &p, h.memory_address});
        if (ModPcmCallback pcm = mod_pcm_callback(p.id)) s_hooks.tables.pcm.push_back({pcm, &p});
    }
    auto by_address = [](const auto &a, const auto &b) { return a.address < b.address; };
    // The sort is stable, so hooks at the same address keep plan order, and within a plugin the
    // order its list gave. Lookup relies on the sorting, callbacks on the order.
    std::stable_sort(s_hooks.tables.function_entry.begin(), s_hooks.tables.function_entry.end(), by_address);
    std::stable_sort(s_hooks.tables.guest_functions.begin(), s_hooks.tables.guest_functions.end(), by_address);
    std::stable_sort(s_hooks.tables.instruction.begin(), s_hooks.tables.instruction.end(), by_address);
    update_function_entry_count();
    g_psx_mod_counts.guest_functions = static_cast<uint32_t>(s_hooks.tables.guest_functions.size());
    g_psx_mod_counts.instruction_hooks = static_cast<uint32_t>(s_hooks.tables.instruction.size());
    if (!s_hooks.tables.pcm.empty()) spu_set_pcm_overlay(mix_plugin_pcm);
    // Needs only a plugin in the plan, not a hook, because plugins' vblank callbacks are reached
    // through this seam too.
    if (!mods.committed.plugins.empty()) gpu_set_mod_seam(&kGpuSeam);
}

void unarm_overrides() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin &o : function_override_plugins()) o.armed = false;
}

// Step 5 of activation: false with the failure text when an override of
// a plan plugin cannot be armed.
bool arm_overrides(RuntimeMods &mods) {
    for (FunctionOverridePlugin &o : function_override_plugins()) {
        const Plugin *owner = nullptr;
        for (const Plugin &p : mods.committed.plugins)
            if (p.id == o.plugin_id) {
                owner = &p;
                break;
            }
        // Overrides registered by plugins outside the plan are passed over and stay unarmed.
        if (!owner) continue;
        // Own-features mode turns every planned override into error 2 without trying to register
        // it, since an override would change what the peers share. One such override is enough to
        // fail the activation.
        const int result =
            mods.own_features_netplay
                ? 2
                : func_override_add_package_scoped(o.name.c_str(), o.address, o.override,
                                                   o.guard_count ? o.guard_words : nullptr, o.guard_count, o.cycles,
                                                   invoke_package_override, const_cast<Plugin *>(owner));
        if (result != 0) {
            s_hooks.override_activation_error =
                "Cannot arm function override " + o.name + " (registration error " + std::to_string(result) + ")";
            // Stops at the first failure. Overrides armed before it are left so, and the caller
            // must undo them with unarm_overrides.
            return false;
        }
        o.armed = true;
    }
    return true;
}

} // namespace

void clear_function_entry_hooks() {
    spu_set_pcm_overlay(nullptr);
    // Only this runtime's own seam is removed; one that someone else installed is left in place.
    if (g_gpu_mod_seam == &kGpuSeam) gpu_set_mod_seam(nullptr);
    s_hooks.tables = HookState::Tables{};
    // Recomputed rather than zeroed, because title netplay hooks may remain after the plugins'
    // hooks are gone.
    update_function_entry_count();
    g_psx_mod_counts.guest_functions = 0;
    g_psx_mod_counts.instruction_hooks = 0;
}

// The trampoline that arm_overrides registers with each override. The untyped pointer is the
// owning plugin passed there, and it makes the override run in that plugin's context. A nonzero
// result is reduced to 1.
int invoke_package_override(CPUState *ctx, psx_func_override_fn override, void *plugin) {
    int result = 0;
    run_as(static_cast<const Plugin *>(plugin), ctx, [&] { result = override(ctx); });
    return result ? 1 : 0;
}

int host_output_depth() { return s_hooks.host_output_depth; }

void refresh_function_entry_count() { update_function_entry_count(); }

void notify_savestate_plugins(RuntimeMods &mods) {
    for (size_t i = 0; i < mods.committed.plugins.size(); i++) {
        const Plugin *p = &mods.committed.plugins[i];
        run_as(p, nullptr, [&] { mod_invoke_savestate_plugin(p->id); });
    }
}

} // namespace QuorvalenV4::modrt

using namespace QuorvalenV4;
using namespace QuorvalenV4::modrt;

extern "C" {

uint64_t mod_runtime_vblanks(void) { return state().vblanks; }

// Gathers state kept in three places: the hook state, the replacement module and the mod runtime.
// A new piece of per-callback state has to be added to both this and the restore below, or nested
// callbacks would leak it.
void mod_runtime_function_entry_context_save(FunctionEntryContext *out) {
    const RuntimeMods &mods = state();
    out->function_entry_depth = s_hooks.function_entry_depth;
    out->replacement_depth = psx_mod_function_replacement_depth();
    out->plugin = mods.current_plugin;
    out->cpu = mods.current_cpu;
    out->finished = mods.plugin_finished ? 1 : 0;
}

void mod_runtime_function_entry_context_restore(const FunctionEntryContext *in) {
    RuntimeMods &mods = state();
    s_hooks.function_entry_depth = in->function_entry_depth;
    psx_mod_function_replacement_restore_depth(in->replacement_depth);
    mods.current_plugin = static_cast<const ModResolution::Plugin *>(in->plugin);
    mods.current_cpu = in->cpu;
    mods.plugin_finished = in->finished != 0;
}

// A longjmp out of guest code skips the restores in run_as, so everything is set to the state
// outside any callback: depths 0, no plugin, no CPU context, finished flag clear.
void mod_runtime_reset_after_escape(void) {
    const FunctionEntryContext none{};
    mod_runtime_function_entry_context_restore(&none);
    s_hooks.host_output_depth = 0;
    func_override_reset_after_escape();
}

int psx_mod_function_entry_active(void) {
    return s_hooks.function_entry_depth > 0 || func_override_active() || psx_mod_function_replacement_depth() > 0;
}

int psx_mod_host_output_scope(void) { return s_hooks.host_output_depth > 0 && state().own_features_netplay ? 1 : 0; }

int psx_mod_finish_function(uint64_t ctx) {
    RuntimeMods &mods = state();
    // ctx is the context pointer as an integer and must be the one the running callback was given.
    // Callbacks run with a null context, such as vblank, PCM and instruction hooks, are therefore
    // refused whatever they pass. The request itself takes effect later, in the code that ran the
    // callback.
    if (psx_mod_host_output_scope() || ctx == 0 || !mods.current_plugin ||
        ctx != static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mods.current_cpu)))
        return 0;
    mods.plugin_finished = true;
    return 1;
}

// Undoes the previous session's settings, arms the overrides, runs each plugin's activation
// callback in plan order and then builds the hook tables. Overrides come first, so a plan that
// cannot have them fails before any activation callback runs.
void mod_runtime_activate_plugins(void) {
    HostLaunchTimingScope scope(HostLaunchStage::plugin_activation, nullptr, nullptr);
    RuntimeMods &mods = state();
    psx_mod_seam_set(&kCoreSeam);
    // The per-session mod state, back to none.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    s_hooks.override_activation_error.clear();
    unarm_overrides();
    set_session_plan_fingerprint("");
    reset_disc_request_provider();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    clear_function_replacements();
    gpu_hd_textures_shutdown();
    // The resets above have already happened at this point. Having no usable plan is not an error,
    // so the timing record is marked as succeeded.
    if (!mods.initialised || !mods.committed.ok) {
        scope.record().succeeded = 1;
        return;
    }
    clear_plugin_disc_additions(mods);
    if (!arm_overrides(mods)) {
        mods.last_error = s_hooks.override_activation_error;
        // Marks the whole plan as failed, which also stops mod_runtime_on_vblank from calling its
        // plugins.
        mods.committed.ok = false;
        unarm_overrides();
        clear_function_entry_hooks();
        return;
    }
    func_override_install();
    // The flag and the immediate-patch bracket cover exactly the activation callbacks, and both
    // are closed on the throwing path too, so a failed activation does not stay open.
    mods.activating = true;
    psx_mod_immediate_begin_activation();
    try {
        for (const Plugin &p : mods.committed.plugins) {
            HostLaunchTimingScope callback(HostLaunchStage::plugin_callback, p.package.c_str(), p.feature.c_str());
            run_as(&p, nullptr, [&] { mod_invoke_activation_plugin(p.id); });
            callback.record().succeeded = 1;
        }
    } catch (...) {
        mods.activating = false;
        psx_mod_immediate_end_activation();
        throw;
    }
    mods.activating = false;
    psx_mod_immediate_end_activation();
    clear_function_entry_hooks();
    // Built only now because the callbacks above may register hooks. The plan is tested again,
    // since plugin code has run since the first test.
    if (mods.initialised && mods.committed.ok) build_function_entry_hooks(mods);
    scope.record().succeeded = 1;
}

const char *mod_runtime_activation_error(void) {
    // The text belongs to the hook state, so the pointer is good only until the next activation
    // clears or replaces it.
    return s_hooks.override_activation_error.empty() ? nullptr : s_hooks.override_activation_error.c_str();
}

// Returns 1 when the guest function is to be skipped, with pc already at the return address, and 0
// when it should run. Plugin hooks come first; title netplay hooks are asked only if none of them
// finished the function.
int psx_mod_function_entry(CPUState *ctx, uint32_t address) {
    if (!g_psx_mod_counts.function_entry_hooks || !ctx) return 0;
    RuntimeMods &mods = state();
    if (shared_state_locked(mods)) {
        run_host_output_hooks(ctx, address);
        return title_netplay_entry_hooks(ctx, address);
    }
    const uint32_t phys = address & kPhysicalMask;
    auto &table = s_hooks.tables.function_entry;
    for (size_t i = first_at(table, phys); i < table.size() && table[i].address == phys; i++) {
        const ActiveFunctionEntryHook hook = table[i];
        bool finished = false;
        run_as(hook.plugin, ctx, [&] {
            // There is no matching decrement: run_as restores the saved depth when the callback
            // ends, also after a throw.
            s_hooks.function_entry_depth++;
            if (hook.entry) {
                hook.entry(ctx, address);
                // Has to be read inside the body, before run_as puts back the caller's flag.
                finished = mods.plugin_finished;
            } else if (hook.filter) {
                finished = hook.filter(ctx, address) != 0;
            }
        });
        if (finished) {
            // Continues at r31 as if the function had returned. Remaining hooks at this address do
            // not run, and any result is whatever the hook left in the registers.
            ctx->pc = ctx->gpr[31];
            return 1;
        }
    }
    return title_netplay_entry_hooks(ctx, address);
}

int psx_mod_dispatch_guest_function(CPUState *ctx, uint32_t address) {
    if (!g_psx_mod_counts.guest_functions || !ctx || address > kHighestGuestAddress || shared_state_locked(state()))
        return 0;
    const uint32_t phys = address & kPhysicalMask;
    const size_t i = first_at(s_hooks.tables.guest_functions, phys);
    if (i >= s_hooks.tables.guest_functions.size() || s_hooks.tables.guest_functions[i].address != phys) return 0;
    // If several plugins registered this address, only the first in plan order is used; unlike
    // entry hooks, guest functions do not chain.
    const ActiveFunctionEntryHook hook = s_hooks.tables.guest_functions[i];
    run_as(hook.plugin, ctx, [&] { hook.entry(ctx, address); });
    ctx->pc = ctx->gpr[31];
    return 1;
}

void psx_mod_instruction(CPUState *ctx, uint32_t pc) {
    if (!g_psx_mod_counts.instruction_hooks || !ctx || pc > kHighestGuestAddress || shared_state_locked(state()))
        return;
    const uint32_t phys = pc & kPhysicalMask;
    auto &table = s_hooks.tables.instruction;
    size_t i = first_at(table, phys);
    if (i >= table.size() || table[i].address != phys) return;
    // Read once before the loop, so all hooks at this address are compared with the same word even
    // if one of them changes the code.
    const uint32_t word = stored_word(pc);
    for (; i < table.size() && table[i].address == phys; i++) {
        const ActiveInstructionHook hook = table[i];
        if (!hook.instruction || hook.word != word) continue;
        const uint32_t before = ctx->pc;
        run_as(hook.plugin, nullptr, [&] { hook.instruction(ctx, pc); });
        // An instruction hook may change registers and memory but not the flow of control; a
        // changed pc ends the process with a message naming the plugin.
        if (ctx->pc != before) {
            std::fprintf(stderr, "quorvalen: instruction hook of %s at 0x%08X changed the PC; stopping\n",
                         hook.plugin ? hook.plugin->id.c_str() : "?", pc);
            std::abort();
        }
        // r0 reads as zero on the CPU, so a value the hook stored there is wiped before guest code
        // can see it.
        ctx->gpr[0] = 0;
    }
}

// Lets hooks redirect a load or store. Each matching hook receives the address the previous one
// produced, and the last accepted address is returned.
uint32_t psx_mod_memory_address(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t address) {
    if (!g_psx_mod_counts.instruction_hooks || !ctx || pc > kHighestGuestAddress || shared_state_locked(state()))
        return address;
    const uint32_t phys = pc & kPhysicalMask;
    auto &table = s_hooks.tables.instruction;
    size_t i = first_at(table, phys);
    if (i >= table.size() || table[i].address != phys) return address;
    uint32_t result = address;
    bool stored_checked = false, stored_matches = false;
    for (; i < table.size() && table[i].address == phys; i++) {
        const ActiveInstructionHook hook = table[i];
        if (!hook.memory_address || hook.word != word) continue;
        if (!stored_checked) {
            // Memory is read only once a hook matches the word being executed, and at most once
            // per call. If the stored word differs, the original address is returned.
            stored_matches = stored_word(pc) == word;
            stored_checked = true;
        }
        if (!stored_matches) return address;
        uint32_t moved = result;
        run_as(hook.plugin, nullptr, [&] { moved = hook.memory_address(ctx, pc, word, result); });
        // A move must keep the low two bits. From 0x80010004, 0x80020008 is accepted, while
        // 0x80020006 is counted and dropped, and the next hook still gets 0x80010004.
        if ((moved & 3u) != (result & 3u))
            counter_add("mod.memory_address.bad_alignment", 1);
        else
            result = moved;
    }
    return result;
}

void mod_runtime_on_vblank(void) {
    RuntimeMods &mods = state();
    // Counted before the checks, so mod_runtime_vblanks advances without plugins and in
    // own-features mode, where the callbacks themselves are skipped.
    mods.vblanks++;
    if (!mods.initialised || !mods.committed.ok || mods.own_features_netplay) return;
    for (size_t i = 0; i < mods.committed.plugins.size(); i++) {
        const Plugin *p = &mods.committed.plugins[i];
        run_as(p, nullptr, [&] { mod_invoke_vblank_plugin(p->id); });
    }
}

int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, ModEntryCallback entry) {
    // Entry and filter registration refuse address 0 and a null callback here; the three functions
    // after them test only the id and pass the rest on to the registry.
    return id && address && entry && mod_register_function_entry_plugin(id, address, entry) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, ModFilterCallback filter) {
    return id && address && filter && mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address, ModEntryCallback function) {
    return id && mod_register_guest_function_plugin(id, address, function) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t word, ModEntryCallback hook) {
    return id && mod_register_instruction_plugin(id, address, word, hook) ? 1 : 0;
}
int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t word,
                                           ModMemoryAddressCallback hook) {
    return id && mod_register_memory_address_plugin(id, address, word, hook) ? 1 : 0;
}

} // extern "C"
