// Cache paths, module names and what a module's place in the tree says;
// the cache-root containment check (exact, by component, through symbolic
// links); compiler-backend selection and the code provider.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "exec/code_provider.h"
#include "overlay/overlay_backend.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_paths.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Checks how the cache reads a module's file name and folders, and whether a file lies under the
// cache root. Names and folders are parsed as text, while the root check resolves the real path
// first. CacheRoot builds a small tree with the same module name inside and outside the root, so a
// refusal comes from the location and not from the name. The root is one process-wide setting that
// has to be set before a path is tested. The last tests cover how a compiler backend is picked
// from the environment, the configured name and the toolchain.
TEST(OverlayPaths, ModuleNameParser) {
    // A name is eight hex digits, an underscore, eight more, an optional third group of eight,
    // then .so. The third group must be valid hex but is not returned:
    // 8001F000_DEADBEEF_00000001.so yields just the first two numbers.
    struct {
        const char *name;
        int ok;
        uint32_t region, checksum;
    } cases[] = {
        {"00010000_1234abcd.so", 1, 0x00010000u, 0x1234ABCDu},
        {"8001F000_DEADBEEF_00000001.so", 1, 0x8001F000u, 0xDEADBEEFu},
        {"00010000-1234abcd.so", 0, 0, 0},
        {"00010000_1234abcd0.so", 0, 0, 0},
        {"0001000g_1234abcd.so", 0, 0, 0},
        {"00010000_1234abcd_0000000z.so", 0, 0, 0},
        {"00010000_1234abcd-00000001.so", 0, 0, 0},
        {"00010000_1234abcd.dll", 0, 0, 0},
        {"00010000_1234abcd.ranges", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto &c : cases) {
        uint32_t r = 0, k = 0;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &r, &k), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r, c.region) << c.name;
            EXPECT_EQ(k, c.checksum) << c.name;
        }
    }
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
}

TEST(OverlayPaths, SegmentAndTierFromThePath) {
    // Whole folder names decide, and case matters. A gcc folder gives tier 2, tcc gives 1 and
    // neither gives 0; seg-kuseg and seg-kseg1 pick their segments, and without them it is
    // 0x80000000. So gccx and SEG-KSEG1 count for nothing.
    struct {
        const char *path;
        uint32_t segment;
        int tier;
    } cases[] = {
        {"/c/g/gcc/linux-x64/cg22/00010000_00000000.so", 0x80000000u, 2},
        {"/c/g/tcc/linux-x64/cg22/seg-kuseg/00010000_00000000.so", 0x00000000u, 1},
        {"/c/g/gcc/linux-x64/cg22/seg-kseg1/00010000_00000000.so", 0xA0000000u, 2},
        {"/c/g/GCC/linux-x64/cg22/SEG-KSEG1/00010000_00000000.so", 0x80000000u, 0},
        {"/c/gccx/seg-kseg1x/00010000_00000000.so", 0x80000000u, 0},
        {"00010000_00000000.so", 0x80000000u, 0},
        {"seg-kuseg/00010000_00000000.so", 0x00000000u, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cache_seg_from_path(c.path), c.segment) << c.path;
        EXPECT_EQ(overlay_cache_tier_from_path(c.path), c.tier) << c.path;
    }
}

TEST(OverlayPaths, ComponentComparisonIsExact) {
    EXPECT_TRUE(cache_path_equal("/a/b/c.so", "/a//b/c.so"));
    EXPECT_TRUE(cache_path_equal("/a/b/", "/a/b"));
    EXPECT_FALSE(cache_path_equal("/a/B/c.so", "/a/b/c.so"));
    EXPECT_FALSE(cache_path_equal("/a/b", "/a/b/c"));
    EXPECT_FALSE(cache_path_equal(nullptr, "/a"));
    EXPECT_TRUE(path_component_eq("/x/gcc/y", "gcc"));
    EXPECT_FALSE(path_component_eq("/x/gccy/y", "gcc"));
    EXPECT_FALSE(path_component_eq("/x/Gcc/y", "gcc"));
    // An empty name matches the empty part after a closing slash, but the leading slash of /x/y
    // does not make one. cache_path_equal differs here: it ignores a closing slash.
    EXPECT_TRUE(path_component_eq("/x/y/", ""));
    EXPECT_FALSE(path_component_eq("/x/y", ""));
}

TEST(OverlayPaths, ManifestBesideTheModule) {
    char out[OVERLAY_PATH_MAX];
    ASSERT_EQ(overlay_manifest_path("/c/00010000_00000000.so", out, sizeof out), 1);
    EXPECT_STREQ(out, "/c/00010000_00000000.ranges");
    EXPECT_EQ(overlay_manifest_path("/c/00010000_00000000.dll", out, sizeof out), 0);
    // Ten bytes cannot hold the 27 characters and the terminator, and the call refuses rather than
    // reporting success with a cut-off path.
    EXPECT_EQ(overlay_manifest_path("/c/00010000_00000000.so", out, 10), 0);
}

class CacheRoot : public qvtest::TempDirTest {
protected:
    void SetUp() override {
        root = tmp.path() / "cache";
        fs::create_directories(root / "game");
        // This name starts with the same letters as the root, so a plain prefix comparison would
        // accept it.
        fs::create_directories(tmp.path() / "cacheOld");
        fs::create_directories(tmp.path() / "elsewhere");
        write(root / "game" / "00010000_00000000.so");
        write(tmp.path() / "cacheOld" / "00010000_00000000.so");
        write(tmp.path() / "elsewhere" / "00010000_00000000.so");
    }
    // The root is process-wide and the temporary folder is about to go, so the setting is replaced
    // here.
    void TearDown() override { overlay_cache_root_set(""); }
    static void write(const fs::path &p) {
        FILE *f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("x", f);
        fclose(f);
    }
    std::string canon(const fs::path &p) {
        char out[OVERLAY_PATH_MAX];
        return overlay_path_canonicalize(p.c_str(), out, sizeof out) ? out : "";
    }
    // Whether the module at p opens as lying under the root.
    bool opens_under_root(const fs::path &p) {
        char out[OVERLAY_PATH_MAX], err[256];
        int fd = overlay_path_open_under_root(p.c_str(), out, sizeof out, err, sizeof err);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }
    fs::path root;
};

TEST_F(CacheRoot, PathsUnderTheRootAreAcceptedByWholeComponents) {
    overlay_cache_root_set((root.string() + "/").c_str());
    ASSERT_NE(overlay_cache_root_canonical(), nullptr);
    EXPECT_EQ(std::string(overlay_cache_root_canonical()), fs::canonical(root).string());
    EXPECT_TRUE(cache_path_has_root(canon(root / "game" / "00010000_00000000.so").c_str()));
    EXPECT_TRUE(opens_under_root(root / "game" / "00010000_00000000.so"));
    EXPECT_TRUE(opens_under_root(root / "game" / ".." / "game" / "00010000_00000000.so"));
    // A sibling whose name begins with the root's is outside it.
    EXPECT_FALSE(cache_path_has_root(canon(tmp.path() / "cacheOld" / "00010000_00000000.so").c_str()));
    EXPECT_FALSE(opens_under_root(tmp.path() / "cacheOld" / "00010000_00000000.so"));
    // So is the root itself, and a path differing only in case.
    EXPECT_FALSE(cache_path_has_root(canon(root).c_str()));
    std::string upper = fs::canonical(root).string();
    // Turns cache into cachE. The test creates no such folder, so the text goes straight to
    // cache_path_has_root without being resolved.
    upper.back() = 'E';
    EXPECT_FALSE(cache_path_has_root((upper + "/game/00010000_00000000.so").c_str()));
    // The path begins with the root as text, but the two steps up lead out of it to elsewhere.
    EXPECT_FALSE(opens_under_root(root / "game" / ".." / ".." / "elsewhere" / "00010000_00000000.so"));
}

TEST_F(CacheRoot, SymbolicLinksAreFollowedBeforeTheCheck) {
    overlay_cache_root_set(root.c_str());
    // A link inside the root to a module outside it is refused.
    fs::create_symlink(tmp.path() / "elsewhere" / "00010000_00000000.so", root / "game" / "00020000_00000000.so");
    // The target exists, so the refusal is about where it lies and not about a broken link.
    EXPECT_FALSE(opens_under_root(root / "game" / "00020000_00000000.so"));
    // A linked folder leading outside is refused too.
    fs::create_directory_symlink(tmp.path() / "elsewhere", root / "linked");
    EXPECT_FALSE(opens_under_root(root / "linked" / "00010000_00000000.so"));
    // A link from outside into the root names a file under it.
    fs::create_symlink(root / "game" / "00010000_00000000.so", tmp.path() / "in.so");
    EXPECT_TRUE(opens_under_root(tmp.path() / "in.so"));
}

TEST_F(CacheRoot, ARootReachedThroughALinkIsCanonicalised) {
    fs::create_directory_symlink(root, tmp.path() / "root-link");
    overlay_cache_root_set((tmp.path() / "root-link").c_str());
    // The link and the real folder resolve to one root, so either spelling of the path is
    // accepted.
    EXPECT_TRUE(opens_under_root(root / "game" / "00010000_00000000.so"));
    EXPECT_TRUE(opens_under_root(tmp.path() / "root-link" / "game" / "00010000_00000000.so"));
}

TEST_F(CacheRoot, FailuresAreRefusals) {
    overlay_cache_root_set((tmp.path() / "missing").c_str());
    // A root that cannot be resolved leaves none in force, and then even an existing module is
    // refused.
    EXPECT_EQ(overlay_cache_root_canonical(), nullptr);
    EXPECT_FALSE(cache_path_has_root(canon(root / "game" / "00010000_00000000.so").c_str()));
    EXPECT_FALSE(opens_under_root(root / "game" / "00010000_00000000.so"));
    overlay_cache_root_set(root.c_str());
    EXPECT_FALSE(opens_under_root(root / "game" / "missing.so"));
    EXPECT_FALSE(opens_under_root(root / "game"));  // a folder is not a module
    char out[OVERLAY_PATH_MAX];
    EXPECT_EQ(overlay_path_canonicalize("", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize(root.c_str(), out, 2), 0);
}

TEST_F(CacheRoot, ADeletedFileHasNoCanonicalName) {
    fs::path p = root / "game" / "00010000_00000000.so";
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // On Linux the open descriptor outlives the name. Removing the file first leaves a live
    // descriptor with no path to report, and the call must fail instead of returning the old one.
    fs::remove(p);
    char out[OVERLAY_PATH_MAX];
    EXPECT_EQ(overlay_path_canonicalize_fd(fd, out, sizeof out), 0);
    close(fd);
}

TEST(OverlayBackend, Resolution) {
    // The environment wins if it holds a known name; when unset, empty or unknown it yields to the
    // configured name, and a missing, empty or unknown name there means auto. Auto takes gcc if
    // the toolchain is present and tcc if not, while auto-no-gcc gives tcc even with it. A
    // configured gcc stands without a toolchain. For example, auto in the environment over a
    // configured tcc, with the toolchain, resolves to gcc.
    struct {
        const char *env;
        const char *wanted;
        int gcc;
        int effective;
        const char *msg;
    } cases[] = {
        {"tcc", "gcc", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, nullptr, 0, OVERLAY_BACKEND_TCC, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {nullptr, "", 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {nullptr, "gcc", 0, OVERLAY_BACKEND_GCC, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {nullptr, "auto-no-gcc", 1, OVERLAY_BACKEND_TCC,
         "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, "clang", 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"bogus", "tcc", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"", "tcc", 1, OVERLAY_BACKEND_TCC, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"auto", "tcc", 1, OVERLAY_BACKEND_GCC, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
    };
    for (const auto &c : cases) {
        qvtest::ScopedEnv env("PSX_OVERLAY_BACKEND", c.env);
        EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc), c.effective) << (c.wanted ? c.wanted : "(none)");
        EXPECT_EQ(overlay_backend_active(), c.effective);
        EXPECT_STREQ(overlay_backend_last_msg(), c.msg);
    }
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
}

TEST(CodeProvider, TheRuntimeCompilerIsInPlaceFromTheStart) {
    const CodeProvider *p = code_provider_active();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "gcc");
    EXPECT_EQ(p->request, &autocompile_request);
    EXPECT_EQ(p->poll, &autocompile_poll_main);
    qvtest::ScopedEnv env("PSX_OVERLAY_BACKEND", nullptr);
    code_provider_init("tcc", 1);
    // Initialising with tcc switches the backend but keeps the same provider object, still named
    // gcc, so the provider's name does not tell which backend is active.
    EXPECT_EQ(code_provider_active(), p);
    EXPECT_EQ(overlay_backend_active(), OVERLAY_BACKEND_TCC);
}

}  // namespace
