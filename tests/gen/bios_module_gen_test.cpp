// Retail BIOS modules built by the real generator: the runtime's acquire
// runs psxgen in BIOS-module mode on the test ROM (forged to a known
// retail CRC-32), which translates the code it reaches from the vectors,
// compiles the module with the C compiler and publishes it where the
// runtime asked; the runtime then loads and registers it, and the machine
// boots from reset through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/exceptions.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "exec/psx_dispatch_loop.h"
#include "psxgen.h"
#include "rom.h"
#include "rom_run.h"
#include "support/forged_rom.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kScph1001 = 0x37157331u;

const struct psx_bios_image kBundledImage = {0, 0, 0, 0, 0, 0x80000u, 1, 0, "", "BUNDLED-TEST", 1};
void no_dispatch(CPUState *, uint32_t) {}
int no_call(CPUState *, uint32_t, uint32_t) { return 1; }
const psx_bios_backend kBundled = {&kBundledImage, no_dispatch, no_call, nullptr, 0, nullptr, 0};

class BiosModuleGen : public ::testing::Test {
protected:
    void SetUp() override {
        // Modules an earlier case loaded (from its own, now deleted, cache)
        // are forgotten: each case acquires into its own.
        psx_bios_module_reset();
        psx_bios_register(&kBundled);
        // The toolchain the build staged beside tovalin; the modules built
        // from it land in this test's own cache.
        base = tmp.path() / "exe dir";
        fs::create_directories(base);
        fs::create_directory_symlink(QV_OVERLAY_TOOLCHAIN_DIR, base / "overlay_toolchain");
        image = qvtest::forged_rom(kScph1001);
        rom = tmp.write("bios.bin", image);
    }
    void TearDown() override { psx_bios_module_reset(); }
    const psx_bios_backend *acquire() {
        char err[512] = "";
        const psx_bios_backend *b = psx_bios_module_acquire(rom.c_str(), base.c_str(), 1, err, sizeof err);
        EXPECT_NE(b, nullptr) << err;
        return b;
    }
    static uint32_t ram(uint32_t p) { return qvtest::rom_ram(p); }
    static uint32_t res(uint32_t i) { return qvtest::rom_res(i); }
    // Boots the machine from reset through the module, the EXE in mode.
    void boot(const psx_bios_backend *b, uint32_t mode, qvtest::RomHle hle = qvtest::kRomLle) {
        qvtest::rom_boot(&cpu, rom.c_str(), b, mode, hle, &ring0);
    }
    CPUState cpu{};
    uint64_t ring0 = 0;
    qvtest::TempDir tmp;
    fs::path base, rom;
    std::vector<uint8_t> image;
};

TEST_F(BiosModuleGen, AcquireBuildsLoadsAndRegistersTheModuleDescribingTheImage) {
    const psx_bios_backend *b = acquire();
    ASSERT_NE(b, nullptr);
    char path[1400];
    ASSERT_EQ(psx_bios_module_cache_path(base.c_str(), "SCPH1001", kScph1001, path, sizeof path), 1);
    EXPECT_TRUE(fs::is_regular_file(path)) << "the module is published at the path the runtime asked for";
    ASSERT_NE(b->image, nullptr);
    EXPECT_EQ(b->image->crc32, kScph1001);
    EXPECT_EQ(b->image->size, 0x80000u);
    uint32_t sum = 0;
    for (size_t i = 0; i < image.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, &image[i], 4);
        sum += w;
    }
    EXPECT_EQ(b->image->image_wordsum, sum);
    EXPECT_EQ(std::strlen(b->image->sha256), 64u);
    EXPECT_EQ(b->image->bundled, 0u);
    EXPECT_STREQ(b->image->image_id, "SCPH1001");
    EXPECT_EQ(psx_bios_find("SCPH1001"), b);
    EXPECT_EQ(acquire(), b) << "a module already loaded is served again without a build";
}

TEST_F(BiosModuleGen, BootsFromResetThroughTheBuiltModuleToTheShellAndTheExe) {
    const psx_bios_backend *b = acquire();
    ASSERT_NE(b, nullptr);
    boot(b, MODE_EVENTS);
    EXPECT_EQ(ram(ROM_SHELL_RAN), (uint32_t)ROM_SHELL_MAGIC);
    EXPECT_EQ(ram(ROM_SHELL_SKIPPED), 0u);
    qvtest::expect_rom_event_results();
    // The host's dispatch loop never ran: every table routine counted was
    // one of the module's.
    EXPECT_GT(g_psx_dispatch.static_hits, 0u) << "the reset code ran in the module";
    // The kernel the reset code copied ran as the module's translation,
    // each routine compared with the ROM once.
    const qvtest::KernelBlessStats k = qvtest::kernel_bless_stats();
    EXPECT_GT(k.bodies, 0u);
    EXPECT_GT(k.blessed, 0u);
    EXPECT_EQ(k.refused, 0u);
    EXPECT_GT(k.hits, k.verifies) << "blessed kernel routines run again without a new comparison";
    EXPECT_EQ(g_psx_exec.dispatch_depth, 0) << "the module's loop leaves the dispatch depth as it found it";
}

TEST_F(BiosModuleGen, AKernelRoutinePatchedInRamRunsInterpretedNotAsTheModulesTranslation) {
    const psx_bios_backend *b = acquire();
    ASSERT_NE(b, nullptr);
    boot(b, MODE_PATCH_OUTSIDE);
    EXPECT_EQ(res(0), 1u);
    EXPECT_EQ(res(1), 2u) << "the patched instruction ran, so the translation did not";
    EXPECT_EQ(res(2), 2u);
    EXPECT_GE(qvtest::kernel_bless_stats().refused, 1u);
    EXPECT_EQ(res(15), (uint32_t)ROM_EXE_DONE_MAGIC);
}

TEST_F(BiosModuleGen, HleCallsEventHandlersThroughTheModulesDeliverEventAnchor) {
    const psx_bios_backend *b = acquire();
    ASSERT_NE(b, nullptr);
    boot(b, MODE_EVENTS, qvtest::kRomHleCalls);
    qvtest::expect_rom_event_results();
    EXPECT_EQ(qvtest::rom_hle_served(ring0, 7), 4) << "DeliverEvent";
}

// The build stages the toolchain in tovalin's folder: the builder, the
// runtime compiler's command, the headers a module is compiled against and
// the compiler it names, so the retail BIOS road and runtime overlay
// compilation are open beside the executable (and every test above builds
// its module from that folder).
TEST_F(BiosModuleGen, TovalinsBuildFolderHoldsTheOverlayToolchain) {
    const fs::path exe_dir = fs::path(QV_TOVALIN_EXE).parent_path();
    const fs::path tc = exe_dir / "overlay_toolchain";
    EXPECT_TRUE(fs::equivalent(tc, QV_OVERLAY_TOOLCHAIN_DIR));
    for (const char *f : {"psxgen", "compile_overlays.sh", "compiler.txt", "include/psx_cpu.h",
                          "include/exec/psx_bios_backend.h", "include/core/bios_image.h"})
        EXPECT_TRUE(fs::is_regular_file(tc / f)) << f;
    std::string compiler;
    std::getline(std::ifstream(tc / "compiler.txt"), compiler);
    EXPECT_EQ(compiler, QV_CC);
    EXPECT_EQ(psx_bios_module_supported(exe_dir.c_str()), 1);
    EXPECT_EQ(psx_bios_module_supported(tmp.path().c_str()), 0) << "a folder without the toolchain";
}

TEST_F(BiosModuleGen, ACompileFailureIsReportedAndPublishesNothing) {
    // Without the headers the module cannot be compiled: the staged builder
    // and compiler choice, in a toolchain folder that lacks them.
    const fs::path tc = base / "overlay_toolchain";
    fs::remove(tc);
    fs::create_directories(tc);
    fs::create_symlink(fs::path(QV_OVERLAY_TOOLCHAIN_DIR) / "psxgen", tc / "psxgen");
    fs::copy_file(fs::path(QV_OVERLAY_TOOLCHAIN_DIR) / "compiler.txt", tc / "compiler.txt");
    char err[512] = "";
    EXPECT_EQ(psx_bios_module_acquire(rom.c_str(), base.c_str(), 1, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "psxgen exited 1 (see log above)");
    char path[1400];
    ASSERT_EQ(psx_bios_module_cache_path(base.c_str(), "SCPH1001", kScph1001, path, sizeof path), 1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(fs::path(path).parent_path())) << "no partial file is left beside the module";
}

// The module compiled by tcc, the toolchain's other compiler, passes the
// loader's checks as well.
TEST_F(BiosModuleGen, AModuleBuiltWithTccLoads) {
    if (!*QV_TCC) GTEST_SKIP() << "no tcc on this machine";
    const fs::path out = tmp.path() / "tcc" / "SCPH1001.so";
    fs::create_directories(out.parent_path());
    const qvtest::ProcessResult r = qvtest::run_process(
        {QV_PSXGEN_EXE, "--bios-module", "--dump", rom.string(), "--toolchain", (base / "overlay_toolchain").string(),
         "--stem", "SCPH1001", "--out", out.string(), "--compiler", "tcc", "--tcc", QV_TCC});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PSX_BIOS_MODULE_PUBLISHED"), std::string::npos);
    char err[256] = "";
    const psx_bios_backend *b = psx_bios_module_load(out.c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(b->image->crc32, kScph1001);
}

// The generator alone: the ROM routines start at the two vectors and at
// call targets reached from them, bytes never reached (data, the shell
// copy) are not read as code, and a short image is refused.
TEST(BiosModuleGenSource, TranslatesOnlyWhatTheVectorsReach) {
    const std::vector<uint8_t> image = qvtest::read_file(QV_TEST_ROM_BIN);
    const psxgen::BiosModuleSource src = psxgen::bios_module_build(image, "rom.bin", "SCPH1001");
    EXPECT_GE(src.routines, 2u);
    EXPECT_NE(src.c_source.find("void bios_BFC00000(CPUState *c) {"), std::string::npos) << "reset vector";
    EXPECT_NE(src.c_source.find("void bios_BFC00180(CPUState *c) {"), std::string::npos) << "exception vector";
    EXPECT_NE(src.c_source.find("\"SCPH1001\""), std::string::npos);
    // The last word of the ROM is the forging word, never code.
    EXPECT_EQ(src.c_source.find("bios_BFC7FFFC"), std::string::npos);
    for (size_t n : {size_t(0), size_t(0x7FFFC)}) {
        std::vector<uint8_t> shorter(image.begin(), image.begin() + std::ptrdiff_t(n));
        try {
            psxgen::bios_module_build(shorter, "short.bin", "SCPH1001");
            ADD_FAILURE() << "a " << n << "-byte image was accepted";
        } catch (const psxgen::GenError &e) {
            EXPECT_NE(std::string(e.what()).find("short.bin"), std::string::npos) << e.what();
        }
    }
}

// The kernel tables of the test ROM, found in its raw bytes: the window
// and the shell entry the reset code copies to and calls, and the return
// point of DeliverEvent's handler call, as the ROM's own link placed them.
TEST(BiosModuleGenSource, TheKernelScanFindsTheWindowShellEntryAndDeliverEventAnchor) {
    const std::vector<uint8_t> image = qvtest::read_file(QV_TEST_ROM_BIN);
    const psxgen::ElfFile elf = psxgen::elf_read(QV_TEST_ROM_ELF);
    const psxgen::Layout linked = psxgen::layout_read(QV_TEST_ROM_LAYOUT, elf);
    const psxgen::BiosModuleSource src = psxgen::bios_module_build(image, "rom.bin", "SCPH1001");
    EXPECT_EQ(src.kernel_lo, linked.kernel_lo);
    EXPECT_EQ(src.kernel_hi, linked.kernel_hi);
    EXPECT_EQ(src.kernel_rom_off, linked.kernel_rom_off);
    EXPECT_EQ(src.shell_entry, linked.shell_entry & 0x1FFFFFFFu);
    EXPECT_EQ(src.deliver_event_ret, linked.deliver_event_ret);
    // Every event function the B0 table names is translated at its RAM home.
    EXPECT_GE(src.kernel_routines, 8u);
    for (const char *fn : {"k_open_event", "k_test_event", "k_enable_event", "k_deliver", "k_exception"}) {
        const psxgen::ElfSymbol *s = elf.find_symbol(fn);
        ASSERT_NE(s, nullptr) << fn;
        char row[32];
        std::snprintf(row, sizeof row, "{0x%08Xu, 0x%08Xu", s->value & 0x1FFFFFFFu, s->value & 0x1FFFFFFFu);
        EXPECT_NE(src.c_source.find(row), std::string::npos) << fn << " has no kernel body entry";
    }
}

} // namespace
