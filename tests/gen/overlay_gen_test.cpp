// The generator's overlay mode: a guest program's code, captured from RAM
// after it was loaded, becomes a module that gcc and tcc compile into a
// shared library; the cache scan's revision sweep and manifest parser take
// it, its manifest matches the RAM it came from, and its routines, called
// through a dispatch table built from the library's exports, end the
// program with the same registers, RAM and guest cycles as the interpreter;
// and the same module, installed in the cache and registered by the real
// loader, serves the program run by the scheduler through validation,
// dispatch and the shadow comparison, with the speed against the
// interpreter reported.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "cases_work.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/mips_decode.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "guest_harness.h"
#include "interpreted_backend.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_module.h"
#include "overlay/overlay_shadow.h"
#include "overlay/overlay_validate.h"
#include "platform/overlay_posix.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLoad = 0x80010000u;
constexpr uint32_t kConfigHash = 0x0000C0DEu;

struct Built {
    std::string stem;
    fs::path so, ranges;
    std::vector<uint8_t> window;
};

void boot_with(const char *program, CPUState *cpu, const fs::path &dir) {
    std::string err;
    const std::string bios = (dir / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    qv_guest_boot(bios, cpu);
    psx_icache_reset();
    dirty_ram_ld_delay_discard();
    ASSERT_TRUE(qv_guest_load_exe(cpu, qv_guest_program(program), &err)) << err;
}

// Loads the program, takes its text window out of RAM as a capture would,
// and runs psxgen and the compiler on it.
Built build(const char *program, const std::string &compiler, const fs::path &dir) {
    Built b;
    CPUState cpu{};
    boot_with(program, &cpu, dir);
    const fs::path bin = qv_guest_program(program).substr(0, qv_guest_program(program).size() - 4) + ".bin";
    const size_t size = (fs::file_size(bin) + 3) & ~size_t(3);
    const uint8_t *ram = memory_get_ram_ptr();
    b.window.assign(ram + (kLoad & 0x7FFFFF), ram + (kLoad & 0x7FFFFF) + size);
    const fs::path image = dir / (std::string(program) + ".ram");
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char *>(b.window.data()), b.window.size());
    const fs::path out = dir / (std::string(program) + "_" + compiler);
    fs::create_directories(out);
    qvtest::ProcessResult g = qvtest::run_process({QV_PSXGEN_EXE, "--overlay", "--ram", image.string(), "--load-addr",
                                                   "0x80010000", "--entry", "0x80010000", "--out-dir", out.string()});
    EXPECT_EQ(g.exit_code, 0) << g.err;
    EXPECT_EQ(g.out.rfind("overlay ", 0), 0u) << g.out;
    b.stem = g.out.size() > 25 ? g.out.substr(8, 17) : "";
    b.so = out / (b.stem + ".so");
    b.ranges = out / (b.stem + ".ranges");
    const std::string inc = std::string("-I") + QV_RUNTIME_INCLUDE_DIR;
    std::vector<std::string> cc = compiler == "tcc"
                                      ? std::vector<std::string>{QV_TCC, "-shared", inc}
                                      : std::vector<std::string>{QV_CC, "-std=c99", "-Wall", "-Wextra", "-Werror",
                                                                 "-O1", "-shared", "-fPIC", inc};
    cc.insert(cc.end(), {"-o", b.so.string(), (out / (b.stem + ".c")).string()});
    qvtest::ProcessResult c = qvtest::run_process(cc);
    EXPECT_EQ(c.exit_code, 0) << c.err << c.out;
    return b;
}

std::vector<std::string> compilers() {
    std::vector<std::string> v{"gcc"};
    if (QV_TCC[0]) v.push_back("tcc");
    return v;
}

TEST(OverlayGen, TheStemNamesTheWindowAndItsCrc) {
    qvtest::TempDir tmp;
    Built b = build("alu", "gcc", tmp.path());
    char want[32];
    std::snprintf(want, sizeof want, "%08X_%08X", kLoad & 0x1FFFFFFFu, static_cast<uint32_t>(crc32(0, b.window.data(), static_cast<uInt>(b.window.size()))));
    EXPECT_EQ(b.stem, want);
}

// Programs whose loops the generator would copy onto host locals: an
// overlay module never enters such a copy and is given none, so its
// locals leave no unused variable for -Wall -Werror to refuse.
TEST(OverlayGen, ModulesOfLoopsBuildWithWarningsAsErrors) {
    for (const char *program : {"runloops", "stgroups", "gameloop"}) {
        SCOPED_TRACE(program);
        qvtest::TempDir tmp;
        Built b = build(program, "gcc", tmp.path());
        EXPECT_TRUE(fs::exists(b.so));
    }
}

class OverlayGenCache : public ::testing::TestWithParam<std::string> {};

TEST_P(OverlayGenCache, TheSweepAndTheManifestParserTakeTheModuleAndItMatchesRam) {
    qvtest::TempDir tmp;
    Built b = build("workload", GetParam(), tmp.path());
    overlay_manifest man{};
    char err[256];
    ASSERT_EQ(overlay_manifest_read(b.ranges.c_str(), &man, err, sizeof err), 1) << err;
    EXPECT_EQ(man.segment, 0x80000000u);
    ASSERT_GT(man.count, 1) << "the calls of the program's entry start routines of their own";
    bool has_entry = false;
    for (int32_t i = 0; i < man.count; i++) {
        EXPECT_TRUE(man_structurally_valid(&man.entries[i]));
        has_entry |= man.entries[i].addr == kLoad;
    }
    EXPECT_TRUE(has_entry);
    const int32_t count = man.count;
    overlay_manifest_free(&man);

    // Installed in the cache of its tier, the scan accepts it.
    overlay_cache_reset();
    const fs::path cache = tmp.path() / "cache";
    const std::string tier = GetParam();
    overlay_loader_init(cache.c_str(), "TOV", kConfigHash);
    char dir[OVERLAY_PATH_MAX];
    ASSERT_EQ(overlay_cache_tier_dir(tier.c_str(), dir, sizeof dir), 1);
    fs::create_directories(dir);
    fs::copy_file(b.so, fs::path(dir) / b.so.filename());
    fs::copy_file(b.ranges, fs::path(dir) / b.ranges.filename());
    overlay_cache_scan();
    ASSERT_EQ(overlay_cache_count(), 1) << overlay_loader_last_msg();
    const overlay_cache_entry *e = overlay_cache_entry_at(0);
    EXPECT_EQ(e->manifest_accepted, 1);
    EXPECT_EQ(e->manifest_count, count);
    EXPECT_EQ(e->indexed_count, count);
    EXPECT_EQ(e->tier, tier == "gcc" ? OVERLAY_TIER_GCC : OVERLAY_TIER_TCC);
    EXPECT_TRUE(fs::exists(fs::path(dir) / ".abi_00000023.ok")) << overlay_loader_last_msg();
    // The RAM the module came from is still there: every entry matches.
    for (int32_t i = 0; i < overlay_loader_lazy_manifest_count(); i++) {
        overlay_lazy_entry *le = overlay_lazy_at(i);
        EXPECT_EQ(lazy_man_matches(le), 1) << std::hex << le->man.addr;
    }
    // Its exports are those the manifest lists, with the interface ones.
    char lerr[256];
    psx_library *lib = psx_overlay_posix_library_open(b.so.c_str(), lerr, sizeof lerr);
    ASSERT_NE(lib, nullptr) << lerr;
    auto abi = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    ASSERT_NE(abi, nullptr);
    EXPECT_EQ(abi(), OVERLAY_ABI_VERSION);
    EXPECT_NE(psx_overlay_posix_library_symbol(lib, "overlay_init"), nullptr);
    EXPECT_NE(psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles"), nullptr);
    EXPECT_NE(psx_overlay_posix_library_symbol(lib, "func_80010000"), nullptr);
    psx_overlay_posix_library_close(lib);
    overlay_cache_reset();
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayGenCache, ::testing::ValuesIn(compilers()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

// --- Native runs through a dispatch table of the module's exports. ---

constexpr size_t kTrampolines = 256;
std::array<uint32_t, kTrampolines> s_tramp_pc;
std::array<overlay_routine_fn, kTrampolines> s_tramp_fn;

// A resume point: the routine entered with the resume PC in the slot, as
// the host enters a routine at an interior PC.
template <size_t I>
void trampoline(CPUState *c) {
    c->pc = s_tramp_pc[I];
    s_tramp_fn[I](c);
}
template <size_t... I>
constexpr std::array<psx_routine_fn, sizeof...(I)> trampolines(std::index_sequence<I...>) {
    return {&trampoline<I>...};
}
const std::array<psx_routine_fn, kTrampolines> kTramp = trampolines(std::make_index_sequence<kTrampolines>());

const struct psx_bios_image kImage = {0, 0, 0, 0, 0, 0, 0, 0, "", "OVERLAY", 0};
std::vector<psx_dispatch_entry> s_table;
psx_dispatch_image s_img;
overlay_flush_fn s_flush;

void native_dispatch(CPUState *ctx, uint32_t pc) { psx_dispatch_loop(&s_img, ctx, pc, 0); }
int native_call(CPUState *ctx, uint32_t pc, uint32_t ret) { return psx_dispatch_loop(&s_img, ctx, pc, ret); }
const psx_bios_backend kNative = {&kImage, native_dispatch, native_call, nullptr, 0, nullptr, 0};

// Every routine and every place inside one that guest control comes back
// to (after a call's delay slot, after a syscall), found from the guest
// code itself.
void build_table(psx_library *lib, const fs::path &ranges, const std::vector<uint8_t> &window) {
    overlay_manifest man{};
    char err[256];
    ASSERT_EQ(overlay_manifest_read(ranges.c_str(), &man, err, sizeof err), 1) << err;
    s_table.clear();
    size_t t = 0;
    for (int32_t i = 0; i < man.count; i++) {
        const overlay_man_entry &e = man.entries[i];
        char name[32];
        std::snprintf(name, sizeof name, "func_%08X", e.addr);
        auto fn = reinterpret_cast<overlay_routine_fn>(psx_overlay_posix_library_symbol(lib, name));
        ASSERT_NE(fn, nullptr) << name;
        s_table.push_back({e.addr & 0x7FFFFFu, 0, fn});
        for (uint32_t a = e.start[0]; a + 4 <= e.start[0] + e.len[0]; a += 4) {
            uint32_t w;
            std::memcpy(&w, &window[a - kLoad], 4);
            uint32_t op = mips_op(w), resume = 0;
            bool call = op == MIPS_OP_JAL || (op == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_JALR) ||
                        (op == MIPS_OP_REGIMM && (mips_rt(w) == MIPS_RI_BLTZAL || mips_rt(w) == MIPS_RI_BGEZAL));
            if (call) resume = a + 8;
            if (op == MIPS_OP_SPECIAL && mips_funct(w) == MIPS_FN_SYSCALL) resume = a + 4;
            if (!resume || resume >= e.start[0] + e.len[0]) continue;
            ASSERT_LT(t, kTrampolines);
            s_tramp_pc[t] = resume;
            s_tramp_fn[t] = fn;
            s_table.push_back({resume & 0x7FFFFFu, 0, kTramp[t]});
            t++;
        }
    }
    overlay_manifest_free(&man);
    std::sort(s_table.begin(), s_table.end(),
              [](const psx_dispatch_entry &a, const psx_dispatch_entry &b) { return a.addr < b.addr; });
    s_img = {&kImage, s_table.data(), static_cast<uint32_t>(s_table.size()), 0, 0, nullptr, 0};
}

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0, static_hits = 0;
    uint32_t done = 0;
};

Outcome run(const char *program, const psx_bios_backend *backend, const fs::path &dir) {
    Outcome o;
    boot_with(program, &o.cpu, dir);
    o.cpu.gpr[31] = 0;
    EXPECT_EQ(psx_bios_activate(backend), 1);
    const uint64_t hits0 = g_psx_dispatch.static_hits;
    const uint64_t c0 = psx_get_cycle_count();
    // The dispatcher runs every native call under the flush protocol; here
    // the whole run is one such call.
    overlay_flush_frame frame;
    overlay_flush_enter(&frame, backend == &kNative ? s_flush : nullptr);
    psx_dispatch(&o.cpu, o.cpu.pc);
    overlay_flush_leave(&frame);
    psx_cyc_batch_flush();
    o.cycles = psx_get_cycle_count() - c0;
    o.static_hits = g_psx_dispatch.static_hits - hits0;
    o.done = qv_guest_results()->done;
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
    return o;
}

struct NativeCase {
    const char *program;
    std::string compiler;
};

void PrintTo(const NativeCase &c, std::ostream *os) { *os << c.program << " (" << c.compiler << ")"; }

class OverlayGenNative : public ::testing::TestWithParam<NativeCase> {};

TEST_P(OverlayGenNative, RoutinesEndLikeTheInterpreter) {
    const NativeCase &p = GetParam();
    qvtest::TempDir tmp;
    Built b = build(p.program, p.compiler, tmp.path());
    char err[256];
    psx_library *lib = psx_overlay_posix_library_open(b.so.c_str(), err, sizeof err);
    ASSERT_NE(lib, nullptr) << err;
    auto init = reinterpret_cast<overlay_init_fn>(psx_overlay_posix_library_symbol(lib, "overlay_init"));
    s_flush = reinterpret_cast<overlay_flush_fn>(psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(s_flush, nullptr);
    init(overlay_loader_callbacks());
    build_table(lib, b.ranges, b.window);

    const Outcome interp = run(p.program, &qv_interpreted_backend, tmp.path());
    const Outcome native = run(p.program, &kNative, tmp.path());
    ASSERT_EQ(interp.done, 1u);
    ASSERT_EQ(native.done, 1u);
    EXPECT_GT(native.static_hits, 0u) << "no routine of the module ran";
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(native.cpu.hi, interp.cpu.hi);
    EXPECT_EQ(native.cpu.lo, interp.cpu.lo);
    for (int r = 0; r < 32; r++) EXPECT_EQ(native.cpu.cop0[r], interp.cpu.cop0[r]) << "cop0 r" << r;
    EXPECT_EQ(native.cpu.pc, interp.cpu.pc);
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < native.ram.size(); i++)
        if (native.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
    EXPECT_EQ(native.cycles, interp.cycles);
    psx_overlay_posix_library_close(lib);
}

std::vector<NativeCase> native_cases() {
    std::vector<NativeCase> v;
    for (const std::string &c : compilers())
        for (const char *p : {"alu", "muldiv", "lwlr", "workload"}) v.push_back({p, c});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Programs, OverlayGenNative, ::testing::ValuesIn(native_cases()),
                         [](const ::testing::TestParamInfo<NativeCase> &i) {
                             return std::string(i.param.program) + "_" + i.param.compiler;
                         });

// --- The real loader: registration, validation, dispatch, shadow. ---

class OverlayGenLoader : public ::testing::TestWithParam<std::string> {};

TEST_P(OverlayGenLoader, AGeneratedModuleServesTheProgramThroughTheLoader) {
    qvtest::TempDir tmp;
    Built b = build("workload", GetParam(), tmp.path());
    // The bus keeps the addresses of the context's Status and Cause: the
    // context outlives the test.
    static CPUState cpu;
    cpu = CPUState{};
    boot_with("workload", &cpu, tmp.path());
    overlay_cache_reset();
    overlay_module_reset();
    overlay_shadow_reset();
    overlay_image_warm_set_delay_ms(0);
    overlay_loader_init((tmp.path() / "cache").c_str(), "TOV", kConfigHash);
    char dir[OVERLAY_PATH_MAX];
    ASSERT_EQ(overlay_cache_tier_dir(GetParam().c_str(), dir, sizeof dir), 1);
    fs::create_directories(dir);
    const fs::path module = fs::path(dir) / b.so.filename();
    fs::copy_file(b.so, module);
    fs::copy_file(b.ranges, fs::path(dir) / b.ranges.filename());
    ASSERT_GT(overlay_loader_load_module(module.c_str()), 1) << overlay_loader_last_msg();

    // Every run starts from the program as loaded: RAM and context put back
    // under the bus (the code bytes stay what the module was built from).
    const std::vector<uint8_t> ram0(memory_get_ram_ptr(), memory_get_ram_ptr() + psx_ram_size());
    const CPUState cpu0 = cpu;
    constexpr uint32_t kRounds = 40;
    struct Run {
        QvGuestRun run;
        uint32_t value = 0, done = 0;
        uint64_t native = 0;
        double seconds = 0;
    };
    auto run = [&](bool native, bool shadow) {
        std::memcpy(memory_get_ram_ptr(), ram0.data(), ram0.size());
        cpu = cpu0;
        qv_guest_results_mut()->param = kRounds;
        overlay_loader_set_native_exec(native);
        overlay_loader_set_diff_mode(shadow);
        uint64_t n0 = 0, n1 = 0;
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        Run r;
        const auto t = std::chrono::steady_clock::now();
        r.run = qv_guest_run(&cpu, 3000);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        overlay_loader_get_counters(nullptr, nullptr, nullptr, &n1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        r.native = n1 - n0;
        r.done = qv_guest_results()->done;
        r.value = qv_guest_results()->values[0];
        return r;
    };
    const uint32_t expected = qv_workload(kRounds);
    const Run interp = run(false, false);
    // Compared against the interpreter call by call until each routine has
    // passed its limit; no routine may diverge.
    const Run shadowed = run(true, true);
    PsxShadowCounters sc{};
    overlay_shadow_counters(&sc);
    const Run native = run(true, false);
    overlay_loader_set_diff_mode(0);

    for (const Run *r : {&interp, &shadowed, &native}) {
        ASSERT_TRUE(r->run.finished) << r->run.error;
        EXPECT_EQ(r->done, 1u);
        EXPECT_EQ(r->value, expected) << "the workload computed by the same C on the host";
    }
    EXPECT_EQ(interp.native, 0u);
    EXPECT_GT(sc.calls, 0u) << "the shadow comparison ran";
    EXPECT_EQ(sc.divergences, 0u) << overlay_loader_last_msg();
    EXPECT_GT(native.native, 0u) << "the loader served calls natively";
    EXPECT_LT(native.run.insns, interp.run.insns);
    const double ratio = interp.seconds / (native.seconds > 0 ? native.seconds : 1e-9);
    RecordProperty("speed_ratio", std::to_string(ratio));
    printf("workload (%s module): interpreted %.3f ms (%llu instructions), native %.3f ms (%llu instructions, "
           "%llu native calls): %.1fx\n",
           GetParam().c_str(), interp.seconds * 1e3, static_cast<unsigned long long>(interp.run.insns),
           native.seconds * 1e3, static_cast<unsigned long long>(native.run.insns),
           static_cast<unsigned long long>(native.native), ratio);
    overlay_cache_reset();
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayGenLoader, ::testing::ValuesIn(compilers()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

} // namespace
