// End to end: a guest program run by the scheduler calls a routine in RAM
// that a native overlay module serves (the hand-written sum module, in
// place of a generated one). Its results must equal the interpreter's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "guest_harness.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_module.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a small MIPS program twice from the same CPU state, once with native execution off and once
// with it on, and compares total, registers and instruction counts. The encoders build the two
// guest routines, put copies them into RAM, and the test installs loader_sum.so with a manifest
// whose checksum covers the guest words. The module must be in the cache folder before the loader
// starts, and the code must be in RAM and marked before either run.
const fs::path kModules = QV_OVERLAY_MODULES_DIR;
constexpr uint32_t kMain = 0x80020000u, kSum = 0x80030000u, kArray = 0x80040000u, kResult = 0x80050000u;
constexpr uint32_t kWords = 256, kIterations = 400;

enum : uint32_t { zero = 0, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, s0 = 16, s1 = 17, s2 = 18, s3 = 19, ra = 31 };
uint32_t lui(uint32_t rt, uint32_t imm) { return 0x3C000000u | rt << 16 | imm; }
// The mask keeps a negative immediate out of the register fields: -1 becomes 0xFFFF, which the CPU
// sign-extends back to -1. The branches, lw and sw use the same mask.
uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return 0x24000000u | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21u; }
// Holds bits 2 to 27 of the target; the CPU takes the top four from the PC, so caller and target
// must share a 256 MiB region. For kSum the field is 0xC000 and the word 0x0C00C000.
uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x3FFFFFFu); }
// Branch offsets count instructions from the delay slot. In kSumCode the beq at index 1 with
// offset 7 goes to 2 + 7 = 9, the jr; the bne at index 7 with -5 goes back to 3, the lw.
uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return 0x10000000u | rs << 21 | rt << 16 | (off & 0xFFFF); }
uint32_t bne(uint32_t rs, uint32_t rt, int32_t off) { return 0x14000000u | rs << 21 | rt << 16 | (off & 0xFFFF); }
uint32_t lw(uint32_t rt, uint32_t rs, int32_t off) { return 0x8C000000u | rs << 21 | rt << 16 | (off & 0xFFFF); }
uint32_t sw(uint32_t rt, uint32_t rs, int32_t off) { return 0xAC000000u | rs << 21 | rt << 16 | (off & 0xFFFF); }
uint32_t jr(uint32_t rs) { return rs << 21 | 8u; }
constexpr uint32_t nop = 0;

// main: calls sum(array, 256) kIterations times, adds the results up and
// stores the total.
const std::vector<uint32_t> kMainCode = {
    addu(s3, ra, zero), lui(s0, kArray >> 16), addiu(s1, zero, kIterations), addu(s2, zero, zero),
    addu(a0, s0, zero), addiu(a1, zero, kWords), jal(kSum), nop,
    addu(s2, s2, v0), addiu(s1, s1, -1), bne(s1, zero, -7), nop,
    lui(t1, kResult >> 16), sw(s2, t1, 0), jr(s3), nop,
};
const std::vector<uint32_t> kSumCode = {
    addu(v0, zero, zero), beq(a1, zero, 7), nop, lw(t0, a0, 0), addiu(a0, a0, 4), addiu(a1, a1, -1),
    addu(v0, v0, t0), bne(a1, zero, -5), nop, jr(ra), nop,
};

// The mask turns a guest address into an offset in the 2 MiB RAM: 0x80030000 becomes 0x30000. The
// copy goes straight to host memory, so code placed this way has to be marked executable
// separately.
void put(uint32_t addr, const std::vector<uint32_t> &words) {
    std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), words.data(), words.size() * 4);
}

uint32_t ram_word(uint32_t addr) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (addr & 0x1FFFFFu), 4);
    return w;
}

struct Outcome {
    QvGuestRun run;
    uint32_t total, v0r, a0r, a1r, t0r;
    double seconds;
};

TEST(OverlayLoaderGuest, AProgramServedByANativeModuleMatchesTheInterpreter) {
    qvtest::TempDir tmp;
    std::string err;
    const std::string bios = (tmp.path() / "bios.bin").string();
    ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
    // The bus keeps the addresses of the context's Status and Cause: the
    // context outlives the test.
    static CPUState cpu;
    cpu = CPUState{};
    qv_guest_boot(bios, &cpu);
    overlay_cache_reset();
    overlay_module_reset();
    overlay_image_warm_set_delay_ms(0);

    // The gc00000000 part of the folder name agrees with the configuration hash 0 given to
    // overlay_loader_init below.
    const fs::path dir = tmp.path() / "cache" / "TOV" / "gcc" / "linux-x64" / "cg22_e060fa62_gc00000000_f0";
    fs::create_directories(dir);
    const fs::path module = dir / "80030000_00000001.so";
    fs::copy_file(kModules / "loader_sum.so", module);
    char manifest[96];
    // Sizes in the manifest are hexadecimal bytes: the 11 words of kSumCode make 44 bytes, written
    // as 2C.
    snprintf(manifest, sizeof manifest, "F %08X %08X\nR %08X %zX\n", kSum, qvtest::crc32_words(kSumCode), kSum,
             kSumCode.size() * 4);
    std::ofstream(fs::path(module).replace_extension(".ranges"), std::ios::binary) << manifest;

    put(kMain, kMainCode);
    put(kSum, kSumCode);
    std::vector<uint32_t> array(kWords);
    uint32_t expected = 0;
    for (uint32_t i = 0; i < kWords; i++) {
        // Wraps like the guest's addu: for i = 255 the product is 0xFFFFFFFF and adding 7 leaves
        // 6.
        array[i] = i * 0x01010101u + 7u;
        expected += array[i];
    }
    // One pass sums to 0x680 modulo 2^32, so 400 passes give 0xA2800.
    expected *= kIterations;
    put(kArray, array);
    // Covers RAM offsets 0x20000 to 0x3FFFF, which takes in both routines but neither the array
    // nor the result word.
    dirty_ram_mark_executable_range(kMain & 0x1FFFFFu, 0x20000u);

    overlay_loader_init((tmp.path() / "cache").c_str(), "TOV", 0);
    ASSERT_EQ(overlay_loader_load_module(module.c_str()), 1) << overlay_loader_last_msg();

    auto run = [&](bool native) {
        overlay_loader_set_native_exec(native);
        // Clears the previous total, so a run that stores nothing cannot pass with the other run's
        // result.
        put(kResult, {0});
        CPUState saved = cpu;
        cpu.pc = kMain;
        // main keeps this return address in s3, because its own jal overwrites ra, and leaves
        // through it at the end.
        cpu.gpr[31] = kQvGuestExitPc;
        Outcome o{};
        auto t = std::chrono::steady_clock::now();
        o.run = qv_guest_run(&cpu, 3000);
        o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        o.total = ram_word(kResult);
        o.v0r = cpu.gpr[v0];
        o.a0r = cpu.gpr[a0];
        o.a1r = cpu.gpr[a1];
        o.t0r = cpu.gpr[t0];
        // Puts the starting context back for the next run; the registers to compare have to be
        // copied out before this.
        cpu = saved;
        return o;
    };
    uint64_t native_before = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_before, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    Outcome interp = run(false);
    Outcome native = run(true);
    uint64_t native_after = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &native_after, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);

    ASSERT_TRUE(interp.run.finished) << interp.run.error;
    ASSERT_TRUE(native.run.finished) << native.run.error;
    EXPECT_EQ(interp.total, expected);
    EXPECT_EQ(native.total, expected);
    // The registers hold what the last call left: v0 = 0x680, a0 = 0x80040400 just past the array,
    // a1 = 0 and t0 = 6, the last word.
    EXPECT_EQ(native.v0r, interp.v0r);
    EXPECT_EQ(native.a0r, interp.a0r);
    EXPECT_EQ(native.a1r, interp.a1r);
    EXPECT_EQ(native.t0r, interp.t0r);
    // The first sample precedes both runs, so the difference also has to be free of native calls
    // from the interpreted run.
    EXPECT_EQ(native_after - native_before, kIterations) << "every call was served natively";
    EXPECT_LT(native.run.insns, interp.run.insns);
    // The substitute divisor avoids a division by zero when the clock shows no elapsed time. The
    // ratio is recorded and printed but not asserted.
    const double ratio = interp.seconds / (native.seconds > 0 ? native.seconds : 1e-9);
    RecordProperty("speed_ratio", std::to_string(ratio));
    printf("interpreted %.3f ms (%llu instructions), native %.3f ms (%llu instructions): %.1fx\n",
           interp.seconds * 1e3, static_cast<unsigned long long>(interp.run.insns), native.seconds * 1e3,
           static_cast<unsigned long long>(native.run.insns), ratio);
    overlay_cache_reset();
}

}  // namespace
