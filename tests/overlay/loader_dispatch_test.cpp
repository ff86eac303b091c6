// Overlay module loading, candidate registration and dispatch, with the
// hand-written loader test module (tests/overlay/modules/loader_module.c)
// standing in for generated modules. Guest code is placed in RAM at
// 0x80100000; manifests carry CRCs computed here over those bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/boot_fixture.h"
#include "core/dirty_ram.h"
#include "diag/debug_server.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_diag.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Drives the overlay loader from files on disk to native execution. The fixture puts guest words
// in RAM, copies a built module and its manifest into a cache directory per compiler, and starts
// the loader, which indexes that cache. Loading, direct or on a first miss, turns manifest entries
// into candidates; a dispatch then looks one up by PC, makes sure the guest code still matches its
// CRC, and either runs the routine (1) or leaves the PC to the interpreter (0). Candidates,
// counters and the last message are global loader state, so a test must install its files before
// init for them to be indexed, and must read counters relative to what it has already run.
const fs::path kModules = QV_OVERLAY_MODULES_DIR;
constexpr uint32_t kConfigHash = 0x0BADC0DEu;
// The part 0badc0de is kConfigHash in lower-case hex, so the tag and the hash passed to init have
// to change together.
const std::string kTag = "cg22_e060fa62_gc0badc0de_f0";
// The value a module's overlay_init leaves in g_debug_last_store_pc. That variable is zeroed
// beforehand, so finding the mark proves init ran and finding zero proves it did not.
constexpr uint32_t kInitMark = 0x1417u;

constexpr uint32_t kNop = 0, kJrRa = 0x03E00008u;

// The guest code the module's routines stand for.
struct Routine {
    // Where calls come in. It may lie above start, as in kB, where it is 0x10 bytes into the
    // range.
    uint32_t entry;
    // The lowest address of the bytes that the manifest's CRC and range cover.
    uint32_t start;
    std::vector<uint32_t> words;
};
// Sets v0 to 1, then adds 2, so a full run leaves v0 = 3 and a run entered at the second word
// leaves the caller's v0 plus 2.
const Routine kA = {0x80100000u, 0x80100000u, {0x24020001u, 0x24420002u, kJrRa, kNop}};
// Eight words cover 0x80100100 to 0x8010011F; the entry is the fifth word.
const Routine kB = {0x80100110u, 0x80100100u, {kNop, kNop, kNop, kNop, kNop, kNop, kJrRa, kNop}};
const Routine kC = {0x80100200u, 0x80100200u, {kNop, kNop, kJrRa, kNop}};
const Routine kD = {0x80100300u, 0x80100300u, {kNop, kNop, kJrRa, kNop}};

// Writes an F line with entry and CRC, then an R line with start and byte length in hex. For kA,
// four words give "R 80100000 10"; for kB, eight words give "R 80100100 20" under an F line naming
// 80100110.
std::string entry_text(const Routine &r) {
    char buf[96];
    snprintf(buf, sizeof buf, "F %08X %08X\nR %08X %zX\n", r.entry, qvtest::crc32_words(r.words), r.start, r.words.size() * 4);
    return buf;
}

// Built during static initialisation from the four routines, so it has to stay below them in this
// source.
const std::string kAllEntries = entry_text(kA) + entry_text(kB) + entry_text(kC) + entry_text(kD);

void write_text(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // loader can read it. Binary mode keeps the line ends as written.
    std::ofstream(p, std::ios::binary) << text;
}

// Gives each test booted RAM holding the four guest routines, an empty cache tree and a reset
// loader. It does not start the loader: a test calls init itself once its files are in place.
class OverlayLoader : public qvtest::BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        overlay_cache_reset();
        overlay_module_reset();
        overlay_image_warm_set_delay_ms(0);
        cache = tmp.path() / "cache";
        // The game name, platform and tag in this path have to match what init is given and
        // expects; the compiler directory decides the tier, 2 for gcc and 1 for tcc.
        gcc = cache / "TOV" / "gcc" / "linux-x64" / kTag;
        tcc = cache / "TOV" / "tcc" / "linux-x64" / kTag;
        fs::create_directories(gcc);
        fs::create_directories(tcc);
        for (const Routine *r : {&kA, &kB, &kC, &kD}) place(*r);
        psx_cpu_state_init(&cpu);
        g_debug_last_store_pc = 0;
    }
    void TearDown() override { overlay_cache_reset(); }
    static void place(const Routine &r) {
        // The mask reduces a kseg0 address to an offset in the 2 MiB of RAM: 0x80100100 becomes
        // 0x00100100.
        for (size_t i = 0; i < r.words.size(); i++)
            poke_ram_word((r.start & 0x1FFFFFu) + static_cast<uint32_t>(4 * i), r.words[i]);
    }
    // Puts the module and its manifest side by side under one stem, which is how the loader pairs
    // them. An empty manifest string means no manifest file is written. Nothing is indexed or
    // loaded here.
    fs::path install(const fs::path &dir, const std::string &name, const std::string &lib,
                     const std::string &manifest = kAllEntries) {
        fs::copy_file(kModules / (lib + ".so"), dir / (name + ".so"), fs::copy_options::overwrite_existing);
        if (!manifest.empty()) write_text(dir / (name + ".ranges"), manifest);
        return dir / (name + ".so");
    }
    // May be called again within a test: it starts over with an empty candidate table and a fresh
    // index of the cache directory.
    void init() { overlay_loader_init(cache.c_str(), "TOV", kConfigHash); }
    // One dispatch of pc as the dirty-RAM dispatcher makes it.
    int dispatch(uint32_t pc, uint32_t v0 = 0) {
        cpu.pc = pc;
        cpu.gpr[2] = v0;
        // The modules leave their tier in v1, 2 for gcc and 1 for tcc, so clearing it first shows
        // which one served this very call.
        cpu.gpr[3] = 0;
        cpu.gpr[31] = 0x80100800u;
        return overlay_loader_dispatch(&cpu, pc);
    }
    // Returns only the head of the chain for pc; others are reached through next. A negative head
    // fails the test but does not end it.
    static overlay_loader_candidate_view candidate_at(uint32_t pc) {
        overlay_loader_candidate_view v{};
        int32_t i = overlay_loader_chain_head(pc);
        EXPECT_GE(i, 0);
        overlay_loader_candidate_info(i, &v);
        return v;
    }
    // The counter call fills eleven separate results and accepts null for those not wanted; native
    // runs are the fourth.
    static uint64_t native_count() {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        return n;
    }
    // Dispatches left to the interpreter are the fifth result, right after the native runs.
    static uint64_t interp_count() {
        uint64_t n = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        return n;
    }
    static overlay_loader_dispatch_stats stats() {
        overlay_loader_dispatch_stats s{};
        overlay_loader_get_dispatch_stats(&s);
        return s;
    }
    fs::path cache, gcc, tcc;
    CPUState cpu{};
};

TEST_F(OverlayLoader, AModuleRegistersOneCandidatePerManifestEntry) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    EXPECT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // The module also exports a routine at 0x80100F00 that the manifest does not list. It is
    // counted in the message but gets no candidate.
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + p.string() + " -> 4 candidates (1 no-manifest)");
    EXPECT_EQ(g_debug_last_store_pc, kInitMark) << "overlay_init ran with the host table";
    EXPECT_EQ(overlay_loader_candidate_count(), 4);
    // This counts the candidates fit to run, so it falls to 3 in later tests when one goes stale
    // or is blacklisted.
    EXPECT_EQ(overlay_loader_registered_count(), 4);
    EXPECT_TRUE(overlay_loader_is_candidate(0x80100000u));
    EXPECT_FALSE(overlay_loader_is_candidate(0x80100F00u)) << "an export without manifest entry";
    overlay_loader_candidate_view a = candidate_at(0x80100000u);
    // The address is kept in two parts: 0x80100000 is stored as physical 0x00100000 plus segment
    // 0x80000000, which lets the loader tell kseg0 from kseg1 callers.
    EXPECT_EQ(a.addr, 0x00100000u);
    EXPECT_EQ(a.seg, 0x80000000u);
    // State 0 is usable; later tests reach 1 for stale code and 2 for a blacklisted routine.
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(a.tier, 2);
    uint64_t total = 0, max = 0, last = 0;
    overlay_loader_get_load_timing(&total, &max, &last);
    // After a single load the total, the longest and the latest time are the same figure.
    EXPECT_EQ(total, last);
    EXPECT_EQ(max, last);

    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 3u);
    EXPECT_EQ(cpu.pc, 0x80100800u);
    EXPECT_EQ(native_count(), 1u);
    EXPECT_EQ(overlay_loader_gen_fastpath(), 1u) << "unchanged pages need no hash";
}

TEST_F(OverlayLoader, RejectedModulesRegisterNothingAndSayWhy) {
    // Four entries would resolve and only the fifth has no export, yet the whole module has to be
    // refused.
    const std::string missing = kAllEntries + "F 80100400 0\nR 80100400 10\n";
    // Each case trips a different check. The pair identity is tried from both sides: a paired
    // module with a manifest lacking the P line, and an unpaired module with a manifest that has
    // one. In the last, 0x22 is the 34 of the module's name against a runtime at 35.
    struct {
        const char *name;
        const char *lib;
        std::string manifest;
        std::string message;  // after the path
        bool init_ran;
    } cases[] = {
        {"80100000_00000001", "loader_gcc", missing,
         "manifest/export mismatch in %: missing func_80100400 -- rejecting whole DLL", false},
        {"80100000_00000002", "loader_noflush", kAllEntries, "no ABI-v11 cycle flush export in %", false},
        {"80100000_00000003", "loader_pair", kAllEntries,
         "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)", false},
        {"80100000_00000004", "loader_gcc", "P 1\n" + kAllEntries,
         "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)", false},
        {"80100000_00000005", "abi34", kAllEntries,
         "ABI/flavor mismatch in %: dll=0x22 runtime=0x23 — rejecting without pathname deletion", false},
    };
    for (auto &c : cases) {
        fs::path p = install(gcc, c.name, c.lib, c.manifest);
        init();
        // Cleared after init and right before the load, so the zero checked below speaks for this
        // load alone.
        g_debug_last_store_pc = 0;
        EXPECT_EQ(overlay_loader_load_module(p.c_str()), 0) << c.name;
        std::string want = c.message;
        // The percent sign in the table stands for the module path, known only once the file is
        // installed.
        want.replace(want.find('%'), 1, p.string());
        EXPECT_EQ(std::string(overlay_loader_last_msg()), want) << c.name;
        EXPECT_EQ(g_debug_last_store_pc, 0u) << c.name << ": overlay_init must not run";
        EXPECT_EQ(overlay_loader_candidate_count(), 0) << c.name;
        EXPECT_TRUE(fs::exists(p)) << "a rejected file is never deleted";
        // Both files go away so that the next round's init indexes only its own module.
        fs::remove(p);
        fs::remove(fs::path(p).replace_extension(".ranges"));
    }
    fs::path bare = install(gcc, "80100000_00000006", "loader_gcc", "");
    init();
    EXPECT_EQ(overlay_loader_load_module(bare.c_str()), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "no/empty manifest " + fs::path(bare).replace_extension(".ranges").string() +
                  " — DLL left to interpreter");
}

TEST_F(OverlayLoader, ADuplicatePairIsReusedAndStillCountsAsLoaded) {
    // The P line carries the pair identity. Two files with the same identity and entries are one
    // module under two names.
    const std::string manifest = "P 0123456789ABCDEF\n" + kAllEntries;
    fs::path first = install(gcc, "80100000_00000001", "loader_pair", manifest);
    fs::path second = install(gcc, "80100000_00000002", "loader_pair", manifest);
    init();
    EXPECT_EQ(overlay_loader_load_module(first.c_str()), 4);
    // -1 tells a reused duplicate from a rejection, which returns 0. The candidate count stays at
    // 4 because the second file adds none.
    EXPECT_EQ(overlay_loader_load_module(second.c_str()), -1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "validated duplicate overlay pair in " + second.string() + " -- reusing canonical candidate bundle");
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(overlay_loader_candidate_count(), 4);
    // Both files are loaded now: a miss finds nothing further to load.
    EXPECT_EQ(overlay_loader_try_load_region(0x80100000u), 0);
}

TEST_F(OverlayLoader, TheGccRoutineHeadsTheChainWhateverTheLoadOrder) {
#ifndef QV_HAVE_TCC_MODULES
    // GTEST_SKIP returns from the test, so nothing below runs without the tcc modules.
    GTEST_SKIP() << "tcc is not installed";
#endif
    fs::path g = install(gcc, "80100000_00000001", "loader_gcc");
    fs::path t = install(tcc, "80100000_00000002", "loader_tcc");
    // Loading in both orders shows that the chain is sorted by tier and not by arrival.
    for (bool gcc_first : {true, false}) {
        init();
        EXPECT_EQ(overlay_loader_load_module((gcc_first ? g : t).c_str()), 4);
        EXPECT_EQ(overlay_loader_load_module((gcc_first ? t : g).c_str()), 4);
        overlay_loader_candidate_view head = candidate_at(0x80100000u), next{};
        EXPECT_EQ(head.tier, 2) << (gcc_first ? "gcc first" : "tcc first");
        // Fatal on purpose: a next of -1 ends the chain and must not be used as an index below.
        ASSERT_GE(head.next, 0);
        overlay_loader_candidate_info(head.next, &next);
        EXPECT_EQ(next.tier, 1);
        EXPECT_EQ(next.next, -1);
        EXPECT_EQ(dispatch(0x80100000u), 1);
        EXPECT_EQ(cpu.gpr[3], 2u) << "served by the gcc module";
    }
}

TEST_F(OverlayLoader, AFailedLazyLoadMarksTheFileAndTheNextFileServes) {
#ifndef QV_HAVE_TCC_MODULES
    GTEST_SKIP() << "tcc is not installed";
#endif
    install(gcc, "80100000_00000001", "loader_noflush");
    fs::path t = install(tcc, "80100000_00000002", "loader_tcc");
    init();
    // Start-up has only indexed the two files; no module is opened until a dispatch misses.
    ASSERT_EQ(overlay_cache_count(), 2);
    EXPECT_EQ(overlay_loader_candidate_count(), 0) << "nothing is loaded before the first miss";
    // One dispatch goes through the whole path: a miss, the gcc file failing its load, the tcc
    // file loading in its place, and the routine running.
    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[3], 1u) << "served by the tcc module";
    const overlay_cache_entry *g = overlay_cache_entry_at(overlay_cache_find_path((gcc / "80100000_00000001.so").c_str()));
    ASSERT_NE(g, nullptr);
    // The mark sits on the index entry, which is what keeps later misses from opening this file
    // again.
    EXPECT_EQ(g->load_failed, 1);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + t.string() + " -> 4 candidates (1 no-manifest)");
    // The failed file is never tried again.
    EXPECT_EQ(overlay_loader_try_load_region(0x80100000u), 0);
}

TEST_F(OverlayLoader, StaleCodeIsRefusedUntilItsPagesChangeBack) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    ASSERT_EQ(dispatch(0x80100000u), 1);

    // The store goes through the CPU's write path, as a guest store would, so the loader learns
    // that A's code has changed.
    cpu.write_word(0x80100004u, 0x24420003u);  // addiu v0,v0,3
    EXPECT_EQ(dispatch(0x80100000u), 0);
    EXPECT_EQ(candidate_at(0x80100000u).state, 1);
    EXPECT_EQ(overlay_loader_registered_count(), 3);
    // Taken after the first refusal. The second one must be answered from the recorded state,
    // without hashing the code again.
    const uint32_t rehashes = stats().rehashes;
    EXPECT_EQ(dispatch(0x80100000u), 0);
    EXPECT_EQ(stats().rehashes, rehashes) << "nothing was rewritten since it failed";

    // Putting the old word back is another write, which reopens the question: the code is hashed
    // once more, matches, and A returns to state 0.
    cpu.write_word(0x80100004u, 0x24420002u);
    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 3u);
    uint32_t revalidations = 0;
    uint64_t invalidations = 0, stale = 0;
    overlay_loader_get_counters(nullptr, &invalidations, nullptr, nullptr, nullptr, &stale, nullptr, nullptr, nullptr,
                                nullptr, &revalidations);
    EXPECT_EQ(invalidations, 1u);
    EXPECT_EQ(revalidations, 1u);
    // Two dispatches were refused, but only the first counts here; the repeat on unchanged stale
    // code adds nothing.
    EXPECT_EQ(stale, 1u);
    EXPECT_EQ(candidate_at(0x80100000u).state, 0);
    EXPECT_EQ(overlay_loader_registered_count(), 4);
}

TEST_F(OverlayLoader, ARoutineWritingItsOwnCodeIsBlacklistedForGood) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // D writes into A's code (the same word back): A is not running, so
    // it is only re-checked.
    EXPECT_EQ(dispatch(0x80100300u), 1);
    EXPECT_EQ(stats().selfmod, 0u);
    EXPECT_EQ(dispatch(0x80100000u), 1);

    // C stores to 0x00100204, inside its own range of 0x00100200 to 0x0010020F, while it is
    // running. The call still completes and returns 1; only later dispatches are refused.
    EXPECT_EQ(dispatch(0x80100200u), 1) << "the routine runs to its end";
    EXPECT_EQ(stats().selfmod, 1u);
    EXPECT_EQ(candidate_at(0x80100200u).state, 2);
    EXPECT_EQ(overlay_loader_registered_count(), 3);
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "blacklist self-mod entry 0x00100200 (write 0x00100204)");
    uint32_t wa = 0, ws = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wa, &ws, nullptr,
                                nullptr);
    EXPECT_EQ(wa, 0x00100204u);
    EXPECT_EQ(ws, 4u);
    EXPECT_EQ(dispatch(0x80100200u), 0);
    // A restore makes the other candidates check their CRC again, which could bring a stale one
    // back. A blacklisted one stays in state 2 whatever its bytes are.
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(dispatch(0x80100200u), 0) << "never trusted again";
    EXPECT_EQ(candidate_at(0x80100000u).state, 0);
}

TEST_F(OverlayLoader, InteriorPcsEnterThroughTheRangeWhereTheEntryIsTheLowestStart) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // Starting at the second word skips the load of 1, so the seeded 10 plus 2 gives 12; from the
    // first word the result would be 3.
    EXPECT_EQ(dispatch(0x80100004u, 10), 1);
    EXPECT_EQ(cpu.gpr[2], 12u) << "entered after the first instruction";
    // 0x80100104 is inside B's range, but B is entered at 0x80100110 while its range starts at
    // 0x80100100, so its interior is not offered.
    EXPECT_EQ(dispatch(0x80100104u), 0) << "B's entry is not its lowest range start";
    // Same physical address as the call above in another segment: it is refused and counted as a
    // segment alias.
    EXPECT_EQ(dispatch(0xA0100004u), 0) << "registered for kseg0 only";
    EXPECT_EQ(overlay_loader_segment_alias_interp(), 1u);
    const uint64_t interp = interp_count();
    EXPECT_EQ(dispatch(0xC0100000u), 0) << "kseg2 is never served";
    EXPECT_EQ(interp_count(), interp + 1);

    // Arms the probe for one PC, so the results below describe only the dispatch that follows.
    overlay_loader_cps_probe_set(0x80100004u);
    EXPECT_EQ(dispatch(0x80100004u, 0), 1);
    uint32_t ppc, count, found;
    int32_t cand, ranges, matched, outcome, in_range;
    overlay_loader_cps_probe_get(&ppc, &count, &found, &cand, &ranges, &matched, &outcome, &in_range);
    EXPECT_EQ(count, 1u);
    // The lookup for 0x80100004 lands on A's physical entry, not on the interior address asked
    // for.
    EXPECT_EQ(found, 0x00100000u);
    EXPECT_EQ(ranges, 1);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(outcome, 2);
    EXPECT_EQ(in_range, 1);

    // With native execution off, the lookup still runs to the point of success, is counted as
    // would-run, and then returns 0.
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(dispatch(0x80100000u), 0);
    EXPECT_EQ(stats().would_run_native, 1u);
}

TEST_F(OverlayLoader, ABadEntryFallsBackToTheInterpreter) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    const uint64_t native = native_count(), interp = interp_count();
    // This address lies in A's range just like 0x80100004, yet it ends as a bad entry. The
    // dispatch must count for the interpreter and not as a native run.
    EXPECT_EQ(dispatch(0x80100008u), 0);
    EXPECT_EQ(native_count(), native);
    EXPECT_EQ(interp_count(), interp + 1);
    // The pending flag must be consumed by the dispatch that raised it, or it would spill over
    // into the next one.
    EXPECT_EQ(overlay_native_bad_entry_pending(), 0);
    uint32_t bad_pc = 0;
    uint64_t bad = 0;
    overlay_loader_bad_entry_stats(nullptr, &bad_pc, &bad);
    EXPECT_EQ(bad_pc, 0x80100008u);
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0u);
}

// A jump the interpreter takes is offered to the loader exactly while the
// loader is active and knows the target's entry: from an index made at
// start-up, from a module loaded later, and never after a reset.
TEST_F(OverlayLoader, AnInterpretedJumpToAKnownEntryRunsTheRoutineNatively) {
    // A MIPS J holds opcode 2 and the low 26 bits of the word address: 0x80100000 >> 2 is
    // 0x20040000, masked to 0x00040000, giving 0x08040000.
    const uint32_t kJumpToA = (2u << 26) | ((kA.entry >> 2) & 0x03FFFFFFu);
    constexpr uint32_t kRet = 0x80100800u, kStub = 0x80100400u;
    poke_ram_word(kStub & 0x1FFFFFu, kJumpToA);
    // The jump's delay slot, which executes before A is reached.
    poke_ram_word((kStub + 4u) & 0x1FFFFFu, kNop);
    // Covers 0x100000 to 0x100FFF, so the stub and A's guest code are both open to the dirty-RAM
    // interpreter.
    dirty_ram_mark_executable_range(0x100000u, 0x1000u);
    // v1 is 2 when the gcc routine ran A, 0 when A's guest code was
    // interpreted; both leave v0 = 3 and return to r31.
    auto run = [&] {
        psx_cpu_state_init(&cpu);
        cpu.gpr[31] = kRet;
        // The counter keeps growing across runs, so the difference is compared: one handoff
        // exactly when v1 shows native code ran.
        const uint64_t handoffs = dirty_ram_diag()->native_handoffs;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kStub, kRet), 1);
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(cpu.gpr[2], 3u);
        EXPECT_EQ(dirty_ram_diag()->native_handoffs - handoffs, cpu.gpr[3] != 0 ? 1u : 0u);
        return cpu.gpr[3];
    };
    EXPECT_EQ(run(), 0u) << "inactive loader";
    init();
    EXPECT_EQ(g_overlay_candidate_live, 0u) << "an empty cache knows no entry";
    EXPECT_EQ(run(), 0u) << "active loader, no entry";
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    EXPECT_EQ(run(), 2u) << "module loaded after start-up";
    // The reset drops the index and the candidates but leaves the files on disk, so the init
    // further down can find the module by itself.
    overlay_cache_reset();
    EXPECT_EQ(g_overlay_candidate_live, 0u);
    EXPECT_EQ(run(), 0u) << "after a reset";
    init();
    // Non-zero before anything is loaded: the entry comes from the indexed manifest, and the run
    // below loads the module on demand.
    EXPECT_NE(g_overlay_candidate_live, 0u) << "the index made at start-up names A";
    EXPECT_EQ(run(), 2u) << "entry from the start-up index";
}

TEST_F(OverlayLoader, EveryCandidateRechecksItsCrcOnceAfterARamRestore) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    ASSERT_EQ(dispatch(0x80100000u), 1);
    ASSERT_EQ(dispatch(0x80100110u), 1);
    // Both candidates have run already, so any increase from here on is due to the restore.
    const uint32_t before = stats().rehashes;
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(dispatch(0x80100110u), 1);
    // One hash for each of the two dispatched candidates; the two that were not dispatched add
    // none.
    EXPECT_EQ(stats().rehashes, before + 2);
    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(dispatch(0x80100110u), 1);
    EXPECT_EQ(stats().rehashes, before + 2) << "then the page generations answer again";
}

TEST_F(OverlayLoader, APublishedModuleIsCommittedOnce) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    overlay_prepared *a = overlay_loader_prepare_published(p.c_str());
    ASSERT_NE(a, nullptr);
    // Both handles are prepared before either is committed, so the clash can only be found at
    // commit time.
    overlay_prepared *b = overlay_loader_prepare_published(p.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(a), 4);
    EXPECT_EQ(overlay_loader_commit_published(b), 0) << "the path is loaded already";
    EXPECT_EQ(overlay_loader_candidate_count(), 4);

    fs::path outside = tmp.path() / "80100000_00000002.so";
    fs::copy_file(kModules / "loader_gcc.so", outside);
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    // The stem is not of the address_number form that the other modules use, so no handle is made
    // even inside the cache directory.
    fs::path badname = install(gcc, "module", "loader_gcc");
    EXPECT_EQ(overlay_loader_prepare_published(badname.c_str()), nullptr);

    // While loads are frozen, a new module that is otherwise well placed and named gets no
    // candidates.
    overlay_loader_set_load_freeze(1);
    fs::path q = install(gcc, "80100000_00000003", "loader_gcc");
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(q.c_str())), 0);
}

TEST_F(OverlayLoader, BiosResidentShardsArePreloadedAtStartUp) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    // The marker file beside the module is what gets it loaded during init; the second module has
    // none and stays merely indexed.
    write_text(fs::path(p).replace_extension(".resident"), "quorvalen bios resident shard v1\n");
    install(gcc, "80100000_00000002", "loader_pair", "P 0123456789ABCDEF\n" + kAllEntries);
    init();
    EXPECT_EQ(overlay_loader_candidate_count(), 4) << "only the resident shard";
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "preloaded 1 exact-guarded BIOS resident shard(s), 4 candidates");
    EXPECT_EQ(dispatch(0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[3], 2u);
}

TEST_F(OverlayLoader, AMissIsRememberedUntilCodeOrModulesChange) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // 0x80100040 lies in no routine's ranges: a miss, remembered.
    overlay_loader_cps_probe_set(0x80100040u);
    EXPECT_EQ(dispatch(0x80100040u), 0);
    EXPECT_EQ(dispatch(0x80100040u), 0);
    uint32_t count = 0;
    overlay_loader_cps_probe_get(nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 1u) << "the second miss is answered by the memo";
    // A code write may have made a routine valid, so the remembered miss is dropped and the next
    // dispatch does the full lookup.
    overlay_loader_note_code_write();
    EXPECT_EQ(dispatch(0x80100040u), 0);
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch(0x80100040u), 0);
    overlay_loader_cps_probe_get(nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // One full lookup at first, one after the noted write and one after the explicit clear.
    EXPECT_EQ(count, 3u);
}

// A manifest of n one-word routines from prefix0000 on, over RAM that
// holds zeros.
std::string wide_manifest(uint32_t prefix, int n) {
    // Each routine is the same single zero word, so one CRC serves all entries.
    const uint32_t crc = qvtest::crc32_words({0});
    std::string text;
    char buf[64];
    for (int i = 0; i < n; i++) {
        // The shift binds tighter than the OR: prefix 0x8014 and i = 3 give 0x8014000C. The offset
        // must stay below 0x10000, so n may be at most 16384.
        uint32_t addr = prefix << 16 | static_cast<uint32_t>(i) * 4;
        snprintf(buf, sizeof buf, "F %08X %08X\nR %08X 4\n", addr, crc, addr);
        text += buf;
    }
    return text;
}

TEST_F(OverlayLoader, TheCandidateTableRefusesAModuleItCannotHoldWhole) {
    fs::path a = install(gcc, "80140000_00000001", "loader_wide_8014", wide_manifest(0x8014, 16384));
    fs::path b = install(gcc, "80150000_00000001", "loader_wide_8015", wide_manifest(0x8015, 16376));
    // The first two modules take 16384 + 16376 = 32760 of 32768 slots. Eight remain, two short of
    // what this one needs.
    fs::path c = install(gcc, "80160000_00000001", "loader_wide_8016", wide_manifest(0x8016, 10));
    init();
    ASSERT_EQ(overlay_loader_load_module(a.c_str()), 16384);
    ASSERT_EQ(overlay_loader_load_module(b.c_str()), 16376);
    EXPECT_EQ(overlay_loader_candidate_count(), 32760);

    EXPECT_EQ(overlay_loader_load_module(c.c_str()), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + c.string() +
                  " (10 manifest candidates, 8 slots remain); native coverage is falling back to the interpreter");
    // All ten entries count as overflow, not just the two that lack a slot.
    EXPECT_EQ(overlay_loader_candidate_overflow(), 10u);
    EXPECT_EQ(overlay_cache_entry_at(overlay_cache_find_path(c.c_str()))->suppressed, 1);
    EXPECT_EQ(dispatch(0x80160000u), 0) << "a suppressed file is never loaded";

    // A file outside the index is refused whole after its checks.
    fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // This file is not in the cache index, so it cannot be marked suppressed there and gets the
    // other message; its ten entries bring the overflow to 20.
    fs::path d = install(elsewhere, "80160000_00000002", "loader_wide_8016", wide_manifest(0x8016, 10));
    EXPECT_EQ(overlay_loader_load_module(d.c_str()), 0);
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + d.string() +
                  " pair (10 manifest candidates); native coverage is falling back to the interpreter");
    EXPECT_EQ(overlay_loader_candidate_overflow(), 20u);
    EXPECT_EQ(overlay_loader_candidate_count(), 32760);
}

TEST_F(OverlayLoader, InterpretedCallsReachOnlyKnownTargets) {
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // The interpreter clears the resume PC before it offers a call.
    cpu.pc = 0;
    cpu.gpr[31] = 0x80100800u;
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100000u), 1);
    EXPECT_EQ(cpu.gpr[2], 3u);
    EXPECT_EQ(cpu.pc, 0x80100800u);
    // A dispatch accepts this address as a way into A, but a call has to name a registered entry
    // exactly.
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100004u), 0) << "an interior PC is no call target";
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0xA0100000u), 0) << "registered for kseg0 only";
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80100000u), 0);
}

TEST_F(OverlayLoader, TheHotTableNamesTheMostCalledRoutine) {
    // Set before init and held until the test ends, so per-routine call counting is on throughout.
    qvtest::ScopedEnv perf("PSX_RUNTIME_PERF_DIAG", "1");
    fs::path p = install(gcc, "80100000_00000001", "loader_gcc");
    init();
    ASSERT_EQ(overlay_loader_load_module(p.c_str()), 4);
    // Three calls of A against one of B leave a clear winner.
    for (int i = 0; i < 3; i++) ASSERT_EQ(dispatch(0x80100000u), 1);
    ASSERT_EQ(dispatch(0x80100110u), 1);
    uint32_t addr = 0;
    uint64_t calls = 0;
    overlay_loader_take_hot_native(&addr, &calls);
    EXPECT_EQ(addr, 0x00100000u);
    EXPECT_EQ(calls, 3u);
    overlay_loader_take_hot_native(&addr, &calls);
    // With no calls since the last take only the zero count has meaning, so the address is not
    // checked.
    EXPECT_EQ(calls, 0u) << "a take starts the counts again";
}

}  // namespace
