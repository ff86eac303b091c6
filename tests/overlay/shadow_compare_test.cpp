// The shadow comparison of native overlay routines against the
// interpreter, with the hand-written shadow module
// (tests/overlay/modules/shadow_module.c): a right routine passes and,
// after the pass limit, runs natively; each deliberately wrong routine is
// caught with its difference kind, gated, recorded and reported.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <setjmp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bus_observer.h"
#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/lockstep.h"
#include "guest_harness.h"
#include "overlay/loader_diag.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "overlay/overlay_shadow.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModules = QV_OVERLAY_MODULES_DIR;
// kSwitch lies between kBase and the first numbered routine at 0x80110100, so the 12 bytes of code
// at each address never overlap.
constexpr uint32_t kBase = 0x80110000u, kSwitch = 0x80110080u, kRet = 0x80100800u;
// With 41 in a0 the right result is 42 (0x2A), and the routine with a wrong v0 returns 43 (0x2B).
// Both values show up in the dump texts below.
constexpr uint32_t kArg = 41;
// addiu v0, a0, 1 / jr ra / nop
const std::vector<uint32_t> kCode = {0x24820001u, 0x03E00008u, 0u};
// The store routines: sw a0, 0(a1) / jr ra / nop, storing a0 at kTarget.
// They sit on instruction-cache lines none of the routines above use.
constexpr uint32_t kStore = 0x80112040u, kTarget = 0x80120000u;
const std::vector<uint32_t> kStoreCode = {0xACA40000u, 0x03E00008u, 0u};
// Routine 0 is at 0x80112040 and routine 3 at 0x80112340, so all four need the larger executable
// range that SetUp marks when stores are on.
uint32_t store_entry(uint32_t n) { return kStore + 0x100u * n; }

// Kind 2 gives 0x80110200 and kind 18 gives 0x80111200. The thread-switch kind alone leaves this
// pattern and uses kSwitch.
uint32_t entry_of(uint32_t kind) { return kind == PSX_SHADOW_THREAD_SWITCH ? kSwitch : kBase + 0x100u * kind; }

// The order matters: tests read divergence records back by position, so record 0 belongs to kind
// 1, record 4 to kind 5 and record 14 to kind 15. Together with kBase the list makes 17 routines.
const std::vector<uint32_t> kKinds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18};

// A symbol of the module the loader mapped (under a /proc/self/fd name).
void *module_symbol(const char *name) {
    // The handle of the main program leads to the head of the link map, and from there each loaded
    // object is asked for the symbol in turn until one has it.
    void *self = dlopen(nullptr, RTLD_LAZY);
    link_map *map = nullptr;
    if (!self || dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    for (; map; map = map->l_next) {
        if (!map->l_name || !*map->l_name) continue;
        // RTLD_NOLOAD yields a handle only for an object that is already mapped, so no second copy
        // with its own variables can appear.
        void *h = dlopen(map->l_name, RTLD_NOLOAD | RTLD_LAZY);
        if (!h) continue;
        void *sym = dlsym(h, name);
        // This gives back only the reference taken just above. The symbol's address stays good for
        // as long as the loader itself keeps the module mapped.
        dlclose(h);
        if (sym) return sym;
    }
    return nullptr;
}

// Where a guest thread switch would happen during the native replay; or,
// with g_escape set, an exception escape out of it.
int g_bail_answer = -1;
// SetUp clears the flag, and only the escape test raises it. The buffer is valid only while the
// frame that called setjmp is still running.
bool g_escape = false;
jmp_buf g_escape_buf;
void thread_switch_point() {
    if (g_escape) {
        // The fixup has to come before the longjmp, since the jump skips the rest of the replay
        // and nothing after it would put the comparison's state back.
        overlay_loader_shadow_escape_fixup(psx_exception_setjmp_epoch(), 1);
        longjmp(g_escape_buf, 1);
    }
    g_bail_answer = overlay_loader_shadow_native_thread_switch_bail();
}

// SetUp boots a guest, writes the same small routine at every entry, times it in the interpreter,
// then loads a native module whose manifest covers those addresses. Tests call dispatch: with diff
// mode on, the loader interprets the routine, replays the native version against that run and
// keeps the interpreted result. Counters, records and the candidate's gate then tell what it
// found.
class ShadowCompare : public ::testing::Test {
protected:
    // One static context serves all the tests because qv_guest_boot is given its address. SetUp
    // clears it before each boot.
    static CPUState cpu;
    void SetUp() override {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        cpu = CPUState{};
        qv_guest_boot(bios, &cpu);
        // Cache, module and shadow state are process-wide, so each test starts by emptying them.
        // That is why later checks can expect exact counter values such as 1 or 2.
        overlay_cache_reset();
        overlay_module_reset();
        overlay_shadow_reset();
        overlay_image_warm_set_delay_ms(0);
        overlay_loader_set_native_exec(1);
        std::string manifest;
        std::vector<uint32_t> entries = {kBase};
        for (uint32_t k : kKinds) entries.push_back(entry_of(k));
        // Entries below this index get kCode, and those from it on get kStoreCode. The index is 17
        // whether or not stores are added.
        const size_t plain = entries.size();
        if (with_stores())
            for (uint32_t n = 0; n < 4; n++) entries.push_back(store_entry(n));
        for (size_t i = 0; i < entries.size(); i++) {
            const uint32_t e = entries[i];
            const std::vector<uint32_t> &code = i < plain ? kCode : kStoreCode;
            std::memcpy(memory_get_ram_ptr() + (e & 0x1FFFFFu), code.data(), code.size() * 4);
            char line[96];
            // The F line carries the entry and the CRC of its words, the R line the range with its
            // length in hexadecimal: three words are 12 bytes, written as C.
            snprintf(line, sizeof line, "F %08X %08X\nR %08X %zX\n", e, qvtest::crc32_words(code), e, code.size() * 4);
            manifest += line;
        }
        // 0x2000 bytes reach past the last numbered routine at 0x80111200. The store routines
        // start at 0x80112040 and need 0x3000.
        dirty_ram_mark_executable_range(kBase & 0x1FFFFFu, with_stores() ? 0x3000u : 0x2000u);
        // What the interpreter charges for the code, its lines cached.
        for (uint32_t e : entries) interpret(e);
        // One measurement is enough for all 17 plain routines since they hold identical words. It
        // must follow the warming loop, or cache-miss cycles would be counted as well.
        interp_cycles = interpret(kBase);
        if (with_stores()) store_cycles = interpret(kStore);
        const fs::path dir = tmp.path() / "cache" / "TOV" / "gcc" / "linux-x64" / "cg22_e060fa62_gc00000000_f0";
        fs::create_directories(dir);
        module = dir / "80110000_00000001.so";
        fs::copy_file(kModules / "shadow.so", module);
        // The manifest sits beside the module under the same stem. The temporary stream closes at
        // the end of this statement, so the text is on disk before the loader starts.
        std::ofstream(fs::path(module).replace_extension(".ranges"), std::ios::binary) << manifest;
        overlay_loader_init((tmp.path() / "cache").c_str(), "TOV", 0);
        // The return value is the number of routines accepted, 17 or 21 with the stores, so a
        // single rejected manifest entry stops the test here.
        ASSERT_EQ(overlay_loader_load_module(module.c_str()), static_cast<int>(entries.size()))
            << overlay_loader_last_msg();
        // The module's cycle figures are plain variables filled in from the measurement above, so
        // a right routine charges exactly what the interpreter did.
        auto *cycles = static_cast<uint32_t *>(module_symbol("shadow_cycles"));
        hook = static_cast<void (**)()>(module_symbol("shadow_hook"));
        ASSERT_NE(cycles, nullptr);
        ASSERT_NE(hook, nullptr);
        *cycles = static_cast<uint32_t>(interp_cycles);
        auto *scycles = static_cast<uint32_t *>(module_symbol("shadow_store_cycles"));
        ASSERT_NE(scycles, nullptr);
        *scycles = static_cast<uint32_t>(store_cycles);
        *hook = thread_switch_point;
        // -1 is neither of the answers 0 and 1, so it shows that the switch point was never
        // reached.
        g_bail_answer = -1;
        g_escape = false;
    }
    // The store routines join the cache only where a test asks for them.
    virtual bool with_stores() const { return false; }
    void TearDown() override {
        // Diff mode and the filter address are global in the loader and would otherwise change how
        // the next test's dispatches run.
        overlay_loader_set_diff_mode(0);
        overlay_loader_set_diff_addr(0);
        overlay_cache_reset();
    }
    // Cycles are charged in batches, so the clock is exact only after a flush. The first flush
    // keeps earlier charges out of the difference, the second brings in those of this run.
    uint64_t interpret(uint32_t pc) {
        cpu.pc = pc;
        cpu.gpr[4] = kArg;
        cpu.gpr[5] = kTarget;
        cpu.gpr[31] = kRet;
        psx_cyc_batch_flush();
        const uint64_t before = g_psx_clock.cycle_count;
        dirty_ram_dispatch(&cpu, pc, kRet);
        psx_cyc_batch_flush();
        return g_psx_clock.cycle_count - before;
    }
    // Returns 1 if the loader handled the call and 0 if it left the routine to the caller. v0 is
    // cleared first so that a 42 from an earlier run cannot pass for a new result.
    int dispatch(uint32_t pc) {
        cpu.pc = pc;
        cpu.gpr[2] = 0;
        cpu.gpr[4] = kArg;
        cpu.gpr[5] = kTarget;
        cpu.gpr[31] = kRet;
        return overlay_loader_dispatch(&cpu, pc);
    }
    // Index of the first candidate registered at pc. Tests require it to be at least 0 before
    // using it with the gate and pass queries.
    static int32_t cand(uint32_t pc) { return overlay_loader_chain_head(pc); }
    static PsxShadowCounters counters() {
        PsxShadowCounters c{};
        overlay_shadow_counters(&c);
        return c;
    }
    // Tests take this as a baseline and look at the difference, which tells a native run from a
    // compared one: a comparison does not raise it.
    static uint64_t native_calls() {
        overlay_loader_dispatch_stats s{};
        overlay_loader_get_dispatch_stats(&s);
        return s.native_calls_total;
    }
    qvtest::TempDir tmp;
    fs::path module;
    uint64_t interp_cycles = 0, store_cycles = 0;
    // Points into the mapped module, so it may be written only after the load and while the module
    // stays loaded.
    void (**hook)() = nullptr;
};
CPUState ShadowCompare::cpu;

// The override works because SetUp calls with_stores after the object is fully built. A call from
// the base constructor would still get false.
class ShadowCompareStores : public ShadowCompare {
protected:
    bool with_stores() const override { return true; }
};

TEST_F(ShadowCompare, ARightRoutinePassesUntilTheLimitAndThenRunsNatively) {
    // With a measurement of zero the cycle comparison would prove nothing.
    ASSERT_GT(interp_cycles, 0u);
    overlay_loader_set_diff_mode(1);
    const int32_t ci = cand(kBase);
    const uint64_t native0 = native_calls();
    for (uint32_t i = 0; i < PSX_SHADOW_PASS_LIMIT; i++) {
        ASSERT_EQ(dispatch(kBase), 1);
        EXPECT_EQ(cpu.gpr[2], kArg + 1);
        EXPECT_EQ(cpu.pc, kRet);
        // The active flag has to drop after each comparison, not just after the last.
        EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    }
    EXPECT_EQ(counters().calls, PSX_SHADOW_PASS_LIMIT);
    EXPECT_EQ(counters().divergences, 0u) << "records: " << overlay_shadow_record_count();
    EXPECT_EQ(overlay_loader_shadow_passes(ci), PSX_SHADOW_PASS_LIMIT);
    EXPECT_EQ(native_calls(), native0) << "every call so far was compared, not run natively";
    EXPECT_EQ(overlay_loader_get_native_exec(), 1) << "native execution is back on";

    ASSERT_EQ(dispatch(kBase), 1);
    EXPECT_EQ(cpu.gpr[2], kArg + 1);
    EXPECT_EQ(native_calls(), native0 + 1) << "past the limit the routine runs natively";
    EXPECT_EQ(counters().calls, PSX_SHADOW_PASS_LIMIT);

    // With the filter address set the limit no longer applies.
    overlay_loader_set_diff_addr(kBase);
    // A compared call again: calls goes up by one, the native count stands still, and the pass
    // count does not go beyond the limit.
    ASSERT_EQ(dispatch(kBase), 1);
    EXPECT_EQ(counters().calls, PSX_SHADOW_PASS_LIMIT + 1);
    EXPECT_EQ(native_calls(), native0 + 1);
    EXPECT_EQ(overlay_loader_shadow_passes(ci), PSX_SHADOW_PASS_LIMIT) << "passes saturate";
}

TEST_F(ShadowCompare, EveryWrongRoutineIsCaughtWithItsKindAndGated) {
    overlay_loader_set_diff_mode(1);
    uint64_t divs = 0;
    for (uint32_t kind : kKinds) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const uint32_t pc = entry_of(kind);
        const int32_t ci = cand(pc);
        ASSERT_GE(ci, 0);
        // The call still counts as handled although the native side was wrong, because the
        // interpreted run has already done the guest's work.
        ASSERT_EQ(dispatch(pc), 1);
        EXPECT_EQ(cpu.gpr[2], kArg + 1) << "the context keeps the interpreted result";
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(counters().divergences, ++divs);
        PsxShadowRecord r{};
        ASSERT_TRUE(overlay_shadow_record_at(static_cast<uint32_t>(divs - 1), &r));
        EXPECT_EQ(r.kind, kind);
        EXPECT_EQ(r.addr, pc & 0x1FFFFFFFu) << "kept physical";
        EXPECT_EQ(r.ram_off, -1);
        EXPECT_EQ(r.cycle_interp, interp_cycles);
        // Fields that do not apply to a kind keep a neutral value: -1 for the register and 0 for
        // the hi and lo flags.
        EXPECT_EQ(r.reg, kind == PSX_SHADOW_GPR ? 2 : -1);
        EXPECT_EQ(r.hi, kind == PSX_SHADOW_HI ? 1 : 0);
        EXPECT_EQ(r.lo, kind == PSX_SHADOW_LO ? 1 : 0);
        EXPECT_EQ(overlay_loader_shadow_gated(ci), 1);
        EXPECT_EQ(overlay_loader_shadow_passes(ci), 0u);
        overlay_loader_candidate_view v{};
        overlay_loader_candidate_info(ci, &v);
        // The gate and the state are separate: every routine here is gated, but state 2 is reached
        // only through the thread switch, and the others stay at 0.
        EXPECT_EQ(v.state, kind == PSX_SHADOW_THREAD_SWITCH ? 2 : 0) << "only a thread switch blacklists";

        // Gated: neither compared nor run natively again.
        const uint64_t calls = counters().calls, native = native_calls();
        // 0 hands the routine back to the caller. Both counters must stand still, since a gated
        // routine is not tried again even with diff mode on.
        EXPECT_EQ(dispatch(pc), 0);
        EXPECT_EQ(counters().calls, calls);
        EXPECT_EQ(native_calls(), native);
    }
    EXPECT_EQ(g_bail_answer, 1) << "the switch point was told to bail";
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0) << "outside a replay nothing bails";
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist shadow scheduler divergence 0x00110080");

    PsxShadowRecord r{};
    // Positions follow kKinds. Record 0 is kind 1, where the native side left a resume PC of 0
    // against kRet, and record 1 is kind 2, with 43 against 42 in register 2.
    ASSERT_TRUE(overlay_shadow_record_at(0, &r));
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.reg_native, 0u) << "kind 1: the native resume PC";
    EXPECT_EQ(r.reg_interp, kRet);
    ASSERT_TRUE(overlay_shadow_record_at(1, &r));
    EXPECT_EQ(r.index, 2);
    EXPECT_EQ(r.reg_native, kArg + 2);
    EXPECT_EQ(r.reg_interp, kArg + 1);
    ASSERT_TRUE(overlay_shadow_record_at(4, &r)); // COP0
    EXPECT_EQ(r.index, 4);
    ASSERT_TRUE(overlay_shadow_record_at(9, &r)); // credit byte
    EXPECT_EQ(r.index, 5);
    ASSERT_TRUE(overlay_shadow_record_at(14, &r)); // cycles
    EXPECT_EQ(r.cycle_native, interp_cycles + 1);

    uint64_t calls = 0, ndivs = 0;
    uint32_t detail = 0;
    overlay_loader_get_shadow_summary(&calls, &ndivs, &detail);
    EXPECT_EQ(ndivs, kKinds.size());
    // Later divergences do not replace the detail address: after 16 of them it is still
    // 0x00110100, the routine of kind 1.
    EXPECT_EQ(detail, entry_of(1) & 0x1FFFFFFFu) << "the first divergence's routine";
}

TEST_F(ShadowCompareStores, AWrongStoreIsCaughtAndBlacklistedAndTheRightStorePasses) {
    overlay_loader_set_diff_mode(1);
    struct Case {
        uint32_t n;
        uint32_t trace_kind; // LS_MISMATCH_NONE for the right store and the missing one
        uint32_t actual, expected;
    };
    // Routine 1 stores 42 instead of 41, routine 2 stores to the next word, and routine 3 stores
    // nothing. For the last there is no differing operation to name, so actual and expected are
    // unused.
    const Case cases[] = {
        {0, LS_MISMATCH_NONE, 0, 0},
        {1, LS_MISMATCH_WRITE_VALUE, kArg + 1, kArg},
        {2, LS_MISMATCH_WRITE_ADDR, kTarget + 4, kTarget},
        {3, LS_MISMATCH_NONE, 0, 0},
    };
    uint64_t divs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("store routine " + std::to_string(c.n));
        const uint32_t pc = store_entry(c.n);
        const int32_t ci = cand(pc);
        ASSERT_GE(ci, 0);
        // The timing runs in SetUp have already stored 41 at kTarget, so both words are cleared to
        // make sure the value seen below comes from this dispatch.
        psx_write_word(kTarget, 0);
        psx_write_word(kTarget + 4, 0);
        ASSERT_EQ(dispatch(pc), 1);
        EXPECT_EQ(psx_read_word(kTarget), kArg) << "the interpreted store is the one that lands";
        // Routine 2's native store aims at this word. It must stay 0, since a replayed store is
        // compared and does not reach RAM.
        EXPECT_EQ(psx_read_word(kTarget + 4), 0u);
        overlay_loader_candidate_view v{};
        overlay_loader_candidate_info(ci, &v);
        if (c.n == 0) {
            EXPECT_EQ(counters().divergences, divs);
            EXPECT_EQ(overlay_loader_shadow_passes(ci), 1u);
            EXPECT_EQ(overlay_loader_shadow_gated(ci), 0);
            EXPECT_EQ(v.state, 0);
            continue;
        }
        EXPECT_EQ(counters().divergences, ++divs);
        PsxShadowRecord r{};
        // The right store adds no record, so routine 1 owns record 0 and routine 3 owns record 2.
        ASSERT_TRUE(overlay_shadow_record_at(static_cast<uint32_t>(divs - 1), &r));
        EXPECT_EQ(r.kind, static_cast<uint32_t>(PSX_SHADOW_STORE_MISMATCH));
        EXPECT_EQ(r.addr, pc & 0x1FFFFFFFu);
        EXPECT_EQ(r.trace_kind, static_cast<int32_t>(c.trace_kind));
        EXPECT_EQ(r.trace_ops, 1u) << "the one recorded store";
        if (c.trace_kind != LS_MISMATCH_NONE) {
            EXPECT_EQ(r.trace_actual, c.actual);
            EXPECT_EQ(r.trace_expected, c.expected);
        } else {
            // The comparison finds this one by count: one store was recorded and the replay
            // consumed none.
            EXPECT_EQ(r.replay_ops, 0u) << "the recorded store was never made";
        }
        EXPECT_EQ(overlay_loader_shadow_gated(ci), 1);
        EXPECT_EQ(v.state, 2) << "a wrong store blacklists";
        char msg[96];
        std::snprintf(msg, sizeof msg, "blacklist shadow store divergence 0x%08X", pc & 0x1FFFFFFFu);
        EXPECT_STREQ(overlay_loader_last_msg(), msg);
    }
    // The right store keeps passing until it runs natively, and stores.
    const int32_t ci = cand(store_entry(0));
    // Starts at 1 because the loop above has already given routine 0 its first pass.
    for (uint32_t i = 1; i < PSX_SHADOW_PASS_LIMIT; i++) ASSERT_EQ(dispatch(store_entry(0)), 1);
    EXPECT_EQ(overlay_loader_shadow_passes(ci), PSX_SHADOW_PASS_LIMIT);
    const uint64_t native = native_calls();
    // Cleared so that the 41 read below can only have been written by the native run, which now
    // really stores to RAM.
    psx_write_word(kTarget, 0);
    ASSERT_EQ(dispatch(store_entry(0)), 1);
    EXPECT_EQ(native_calls(), native + 1);
    EXPECT_EQ(psx_read_word(kTarget), kArg);
}

TEST_F(ShadowCompare, AReplayWithoutItsOwnCycleWindowIsIncompleteAndGated) {
    overlay_loader_set_diff_mode(1);
    // A cycle replay left open leaves the native replay no window of its own.
    g_psx_bus_replaying = 1;
    // The replaying flag is up only around this call and is lowered before the dispatch, so the
    // open cycle window is the only thing the comparison runs into.
    ASSERT_EQ(psx_cycle_replay_begin(g_psx_clock.cycle_count), 1);
    g_psx_bus_replaying = 0;
    const int32_t ci = cand(kBase);
    ASSERT_EQ(dispatch(kBase), 1);
    // The window is global state opened by hand, so the test closes it itself once the dispatch
    // has returned.
    psx_cycle_replay_end();
    EXPECT_EQ(cpu.gpr[2], kArg + 1) << "the context keeps the interpreted result";
    EXPECT_EQ(counters().divergences, 1u);
    PsxShadowRecord r{};
    ASSERT_TRUE(overlay_shadow_record_at(0, &r));
    EXPECT_EQ(r.kind, static_cast<uint32_t>(PSX_SHADOW_INCOMPLETE));
    EXPECT_EQ(r.cycle_native, 0u) << "the native replay never ran";
    EXPECT_EQ(overlay_loader_shadow_gated(ci), 1);
    overlay_loader_candidate_view v{};
    overlay_loader_candidate_info(ci, &v);
    EXPECT_EQ(v.state, 0) << "incomplete gates without blacklisting";
}

TEST_F(ShadowCompare, AFilterAddressSelectsItsRoutineAndThoseSharingItsCode) {
    overlay_loader_set_diff_mode(1);
    // The filter is given here as a physical address, while the pass-limit test sets it to the
    // KSEG0 form. Both select their routine.
    overlay_loader_set_diff_addr(entry_of(2) & 0x1FFFFFFFu);
    const uint64_t native0 = native_calls();
    // Routine 3 holds the same three words as routine 2 but at another address, and it is not
    // compared. Being wrong does not gate it either, because nothing checks a native run.
    ASSERT_EQ(dispatch(entry_of(3)), 1);
    EXPECT_EQ(counters().calls, 0u) << "another routine runs natively";
    EXPECT_EQ(native_calls(), native0 + 1);
    ASSERT_EQ(dispatch(entry_of(2)), 1);
    EXPECT_EQ(counters().calls, 1u);
    EXPECT_EQ(counters().divergences, 1u);
}

TEST_F(ShadowCompare, AnInteriorPcIsHeldBackWhileItsRoutineIsCompared) {
    overlay_loader_set_diff_mode(1);
    dirty_ram_mark_executable_range(kBase & 0x1FFFFFu, 0x2000u);
    // The range path (an interior PC) never starts a comparison.
    overlay_loader_dispatch_stats s{};
    overlay_loader_get_dispatch_stats(&s);
    const uint64_t gated0 = s.diffgate_interp;
    // kBase + 4 is the jr ra inside the routine, not an entry. With diff mode on it is refused,
    // and the refusal is counted in diffgate_interp.
    ASSERT_EQ(dispatch(kBase + 4), 0);
    overlay_loader_get_dispatch_stats(&s);
    EXPECT_EQ(s.diffgate_interp, gated0 + 1);
}

TEST_F(ShadowCompare, AnEscapeOutOfTheNativeReplayIsCleanedUpAndGatesTheRoutine) {
    overlay_loader_set_diff_mode(1);
    // Read before setjmp and not changed afterwards, so its value is still defined once longjmp
    // has returned here.
    const int32_t ci = cand(kSwitch);
    g_escape = true;
    // The first pass gets 0 and dispatches. The hook then jumps back with 1 from the middle of the
    // replay, so the line after dispatch is reached only if no escape took place.
    if (setjmp(g_escape_buf) == 0) {
        dispatch(kSwitch);
        FAIL() << "the replay did not escape";
    }
    g_escape = false;
    EXPECT_EQ(psx_overlay_shadow_diff_active(), 0);
    EXPECT_EQ(overlay_shadow_replaying_candidate(), -1);
    EXPECT_EQ(counters().escapes, 1u);
    EXPECT_EQ(counters().escapes_native, 1u);
    // An escape is not counted as a divergence, yet the routine is gated all the same.
    EXPECT_EQ(counters().divergences, 0u);
    EXPECT_EQ(overlay_loader_shadow_gated(ci), 1);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1);
    EXPECT_EQ(g_ls.mode, LS_MODE_OFF);
    EXPECT_EQ(g_ls.replay_active, 0);
    // The recorder and cache shadow are free for the next comparison.
    ASSERT_EQ(dispatch(kBase), 1);
    // The abandoned comparison counts as a call too, which makes this the second. A recorder still
    // held by it would have shown up in skipped_dev.
    EXPECT_EQ(counters().calls, 2u);
    EXPECT_EQ(counters().divergences, 0u);
    EXPECT_EQ(counters().skipped_dev, 0u);

    // An escape from a frame set up after the comparison began leaves it.
    overlay_loader_shadow_escape_fixup(~0ull, 1);
    EXPECT_EQ(counters().escapes, 1u);
}

TEST_F(ShadowCompare, ABlockedEntryIsNeverRunNatively) {
    // The block list is global, so it is emptied before the test as well as after it.
    overlay_loader_native_block_clear();
    ASSERT_EQ(overlay_loader_native_block_add(kBase), 1);
    const uint64_t native = native_calls();
    // Diff mode is off, so without the block this call would have run natively at once.
    EXPECT_EQ(dispatch(kBase), 0);
    EXPECT_EQ(native_calls(), native);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    EXPECT_EQ(dispatch(entry_of(2)), 1) << "other routines still run";
    overlay_loader_native_block_clear();
    // Clearing the list is enough to bring the routine back. No reload is needed.
    EXPECT_EQ(dispatch(kBase), 1);
}

TEST_F(ShadowCompare, TheStatusGettersDescribeTheLoadedCache) {
    // Most starting values differ from the expected ones, so an output that is never written fails
    // its check.
    int active = 0, regions = -1, copied = -1, found = -1;
    int32_t valid = 0;
    uint32_t crc = 1, region[4] = {};
    char dir[512], game[2];
    overlay_loader_get_status(&active, &valid, &regions, dir, sizeof dir, game, sizeof game, region, 4, &copied, &crc,
                              &found);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(valid, static_cast<int32_t>(kKinds.size() + 1));
    EXPECT_EQ(regions, 0);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(std::string(dir), (tmp.path() / "cache").string());
    // Two bytes hold one character and the terminator, so "TOV" comes back as "T".
    EXPECT_STREQ(game, "T") << "cut to its buffer";

    // A miss in RAM that no routine covers looks for a file and finds none.
    const uint32_t stray = 0x80180000u;
    // The words are real code, but no manifest entry covers this address, which sends the dispatch
    // on to the search for a file.
    std::memcpy(memory_get_ram_ptr() + (stray & 0x1FFFFFu), kCode.data(), kCode.size() * 4);
    EXPECT_EQ(dispatch(stray), 0);
    // The two text outputs may be left out by passing null with size 0.
    overlay_loader_get_status(&active, &valid, &regions, nullptr, 0, nullptr, 0, region, 4, &copied, &crc, &found);
    EXPECT_EQ(regions, 1);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(found, 0);

    int32_t v = 0, cands = 0, modules = 0;
    uint32_t selfmod = 1, last = 0, rehashes = 0, miss = 1, last2 = 0;
    overlay_loader_get_reload_debug(&v, &selfmod, &cands, &modules, &last, &rehashes, &miss, &last2);
    EXPECT_EQ(v, valid);
    EXPECT_EQ(cands, static_cast<int32_t>(kKinds.size() + 1));
    EXPECT_EQ(modules, 1);
    EXPECT_EQ(selfmod, 0u);
    EXPECT_EQ(last, last2);
}

std::string dump(int (*fn)(char *, int), int size) {
    // The buffer is filled with '#', so the terminator has to come from the dump itself. The
    // returned length must be that of the text without its terminator.
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 1), '#');
    const int n = fn(buf.data(), size);
    EXPECT_EQ(static_cast<size_t>(n), strlen(buf.data()));
    return std::string(buf.data(), static_cast<size_t>(n));
}

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST_F(ShadowCompare, TheShadowDumpsHoldTheRecordsAndStopAtTheirMargin) {
    overlay_loader_set_diff_mode(1);
    ASSERT_EQ(dispatch(entry_of(PSX_SHADOW_GPR)), 1);
    ASSERT_EQ(dispatch(entry_of(PSX_SHADOW_HI)), 1);
    const std::string full = dump(overlay_loader_dump_shadow, 65536);
    EXPECT_EQ(full.rfind("{\"diff_mode\":1,\"shadow_calls\":2,\"divergences\":2,\"skipped_device\":0,", 0), 0u) << full;
    EXPECT_EQ(count_of(full, "{\"seq\":"), 2u);
    EXPECT_NE(full.find("\"seq\":1,\"addr\":\"0x00110200\",\"kind\":2,\"index\":2,\"reg\":2,\"reg_native\":\"0x0000002B\","
                        "\"reg_interp\":\"0x0000002A\",\"hi\":0,\"lo\":0,\"ram_off\":-1,"),
              std::string::npos)
        << full;
    EXPECT_EQ(full.substr(full.size() - 2), "]}");

    // head is the offset just past the opening bracket of the records, and first_end the offset
    // just past the first record's closing brace. The buffer sizes below are built from these two.
    const size_t head = full.find("\"records\":[") + strlen("\"records\":[");
    const size_t first_end = full.find("},{", head) + 1;
    const int h = static_cast<int>(head);
    // Records are added only while more than 200 bytes remain.
    EXPECT_EQ(dump(overlay_loader_dump_shadow, h + 200), full.substr(0, head) + "]}");
    // Three bytes are exactly "]}" and the terminator, so the first record still fits whole while
    // the second is dropped.
    EXPECT_EQ(dump(overlay_loader_dump_shadow, static_cast<int>(first_end) + 3), full.substr(0, first_end) + "]}");
    // Two bytes cannot hold the closing text and its terminator, so the result is an empty string
    // and not broken JSON.
    EXPECT_EQ(dump(overlay_loader_dump_shadow, h + 2), "") << "no room for the closing text";

    const std::string detail = dump(overlay_loader_dump_shadow_detail, 4096);
    // The detail still describes the v0 divergence, though the HI one came later: only the first
    // is captured.
    EXPECT_EQ(detail, "{\"captured\":1,\"addr\":\"0x00110200\",\"regs\":[{\"r\":2,\"name\":\"v0\",\"native\":\"0x0000002B\","
                      "\"interp\":\"0x0000002A\"}],\"hi\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"},"
                      "\"lo\":{\"native\":\"0x00000000\",\"interp\":\"0x00000000\"}}");
    const size_t regs = detail.find("[") + 1;
    // The full text needs its size plus one byte. Two bytes short, the dump drops the whole
    // register entry and still closes its brackets.
    EXPECT_EQ(dump(overlay_loader_dump_shadow_detail, static_cast<int>(detail.size()) - 1),
              detail.substr(0, regs) + detail.substr(detail.find("]")))
        << "a register that does not fit is left out";
}

TEST_F(ShadowCompare, TheCandidateAndRingDumpsStopAtTheirMargins) {
    const std::string all = dump(overlay_loader_dump_candidates, 1 << 16);
    EXPECT_EQ(count_of(all, "{\"addr\":"), kKinds.size() + 1);
    EXPECT_EQ(all.rfind("[{\"addr\":\"0x0011", 0), 0u) << all;
    EXPECT_NE(all.find("{\"addr\":\"0x00110000\",\"state\":0,\"nranges\":1,\"crc\":\"0x5F9CFA74\",\"live\":\"0x5F9CFA74\","
                       "\"match\":1,"),
              std::string::npos)
        << all;
    EXPECT_EQ(count_of(all, "\"match\":1,"), kKinds.size() + 1);
    // Candidates are added only while more than 160 bytes remain.
    const size_t one = all.find("},{") + 1;
    ASSERT_LT(one, 160u);
    // The opening bracket takes one byte: 161 leaves 160, which is not more than the margin, and
    // 162 leaves 161, enough to start one candidate. The second then finds too little room.
    EXPECT_EQ(dump(overlay_loader_dump_candidates, 160), "[]");
    EXPECT_EQ(dump(overlay_loader_dump_candidates, 161), "[]");
    EXPECT_EQ(dump(overlay_loader_dump_candidates, 162), all.substr(0, one) + "]");

    // A changed code word shows as a live CRC that no longer matches.
    const uint32_t wrong = 0x24820002u;
    // The word is written straight into RAM, past the bus, so the dump has to hash the live bytes
    // itself to notice it.
    std::memcpy(memory_get_ram_ptr() + (entry_of(2) & 0x1FFFFFu), &wrong, 4);
    char buf[4096];
    ASSERT_GT(overlay_loader_dump_candidates_at(entry_of(2), buf, sizeof buf), 0);
    const std::string at = buf;
    EXPECT_EQ(at.rfind("[{\"index\":", 0), 0u) << at;
    EXPECT_NE(at.find("\"addr\":\"0x00110200\",\"seg\":\"0x80000000\""), std::string::npos) << at;
    EXPECT_NE(at.find("\"match\":0,"), std::string::npos) << at;
    EXPECT_NE(at.find("\"device_touch\":0}"), std::string::npos) << at;
    // 180 bytes are too few for even one entry in this longer format, and the 2 returned is the
    // length of "[]".
    EXPECT_EQ(overlay_loader_dump_candidates_at(entry_of(2), buf, 180), 2);
    EXPECT_STREQ(buf, "[]");

    // This dump takes a PC as its first argument and so does not fit the dump helper.
    const std::string lazy = [] {
        std::vector<char> b(4096);
        overlay_loader_dump_lazy_at(kBase, b.data(), 4096);
        return std::string(b.data());
    }();
    // The region starts where the run of dirty pages below the PC does,
    // not below the overlay floor.
    uint32_t page = (kBase & 0x1FFFFFu) >> 12;
    while (page > (g_dirty_ram.overlay_region_floor >> 12) && dirty_ram_is_dirty((page - 1) << 12)) page--;
    char head[64];
    // The expected start is a page number turned back into an address by the shift by 12.
    snprintf(head, sizeof head, "{\"recovered_region\":\"0x%08X\",\"entries\":[{\"li\":", page << 12);
    EXPECT_EQ(lazy.rfind(head, 0), 0u) << lazy;
    EXPECT_NE(lazy.find("\"entry\":\"0x80110000\",\"file\":\"80110000_00000001.so\",\"funcs\":17,\"indexed\":17,"
                        "\"loaded\":1,\"crc\":\"0x5F9CFA74\",\"live\":\"0x5F9CFA74\",\"match\":1,\"contains\":1}]}"),
              std::string::npos)
        << lazy;
    const size_t lhead = lazy.find("[") + 1;
    std::vector<char> small(lhead + 320);
    overlay_loader_dump_lazy_at(kBase, small.data(), static_cast<int>(small.size()));
    EXPECT_EQ(std::string(small.data()), lazy.substr(0, lhead) + "]}") << "entries need more than 320 bytes left";

    // Only routine 2 was changed above, so kBase still matches its CRC and runs natively, which
    // puts an entry in the ring.
    ASSERT_EQ(dispatch(kBase), 1);
    const std::string ring = dump(overlay_loader_dump_native_ring, 4096);
    EXPECT_NE(ring.find("\"recent\":[{\"addr\":\"0x80110000\",\"crc\":"), std::string::npos) << ring;
    EXPECT_EQ(ring.substr(ring.size() - 3), "}]}") << ring;
    EXPECT_EQ(ring.find("\"returned\":0"), std::string::npos) << ring;
    const size_t rhead = ring.find("[") + 1;
    // Exactly 140 bytes remain after the bracket, which is not enough to start an entry, so the
    // list is closed empty.
    EXPECT_EQ(dump(overlay_loader_dump_native_ring, static_cast<int>(rhead) + 140), ring.substr(0, rhead) + "]}");
}

} // namespace
