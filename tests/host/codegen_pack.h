// Fixtures of the toolchain tests: a fake portable pack (a scripted cmake,
// a clang that wraps gcc, a linker stub), ZIP archives written entry by
// entry, and an environment in which only what a test puts there exists.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "codegen/codegen_host.h"
#include "codegen/toolchain.h"
#include "support/codegen_project.h"
#include "support/test_support.h"

namespace qvtest {

namespace fs = std::filesystem;

struct FakePack {
    std::string version = "1.0.14";
    bool manifest = true;
    std::string manifest_text; // replaces the generated one when set
    bool clang_links = true;   // false: compiling fails
    bool linker = true;
    bool python = false;
};

inline FakePack pack_version(const std::string &v) {
    FakePack p;
    p.version = v;
    return p;
}
// A pack like the default one but for one switch.
inline FakePack pack_where(bool FakePack::*flag, bool value) {
    FakePack p;
    p.*flag = value;
    return p;
}

// The scripts append their name to $QV_RUN_LOG when it is set, so a test
// can tell whether anything of a pack was run.
inline fs::path make_pack(const fs::path &root, const FakePack &p = {}) {
    const std::string log = "[ -n \"$QV_RUN_LOG\" ] && echo \"$0\" >> \"$QV_RUN_LOG\"\n";
    put_file(root / "bin/cmake", "#!/bin/sh\n" + log + "echo 'cmake version 3.99.0'\n", true);
    put_file(root / "bin/clang",
             "#!/bin/sh\n" + log +
                 "if [ \"$1\" = --version ]; then echo 'clang version 99'; exit 0; fi\n" +
                 (p.clang_links ? "PATH=/usr/bin:/bin exec /usr/bin/gcc \"$@\"\n" : "echo 'ld: cannot link' >&2; exit 1\n"),
             true);
    if (p.linker) put_file(root / "bin/ld.lld", "#!/bin/sh\nexit 0\n", true);
    if (p.python) put_file(root / "python/bin/python3", "#!/bin/sh\necho 'Python 3.99'\n", true);
    if (p.manifest)
        put_file(root / "daplent-toolchain.json",
                 p.manifest_text.empty() ? "{\"name\": \"cmake-clang-v1\", \"version\": \"" + p.version + "\"}\n"
                                         : p.manifest_text);
    return root;
}

// A pack with the installer's marker, as a cache holds them.
inline fs::path make_marked_pack(const fs::path &root, const FakePack &p = {}) {
    const fs::path pack = make_pack(root, p);
    std::string why;
    EXPECT_TRUE(QuorvalenV4::codegen::write_install_marker(pack.string(), std::string(64, 'a'), true, &why)) << why;
    return pack;
}

// A ZIP archive of stored entries, each with the Unix mode given (0: none
// recorded) and, when forged_size is set, a size in its header that is not
// its own.
struct ZipItem {
    std::string name;
    std::string data;
    uint32_t mode = 0100644;
    uint32_t forged_size = 0;
};

inline std::vector<uint8_t> make_zip(const std::vector<ZipItem> &items) {
    std::vector<uint8_t> out, central;
    auto u16 = [](std::vector<uint8_t> &v, uint32_t x) {
        v.push_back(x & 0xFF);
        v.push_back((x >> 8) & 0xFF);
    };
    auto u32 = [&u16](std::vector<uint8_t> &v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    for (const ZipItem &it : items) {
        const uint32_t crc = crc32_compute(it.data.data(), it.data.size());
        const uint32_t size = static_cast<uint32_t>(it.data.size());
        const uint32_t offset = static_cast<uint32_t>(out.size());
        u32(out, 0x04034b50);
        u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0);
        u32(out, crc), u32(out, size), u32(out, size);
        u16(out, static_cast<uint32_t>(it.name.size())), u16(out, 0);
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.insert(out.end(), it.data.begin(), it.data.end());
        u32(central, 0x02014b50);
        u16(central, it.mode ? (3u << 8) | 20 : 20), u16(central, 20), u16(central, 0), u16(central, 0);
        u16(central, 0), u16(central, 0);
        u32(central, crc), u32(central, size), u32(central, it.forged_size ? it.forged_size : size);
        u16(central, static_cast<uint32_t>(it.name.size())), u16(central, 0), u16(central, 0);
        u16(central, 0), u16(central, 0), u32(central, it.mode << 16), u32(central, offset);
        central.insert(central.end(), it.name.begin(), it.name.end());
    }
    const uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0), u16(out, static_cast<uint32_t>(items.size())), u16(out, static_cast<uint32_t>(items.size()));
    u32(out, static_cast<uint32_t>(central.size())), u32(out, dir_offset), u16(out, 0);
    return out;
}

// The files of a folder as ZIP entries below prefix, executable bits kept.
inline std::vector<ZipItem> zip_items_of(const fs::path &dir, const std::string &prefix = "") {
    std::vector<ZipItem> items;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = prefix + e.path().lexically_relative(dir).string();
        if (e.is_directory()) {
            items.push_back({rel + "/", "", 040755});
            continue;
        }
        const bool exec = (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        items.push_back({rel, read_text(e.path()), exec ? 0100755u : 0100644u});
    }
    return items;
}

inline void write_bytes(const fs::path &p, const std::vector<uint8_t> &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

inline std::string sha256_hex(const fs::path &p) {
    uint8_t d[32];
    char hex[65];
    if (psx_sha256_file(p.c_str(), d) != PSX_FILE_HASH_OK) return {};
    psx_sha256_hex(d, hex);
    return hex;
}

// Every file and folder below dir, relative, links not followed.
inline std::vector<std::string> tree_of(const fs::path &dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().lexically_relative(dir).string() + (fs::is_symlink(it->symlink_status()) ? "@" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// A test's own world: a project root, a home, an empty search path (so the
// system toolchain is not there), a temporary folder, and none of the
// toolchain variables of the machine running the tests.
class ToolchainTest : public TempDirTest {
protected:
    fs::path home, project, tmpdir, nobin;
    std::vector<std::unique_ptr<ScopedEnv>> envs;

    void env(const char *name, const char *value) { envs.push_back(std::make_unique<ScopedEnv>(name, value)); }
    void env(const char *name, const fs::path &value) { env(name, value.c_str()); }

    void SetUp() override {
        home = tmp.path() / "home";
        project = tmp.path() / "proj";
        tmpdir = tmp.path() / "tmp";
        nobin = tmp.path() / "nobin";
        for (const fs::path &d : {home, tmpdir, nobin}) fs::create_directories(d);
        put_file(project / "game.toml", "[game]\n");
        put_file(project / "quorvalen/quorvalen_cli.py", "# generator\n");
        for (const char *v : {"DAPLENT_TOOLCHAIN_CACHE", "DAPLENT_DATA_HOME", "XDG_DATA_HOME", "LOCALAPPDATA",
                              "DAPLENT_TOOLCHAIN_DIR", "QUORVALEN_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZKT_TOOLCHAIN_DIR",
                              "DAPLENT_TOOLCHAIN_MIN_VERSION", "DAPLENT_TOOLCHAIN_SKIP_UPDATE", "CMAKE",
                              "CMAKE_PREFIX_PATH", "DAPLENT_PYTHON", "ZLIB_ROOT", "DAPLENT_TOOLCHAIN_ALLOW_UNVERIFIED",
                              "QV_RUN_LOG"})
            env(v, nullptr);
        env("HOME", home);
        env("PATH", nobin);
        env("TMPDIR", tmpdir);
        QuorvalenV4::codegen::codegen_state_reset();
        QuorvalenV4::codegen::codegen_state().project_root = project.string();
    }
    void TearDown() override {
        QuorvalenV4::codegen::codegen_state_reset();
        // Last set, first put back: a variable set twice ends as it began.
        while (!envs.empty()) envs.pop_back();
    }

    // The cache every install goes to with this HOME.
    fs::path shared() const { return home / ".local/share/daplent/toolchains/cmake-clang-v1"; }
};

} // namespace qvtest
