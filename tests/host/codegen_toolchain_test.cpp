// Where the codegen host's toolchain comes from, what its children see of
// it, whether it works, and what repairs may touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "codegen/toolchain.h"
#include "host/codegen_pack.h"
#include "host/staged_tovalin.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4::codegen;
using qvtest::FakePack;
using qvtest::make_marked_pack;
using qvtest::make_pack;
using qvtest::put_file;
using qvtest::read_text;
using qvtest::tree_of;

// Builds fake toolchain packs in temporary folders and checks how the codegen host finds, probes,
// activates and repairs them. A test prepares variables, a stamp file or the caches, lets
// refresh_active_toolchain or host_toolchain_is_ready choose a pack, and reads the outcome from
// codegen_state, toolchain_state, the repair note and captured stderr. The two state objects
// outlive a call, so tests that go through several scenarios reset them in between and set
// project_root again where the stamp is needed. Snapshots of folder trees taken before and after a
// call show which files a repair may touch.
class Toolchain : public qvtest::ToolchainTest {};

TEST(ToolchainVersions, AreOrderedByTheTableWhateverTheyHold) {
    // Three hundred nines fit no built-in integer type, so the comparison has to rank them without
    // overflowing: above 1, and equal to themselves.
    const std::string long_digits(300, '9'), long_text(300, 'x');
    struct Case {
        const char *a, *b;
        int expect;
    };
    // One leading v or V is skipped and fields compare as numbers, so 1.10 is above 1.9. When one
    // version runs out of fields first it is the lower one, so 1 is below 1.0. Text that is not a
    // number adds nothing: 1.2-rc equals 1.2-beta, and 1.0.x equals 1.0. Null behaves like an
    // empty string.
    const std::vector<Case> cases = {
        {"1.0.14", "1.0.14", 0},     {"v1.0.14", "1.0.14", 0},       {"V1.0.14", "v1.0.14", 0},
        {"1.0.14", "1.0.14.1", -1},  {"1.0.13", "1.0.14", -1},       {"1.0.15", "1.0.14", 1},
        {"1.10", "1.9", 1},          {"1.0", "1", 1},                {"1", "1.0", -1},
        {"1.2-rc", "1.2-beta", 0},   {"v1.0.14-rc", "1.0.14", 0},    {"", "", 0},
        {"", "0", -1},               {"0", "", 1},                   {nullptr, "", 0},
        {nullptr, "1", -1},          {"vx", "v", 0},                 {"v", "1", -1},
        {"abc", "def", 0},           {"1.0", "1.0.x", 0},            {long_digits.c_str(), "1", 1},
        {long_text.c_str(), "", 0},  {long_digits.c_str(), long_digits.c_str(), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(version_cmp(c.a, c.b), c.expect) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
        // Swapping the arguments must negate the result, so a comparison that handles a short or
        // null string on one side only fails here.
        EXPECT_EQ(version_cmp(c.b, c.a), -c.expect) << "the order is symmetric";
    }
}

TEST_F(Toolchain, CacheBasesComeInOrderEachOnce) {
    const fs::path cache = tmp.path() / "cache", data = tmp.path() / "data", xdg = tmp.path() / "xdg";
    env("DAPLENT_TOOLCHAIN_CACHE", cache);
    env("DAPLENT_DATA_HOME", data);
    env("XDG_DATA_HOME", xdg);
    // Set to show that it adds nothing: no expected entry lies below this folder.
    env("LOCALAPPDATA", tmp.path() / "windows");
    // The first variable's value is taken as it stands, while the data homes get a toolchains
    // subfolder appended. XDG_DATA_HOME and the home folder contribute two entries, with the
    // daplent one before the quorvalen one.
    const std::vector<std::string> expect = {
        cache.string(),
        (data / "toolchains/cmake-clang-v1").string(),
        (xdg / "daplent/toolchains/cmake-clang-v1").string(),
        (xdg / "quorvalen/toolchains/cmake-clang-v1").string(),
        (home / ".local/share/daplent/toolchains/cmake-clang-v1").string(),
        (home / ".local/share/quorvalen/toolchains/cmake-clang-v1").string(),
    };
    EXPECT_EQ(collect_toolchain_cache_bases(), expect);
    EXPECT_EQ(shared_toolchain_cache(), (xdg / "daplent/toolchains/cmake-clang-v1").string())
        << "the first base whose path holds daplent";

    // One folder reached through two variables, and a relative base.
    const std::string same = (xdg / "daplent/toolchains/cmake-clang-v1/").string();
    // This names the same folder as the XDG daplent entry except for the trailing slash, so
    // duplicates must be found by the folder meant and not by comparing the raw strings.
    env("DAPLENT_TOOLCHAIN_CACHE", same.c_str());
    env("DAPLENT_DATA_HOME", "relative/data");
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    // Six candidates shrink to four: the relative data home is dropped, and the XDG daplent entry
    // repeats the first base.
    ASSERT_EQ(bases.size(), 4u);
    // The earlier spelling survives, trailing slash included.
    EXPECT_EQ(bases[0], same);
    EXPECT_EQ(bases[1], (xdg / "quorvalen/toolchains/cmake-clang-v1").string());
    EXPECT_EQ(shared_toolchain_cache(), same);
}

TEST_F(Toolchain, AManifestThatIsNotJsonOrLacksItsVersionMeansNoPack) {
    struct Case {
        const char *what;
        bool manifest;
        std::string text;
        bool pack;
        std::string version;
    };
    // A missing manifest or an empty version still leaves a usable pack whose version is unknown.
    // A manifest that is there but yields no acceptable version string disqualifies the whole
    // folder, and 64 characters are already too long.
    const std::vector<Case> cases = {
        {"a version", true, "{\"version\": \"1.0.20\"}", true, "1.0.20"},
        {"no manifest at all", false, "", true, ""},
        {"not JSON", true, "version = 1.0.20", false, ""},
        {"truncated JSON", true, "{\"version\": \"1.0", false, ""},
        {"no version key", true, "{\"name\": \"cmake-clang-v1\"}", false, ""},
        {"a version that is a number", true, "{\"version\": 1.0}", false, ""},
        {"an array", true, "[\"1.0.20\"]", false, ""},
        {"a version of 64 bytes", true, "{\"version\": \"" + std::string(64, '1') + "\"}", false, ""},
        {"an empty version", true, "{\"version\": \"\"}", true, ""},
    };
    for (const Case &c : cases) {
        // The description doubles as the folder name, so the cases do not overwrite one another
        // and paths with spaces are covered too.
        const fs::path root = tmp.path() / "packs" / c.what;
        FakePack p;
        p.manifest = c.manifest;
        p.manifest_text = c.text;
        make_pack(root, p);
        EXPECT_EQ(pack_root_has_cmake_direct(root.string()), c.pack) << c.what;
        std::string version;
        // The return value says whether a version was found; on failure the output string must
        // stay empty and hold no half-read text.
        EXPECT_EQ(read_pack_version(root.string(), version), !c.version.empty()) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        std::string bin;
        // The folders pile up below one parent. The first case leaves a good pack there, so the
        // search must keep succeeding while unusable neighbours are added.
        EXPECT_EQ(resolve_toolchain_bin_under((tmp.path() / "packs").string(), bin), true);
    }
}

// All the sources are set up first and then taken away from the strongest down: command line,
// variable, stamp, project folder, cache. After a removal the next source has to answer, which
// proves the order as well as the single lookups.
TEST_F(Toolchain, TheActiveBinFolderIsTheFirstSourceThatHoldsAPack) {
    const fs::path cli = make_pack(tmp.path() / "cli"), var = make_pack(tmp.path() / "var");
    const fs::path stamped = make_pack(tmp.path() / "stamped"), proj = make_pack(project / "toolchain/inner");
    // Packs in a cache are created with the install marker; the ones named by the user or the
    // project are created without it.
    const fs::path latest = make_marked_pack(shared() / "latest"), offline = make_marked_pack(shared() / "offline");
    const fs::path nested = make_marked_pack(tmp.path() / "cache2/latest/cmake-clang-v1");
    // The trailing blanks and the newline must be trimmed, or the stamped path would name no
    // existing folder.
    put_file(project / "toolchain/.quorvalen-bin", (stamped / "bin").string() + "  \n");

    // Turns a failed lookup into the text (none), so one comparison covers both the return value
    // and the path.
    auto active = [](ToolchainSource *source) {
        std::string bin;
        std::string detail;
        return resolve_toolchain_bin(bin, source, &detail) ? bin : std::string("(none)");
    };
    ToolchainSource source;
    // This setting holds the bin folder itself, whereas the variable below names the root of the
    // pack.
    toolchain_state().cli_toolchain_bin = (cli / "bin").string();
    env("ZKT_TOOLCHAIN_DIR", var);
    EXPECT_EQ(active(&source), (cli / "bin").string());
    EXPECT_EQ(source, ToolchainSource::cli);
    toolchain_state().cli_toolchain_bin.clear();
    EXPECT_EQ(active(&source), (var / "bin").string());
    EXPECT_EQ(source, ToolchainSource::variable);
    env("DAPLENT_TOOLCHAIN_DIR", tmp.path() / "no-pack-here");
    EXPECT_EQ(active(&source), (var / "bin").string()) << "a variable without a pack below it is passed over";
    env("ZKT_TOOLCHAIN_DIR", nullptr);
    EXPECT_EQ(active(&source), (stamped / "bin").string());
    EXPECT_EQ(source, ToolchainSource::stamp);
    fs::remove(project / "toolchain/.quorvalen-bin");
    EXPECT_EQ(active(&source), (proj / "bin").string()) << "one level below the project's toolchain folder";
    EXPECT_EQ(source, ToolchainSource::project);
    fs::remove_all(project / "toolchain");
    EXPECT_EQ(active(&source), (latest / "bin").string());
    EXPECT_EQ(source, ToolchainSource::cache);
    // With latest gone, the offline folder of the same cache base takes over.
    fs::remove_all(latest);
    EXPECT_EQ(active(&source), (offline / "bin").string());
    fs::remove_all(shared());
    EXPECT_EQ(active(&source), "(none)");
    // The pack in cache2 has existed since the start of the test but is found only now, when the
    // variable makes its folder a cache base.
    env("DAPLENT_TOOLCHAIN_CACHE", tmp.path() / "cache2");
    EXPECT_EQ(active(&source), (nested / "bin").string()) << "a pack unpacked one level deeper is found";
}

TEST_F(Toolchain, ActivationReachesChildrenAndLeavesThisProcessAlone) {
    const fs::path pack = make_marked_pack(shared() / "latest", qvtest::pack_where(&FakePack::python, true));
    // Copied into a string, because the pointer from getenv may not survive later changes to the
    // environment.
    const std::string path_before = std::getenv("PATH");
    const fs::path out = tmp.path() / "seen";
    // The child writes the five variables as it sees them, one per line, so the file shows what
    // activation hands down.
    const std::string script = "printf '%s\\n' \"$PATH\" \"$DAPLENT_PYTHON\" \"$DAPLENT_TOOLCHAIN_DIR\" \"$ZLIB_ROOT\" "
                               "\"$CMAKE_PREFIX_PATH\" > " + out.string();
    struct Case {
        bool set; // CMAKE_PREFIX_PATH before
        std::string prefix, expect;
    };
    const std::string p = pack.string();
    // The pack goes in front of an existing prefix path, and an unset one becomes the pack alone
    // with no stray colon. If the pack is already listed, the value stays as it is, so /opt/x
    // keeps its first place and nothing is doubled.
    const std::vector<Case> cases = {
        {false, "", p},
        {true, "/opt/x", p + ":/opt/x"},
        {true, "/opt/x:" + p, "/opt/x:" + p},
    };
    for (const Case &c : cases) {
        const std::string &prefix = c.prefix;
        env("CMAKE_PREFIX_PATH", c.set ? prefix.c_str() : nullptr);
        refresh_active_toolchain();
        ASSERT_EQ(codegen_state().toolchain_bin, (pack / "bin").string());
        int code = -1;
        ASSERT_TRUE(run_cmdline_wait({"/bin/sh", "-c", script}, &code));
        // The pack's python folder comes before its bin folder, and both come before the inherited
        // PATH. DAPLENT_TOOLCHAIN_DIR and ZLIB_ROOT both name the pack's root.
        const std::string expect = (pack / "python/bin").string() + ":" + (pack / "bin").string() + ":" + path_before +
                                   "\n" + (pack / "python/bin/python3").string() + "\n" + p + "\n" + p + "\n" +
                                   c.expect + "\n";
        EXPECT_EQ(read_text(out), expect) << prefix;
        // If activation changed this process, PATH would grow with the rounds and the next refresh
        // would read DAPLENT_TOOLCHAIN_DIR as a choice of the user.
        EXPECT_EQ(std::getenv("PATH"), path_before) << "nothing is set in this process";
        EXPECT_EQ(std::getenv("DAPLENT_TOOLCHAIN_DIR"), nullptr);
    }
    // A pack the children see is never taken for the user's own choice.
    clear_active_toolchain();
    fs::remove_all(shared());
    // With the cache gone there is no source left, so the earlier result must not linger and the
    // bin folder comes out empty.
    refresh_active_toolchain();
    EXPECT_EQ(codegen_state().toolchain_bin, "");
}

TEST_F(Toolchain, TheProbeCompilesInAFolderOfItsOwnAndCleansUp) {
    struct Case {
        const char *what;
        FakePack pack;
        bool healthy;
    };
    // The two failures differ in kind: one pack has a compiler that fails at linking, the other
    // lacks the linker file. Both must give a plain false.
    const std::vector<Case> cases = {
        {"a working pack", {}, true},
        {"clang cannot link", qvtest::pack_where(&FakePack::clang_links, false), false},
        {"no linker", qvtest::pack_where(&FakePack::linker, false), false},
    };
    for (const Case &c : cases) {
        const fs::path pack = make_pack(tmp.path() / "packs" / c.what, c.pack);
        EXPECT_EQ(toolchain_bin_is_healthy((pack / "bin").string()), c.healthy) << c.what;
        // Holds for the failing packs as well, so cleaning up may not depend on the probe
        // succeeding.
        EXPECT_TRUE(fs::is_empty(tmpdir)) << c.what << ": the probe's folder is gone";
    }
    const fs::path lld = make_pack(tmp.path() / "lld", qvtest::pack_where(&FakePack::linker, false));
    put_file(lld / "bin/lld", "#!/bin/sh\n", true);
    EXPECT_TRUE(toolchain_bin_is_healthy((lld / "bin").string())) << "lld serves as well as ld.lld";
}

TEST_F(Toolchain, APackBelowTheMinimumVersionIsNotReady) {
    struct Case {
        const char *version, *minimum;
        bool ready;
    };
    // A null minimum leaves the variable unset, and the built-in limit then lies between 1.0.13
    // and 1.0.14. The words off and NONE and the value 0 switch the check off, while a version
    // such as 1.0.12 or 1.0.21 replaces the limit.
    const std::vector<Case> cases = {
        {"1.0.13", nullptr, false}, {"1.0.14", nullptr, true}, {"v1.0.14", nullptr, true},
        {"1.0.13", "off", true},    {"1.0.13", "NONE", true},  {"1.0.13", "0", true},
        {"1.0.13", "1.0.12", true}, {"1.0.20", "1.0.21", false},
    };
    for (const Case &c : cases) {
        // The cache is built afresh in each round, so that no file of the previous version is left
        // in the pack.
        fs::remove_all(shared());
        make_marked_pack(shared() / "latest", qvtest::pack_version(c.version));
        env("DAPLENT_TOOLCHAIN_MIN_VERSION", c.minimum);
        refresh_active_toolchain();
        EXPECT_EQ(host_portable_cmake_ready(), c.ready ? 1 : 0) << c.version << " / " << (c.minimum ? c.minimum : "");
    }
    fs::remove_all(shared());
    // The minimum of the last case, 1.0.21, is still set here, so the missing version is measured
    // against a real limit.
    make_marked_pack(shared() / "latest", qvtest::pack_where(&FakePack::manifest, false));
    refresh_active_toolchain();
    EXPECT_EQ(host_portable_cmake_ready(), 0) << "a pack without a version does not meet the minimum";
    // There is no refresh after this change, so the readiness check must take account of the new
    // minimum by itself.
    env("DAPLENT_TOOLCHAIN_MIN_VERSION", "off");
    EXPECT_EQ(host_portable_cmake_ready(), 1);
}

// A pack as the installer leaves it: its version folder with the marker,
// and latest a link to it.
fs::path install_like_the_installer(const fs::path &base, const std::string &version, const FakePack &p) {
    // A copy, so that the version can be set without changing the caller's pack description.
    FakePack q = p;
    q.version = version;
    const fs::path pack = make_pack(base / version, q);
    std::string why;
    // The marker records a digest of the pack's tree, so it has to be written after the files.
    // Whatever changes them later makes the pack differ from its marker.
    EXPECT_TRUE(write_install_marker(pack.string(), std::string(64, 'a'), true, &why)) << why;
    fs::create_directories(base);
    // The target is the bare version, which resolves relative to base. The call throws if latest
    // already exists, so a second install into the same base works only after the old link has
    // gone.
    fs::create_directory_symlink(version, base / "latest");
    return pack;
}

TEST_F(Toolchain, ABrokenCachedPackIsHealedAndTheNoteSaysSo) {
    install_like_the_installer(shared(), "1.0.14", qvtest::pack_where(&FakePack::clang_links, false));
    // The stamp names the same cached pack, so the broken folder can be reached in two ways and
    // the repair has to deal with both.
    put_file(project / "toolchain/.quorvalen-bin", (shared() / "1.0.14/bin").string());
    qvtest::StderrCapture err;
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    const std::string said = err.take();
    // symlink_status looks at the link itself. A plain exists follows it and would also be false
    // for a dangling link that was left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared() / "latest"))) << "the broken latest link is gone";
    EXPECT_FALSE(fs::exists(shared() / "1.0.14")) << "the installer's own broken pack is set aside";
    // The pack is renamed and not deleted: its files are still there under the .broken name.
    EXPECT_TRUE(fs::exists(shared() / "1.0.14.broken/bin/cmake"));
    EXPECT_FALSE(fs::exists(project / "toolchain/.quorvalen-bin")) << "the stamp is cleared";
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::string(host_toolchain_repair_note()).find("Removed a broken portable toolchain cache"),
              std::string::npos);
    EXPECT_NE(said.find("quorvalen-codegen: removed the broken toolchain link " + (shared() / "latest").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("renamed the broken toolchain " + (shared() / "1.0.14").string()), std::string::npos) << said;

    // Once a working pack is there, it is ready and the note is gone.
    install_like_the_installer(shared(), "1.0.15", {});
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
    // The active path keeps going through latest and is not resolved to the 1.0.15 folder.
    EXPECT_EQ(codegen_state().toolchain_bin, (shared() / "latest/bin").string());
}

TEST_F(Toolchain, TheSameBreakageNamedByAVariableOrTheStampIsLeftUnchanged) {
    for (const char *how : {"variable", "stamp"}) {
        const fs::path pack = make_pack(tmp.path() / how / "pack", qvtest::pack_where(&FakePack::clang_links, false));
        std::string why;
        // The pack carries a complete marker, so the marker alone does not allow a repair: this
        // folder lies outside the caches and was named by the user.
        ASSERT_TRUE(write_install_marker(pack.string(), std::string(64, 'a'), true, &why));
        fs::create_directory_symlink(pack, tmp.path() / how / "latest");
        const std::vector<std::string> before = tree_of(tmp.path() / how);
        // The variable goes through the link and the stamp names the pack directly, so both ways
        // of reaching the folder are covered.
        if (std::string(how) == "variable") env("DAPLENT_TOOLCHAIN_DIR", tmp.path() / how / "latest");
        else put_file(project / "toolchain/.quorvalen-bin", (pack / "bin").string());
        qvtest::StderrCapture err;
        EXPECT_EQ(host_toolchain_is_ready(), 0) << how;
        const std::string said = err.take();
        EXPECT_EQ(tree_of(tmp.path() / how), before) << how << ": nothing renamed or removed";
        // Only the stamp round creates this file. There the stamp is cleared although the pack it
        // names stays in place.
        EXPECT_FALSE(fs::exists(project / "toolchain/.quorvalen-bin")) << how;
        EXPECT_NE(said.find("cannot compile/link: it is not used and is left unchanged"), std::string::npos) << said;
        ASSERT_NE(host_toolchain_repair_note(), nullptr) << how;
        EXPECT_NE(std::string(host_toolchain_repair_note()).find("left unchanged"), std::string::npos);
        // The variable ranks above the stamp and would decide the second round if it stayed set.
        // The project root is set again after the reset because the stamp is looked up below it.
        env("DAPLENT_TOOLCHAIN_DIR", nullptr);
        codegen_state_reset();
        codegen_state().project_root = project.string();
    }
}

TEST_F(Toolchain, ACacheBaseHoldingForeignFoldersLosesNone) {
    // Broken packs the installer did not make, a latest folder of someone
    // else's, and a latest link into a folder outside the cache.
    make_pack(shared() / "1.0.13", qvtest::pack_where(&FakePack::clang_links, false));
    make_pack(shared() / "someone-elses", qvtest::pack_where(&FakePack::clang_links, false));
    // A folder that is no pack at all must survive as well.
    put_file(shared() / "notes/readme.txt", "mine\n");
    // Even one with the installer's marker: the link is the user's.
    const fs::path outside =
        make_marked_pack(tmp.path() / "outside/pack", qvtest::pack_where(&FakePack::clang_links, false));
    const fs::path other = home / ".local/share/quorvalen/toolchains/cmake-clang-v1";
    make_pack(other / "latest", qvtest::pack_where(&FakePack::clang_links, false));
    fs::create_directories(shared());
    fs::create_directory_symlink(outside, shared() / "latest");
    // The snapshots are taken once everything is in place. The link's target has one of its own,
    // so a deletion that went through the link would show there.
    const std::vector<std::string> before = tree_of(shared()), before_other = tree_of(other);
    const std::vector<std::string> before_outside = tree_of(tmp.path() / "outside");

    qvtest::StderrCapture err;
    // Both latest entries lead to packs that cannot link, so no source is usable and the host has
    // every reason to try a repair.
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_NE(err.take().find("was not made by the installer: it is left alone"), std::string::npos);
    EXPECT_EQ(tree_of(shared()), before) << "the user's latest link to a pack elsewhere stays";
    EXPECT_EQ(tree_of(other), before_other) << "a foreign latest folder stays";
    EXPECT_EQ(tree_of(tmp.path() / "outside"), before_outside) << "nothing is removed through a link";
}

TEST_F(Toolchain, AnInstalledPackWhoseFilesChangedIsNotActivated) {
    const fs::path pack = install_like_the_installer(shared(), "1.0.14", {});
    refresh_active_toolchain();
    EXPECT_EQ(codegen_state().toolchain_bin, (shared() / "latest/bin").string());
    // Drops the result of the first activation, so that the second refresh has to look at the pack
    // again.
    codegen_state_reset();
    codegen_state().project_root = project.string();
    // The marker still describes the original files, so one rewritten tool is enough to make the
    // tree differ from it.
    put_file(pack / "bin/clang", "#!/bin/sh\necho changed\n", true);
    qvtest::StderrCapture err;
    refresh_active_toolchain();
    EXPECT_EQ(codegen_state().toolchain_bin, "");
    EXPECT_NE(err.take().find("no longer matches what was installed"), std::string::npos);
}

TEST_F(Toolchain, TheLegacyCacheIsLinkedIntoTheSharedOne) {
    const fs::path legacy = home / ".local/share/quorvalen/toolchains/cmake-clang-v1";
    const fs::path pack = make_pack(legacy / "latest");
    // The same call is made before and after the marker is written, so the marker is the one thing
    // that decides whether the pack is linked.
    migrate_legacy_quorvalen_toolchain();
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared() / "latest"))) << "a pack without the marker is not linked";
    std::string why;
    ASSERT_TRUE(write_install_marker(pack.string(), std::string(64, 'a'), true, &why)) << why;
    migrate_legacy_quorvalen_toolchain();
    ASSERT_TRUE(fs::is_symlink(shared() / "latest"));
    // equivalent follows the link, so this holds only when latest leads to the legacy folder
    // itself and not to a copy.
    EXPECT_TRUE(fs::equivalent(shared() / "latest", pack));
    EXPECT_TRUE(fs::exists(pack / "bin/cmake")) << "the legacy pack stays where it is";
}

TEST_F(Toolchain, ACachedPackIsRunOnlyWithAWholeInstallMarker) {
    // The pack's tools leave a trace in this file when they run, so its absence shows that none
    // was started.
    env("QV_RUN_LOG", tmp.path() / "ran");
    const fs::path pack = make_pack(shared() / "latest");
    struct Case {
        const char *what, *marker; // null: no marker
    };
    const std::string hex(64, 'a');
    // The two written markers keep the right first line and lack or spoil what follows, so a check
    // of that first line alone would accept them.
    const std::vector<Case> cases = {
        {"no marker", nullptr},
        {"no archive digest", "quorvalen toolchain install 1\nverified=1\n"},
        {"a verified line that says nothing", "quorvalen toolchain install 1\narchive-sha256=aaaa\nverified=yes\n"},
    };
    for (const Case &c : cases) {
        toolchain_state_reset();
        // An earlier round may have moved the folder away, so it is made again when it is missing.
        if (!fs::exists(pack)) make_pack(pack);
        // Removing a file that does not exist is no error, so a fresh pack passes here too.
        fs::remove(pack / kInstallMarker);
        if (c.marker) {
            std::string why;
            ASSERT_TRUE(write_install_marker(pack.string(), hex, true, &why)) << why;
            // A valid marker is written first and its tree digest is kept under the faulty header.
            // The header is then the only defect, and the refusal cannot come from a tree that
            // does not match.
            std::string tree = read_text(pack / kInstallMarker);
            tree = tree.substr(tree.find("tree-sha256="));
            put_file(pack / kInstallMarker, c.marker + tree + "\n");
        }
        qvtest::StderrCapture err;
        EXPECT_EQ(host_toolchain_is_ready(), 0) << c.what;
        const std::string said = err.take();
        EXPECT_FALSE(fs::exists(tmp.path() / "ran")) << c.what << ": nothing of the pack ran";
        if (!c.marker) {
            EXPECT_TRUE(fs::exists(pack / "bin/cmake")) << "a folder without the marker is not the installer's";
            EXPECT_NE(said.find("has no install marker: it is unverified and not used"), std::string::npos) << said;
            ASSERT_NE(host_toolchain_repair_note(), nullptr);
            EXPECT_NE(std::string(host_toolchain_repair_note()).find("unverified"), std::string::npos);
        }
    }
    // The same pack named by the user's variable needs no marker.
    toolchain_state_reset();
    if (!fs::exists(pack)) make_pack(pack);
    fs::remove(pack / kInstallMarker);
    env("DAPLENT_TOOLCHAIN_DIR", pack);
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(Toolchain, APackThatCannotBeProbedIsLeftAsItIs) {
    // No private folder can be made below a TMPDIR that is a file, not even
    // as root.
    install_like_the_installer(shared(), "1.0.14", {});
    put_file(tmp.path() / "not-a-folder", "x");
    env("TMPDIR", tmp.path() / "not-a-folder");
    // A probe that cannot start says nothing about the pack, so it must not set off the repair
    // that a failed one would.
    const std::vector<std::string> before = tree_of(shared());
    qvtest::StderrCapture err;
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_NE(err.take().find("cannot check the toolchain"), std::string::npos);
    EXPECT_EQ(tree_of(shared()), before) << "neither latest nor the pack was touched";
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_NE(std::string(host_toolchain_repair_note()).find("TMPDIR"), std::string::npos);
    env("TMPDIR", tmpdir);
    // Nothing was reset or reinstalled: with a usable TMPDIR the same pack passes, so the earlier
    // refusal must not be remembered.
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

TEST_F(Toolchain, TheSystemToolchainIsReadyWithNoPack) {
    env("PATH", "/usr/bin:/bin");
    if (!fs::exists("/usr/bin/cmake") || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no system toolchain";
    EXPECT_TRUE(selfcheck_toolchain_ready());
    EXPECT_EQ(toolchain_state().source, ToolchainSource::system);
    // An empty bin folder is the normal result here, because the tools come from the search path
    // and there is no pack to put in front of it.
    EXPECT_EQ(codegen_state().toolchain_bin, "");
    EXPECT_EQ(toolchain_state().cmake, "/usr/bin/cmake");
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_FALSE(fs::exists(home / ".local")) << "nothing was made in the caches";
    EXPECT_TRUE(fs::is_empty(tmpdir));

    // Without python3 on the search path it is not the system's turn.
    const fs::path bin = tmp.path() / "sysbin";
    fs::create_directories(bin);
    // cmake and a compiler are linked into an otherwise empty folder, which becomes the whole
    // search path, so python3 is the one thing this setup takes away.
    for (const char *tool : {"cmake", "gcc"}) fs::create_symlink(std::string("/usr/bin/") + tool, bin / tool);
    env("PATH", bin);
    EXPECT_FALSE(selfcheck_toolchain_ready());
    EXPECT_EQ(toolchain_state().source, ToolchainSource::none);
}

TEST_F(Toolchain, TheBuiltSelfCheckReportsTheSystemToolchainReady) {
    if (!fs::exists("/usr/bin/cmake") || !fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no system toolchain";
    const fs::path exe = qvtest::stage_tovalin(tmp.path() / "stage");
    struct Case {
        const char *path;
        bool ready;
    };
    for (const Case &c : {Case{"/usr/bin:/bin", true}, Case{nobin.c_str(), false}}) {
        // Entries given to the child come after this process's, which win.
        env("PATH", c.path);
        env("TOVALINRECOMP_PROJECT_ROOT", project);
        const qvtest::ProcessResult r = qvtest::run_process({exe.string(), "--setup-selfcheck"});
        // With exceptions switched off, bad output gives a discarded value instead of a throw, and
        // the assertion below can print what the child wrote.
        const nlohmann::ordered_json report = nlohmann::ordered_json::parse(r.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << r.out << r.err;
        EXPECT_EQ(report["toolchain_ready"], c.ready) << c.path << "\n" << r.out << r.err;
        EXPECT_EQ(report["toolchain_note"], "");
        // The exit code is 2 in both rounds, so it does not tell whether the toolchain is ready;
        // the report does.
        EXPECT_EQ(r.exit_code, 2) << "the project has no generated sources";
    }
}

} // namespace
