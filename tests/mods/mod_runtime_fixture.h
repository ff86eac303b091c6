// A mods folder of the test's own: packages as manifest.toml folders under
// installed/, a state.toml selecting features, and a raw disc image (cue
// and bin) of a folder for the commits to measure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc_digest.h"
#include "mods/mod_runtime_state.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace modrttest {

namespace fs = std::filesystem;
using namespace QuorvalenV4;

inline const char kGame[] = "SLUS-00001";

inline void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The manifest head of package id: a target for the game (on the given
// disc digest when not empty) and the features named, each with its body.
inline std::string manifest(const std::string &id, const std::string &disc_sha256, const std::string &body,
                            const std::string &game = kGame) {
    std::string text = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                       "\"\n\n[[target]]\ngame_id = \"" + game + "\"\n";
    if (!disc_sha256.empty()) text += "disc_sha256 = \"" + disc_sha256 + "\"\n";
    return text + body;
}
inline std::string feature(const std::string &id) {
    return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n";
}
// A write of the expected bytes by the replacement ones (hex).
inline std::string patch(const std::string &feature_id, const std::string &target, uint64_t at,
                         const std::string &expected, const std::string &replace) {
    const char *key = target == "main_exe" ? "address" : "offset";
    return "\n[[patch]]\nfeature = \"" + feature_id + "\"\ntarget = \"" + target + "\"\n" + key + " = " +
           std::to_string(at) + "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
}

// Every case starts from the mod runtime as the process started it and
// leaves it that way: its catalogue and plan name the case's own folder.
class ModRuntimeTest : public qvtest::TempDirTest {
protected:
    void SetUp() override { mod_runtime_reset_for_tests(); }
    void TearDown() override { mod_runtime_reset_for_tests(); }
    fs::path root() const { return tmp.file("mods"); }
    fs::path package_dir(const std::string &id) const { return root() / "installed" / id / "1.0.0"; }
    void package(const std::string &id, const std::string &text) { write_text(package_dir(id) / "manifest.toml", text); }
    // state.toml enabling each "package/feature" given.
    void select(const std::vector<std::string> &features, const std::string &extra = "") {
        std::string text = "format_version = 2\n";
        for (const std::string &pf : features) {
            const size_t slash = pf.find('/');
            text += "\n[[feature]]\npackage_id = \"" + pf.substr(0, slash) + "\"\nid = \"" + pf.substr(slash + 1) +
                    "\"\nenabled = true\n";
        }
        write_text(root() / "state.toml", text + extra);
    }
    // A cue/bin of a folder holding a program, 2352-byte sectors from LBA 0.
    fs::path make_disc(const fs::path &program) {
        const fs::path folder = tmp.file("disc-root");
        fs::create_directories(folder);
        fs::copy_file(program, folder / "PSX.EXE", fs::copy_options::overwrite_existing);
        write_text(folder / "SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
        const std::vector<uint8_t> cooked = qvtest::cd::make_iso(folder, "QV MODS", tmp.file("disc.iso"));
        raw = qvtest::cd::raw_from_cooked(cooked, 0, false);
        const fs::path bin = tmp.write("disc.bin", raw);
        write_text(tmp.file("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        std::string error;
        EXPECT_TRUE(disc_content_sha256(tmp.file("disc.cue"), disc_sha256, &error)) << error;
        (void)bin;
        return tmp.file("disc.cue");
    }
    bool init(const fs::path &disc = {}, const std::string &game = kGame, std::string *error = nullptr) {
        std::string why;
        const bool ok = mod_runtime_initialize(root(), game, 0x80010000u, disc, &why);
        if (error) *error = why;
        return ok;
    }
    static modrt::RuntimeMods &mods() { return modrt::state(); }

    std::vector<uint8_t> raw;
    std::string disc_sha256;
};

} // namespace modrttest
