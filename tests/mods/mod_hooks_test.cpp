// The plugin context and the guest hooks of a session's plugins, with test
// plugins registered the way compiled-in plugins are: from static
// constructors, before the registry is sealed. Each case runs as its own
// process, so activation starts from an empty runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "exec/psx_dispatch_loop.h"
#include "config/startup_config.h"
#include "host/session_apply.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/interp_fixture.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu_seams.h"
#include "mods/func_override.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_runtime_state.h"
#include "support/test_support.h"

namespace {

using namespace QuorvalenV4;
using namespace qvtest::mips;
using Plugin = ModResolution::Plugin;

constexpr uint32_t kEntryFn = 0x80020000u;
constexpr uint32_t kFilterFn = 0x80020100u;
constexpr uint32_t kHostOutputFn = 0x80020200u;
constexpr uint32_t kThrowFn = 0x80020300u;
// The low sixteen bits are zero, which is why instruction_hook records "insn 0" for this address.
constexpr uint32_t kHookedInsn = 0x80040000u;
constexpr uint32_t kHookedLoad = 0x80040100u;
constexpr uint32_t kOverrideFn = 0x80060200u;

// What the test plugins did, and what they are told to do.
std::vector<std::string> g_calls;
bool g_a_finishes = false;
int g_a_filter = 0;
// Bytes that load_hook adds to the address of the hooked load; 0 leaves the access where it was.
uint32_t g_load_shift = 0;
// Starts at -1, which is neither answer of psx_mod_finish_function, so a hook that never ran
// cannot look like one that was refused.
int g_finish_result = -1;
// Kept only to compare addresses. The context a host-output hook receives may be gone once the
// hook returns, so this must not be dereferenced later.
const CPUState *g_seen_cpu = nullptr;

// psx_mod_finish_function names the context by a 64-bit integer, so the pointer is widened through
// uintptr_t, whatever the host's pointer size.
uint64_t address_of(CPUState *ctx) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx)); }

// An entry hook returns nothing; it ends the guest function by calling psx_mod_finish_function
// while it runs.
void entry_a(CPUState *ctx, uint32_t) {
    g_calls.push_back("a");
    if (g_a_finishes) psx_mod_finish_function(address_of(ctx));
}
void entry_b(CPUState *, uint32_t) { g_calls.push_back("b"); }
// A filter, unlike an entry hook, decides by its return value: nonzero finishes the function and
// keeps later plugins from being asked.
int filter_a(CPUState *, uint32_t) { return g_calls.push_back("filter a"), g_a_filter; }
int filter_b(CPUState *, uint32_t) { return g_calls.push_back("filter b"), 0; }

// Tries to change everything a hook could reach.
void host_output_entry(CPUState *ctx, uint32_t) {
    g_calls.push_back("host output");
    g_seen_cpu = ctx;
    // Memory is attacked by two routes, the context's own store function here and the mod
    // interface below, since blocking one would not block the other.
    ctx->write_word(0x80030000u, 0xDEADBEEFu);
    ctx->gpr[2] = 99;
    psx_mod_write_word(0x80030004u, 1);
    g_finish_result = psx_mod_finish_function(address_of(ctx));
    // The copy reads memory without side effects.
    g_calls.push_back(ctx->read_word(0x80030008u) == 0x12345678u ? "peeked" : "not peeked");
}

void throwing_entry(CPUState *, uint32_t) { throw std::runtime_error("plugin failed"); }

void instruction_hook(CPUState *, uint32_t pc) { g_calls.push_back("insn " + std::to_string(pc & 0xFFFFu)); }

// The returned address is the one the load is asked to use; the runtime may still refuse it and
// keep the original.
uint32_t load_hook(const CPUState *, uint32_t, uint32_t, uint32_t address) { return address + g_load_shift; }

// Records which plugin the runtime holds as current during the callback, so a call made without
// that context appears as "vblank none".
void vblank_callback() {
    const Plugin *current = modrt::state().current_plugin;
    g_calls.push_back("vblank " + (current ? current->id : std::string("none")));
}

// A return of 1 tells the dispatcher that the guest function has been handled and must not run.
int guest_calls_override(CPUState *ctx) {
    g_calls.push_back("override");
    return ctx != nullptr;
}

// Registration only makes a callback available. It takes effect when activate puts a plan in force
// that names the same plugin id.
struct RegisterTestPlugins {
    RegisterTestPlugins() {
        mod_register_function_entry_plugin("test.a", kEntryFn, entry_a);
        mod_register_function_entry_plugin("test.b", kEntryFn, entry_b);
        mod_register_function_filter_plugin("test.a", kFilterFn, filter_a);
        mod_register_function_filter_plugin("test.b", kFilterFn, filter_b);
        mod_register_function_entry_plugin("test.host-output", kHostOutputFn, host_output_entry);
        mod_register_function_entry_plugin("test.throws", kThrowFn, throwing_entry);
        // The instruction word is part of the registration: the hook belongs to this address only
        // while this word is stored there.
        mod_register_instruction_plugin("test.insn", kHookedInsn, addiu(t0, zero, 1), instruction_hook);
        mod_register_memory_address_plugin("test.insn", kHookedLoad, lw(t1, 0, t0), load_hook);
        psx_mod_register_vblank_plugin("test.vblank", vblank_callback);
        // A plan selects this override by the id before the colon, "test.override"; the whole name
        // is what the activation error prints.
        psx_mod_register_function_override("test.override:guest-call", kOverrideFn, guest_calls_override, nullptr, 0, 7);
    }
} g_register_test_plugins;

// The id must equal a registered one for the plan to arm anything. For "test.a" the package
// becomes "pkg.test.a".
Plugin plugin(const char *id, bool host_output = false) {
    Plugin p;
    p.id = id;
    p.package = std::string("pkg.") + id;
    p.feature = "main";
    p.host_output = host_output;
    return p;
}

// Puts a valid plan of these plugins in force and starts a session on it.
void activate(std::vector<Plugin> plugins, bool own_features = false) {
    // The plan is written straight into the runtime state, without resolving any packages, and
    // must be complete before mod_runtime_activate_plugins reads it. Calling this again stands for
    // starting another session.
    modrt::RuntimeMods &m = modrt::state();
    m.initialised = true;
    // Hooks of the previous plan go before the new one is armed: the first case activates the same
    // two plugins five times and expects four hooks each time.
    modrt::clear_function_entry_hooks();
    m.committed = ModResolution();
    m.committed.ok = true;
    m.committed.fingerprint = "fp-hooks";
    m.committed.plugins = std::move(plugins);
    m.own_features_netplay = own_features;
    mod_runtime_activate_plugins();
}

// A counter that was never touched is not in the snapshot and reads as 0. The loop is bounded by
// the arrays as well as by n, because the snapshot reports how many counters exist even when fewer
// fit.
uint64_t counter(const char *name) {
    const char *names[128];
    uint64_t totals[128];
    const int n = psx_mod_counters_snapshot(names, totals, nullptr, 128, nullptr);
    for (int i = 0; i < n && i < 128; i++)
        if (std::strcmp(names[i], name) == 0) return totals[i];
    return 0;
}

// Declared ahead of its definition further down because SetUp has to zero it.
extern int g_override_adds;

class ModHooks : public qvtest::InterpTest {
protected:
    void SetUp() override {
        qvtest::InterpTest::SetUp();
        mod_runtime_reset_for_tests();
        func_override_clear();
        g_override_adds = 0;
    }
    // The hooks, overrides and plugins a case installed go with it: left
    // in place, they keep the interpreter's blocks from chaining and send
    // generated stores down the watched road.
    void TearDown() override {
        mod_runtime_reset_for_tests();
        func_override_clear();
    }
};

TEST_F(ModHooks, TwoPluginsOnOneFunctionRunInPlanOrderUntilOneFinishesIt) {
    struct Case {
        const char *what;
        bool b_first;
        uint32_t address;
        bool a_finishes;
        int a_filter;
        std::vector<std::string> calls;
        int finished;
    };
    const Case cases[] = {
        {"entries, none finishes", false, kEntryFn, false, 0, {"a", "b"}, 0},
        {"the first entry finishes", false, kEntryFn, true, 0, {"a"}, 1},
        {"plan order decides", true, kEntryFn, true, 0, {"b", "a"}, 1},
        {"a filter that finishes stops the second", false, kFilterFn, false, 1, {"filter a"}, 1},
        {"a filter that declines", false, kFilterFn, false, 0, {"filter a", "filter b"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        activate(c.b_first ? std::vector<Plugin>{plugin("test.b"), plugin("test.a")}
                           : std::vector<Plugin>{plugin("test.a"), plugin("test.b")});
        // Two plugins with an entry hook and a filter each make four; the count covers all
        // addresses, not just the one called below.
        ASSERT_EQ(g_psx_mod_counts.function_entry_hooks, 4u);
        g_calls.clear();
        g_a_finishes = c.a_finishes, g_a_filter = c.a_filter;
        // pc and r31 start out different so that the two outcomes can be told apart: a finished
        // function returns at once to 0x80012340, while an unfinished one leaves pc at 0x1234.
        cpu.pc = 0x1234u;
        cpu.gpr[31] = 0x80012340u;
        EXPECT_EQ(psx_mod_function_entry(&cpu, c.address), c.finished);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(cpu.pc, c.finished ? 0x80012340u : 0x1234u);
        EXPECT_EQ(modrt::state().current_plugin, nullptr) << "the context is put back";
        EXPECT_EQ(psx_mod_function_entry_active(), 0);
    }
    // Another session without them: nothing is hooked.
    activate({});
    EXPECT_EQ(g_psx_mod_counts.function_entry_hooks, 0u);
    EXPECT_EQ(psx_mod_function_entry(&cpu, kEntryFn), 0);
}

TEST_F(ModHooks, HostOutputHooksLeaveGuestMemoryAndRegistersAsTheyWere) {
    // The first two words are the targets of the hook's stores. The third is only read, to show
    // that the hook's copy still sees real guest memory.
    poke(0x80030000u, 0x11111111u);
    poke(0x80030004u, 0x22222222u);
    poke(0x80030008u, 0x12345678u);
    activate({plugin("test.host-output", true)}, true);
    cpu.gpr[31] = 0x80012340u;
    cpu.pc = 0x4444u;
    const CPUState before = cpu;
    g_calls.clear();
    EXPECT_EQ(psx_mod_function_entry(&cpu, kHostOutputFn), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"host output", "peeked"}));
    EXPECT_NE(g_seen_cpu, &cpu) << "the hook ran on a copy";
    EXPECT_EQ(g_finish_result, 0) << "a host-output hook cannot finish the function";
    // The copy had v0 set to 99, so equality with the snapshot shows that nothing was copied back
    // into the real context.
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
    EXPECT_EQ(peek(0x80030000u), 0x11111111u);
    EXPECT_EQ(peek(0x80030004u), 0x22222222u);
    EXPECT_EQ(psx_mod_host_output_scope(), 0);
    // The same plugin outside its hook still cannot write in this mode.
    modrt::state().current_plugin = &modrt::state().committed.plugins[0];
    psx_mod_write_word(0x80030004u, 5);
    // The pointer leads into the committed plan's plugin list, so it is cleared before that plan
    // can be replaced.
    modrt::state().current_plugin = nullptr;
    EXPECT_EQ(peek(0x80030004u), 0x22222222u);
}

TEST_F(ModHooks, AnInstructionHookRunsOnlyWhileItsWordIsStored) {
    activate({plugin("test.insn")});
    // The memory-address hook is counted together with the instruction hook, hence two for one
    // plugin.
    ASSERT_EQ(g_psx_mod_counts.instruction_hooks, 2u);
    g_calls.clear();
    place(kHookedInsn, {addiu(t0, zero, 1), nop});
    step(kHookedInsn, 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"insn 0"});
    // An overlay replaced the code: the hook is skipped.
    place(kHookedInsn, {addiu(t0, zero, 2), nop});
    step(kHookedInsn, 1);
    EXPECT_EQ(g_calls.size(), 1u);
    // t0 holds 2, so the replaced instruction itself ran normally; only the hook was left out.
    EXPECT_EQ(cpu.gpr[t0], 2u);
    // The overlay holding the expected word is back.
    place(kHookedInsn, {addiu(t0, zero, 1), nop});
    step(kHookedInsn, 1);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(ModHooks, AMemoryAddressHookMayMoveAnAccessOnlyByWholeWords) {
    activate({plugin("test.insn")});
    place(kHookedLoad, {lw(t1, 0, t0), nop, nop});
    poke(0x80050000u, 0x11111111u);
    poke(0x80050004u, 0x22222222u);
    struct Case {
        uint32_t shift;
        uint32_t loaded;
        uint64_t refused;
    };
    // The counter is never cleared between cases, so refused is a running total. A shift of 4
    // loads the next word; 2 is refused, loads the original word and raises the total to 1; 0 is
    // accepted and leaves it at 1.
    for (const Case &c : {Case{4, 0x22222222u, 0}, Case{2, 0x11111111u, 1}, Case{0, 0x11111111u, 1}}) {
        SCOPED_TRACE(c.shift);
        g_load_shift = c.shift;
        cpu.gpr[t0] = 0x80050000u;
        // Cleared so that the value loaded in the previous case cannot satisfy the check.
        cpu.gpr[t1] = 0;
        step(kHookedLoad, 3);
        EXPECT_EQ(cpu.gpr[t1], c.loaded);
        EXPECT_EQ(counter("mod.memory_address.bad_alignment"), c.refused);
    }
}

TEST_F(ModHooks, AThrowingCallbackPutsTheContextBack) {
    activate({plugin("test.throws")});
    Plugin outer = plugin("outer");
    // Every field is given a value other than its default, in the order entry depth, replacement
    // depth, plugin, context, finished. Simply resetting the context after the exception would
    // therefore fail.
    const FunctionEntryContext was = {3, 2, &outer, &cpu, 1};
    mod_runtime_function_entry_context_restore(&was);
    EXPECT_THROW(psx_mod_function_entry(&cpu, kThrowFn), std::runtime_error);
    FunctionEntryContext now{};
    mod_runtime_function_entry_context_save(&now);
    EXPECT_EQ(now.function_entry_depth, 3);
    EXPECT_EQ(now.replacement_depth, 2);
    EXPECT_EQ(now.plugin, &outer);
    EXPECT_EQ(now.cpu, &cpu);
    EXPECT_EQ(now.finished, 1);
    // The restored context points at the local plugin outer, so an empty one is put in its place
    // before that object goes out of scope.
    const FunctionEntryContext none{};
    mod_runtime_function_entry_context_restore(&none);
}

TEST_F(ModHooks, WritesReachOnlyGrantedMemoryWhole) {
    struct Case {
        const char *what;
        uint32_t address;
        bool lands;
    };
    const Case cases[] = {
        {"the last RAM word", 0x801FFFFCu, true},
        {"a RAM mirror", 0x00600010u, true},
        {"the scratchpad", 0x1F8003FCu, true},
        {"a word over the end of RAM", 0x801FFFFEu, false},
        {"a word over the end of the address space", 0xFFFFFFFEu, false},
        {"an I/O register", 0x1F801070u, false},
        {"mod memory not yet allocated", 0x9F000000u, false},
        {"the ROM", 0xBFC00000u, false},
    };
    // Counts the refusals so far, because the runtime's counter is cumulative too: a landed write
    // must leave it alone and a refused one must add exactly one.
    uint64_t refused = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t before = psx_mod_read_word(c.address & ~3u);
        psx_mod_write_word(c.address, 0xA5A5A5A5u);
        if (c.lands) {
            EXPECT_EQ(psx_mod_read_word(c.address), 0xA5A5A5A5u);
        } else {
            EXPECT_EQ(psx_mod_read_word(c.address & ~3u), before);
            refused++;
        }
        EXPECT_EQ(counter("mod.write.refused"), refused);
    }
    // Allocated mod memory is granted up to its fill level.
    ASSERT_EQ(psx_mod_alloc_guest_memory(8, 4), 0x9F000000u);
    // The eight bytes run from 0x9F000000 to 0x9F000007, so this is the last whole word. The same
    // block's first address was refused above, before the allocation.
    psx_mod_write_word(0x9F000004u, 7);
    EXPECT_EQ(psx_mod_read_word(0x9F000004u), 7u);
    // This word would end two bytes beyond the fill level, so it is refused whole.
    psx_mod_write_word(0x9F000006u, 7);
    EXPECT_EQ(counter("mod.write.refused"), refused + 1);
}

// A code word lands in the one copy of RAM it names, through any segment
// or mirror, and the code tracker marks that copy's page.
TEST_F(ModHooks, ACodeWordTellsTheCodeTrackerThroughAnyRamMirror) {
    // The expected physical addresses hold only for 2 MB of RAM: 0x720030 is three times 0x200000
    // plus 0x120030.
    ASSERT_EQ(psx_ram_size(), 0x200000u);
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t phys;
    };
    const Case cases[] = {
        {"the cached segment", 0x80100010u, 0x100010u},
        {"the uncached segment", 0xA0110020u, 0x110020u},
        {"the fourth mirror", 0x80720030u, 0x120030u},
        {"a mirror in the user segment", 0x00330040u, 0x130040u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each bitmap word covers 32 pages, so page 40, for example, is bit 8 of word 1.
        const uint32_t page = c.phys / PSX_DIRTY_RAM_PAGE_BYTES, bit = 1u << (page & 31);
        // The bit must be clear beforehand or the check after the write would prove nothing, which
        // is why each case uses a page of its own.
        ASSERT_EQ(dirty_ram_get_bitmap_word(page / 32) & bit, 0u);
        const uint32_t generation = g_dirty_ram.code_gen;
        psx_mod_write_code_word(c.address, 0x24420001u);
        // Read back through the cached segment at the plain physical address, so a write that went
        // to some other copy is noticed.
        EXPECT_EQ(peek(0x80000000u | c.phys), 0x24420001u);
        EXPECT_EQ(dirty_ram_get_bitmap_word(page / 32) & bit, bit);
        EXPECT_EQ(g_dirty_ram.code_gen, generation + 1);
    }
}

// A guest routine v0 += 1, and a caller that calls it once and returns to
// the harness.
constexpr uint32_t kGuestFn = 0x80060100u;
constexpr uint32_t kCaller = 0x80070000u;
int g_override_adds = 0;
// Wraps the guest function instead of replacing it: the original runs first and its v0 is then
// raised by 10. The counter goes up only if call_original comes back, which the escape case relies
// on.
int override_running_original(CPUState *ctx) {
    func_override_call_original(ctx);
    ctx->gpr[v0] += 10;
    g_override_adds++;
    return 1;
}
int declining_override(CPUState *) { return 0; }

TEST_F(ModHooks, OverridesChargeOnlyWhatTheyHandleAndCanRunTheGuestFunction) {
    ASSERT_EQ(func_override_add("declines", 0x80060000u, declining_override, 100), 0);
    ASSERT_EQ(func_override_add("handles", 0x80060010u, guest_calls_override, 100), 0);
    // Adding fills the table; installing is what makes the dispatcher's hook available, so it has
    // to come before the hook is used and is repeated after the later addition.
    func_override_install();
    ASSERT_NE(g_psx_dispatch.func_override_hook, nullptr);
    uint64_t t = psx_get_cycle_count();
    // The hook takes the physical address, so 0x80060000 is passed as 0x00060000.
    EXPECT_EQ(g_psx_dispatch.func_override_hook(&cpu, 0x00060000u), 0);
    EXPECT_EQ(psx_get_cycle_count(), t) << "a decline charges nothing";
    EXPECT_EQ(g_psx_dispatch.func_override_hook(&cpu, 0x00060010u), 1);
    EXPECT_EQ(psx_get_cycle_count(), t + 100);
    uint64_t calls = 0;
    // Index 0 is the first override added, the declining one. Null pointers stand for the fields
    // that are not wanted.
    ASSERT_TRUE(func_override_get(0, nullptr, 0, nullptr, &calls));
    EXPECT_EQ(calls, 1u) << "a decline is still a call";

    // call_original runs the guest code once under the override.
    ASSERT_EQ(func_override_add("around", kGuestFn, override_running_original, -1), 0);
    func_override_install();
    place(kGuestFn, {addiu(v0, v0, 1), jr(ra), nop});
    // The jal overwrites r31, so the caller first saves its own return address on the guest stack;
    // i(0x2B, sp, ra, 0) is sw ra, 0(sp). Without that, the final jr ra would never reach the
    // harness's exit address.
    place(kCaller, {addiu(sp, sp, -8), i(0x2B, sp, ra, 0), jal(kGuestFn), nop, lw(ra, 0, sp), nop, addiu(sp, sp, 8),
                    jr(ra), nop});
    cpu.pc = kCaller;
    cpu.gpr[v0] = 0;
    cpu.gpr[sp] = 0x801FFF00u;
    cpu.gpr[ra] = kQvGuestExitPc;
    const QvGuestRun run = qv_guest_run(&cpu, 2);
    ASSERT_TRUE(run.finished) << run.error;
    // One add means call_original reached the guest code rather than entering the override again.
    // From 0, the guest adds 1 and the override 10, which gives 11.
    EXPECT_EQ(g_override_adds, 1);
    EXPECT_EQ(cpu.gpr[v0], 11u) << "the guest function ran once, inside the override";
}

// The guest function under call_original calls one whose override leaves
// for the lobby: the escape abandons both overrides' frames.
constexpr uint32_t kEscapeFn = 0x80060300u;
// Control must not come back from the request; the lines after it are reached only when it does,
// and then fail the case.
int override_escaping(CPUState *) {
    psx_request_return_to_lobby();
    ADD_FAILURE() << "the request returned";
    return 1;
}

TEST_F(ModHooks, AnEscapeInsideCallOriginalLeavesNoOverrideRunning) {
    ASSERT_EQ(func_override_add("around", kGuestFn, override_running_original, -1), 0);
    ASSERT_EQ(func_override_add("escapes", kEscapeFn, override_escaping, -1), 0);
    func_override_install();
    place(kEscapeFn, {jr(ra), nop});
    // Here the guest function is itself a caller. The chain is kCaller, the "around" override,
    // this code through call_original, then the "escapes" override at kEscapeFn.
    place(kGuestFn, {addiu(sp, sp, -8), i(0x2B, sp, ra, 0), jal(kEscapeFn), nop, lw(ra, 0, sp), nop, addiu(sp, sp, 8),
                     jr(ra), nop});
    place(kCaller, {addiu(sp, sp, -8), i(0x2B, sp, ra, 0), jal(kGuestFn), nop, lw(ra, 0, sp), nop, addiu(sp, sp, 8),
                    jr(ra), nop});
    cpu.pc = kCaller;
    cpu.gpr[sp] = 0x801FFF00u;
    cpu.gpr[ra] = kQvGuestExitPc;
    // The run's result is not looked at, since the guest is not expected to reach the exit
    // address; the scheduler's escape code tells how it ended.
    qv_guest_run(&cpu, 2);
    EXPECT_EQ(psx_scheduler_state()->escape.code, static_cast<uint32_t>(PSX_SCHED_ESC_LOBBY));
    psx_clear_return_to_lobby();
    // The escape passed over the part of override_running_original that follows call_original, so
    // its add never happened.
    EXPECT_EQ(g_override_adds, 0);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
}

TEST_F(ModHooks, AFinishedFunctionIsSkippedByTheInterpretedCaller) {
    activate({plugin("test.a")});
    place(kEntryFn, {addiu(v0, v0, 1), jr(ra), nop});
    // Two calls in a row show that a skipped function also returns properly: the second jal is
    // reached only if the first came back behind its delay slot.
    place(kCaller, {addiu(sp, sp, -8), i(0x2B, sp, ra, 0), jal(kEntryFn), nop, jal(kEntryFn), nop, lw(ra, 0, sp), nop,
                    addiu(sp, sp, 8), jr(ra), nop});
    for (const bool finishes : {false, true}) {
        SCOPED_TRACE(finishes);
        g_calls.clear();
        g_a_finishes = finishes;
        cpu.pc = kCaller;
        cpu.gpr[v0] = 0;
        cpu.gpr[sp] = 0x801FFF00u;
        cpu.gpr[ra] = kQvGuestExitPc;
        const QvGuestRun run = qv_guest_run(&cpu, 2);
        ASSERT_TRUE(run.finished) << run.error;
        EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "a"}));
        // The guest body adds 1 per call, giving 2 when the hook lets it run. When the hook
        // finishes the function, v0 stays 0 although the hook still ran twice.
        EXPECT_EQ(cpu.gpr[v0], finishes ? 0u : 2u);
    }
}

TEST_F(ModHooks, TheOverrideTableRefusesAFullTableAndASecondOverrideOfAnAddress) {
    ASSERT_EQ(func_override_add("first", 0x80061000u, declining_override, 0), 0);
    // Both addresses are physical 0x00061000, so the table treats the uncached one as a duplicate.
    // The codes seen here are 1 for a full table, 2 for a bad cycle count and 3 for a taken
    // address.
    EXPECT_EQ(func_override_add("same place", 0xA0061000u, declining_override, 0), 3);
    EXPECT_EQ(func_override_add("bad cycles", 0x80061004u, declining_override, -2), 2);
    // Starts at 1 because "first" already holds a slot; the refused attempts used none.
    for (int k = 1; k < PSX_FUNC_OVERRIDE_MAX; k++)
        ASSERT_EQ(func_override_add("filler", 0x80100000u + 4u * k, declining_override, 0), 0) << k;
    EXPECT_EQ(func_override_add("one too many", 0x80200000u, declining_override, 0), 1);
    EXPECT_EQ(func_override_count(), PSX_FUNC_OVERRIDE_MAX);
}

TEST_F(ModHooks, APlanPluginsOverrideIsArmedOnlyForItsSessionAndNotInOwnFeaturesNetplay) {
    activate({plugin("test.override")});
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    ASSERT_EQ(func_override_count(), 1);
    g_calls.clear();
    EXPECT_EQ(g_psx_dispatch.func_override_hook(&cpu, kOverrideFn & 0x1FFFFFFFu), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"override"});
    activate({plugin("test.a")});
    EXPECT_EQ(func_override_count(), 0) << "not armed for a plan without its plugin";

    // With own-features netplay the same plan fails as a whole: an error is kept, the plan is no
    // longer ok and no override stays in the table.
    activate({plugin("test.override")}, true);
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    EXPECT_STREQ(mod_runtime_activation_error(), "Cannot arm function override test.override:guest-call (registration error 2)");
    EXPECT_FALSE(modrt::state().committed.ok);
    EXPECT_EQ(func_override_count(), 0);
    // The session start stops on it.
    modrt::state().committed.ok = true;
    qvtest::StderrCapture err;
    // The plan's ok flag has just been set back to true, so it is the kept activation error that
    // stops the start, and its text is what gets printed.
    EXPECT_FALSE(session_mod_state_reset(false));
    EXPECT_EQ(err.take(), "quorvalen: Cannot arm function override test.override:guest-call (registration error 2)\n");
}

TEST_F(ModHooks, VBlankCallbacksRunAsTheirPluginOnlyWhileTheirSessionLasts) {
    activate({plugin("test.vblank")});
    ASSERT_NE(g_gpu_mod_seam, nullptr);
    g_calls.clear();
    const uint64_t seen = mod_runtime_vblanks();
    // Called directly in the GPU's place, so exactly one vertical blank is delivered.
    g_gpu_mod_seam->on_vblank();
    EXPECT_EQ(g_calls, std::vector<std::string>{"vblank test.vblank"});
    EXPECT_EQ(mod_runtime_vblanks(), seen + 1);
    EXPECT_EQ(modrt::state().current_plugin, nullptr);
    activate({});
    EXPECT_EQ(g_gpu_mod_seam, nullptr) << "a session without plugins leaves the GPU alone";
}

// A replacement that moves r31 still returns where its caller said.
int replacement_moving_ra(CPUState *ctx, uint32_t) {
    // The changed r31 must not decide the return: the test expects pc to be 0x80012340, the value
    // r31 had before the replacement ran.
    ctx->gpr[31] = 0x80099990u;
    return 1;
}
int replacement_declining(CPUState *, uint32_t) { return 0; }

TEST_F(ModHooks, ReplacementsReturnToTheCallersR31AndKeepTheirTablePacked) {
    EXPECT_EQ(psx_mod_set_function_replacement(0x80080002u, replacement_declining), 0) << "unaligned";
    ASSERT_EQ(psx_mod_set_function_replacement(0x80080000u, replacement_declining), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80080010u, replacement_declining), 1);
    ASSERT_EQ(psx_mod_set_function_replacement(0x80080020u, replacement_moving_ra), 1);
    // Removing the first moves the last into its place.
    ASSERT_EQ(psx_mod_set_function_replacement(0x80080000u, nullptr), 1);
    // The table now holds the replacement for 0x80080020 and the one for 0x80080010. Both are
    // called below to show that the move lost neither.
    EXPECT_EQ(g_psx_mod_counts.function_replacements, 2u);
    cpu.gpr[31] = 0x80012340u;
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0xA0080010u), 0);
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80080020u), 1);
    EXPECT_EQ(cpu.pc, 0x80012340u);
    // The depth is back to zero after a declined call as well as a handled one.
    EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
    // Values 2 to 63 add 62 replacements to the two that are left, which fills the table at 64.
    for (uint32_t k = 2; k < 64; k++) ASSERT_EQ(psx_mod_set_function_replacement(0x80090000u + 4u * k, replacement_declining), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x800A0000u, replacement_declining), 0) << "64 in use";
    EXPECT_EQ(psx_mod_set_function_replacement(0x80080020u, replacement_declining), 1) << "an existing one changes";
}

// Fills the whole buffer and writes no terminator, so it is up to psx_mod_run_command to end the
// text: eight bytes come out as seven x's and a NUL. The 5 shows that the command's own result is
// passed on.
int fill_output(const char *, char *out, uint32_t size) {
    std::memset(out, 'x', size);
    return 5;
}
// The brackets make empty arguments visible. The null passed below gives "[]", so a command
// receives an empty string in that case and not a null pointer.
int echo_arguments(const char *args, char *out, uint32_t size) {
    std::snprintf(out, size, "[%s]", args);
    return 0;
}

TEST(ModGuestAccess, CommandsAndCountersKeepTheirBounds) {
    psx_mod_guest_access_reset();
    // Names may have at most 63 characters, so these two lie on either side of the limit.
    const std::string longest(63, 'c'), too_long(64, 'c');
    EXPECT_EQ(psx_mod_register_command(longest.c_str(), echo_arguments), 1);
    EXPECT_EQ(psx_mod_register_command(too_long.c_str(), echo_arguments), 0);
    EXPECT_EQ(psx_mod_register_command("", echo_arguments), 0);
    // The 63-character name already took one of the sixteen slots, and the two refused names took
    // none, so fifteen more fill the table.
    for (int k = 1; k < 16; k++) ASSERT_EQ(psx_mod_register_command(("cmd" + std::to_string(k)).c_str(), echo_arguments), 1);
    EXPECT_EQ(psx_mod_register_command("one-more", echo_arguments), 0);
    EXPECT_EQ(psx_mod_register_command("cmd1", fill_output), 1) << "a known name is replaced in a full table";
    char out[8];
    EXPECT_EQ(psx_mod_run_command("cmd1", nullptr, out, sizeof out), 5);
    EXPECT_EQ(std::string(out), "xxxxxxx") << "the output ends in NUL";
    EXPECT_EQ(psx_mod_run_command(longest.c_str(), nullptr, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), "[]");
    // An unknown command gives -1 and also empties the buffer, which still held "[]" from the call
    // before.
    EXPECT_EQ(psx_mod_run_command("missing", "a", out, sizeof out), -1);
    EXPECT_EQ(std::string(out), "");

    // The vector is static and reserved to its full size, so no string moves or dies and each
    // c_str() pointer stays good for as long as the counter table may refer to it.
    static std::vector<std::string> names;
    names.reserve(130);
    for (int k = 0; k < 130; k++) names.push_back("counter." + std::to_string(k));
    // The table holds 128 names. The last two find no room, and their amounts of 2 each go into
    // the overflow total of 4.
    for (const std::string &n : names) psx_mod_counter_add(n.c_str(), 2);
    psx_mod_counter_add(std::string("counter.0").c_str(), 3); // found by its text
    uint64_t overflow = 0, totals[1];
    const char *first[1];
    // The arrays have room for one entry, yet the return value is the full number of counters. The
    // first total is 5: 2 from the loop and 3 from the separate string with the same text.
    EXPECT_EQ(psx_mod_counters_snapshot(first, totals, nullptr, 1, &overflow), 128);
    EXPECT_STREQ(first[0], "counter.0");
    EXPECT_EQ(totals[0], 5u);
    EXPECT_EQ(overflow, 4u) << "the 129th and 130th names";

    EXPECT_EQ(psx_mod_alloc_guest_memory(0, 4), 0u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 3), 0u) << "not a power of two";
    // A single block of 1 MiB uses up all mod memory, so even the one-byte request after it gets
    // 0. The two refused requests before it took nothing, as this block still starts at the base
    // address.
    EXPECT_EQ(psx_mod_alloc_guest_memory(1u << 20, 1), 0x9F000000u);
    EXPECT_EQ(psx_mod_alloc_guest_memory(1, 1), 0u);
    psx_mod_guest_access_reset(); // a full counter table would take the next cases' counts
}

} // namespace
