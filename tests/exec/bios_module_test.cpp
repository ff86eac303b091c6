// Retail BIOS modules: the known-image table, loading with its checks, and
// acquire with a fake builder beside a temporary executable folder. The
// image is the project's test ROM with its last word forged so that its
// CRC-32 is a known retail one (no retail image exists here).
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "support/forged_rom.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModules = QV_BIOS_MODULES_DIR;
constexpr uint32_t kScph1001 = 0x37157331u;

using qvtest::forged_rom;

// The last field marks the image as bundled, which keeps this backend distinct from a
// user-supplied one. Its dispatch functions are stubs, as no guest code runs here.
const struct psx_bios_image kBundledImage = {0, 0, 0, 0, 0, 0x80000u, 1, 0, "", "BUNDLED-TEST", 1};
void no_dispatch(CPUState *, uint32_t) {}
int no_call(CPUState *, uint32_t, uint32_t) { return 1; }
const psx_bios_backend kBundled = {&kBundledImage, no_dispatch, no_call, nullptr, 0, nullptr, 0};

// The user pointer is the caller's vector, which must outlive the reports. The text is copied into
// a string, so the pointer need not stay valid after the call.
void on_progress(void *user, float fraction, const char *text) {
    static_cast<std::vector<std::pair<float, std::string>> *>(user)->push_back({fraction, text});
}

class BiosModule : public ::testing::Test {
protected:
    void SetUp() override {
        // No module an earlier case loaded is found again.
        psx_bios_module_reset();
        psx_bios_register(&kBundled);
        // The space in the folder name would split any path that is passed on without proper
        // quoting.
        base = tmp.path() / "exe dir";
        fs::create_directories(base / "overlay_toolchain");
        builder = base / "overlay_toolchain" / "psxgen";
        // Records its arguments one per line, counts its runs and acts as
        // FAKE_MODE says.
        std::ofstream(builder) << "#!/bin/sh\n"
                                  "d=$(dirname \"$0\")\n"
                                  ": > \"$d/args\"\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/args\"; done\n"
                                  "echo run >> \"$d/runs\"\n"
                                  "echo '  dump: reading the image'\n"
                                  "echo 'compile: module'\n"
                                  "out=\n"
                                  "while [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=$2; shift; done\n"
                                  "case \"$FAKE_MODE\" in\n"
                                  "write) cp \"$FAKE_MODULE\" \"$out\"; echo PSX_BIOS_MODULE_PUBLISHED; exit 0 ;;\n"
                                  "none) exit 0 ;;\n"
                                  "*) exit 3 ;;\n"
                                  "esac\n";
        // The script needs the execute bit to be started as a program. The temporary stream above
        // is closed by the end of its statement, so the file is complete by now.
        fs::permissions(builder, fs::perms::owner_all);
        // The name holds spaces, brackets and a command substitution. If it ever reached a shell
        // as text, a file called pwned would appear, which the build case looks for.
        rom = tmp.write("bios [1] $(touch pwned).bin", forged_rom(kScph1001));
    }
    void TearDown() override { psx_bios_module_reset(); }
    // The script appends one line per run, so this counts over the whole case. A missing file
    // reads as no lines and gives 0, meaning the builder never ran.
    int runs() const {
        std::ifstream in(base / "overlay_toolchain" / "runs");
        int n = 0;
        std::string line;
        while (std::getline(in, line)) n++;
        return n;
    }
    // The script empties this file at the start of a run, so these are the arguments of the latest
    // run alone.
    std::vector<std::string> args() const {
        std::ifstream in(base / "overlay_toolchain" / "args");
        std::vector<std::string> v;
        std::string line;
        while (std::getline(in, line)) v.push_back(line);
        return v;
    }
    std::string cache_path() const {
        char buf[1400];
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_EQ(psx_bios_module_cache_path(base.c_str(), "SCPH1001", kScph1001, buf, sizeof buf), 1);
        return buf;
    }
    const psx_bios_backend *acquire(int build, std::string *err) {
        // Starts empty, so a call that reports no error gives an empty string rather than leftover
        // bytes.
        char buf[512] = "";
        const psx_bios_backend *b = psx_bios_module_acquire(rom.c_str(), base.c_str(), build, buf, sizeof buf);
        *err = buf;
        return b;
    }
    qvtest::TempDir tmp;
    fs::path base, builder, rom;
};

TEST(BiosModuleTable, KnownImagesAreFourRetailImagesOfExactly512KiB) {
    struct Case {
        uint32_t crc, size;
        const char *model, *stem;
    } cases[] = {
        {0x37157331u, 0x80000u, "SCPH-1001", "SCPH1001"}, {0xFF3EEB8Cu, 0x80000u, "SCPH-5500", "SCPH5500"},
        {0x8D8CB7E4u, 0x80000u, "SCPH-5501", "SCPH5501"}, {0xD786F0B9u, 0x80000u, "SCPH-5552", "SCPH5552"},
        {0x37157331u, 0x80004u, nullptr, nullptr},        {0x37157331u, 0x40000u, nullptr, nullptr},
        {0x12345678u, 0x80000u, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.crc);
        const char *m = psx_bios_module_known_id(c.crc, c.size);
        const char *s = psx_bios_module_known_stem(c.crc, c.size);
        // An unknown image gives a null pointer, which std::string cannot be built from, so both
        // sides turn null into an empty string first.
        EXPECT_EQ(m ? std::string(m) : "", c.model ? c.model : "");
        EXPECT_EQ(s ? std::string(s) : "", c.stem ? c.stem : "");
    }
    char buf[256];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/tov", "SCPH5501", 0x8D8CB7E4u, buf, sizeof buf), 1);
    // The folder name carries the host's ABI number 2 and codegen hash e060fa62, the same values
    // the load errors quote. A host with other values therefore looks in another folder. The file
    // name adds the stem and the CRC in eight hex digits.
    EXPECT_STREQ(buf, "/opt/tov/cache/bios/linux-x64/bm2_e060fa62_f0/SCPH5501_8D8CB7E4.so");
    // A buffer that is too small is a failure, not a shortened path.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/tov", "SCPH5501", 0x8D8CB7E4u, buf, 20), 0);
}

TEST_F(BiosModule, LoadRefusesWhatIsNotThisHostsModule) {
    // The rows stop at different checks, and the exact text shows which one. A folder counts as a
    // missing file, and an overlay module that loads well elsewhere lacks the exports needed here.
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {(tmp.path() / "missing.so").string(), "module file missing"},
        {tmp.path().string(), "module file missing"},
        {(kModules / "abi3.so").string(), "ABI tag 00000003 != host 00000002"},
        {(kModules / "oldhash.so").string(), "codegen hash 12345678 != host e060fa62"},
        {(kModules / "refuse.so").string(), "module init refused the callback tables"},
        {std::string(QV_OVERLAY_MODULES_DIR) + "/good.so", "not a BIOS module (exports missing)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char err[256] = "";
        EXPECT_EQ(psx_bios_module_load(c.path.c_str(), err, sizeof err), nullptr);
        EXPECT_STREQ(err, c.reason);
    }
    // A refused module must leave nothing in the registry. This is the identifier the good module
    // registers under.
    EXPECT_EQ(psx_bios_find("RETAIL-TEST"), nullptr);
}

TEST_F(BiosModule, AcquireBuildsOnceLoadsAndRegisters) {
    // The builder script reads these from the environment it inherits, so they must be set before
    // the acquire call and stay in scope during it.
    qvtest::ScopedEnv mode("FAKE_MODE", "write");
    qvtest::ScopedEnv module("FAKE_MODULE", (kModules / "good.so").c_str());
    std::vector<std::pair<float, std::string>> progress;
    psx_bios_module_set_progress(on_progress, &progress);
    std::string err;
    testing::internal::CaptureStdout();
    const psx_bios_backend *b = acquire(1, &err);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << err << out;
    EXPECT_STREQ(b->image->image_id, "RETAIL-TEST");
    EXPECT_EQ(psx_bios_find("RETAIL-TEST"), b);
    EXPECT_TRUE(fs::is_regular_file(cache_path()));
    EXPECT_EQ(runs(), 1);
    // The user's path is one argument, never a command.
    const std::vector<std::string> a = args();
    // Fatal, because the checks below index into the vector.
    ASSERT_EQ(a.size(), 15u);
    EXPECT_EQ(a[14], "gcc");
    EXPECT_EQ(a[0], "--bios-module");
    EXPECT_EQ(a[1], "--dump");
    EXPECT_EQ(a[2], rom.string());
    EXPECT_EQ(a[8], cache_path());
    // A relative name would land in the directory the command ran in, so both likely places are
    // checked.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_FALSE(fs::exists(base / "overlay_toolchain" / "pwned"));
    EXPECT_NE(out.find("psx_bios_module: building SCPH1001 backend from " + rom.string()), std::string::npos) << out;
    EXPECT_NE(out.find("psx_bios_module: loaded " + cache_path() + " (RETAIL-TEST, CRC 37157331)"), std::string::npos);
    // The builder's output drives the progress. Its "dump:" line is passed on without the leading
    // spaces, while "compile:" is replaced by a fixed text at 0.30. The escaped bytes are a UTF-8
    // ellipsis.
    const std::vector<std::pair<float, std::string>> want = {
        {0.02f, "Starting the BIOS build\xE2\x80\xA6"},
        {0.05f, "dump: reading the image"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."}};
    EXPECT_EQ(progress, want);
    EXPECT_EQ(psx_bios_module_is_cached(rom.c_str(), base.c_str()), 1);
    // A second acquire returns the registered backend without the builder.
    EXPECT_EQ(acquire(1, &err), b);
    // The count is still 1, so the repeat did not start the script again.
    EXPECT_EQ(runs(), 1);
}

TEST_F(BiosModule, AcquireFailuresSayWhy) {
    std::string err;
    // Not built yet and building not allowed: the builder never runs.
    EXPECT_EQ(acquire(0, &err), nullptr);
    EXPECT_EQ(err, "not built yet");
    EXPECT_EQ(psx_bios_module_is_cached(rom.c_str(), base.c_str()), 0);
    // "none" exits with 0 but writes no file, so the exit code alone is not taken as success.
    // "fail" is no mode the script knows and falls to its last branch, which exits with 3.
    struct Case {
        const char *mode;
        const char *reason;
    } cases[] = {
        {"none", "builder reported success but wrote no module"},
        {"fail", "psxgen exited 3 (see log above)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        qvtest::ScopedEnv mode("FAKE_MODE", c.mode);
        testing::internal::CaptureStdout();
        EXPECT_EQ(acquire(1, &err), nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.reason);
    }
    // One run per row. The earlier acquire with building off added none, and the first failure did
    // not stop the second attempt.
    EXPECT_EQ(runs(), 2);
    // Images outside the table are refused before anything is built.
    std::vector<uint8_t> other = forged_rom(0x12345678u);
    rom = tmp.write("other.bin", other);
    EXPECT_EQ(acquire(1, &err), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    other = forged_rom(kScph1001);
    // The four added zero bytes change the size and also the file's CRC, so this image no longer
    // matches the table.
    other.resize(0x80004u);
    rom = tmp.write("long.bin", other);
    EXPECT_EQ(acquire(1, &err), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    EXPECT_EQ(runs(), 2);
    // Without a toolchain nothing can be built.
    fs::remove(builder);
    // A known image again, so the refusal comes from the absent builder and not from the table.
    rom = tmp.write("again.bin", forged_rom(kScph1001));
    EXPECT_EQ(acquire(1, &err), nullptr);
    EXPECT_EQ(err, "no overlay toolchain beside the executable (or no compiler)");
}

TEST_F(BiosModule, ARejectedCachedModuleIsDeletedAndRebuilt) {
    // copy_file does not create folders, and no build has made the cache folder yet.
    fs::create_directories(fs::path(cache_path()).parent_path());
    // A module with an outdated codegen hash under the name the host looks for. The name alone
    // looks right, so it has to be loaded to be rejected.
    fs::copy_file(kModules / "oldhash.so", cache_path());
    qvtest::ScopedEnv mode("FAKE_MODE", "write");
    qvtest::ScopedEnv module("FAKE_MODULE", (kModules / "good.so").c_str());
    std::string err;
    testing::internal::CaptureStdout();
    const psx_bios_backend *b = acquire(1, &err);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(b, nullptr) << err;
    EXPECT_NE(out.find("cached module " + cache_path() + " rejected: codegen hash 12345678 != host e060fa62 (rebuilding)"),
              std::string::npos)
        << out;
    // One run shows that the rejection led to a single rebuild, whose result was then loaded.
    EXPECT_EQ(runs(), 1);
}

} // namespace
