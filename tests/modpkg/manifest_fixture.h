// Manifest texts and a fixture that writes each into its own package folder
// under a temporary directory and reads it back.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "modpkg/mod_packages.h"
#include "support/test_support.h"

namespace modtest {

using namespace QuorvalenV4;

inline const char kTarget[] = "[[target]]\ngame_id = \"SLUS-00001\"\n";
inline const char kMain[] = "[[feature]]\nid = \"main\"\nname = \"Main\"\n";

// Root keys first (TOML wants them before any table), then the sections.
inline std::string manifest(int fv, const std::string &root_extra, const std::string &sections,
                     bool with_target = true) {
    return "format_version = " + std::to_string(fv) +
           "\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n" + root_extra + "\n" +
           (with_target ? kTarget : "") + sections;
}
inline std::string featured(int fv, const std::string &sections, const std::string &root_extra = "") {
    return manifest(fv, root_extra, std::string(kMain) + sections);
}

inline const char kIntOptions[] = R"(
[[option]]
feature = "main"
id = "low"
label = "Low"
type = "integer"
min = 0
max = 10
default = 2
[[option]]
feature = "main"
id = "high"
label = "High"
type = "integer"
min = 0
max = 10
default = 8
[[option]]
feature = "main"
id = "flag"
label = "Flag"
type = "boolean"
)";

class ModManifest : public qvtest::TempDirTest {
protected:
    int serial = 0;
    // The folder the next manifest goes into, for files it names.
    std::filesystem::path next_dir() {
        auto dir = tmp.file("pkg" + std::to_string(serial));
        std::filesystem::create_directories(dir);
        return dir;
    }
    void put(const std::string &name, const std::string &bytes) {
        auto path = next_dir() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::filesystem::path write(const std::string &text) {
        auto dir = next_dir();
        serial++;
        auto path = dir / "manifest.toml";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Empty reason: the read must succeed.
    void expect_reason(const std::string &text, const std::string &reason, ModPackage *out = nullptr) {
        auto path = write(text);
        ModPackage pkg;
        std::string error = "untouched";
        bool ok = ModPackageManager::read_manifest(path, &pkg, &error);
        if (reason.empty()) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "untouched");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, path.string() + ": " + reason);
        }
        if (out) *out = pkg;
    }
    // For messages of the TOML library: the path prefix and a stable fragment.
    void expect_library(const std::string &text, const std::string &fragment) {
        auto path = write(text);
        ModPackage pkg;
        std::string error;
        EXPECT_FALSE(ModPackageManager::read_manifest(path, &pkg, &error));
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
    }
};

// Writes <folder>/<id>/<version>/manifest.toml for a package whose manifest
// says manifest_id and manifest_version, with extra text before the target.
inline std::filesystem::path write_version(const std::filesystem::path &folder, const std::string &id,
                                           const std::string &version, const std::string &extra = "",
                                           const std::string &manifest_id = "",
                                           const std::string &manifest_version = "") {
    auto dir = folder / id / version;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "manifest.toml", std::ios::binary)
        << "format_version = 11\nid = \"" << (manifest_id.empty() ? id : manifest_id) << "\"\nversion = \""
        << (manifest_version.empty() ? version : manifest_version) << "\"\nname = \"" << id << "\"\n"
        << extra << "\n"
        << kTarget;
    return dir;
}

// A mods root in a temporary folder, with package versions written into it
// and a manager that scanned it without problems.
class ModRootTest : public qvtest::TempDirTest {
protected:
    std::filesystem::path root() const { return tmp.path() / "mods"; }
    std::filesystem::path add(const std::string &id, const std::string &version, const std::string &body,
                              const std::string &folder = "installed") {
        return write_version(root() / folder, id, version, body);
    }
    ModPackageManager scanned() {
        ModPackageManager m(root());
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        for (const auto &p : m.scan_problems) ADD_FAILURE() << p;
        return m;
    }
};

struct Case {
    const char *what;
    std::string text;
    std::string reason; // empty: accepted
};

} // namespace modtest
