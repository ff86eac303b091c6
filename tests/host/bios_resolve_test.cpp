// BIOS resolution and the launcher's BIOS services, against a temporary
// executable folder: images forged to the four known retail CRC-32s (the
// test ROM with its last word chosen), a bundled backend standing in for
// the build's own, and the real module builder staged beside the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/runtime_files.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_bios_module.h"
#include "host/bios_launcher.h"
#include "host/bios_resolve.h"
#include "support/forged_rom.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Passed to qvtest::forged_rom, these give images that the resolver takes for the known models by
// size and CRC-32, whatever the file is called.
constexpr uint32_t kScph1001 = 0x37157331u, kScph5500 = 0xFF3EEB8Cu, kScph5501 = 0x8D8CB7E4u,
                   kScph5552 = 0xD786F0B9u;

// The bundled backend: an image of its own (the test ROM's bytes forged to
// another CRC-32), so the retail images do not match it.
constexpr uint32_t kBundledCrc = 0x0B0B0B0Bu;
// 0x80000 is 524288 bytes, the size the verify texts ask for. The name reaches the user:
// BundledImageMissingAndEmptyRegistry looks for TESTBUNDLE in the message. Besides CRC-32 and
// name, the last field is where this image differs from kRetailImage.
const struct psx_bios_image kBundledImage = {0, 0, 0, 0, 0, 0x80000u, kBundledCrc, 0, "", "TESTBUNDLE", 1};
// Empty bodies are enough for a backend that is registered, matched and made active; no case here
// runs BIOS code through it.
void no_dispatch(CPUState *, uint32_t) {}
int no_call(CPUState *, uint32_t, uint32_t) { return 1; }
const psx_bios_backend kBundled = {&kBundledImage, no_dispatch, no_call, nullptr, 0, nullptr, 0};
// Carries the CRC-32 of kScph1001, so once kRetail is registered a file made by
// forged_rom(kScph1001) matches it without any module being built.
const struct psx_bios_image kRetailImage = {0, 0, 0, 0, 0, 0x80000u, kScph1001, 0, "", "SCPH-1001", 0};
const psx_bios_backend kRetail = {&kRetailImage, no_dispatch, no_call, nullptr, 0, nullptr, 0};

// The folder source is a plain function pointer with no context, so the current case's folder has
// to sit in a static. SetUp sets it before installing the function.
fs::path s_exe_dir;
// Ignores the argv0 it is given: the "tovalin" passed throughout the cases does not decide where
// files are looked for.
fs::path exe_dir_for_tests(const char *) { return s_exe_dir; }

// Records the kind and title of each prompt in call order and drops the body, so cases that check
// a message's wording read it from stderr.
class RecordingPrompts : public RuntimePrompts {
public:
    std::vector<fs::path> answers; // picked in order; empty = cancel
    std::vector<std::string> events;
    // The event is recorded before an answer is looked for, so a cancelled pick still shows in
    // events. Each answer is used once: with {unknown, retail} the first two calls return those
    // files and a third returns false, leaving out untouched.
    bool pick_file(const std::string &title, const char *, fs::path &out) override {
        events.push_back("pick " + title);
        if (answers.empty()) return false;
        out = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void warning_box(const std::string &title, const std::string &) override { events.push_back("warn " + title); }
    void info_box(const std::string &title, const std::string &) override { events.push_back("info " + title); }
};

// Resolution works on state of the whole process: the registry, the folder source, the prompts,
// the launcher fields and the working folder. SetUp and TearDown put these back between cases, so
// a new global switch used by a case needs its reset here too.
class BiosRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // No backend, loaded module or cached image of an earlier case, and
        // a working folder of the case's own: a relative BIOS name is looked
        // up there first.
        psx_bios_module_reset();
        // Saved before the change below, so that TearDown can leave the temporary folder before
        // tmp is destroyed.
        old_cwd = fs::current_path();
        fs::create_directories(tmp.path() / "cwd");
        fs::current_path(tmp.path() / "cwd");
        // Two levels down, because discovery and path resolution also look in the executable's
        // parent folder; "game" keeps those files inside tmp.
        s_exe_dir = tmp.path() / "game" / "exe";
        fs::create_directories(s_exe_dir);
        bios_set_exe_dir_source(exe_dir_for_tests);
        // The runtime keeps a pointer to a member of this fixture, so TearDown must clear it
        // before the fixture goes away.
        host_set_runtime_prompts(&prompts);
        host_set_prompts_headless(false); // the picker and the boxes are shown
        bios_launcher().argv0 = "tovalin";
        // Some cases set this to 1 and leave it so; setting it here keeps them from changing the
        // texts a later case expects.
        bios_launcher().can_regen = 0;
    }
    void TearDown() override {
        bios_set_exe_dir_source(nullptr);
        host_set_runtime_prompts(nullptr);
        host_set_prompts_headless(false);
        // SetUp does not touch this switch, so a case that turned the bundled BIOS off relies on
        // this line to keep the next one unaffected.
        bios_set_openbios_allowed(true);
        psx_bios_module_set_progress(nullptr, nullptr);
        psx_bios_module_reset();
        fs::current_path(old_cwd);
    }
    // The build's own backend, registered with its image beside the
    // executable where the bundled image belongs.
    void bundle() {
        // VerifyTexts calls bundle() twice in one case, so registering the same backend again has
        // to be accepted. Registration without the image file is a state of its own, which reports
        // the bundled BIOS as missing.
        psx_bios_register(&kBundled);
        fs::create_directories(s_exe_dir / "bios");
        write(s_exe_dir / "bios" / "openbios.bin", qvtest::forged_rom(kBundledCrc));
    }
    // The real module builder and what it needs, as the build stages them.
    void stage_toolchain() {
        // The presence of this folder changes what the launcher offers: known retail models become
        // "built on first use" and the preparation function is set. A case that expects neither
        // must not call this first.
        const fs::path tc = s_exe_dir / "overlay_toolchain";
        fs::create_directories(tc / "include" / "exec");
        fs::create_directories(tc / "include" / "core");
        // Fails if the link exists, as the copies below do for their files, so a case can stage
        // the toolchain once.
        fs::create_symlink(QV_PSXGEN_EXE, tc / "psxgen");
        std::ofstream(tc / "compiler.txt") << QV_CC << "\n";
        const fs::path inc = QV_RUNTIME_INCLUDE_DIR;
        // The headers keep their places relative to the include root: psx_cpu.h at the top, the
        // other two under exec/ and core/, which are siblings of the runtime's include folder.
        fs::copy_file(inc / "psx_cpu.h", tc / "include" / "psx_cpu.h");
        fs::copy_file(inc / ".." / "exec" / "psx_bios_backend.h", tc / "include" / "exec" / "psx_bios_backend.h");
        fs::copy_file(inc / ".." / "core" / "bios_image.h", tc / "include" / "core" / "bios_image.h");
    }
    static fs::path write(const fs::path &p, const std::vector<uint8_t> &bytes) {
        fs::create_directories(p.parent_path());
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before the path is returned and read by the code under test.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    static RecompLauncherCBiosVerify verify(const std::string &path) {
        RecompLauncherCBiosVerify v;
        // No field of v is set here; what the callers compare comes from ae_bios_verify, which
        // returns 1 when it has filled the structure.
        EXPECT_EQ(ae_bios_verify(path.c_str(), &v), 1);
        return v;
    }
    qvtest::TempDir tmp;
    RecordingPrompts prompts;
    fs::path old_cwd;
};

TEST_F(BiosRoad, DiscoveryPrefersTheNearestFolderAndTheUndashedName) {
    bundle();
    stage_toolchain();
    const fs::path game = s_exe_dir.parent_path();
    // Earlier files stay in place, so each step tests one preference: firmware/ by the executable
    // beats the parent's bios/, the executable's own folder beats firmware/, the undashed name
    // beats the dashed one in the same folder, and bios/ beats the folder itself even with a
    // dashed name.
    struct Step {
        fs::path file;
        // The models differ although the names all say 1001: with modules buildable, discovery
        // accepts a file by its content and uses the name to find and rank it.
        uint32_t crc;
    } steps[] = {
        // Added one at a time; each time the newest is the one discovery picks.
        {game / "bios" / "SCPH1001.BIN", kScph5552},
        {s_exe_dir / "firmware" / "scph1001.bin", kScph5500},
        {s_exe_dir / "scph-1001.bin", kScph5501},
        {s_exe_dir / "SCPH1001.BIN", kScph1001},
        {s_exe_dir / "bios" / "SCPH-1001.BIN", kScph5501},
    };
    // bundle() has already written bios/openbios.bin, which must not be taken for a retail dump.
    EXPECT_EQ(discover_retail_bios_near("tovalin"), "");
    for (const Step &s : steps) {
        write(s.file, qvtest::forged_rom(s.crc));
        EXPECT_EQ(discover_retail_bios_near("tovalin"), s.file.string());
    }
    // An image no backend or module can take is passed over.
    write(s_exe_dir / "bios" / "SCPH1001.BIN", qvtest::forged_rom(0x12345678u));
    // By name the new file would win over its dashed neighbour. Its CRC-32 rules it out and the
    // search goes on, giving the same pick as the last step.
    EXPECT_EQ(discover_retail_bios_near("tovalin"), (s_exe_dir / "bios" / "SCPH-1001.BIN").string());

    resolve_bios_for_runtime("", "tovalin", nullptr); // records the executable's folder
    // Each model is "built on first use" because the toolchain is staged and no retail backend is
    // registered. A registered one is listed without those words, as in the picker's title.
    EXPECT_EQ(bios_accepted_images(),
              "SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), "
              "SCPH-5501 (512 KB, built on first use), SCPH-5552 (512 KB, built on first use)");
    struct Model {
        uint32_t crc;
        const char *label;
    } models[] = {{kScph1001, "SCPH-1001"}, {kScph5500, "SCPH-5500"}, {kScph5501, "SCPH-5501"}, {kScph5552, "SCPH-5552"}};
    for (const Model &m : models) {
        const fs::path p = write(tmp.file(std::string(m.label) + ".bin"), qvtest::forged_rom(m.crc));
        RecompLauncherCBiosVerify v = verify(p.string());
        EXPECT_EQ(std::string(v.status),
                  std::string(m.label) +
                      " (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.");
        // This trio means "known, but not built yet": not usable, action needed, no mismatch. An
        // unknown image under Generate & rebuild also needs action, but has image_mismatch set.
        EXPECT_EQ(v.usable, 0);
        EXPECT_EQ(v.needs_action, 1);
        EXPECT_EQ(v.image_mismatch, 0);
    }
}

TEST_F(BiosRoad, WithAnEmptyRegistryOnlyAnScph1001DumpIsDiscovered) {
    // The name is right but the content is SCPH-5501's, which nothing can run here: no backend is
    // registered and no toolchain staged.
    write(s_exe_dir / "bios" / "SCPH1001.BIN", qvtest::forged_rom(kScph5501));
    EXPECT_EQ(discover_retail_bios_near("tovalin"), "");
    // The refused file in bios/ stays, so this also shows that a wrong image in a preferred folder
    // does not end the search before system/.
    write(s_exe_dir / "system" / "SCPH1001.BIN", qvtest::forged_rom(kScph1001));
    EXPECT_EQ(discover_retail_bios_near("tovalin"), (s_exe_dir / "system" / "SCPH1001.BIN").string());
}

TEST_F(BiosRoad, VerifyTexts) {
    bundle();
    const fs::path small = write(tmp.file("small.bin"), std::vector<uint8_t>(512, 0));
    const fs::path unknown = write(tmp.file("unknown.bin"), qvtest::forged_rom(0x12345678u));
    const fs::path retail = write(tmp.file("retail.bin"), qvtest::forged_rom(kScph1001));
    // regen goes into can_regen before the call; usable, mismatch and action are the expected
    // v.usable, v.image_mismatch and v.needs_action, in that order.
    struct Case {
        std::string path;
        int regen;
        int usable, mismatch, action;
        std::string text;
    } cases[] = {
        {"", 0, 1, 0, 0, "Using bundled OpenBIOS."},
        // Nothing selectable, no toolchain, no Generate & rebuild: the file is not even opened, and
        // the bundled BIOS the session runs instead is usable.
        {tmp.file("none.bin").string(), 0, 1, 0, 0, "This build runs its bundled OpenBIOS only: none.bin is not used."},
        {tmp.file("none.bin").string(), 1, 0, 0, 0, "BIOS file not found."},
        {small.string(), 1, 0, 0, 0, "BIOS must be exactly 524288 bytes (got 512). Use SCPH1001.BIN."},
        {unknown.string(), 1, 0, 1, 1,
         "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // This is all that separates the two none.bin rows: with 0 no choice is possible and the
        // bundled BIOS is reported as usable; with 1 the file matters, so its absence is the
        // answer.
        bios_launcher().can_regen = c.regen;
        RecompLauncherCBiosVerify v = verify(c.path);
        EXPECT_EQ(std::string(v.status), c.text);
        EXPECT_EQ(v.usable, c.usable);
        EXPECT_EQ(v.image_mismatch, c.mismatch);
        EXPECT_EQ(v.needs_action, c.action);
    }
    // Without its image beside the program the bundled BIOS is not usable,
    // whatever the field names.
    fs::remove(s_exe_dir / "bios" / "openbios.bin");
    for (const std::string &path : {std::string(), tmp.file("none.bin").string()}) {
        bios_launcher().can_regen = 0;
        RecompLauncherCBiosVerify v = verify(path);
        EXPECT_EQ(v.usable, 0) << path;
        EXPECT_EQ(std::string(v.status), "The bundled BIOS image bios/openbios.bin is missing beside the program (or "
                                         "is not this build's): reinstall or rebuild.")
            << path;
    }
    // Writes the removed image back, so that the checks below are about the retail backend and not
    // the missing file.
    bundle();
    // With a retail backend registered, its image is usable and the others
    // cannot be added to the build.
    psx_bios_register(&kRetail);
    bios_launcher().can_regen = 0;
    RecompLauncherCBiosVerify v = verify(retail.string());
    EXPECT_EQ(std::string(v.status), "SCPH1001.BIN (CRC OK).");
    EXPECT_EQ(v.usable, 1);
    // The same file as in the table, now with can_regen 0: still a mismatch, but the text no
    // longer offers Generate & rebuild.
    v = verify(unknown.string());
    EXPECT_EQ(v.image_mismatch, 1);
    EXPECT_EQ(std::string(v.status), "This BIOS is not compiled into this build and cannot be added to it. Use one "
                                     "this build accepts, or clear the field for OpenBIOS.");
    // With nowhere to put the result the call reports failure by returning 0.
    EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
    // This changes what an empty field means: in the table's first row it selected the bundled
    // BIOS, now it is a choice still to be made.
    bios_set_openbios_allowed(false);
    EXPECT_EQ(std::string(verify("").status), "PlayStation BIOS required (SCPH1001.BIN).");
}

void on_progress(void *ctx, float fraction, const char *text) {
    // ctx is the caller's vector. The text is copied into a std::string, so an entry does not
    // depend on how long the builder keeps its buffer.
    static_cast<std::vector<std::pair<float, std::string>> *>(ctx)->push_back({fraction, text});
}

TEST_F(BiosRoad, ARetailDumpIsPreparedOnceThenReadyAndLoadedFromTheCache) {
    bundle();
    stage_toolchain();
    const fs::path dump = write(tmp.file("SCPH5501.bin"), qvtest::forged_rom(kScph5501));
    RecompLauncherCBiosVerify v = verify(dump.string());
    EXPECT_EQ(v.needs_action, 1);

    std::vector<std::pair<float, std::string>> seen;
    // Starts with text so that the check for "" below proves that success clears the buffer, not
    // that nobody wrote to it.
    char err[256] = "unchanged";
    ASSERT_EQ(ae_bios_prepare(dump.c_str(), err, sizeof err, on_progress, &seen), 1) << err;
    EXPECT_STREQ(err, "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (std::pair<float, std::string>{1.0f, "BIOS ready."}));
    // Together with the check on the last entry this makes "BIOS ready." a reliable end mark: it
    // comes once, and nothing follows it.
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto &p) { return p.second == "BIOS ready."; }), 1);
    // Kept for the comparison after the launch. seen belongs to this function, so a callback held
    // beyond the prepare call could later write through a dead pointer.
    const size_t calls = seen.size();
    EXPECT_EQ(psx_bios_active(), nullptr) << "prepared, not activated";

    v = verify(dump.string());
    EXPECT_EQ(std::string(v.status), "SCPH-5501 (CRC OK, ready).");
    EXPECT_EQ(v.usable, 1);
    EXPECT_EQ(v.image_mismatch, 0);
    EXPECT_EQ(v.needs_action, 0);

    // The launch finds the module by size and CRC-32: no announcement.
    resolve_bios_for_runtime("", "tovalin", nullptr);
    // Capture starts after the resolution above, so the text searched is the launch's own output.
    qvtest::StderrCapture cap;
    EXPECT_TRUE(validate_bios_for_launch(dump.string()));
    EXPECT_EQ(cap.take().find("Preparing your BIOS"), std::string::npos);
    ASSERT_NE(psx_bios_active(), nullptr);
    // The backend comes from a loaded module and has no address known to the test, so it is
    // recognised by its image's CRC-32.
    EXPECT_EQ(psx_bios_active()->image->crc32, kScph5501);
    EXPECT_EQ(seen.size(), calls) << "the progress function is never called after the call returned";

    // A caller that wants no reason may pass a null buffer of size 0; the failure then shows in
    // the return value alone.
    EXPECT_EQ(ae_bios_prepare("", nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(ae_bios_prepare(tmp.file("none.bin").c_str(), nullptr, 0, nullptr, nullptr), 0);
    char why[256];
    EXPECT_EQ(ae_bios_prepare("", why, sizeof why, nullptr, nullptr), 0);
    EXPECT_STREQ(why, "No BIOS selected.");
}

TEST_F(BiosRoad, TheLaunchAnnouncesABuildOnlyWhenTheModuleIsNotCached) {
    bundle();
    stage_toolchain();
    const fs::path dump = write(tmp.file("SCPH5552.bin"), qvtest::forged_rom(kScph5552));
    // Needed before the launch: it records the executable's folder, the one under which the check
    // below finds the cached module.
    resolve_bios_for_runtime("", "tovalin", nullptr);
    {
        qvtest::StderrCapture cap;
        EXPECT_TRUE(validate_bios_for_launch(dump.string()));
        EXPECT_NE(cap.take().find("Preparing your BIOS: SCPH-5552 is not part of this build, so it will be compiled "
                                  "from your own image now. This happens once and can take a minute; the game "
                                  "starts when it finishes.\n"),
                  std::string::npos);
    }
    // The comparison is with the whole list, so the announcement is one box beside the stderr
    // text, with no warning or picker.
    EXPECT_EQ(prompts.events, std::vector<std::string>{"info Preparing your BIOS"});
    ASSERT_NE(psx_bios_active(), nullptr);
    EXPECT_EQ(psx_bios_active()->image->crc32, kScph5552);
    EXPECT_EQ(psx_bios_module_is_cached(dump.c_str(), s_exe_dir.c_str()), 1);
    // A second launch of the same image finds the cached module.
    prompts.events.clear();
    // The first capture ended with its block above, so the two do not hold stderr at the same
    // time.
    qvtest::StderrCapture cap;
    EXPECT_TRUE(validate_bios_for_launch(dump.string()));
    EXPECT_EQ(cap.take().find("Preparing your BIOS"), std::string::npos);
    EXPECT_TRUE(prompts.events.empty());
}

TEST_F(BiosRoad, MismatchTextsAndTheRoadsAfterARefusal) {
    bundle();
    const fs::path unknown = write(tmp.file("unknown.bin"), qvtest::forged_rom(0x12345678u));
    // An empty file is a mismatch like any other, reported with size 0 and the CRC-32 of no bytes,
    // which is 0.
    const fs::path empty = write(tmp.file("empty.bin"), {});
    resolve_bios_for_runtime("", "tovalin", nullptr);
    struct Case {
        fs::path file;
        std::string text;
    } cases[] = {
        {unknown, "BIOS Mismatch: That BIOS (" + unknown.string() +
                      ", 524288 bytes, CRC32 12345678) is not an image this build was compiled "
                      "from.\n\nThis build accepts: (this build ships its own BIOS)\n\nThe compiled-in code would "
                      "execute against mismatched data and crash.\n"},
        {empty, "BIOS Mismatch: That BIOS (" + empty.string() +
                    ", 0 bytes, CRC32 00000000) is not an image this build was compiled from."},
    };
    for (const Case &c : cases) {
        // The full message is read from stderr, since RecordingPrompts keeps the titles alone.
        qvtest::StderrCapture cap;
        EXPECT_FALSE(validate_bios_for_launch(c.file.string()));
        EXPECT_NE(cap.take().find(c.text), std::string::npos) << c.file;
    }
    // Given on the command line or remembered: the bundled image stands in.
    const std::string bundled = (s_exe_dir / "bios" / "openbios.bin").string();
    EXPECT_EQ(resolve_bios_for_runtime(unknown.string(), "tovalin", "--bios"), bundled);
    // Leaves a remembered path to a file that does not exist; the next call, given no name, must
    // pass over it and settle on the bundled image.
    write_cached_path_in(s_exe_dir, "bios.cfg", tmp.file("deleted.bin"));
    EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), bundled);
    EXPECT_EQ(psx_bios_active(), &kBundled);
    // Without the bundled BIOS, a refused choice ends the road (no picker).
    bios_set_openbios_allowed(false);
    // The refusals above left their warnings in events; without this the exact comparison below
    // would count them.
    prompts.events.clear();
    EXPECT_EQ(resolve_bios_for_runtime(unknown.string(), "tovalin", "--bios"), "");
    EXPECT_EQ(prompts.events, std::vector<std::string>{"warn BIOS Mismatch"});
}

TEST_F(BiosRoad, ThePickerExplainsFirstAsksAgainAfterARefusalAndRemembersTheChoice) {
    bundle();
    psx_bios_register(&kRetail);
    bios_set_openbios_allowed(false);
    bios_set_picker_game_name("Tovalin");
    const fs::path unknown = write(tmp.file("unknown.bin"), qvtest::forged_rom(0x12345678u));
    const fs::path retail = write(tmp.file("retail.bin"), qvtest::forged_rom(kScph1001));
    // The first answer matches no backend and the second matches kRetail, so the expected events
    // are the explanation, a pick, the mismatch warning and a second pick.
    prompts.answers = {unknown, retail};
    EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), retail.string());
    // The escapes are the UTF-8 bytes of a long dash. The accepted list in the title names
    // SCPH-1001 alone: kRetail is registered and no toolchain is staged.
    const std::string pick = "pick Tovalin \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (SCPH-1001 (512 KB))";
    EXPECT_EQ(prompts.events, (std::vector<std::string>{"info Tovalin \xE2\x80\x94 PlayStation BIOS needed", pick,
                                                        "warn BIOS Mismatch", pick}));
    EXPECT_EQ(psx_bios_active(), &kRetail);
    EXPECT_EQ(read_cached_path_in(s_exe_dir, "bios.cfg"), retail);
    // Cancelled, or headless: empty.
    fs::remove(s_exe_dir / "bios.cfg");
    EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), "");
    host_set_prompts_headless(true);
    EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), "");
}

TEST_F(BiosRoad, BundledImageMissingAndEmptyRegistry) {
    {
        qvtest::StderrCapture cap;
        // With no backend registered at all, the program is taken for the first-run setup host,
        // and the message points to Generate & rebuild.
        EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), "");
        EXPECT_NE(cap.take().find("Setup host \xE2\x80\x94 finish Generate & rebuild: This executable is the "
                                  "first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild"),
                  std::string::npos);
    }
    // Registered directly and not through bundle(), which would also write the image whose absence
    // is tested here.
    psx_bios_register(&kBundled);
    qvtest::StderrCapture cap;
    EXPECT_EQ(resolve_bios_for_runtime("", "tovalin", nullptr), "");
    EXPECT_NE(cap.take().find("Bundled BIOS Missing: This build ships its own BIOS (TESTBUNDLE), but the bundled "
                              "image is missing or does not match.\n\nExpected next to the executable:\n"
                              "bios/openbios.bin\n\nReinstall or rebuild.\n"),
              std::string::npos);
}

TEST_F(BiosRoad, PathResolution) {
    const fs::path cwd_file = tmp.file("here.bin");
    write(cwd_file, {1});
    write(s_exe_dir / "bios" / "psx-scph1001.bin", {1});
    write(s_exe_dir.parent_path() / "up.bin", {1});
    write(s_exe_dir.parent_path() / "quorvalen-v4" / "v4.bin", {1});
    // A name that resolves to nothing comes back as it was given, as in the last three rows.
    // "bios/SCPH1001.BIN" reaches psx-scph1001.bin through its model number, while
    // "bios/scph-.bin" has no number to go by and stays unchanged.
    struct Case {
        const char *name;
        std::string expected;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {cwd_file.c_str(), cwd_file.string()},
        {"bios/SCPH1001.BIN", (s_exe_dir / "bios" / "psx-scph1001.bin").string()},
        {"up.bin", (s_exe_dir.parent_path() / "up.bin").string()},
        {"v4.bin", (s_exe_dir.parent_path() / "quorvalen-v4" / "v4.bin").string()},
        {"bios/scph-.bin", "bios/scph-.bin"},
        {"/no/such/bios.bin", "/no/such/bios.bin"},
        {"nowhere.bin", "nowhere.bin"},
    };
    for (const Case &c : cases) EXPECT_EQ(resolve_bios_path(c.name, "tovalin"), c.expected) << (c.name ? c.name : "-");
}

TEST_F(BiosRoad, MatchingReadsOnlyFilesOfARegisteredOrKnownSize) {
    bundle();
    const fs::path image = s_exe_dir / "bios" / "openbios.bin";
    uint32_t crc = 1;
    uint64_t size = 1;
    EXPECT_EQ(bios_backend_for_file(image.string(), &crc, &size), &kBundled);
    EXPECT_EQ(crc, kBundledCrc);
    EXPECT_EQ(size, 0x80000u);
    // A large file of another size (a disc picked by mistake) gives its
    // size and is not read.
    const fs::path disc = tmp.file("disc.bin");
    {
        std::ofstream f(disc, std::ios::binary);
        // Seeking to the last byte and writing it gives the file its full length, 734003200 bytes,
        // without writing the data in between.
        f.seekp(700 * 1024 * 1024 - 1);
        f.put('\1');
    }
    EXPECT_EQ(bios_backend_for_file(disc.string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 700ull * 1024 * 1024);
    // crc still held the bundled image's value from the call above, so 0 shows that it is reset
    // when the file is not read.
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(bios_backend_for_file(tmp.file("none").string(), &crc, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(BiosRoad, LauncherFieldsFollowThePreselectionAndTheBuild) {
    bundle();
    // The preselection below says bios/SCPH1001.BIN; it has to be resolved to this file by model
    // number before it can be verified.
    const fs::path retail = write(s_exe_dir / "bios" / "psx-scph1001.bin", qvtest::forged_rom(kScph1001));
    psx_bios_register(&kRetail);
    const fs::path disc = write(tmp.file("game.cue"), {1});
    // Accepts whatever disc it is asked about, so the disc dropped further down is dropped because
    // its file is missing, not because of its header.
    auto header = [](const std::string &) { return true; };
    LauncherBiosInfo info;
    std::snprintf(info.preselected_bios, sizeof info.preselected_bios, "%s", "bios/SCPH1001.BIN");
    std::string preselected_disc = disc.string();
    launcher_bios_fill_preselection(info, preselected_disc, header);
    EXPECT_EQ(info.verify, &ae_bios_verify);
    // The field is rewritten in place: the relative name that went in comes back as the full path
    // of the file found.
    EXPECT_EQ(std::string(info.preselected_bios), fs::weakly_canonical(retail).string());
    EXPECT_TRUE(info.bios_usable);
    EXPECT_EQ(info.setup, 0);
    EXPECT_EQ(preselected_disc, disc.string());

    LauncherBiosInfo other;
    std::snprintf(other.preselected_bios, sizeof other.preselected_bios, "%s", tmp.file("none.bin").c_str());
    std::string missing_disc = tmp.file("none.cue").string();
    launcher_bios_fill_preselection(other, missing_disc, header);
    EXPECT_STREQ(other.preselected_bios, "") << "an unusable preselection is dropped";
    EXPECT_TRUE(other.bios_usable) << "the bundled BIOS plays";
    // Here both the BIOS preselection and the disc are gone, and setup is 1 even though the
    // bundled BIOS is usable.
    EXPECT_EQ(other.setup, 1);
    EXPECT_EQ(missing_disc, "");

    launcher_bios_fill_after_codegen(info, false);
    EXPECT_EQ(bios_launcher().can_regen, 0);
    EXPECT_EQ(info.retail_selectable, 1);
    EXPECT_EQ(info.prepare, nullptr) << "no toolchain here: no preparation group";
    // The same info is filled again, so the toolchain is the one thing that turns prepare from
    // null into a function.
    stage_toolchain();
    launcher_bios_fill_after_codegen(info, false);
    EXPECT_EQ(info.prepare, &ae_bios_prepare);
    EXPECT_STREQ(info.prepare_progress_title, "Compiling your BIOS for this build\xE2\x80\xA6");
    EXPECT_STREQ(info.prepare_done, "BIOS ready \xE2\x80\x94 continue to the launcher.");
    // A fresh structure, so the null prepare below is this call's own result. The toolchain is
    // still staged; passing true, which sets can_regen, is what leaves the preparation out.
    LauncherBiosInfo gen;
    launcher_bios_fill_after_codegen(gen, true);
    EXPECT_EQ(bios_launcher().can_regen, 1);
    EXPECT_EQ(gen.prepare, nullptr);
}

} // namespace
