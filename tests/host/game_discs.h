// Game discs for the launch checks and the regional hand-off: genisoimage
// volumes whose SYSTEM.CNF names a boot file, as a bare ISO, as raw Mode 2
// sectors behind a cue sheet, and a cue sheet whose track file is missing.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/checksum.h"
#include "config/runtime_files.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace gamedisc {

namespace fs = std::filesystem;

// dir/name.iso booting cdrom:\boot;1 (for instance "SLUS_000.01" for the
// serial SLUS-00001); filler makes discs of one serial differ.
inline std::vector<uint8_t> make_iso(const fs::path &dir, const std::string &name, const std::string &boot,
                                     const std::string &filler = "") {
    const fs::path root = dir / (name + ".root");
    fs::create_directories(root);
    std::ofstream(root / "SYSTEM.CNF", std::ios::binary)
        << "BOOT = cdrom:\\" << boot << ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
    std::ofstream(root / boot, std::ios::binary) << "PS-X EXE" << filler;
    auto image = qvtest::cd::make_iso(root, "QV GAME", dir / (name + ".iso"));
    fs::remove_all(root);
    return image;
}

// The image as raw Mode 2 Form 1 sectors in dir/bin_name under the sheet
// dir/name.cue; returns the sheet.
inline fs::path make_cue_bin(const fs::path &dir, const std::string &name, const std::vector<uint8_t> &iso,
                             std::string bin_name = "") {
    if (bin_name.empty()) bin_name = name + ".bin";
    const auto raw = qvtest::cd::raw_from_cooked(iso, 0, false);
    std::ofstream(dir / bin_name, std::ios::binary)
        .write(reinterpret_cast<const char *>(raw.data()), static_cast<std::streamsize>(raw.size()));
    qvtest::cd::write_text(dir / (name + ".cue"),
                           "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return dir / (name + ".cue");
}

// SHA-256 of a whole file in lower-case hexadecimal (checked against
// sha256sum by the checksum tests).
inline std::string sha256_of(const fs::path &p) {
    uint8_t d[32];
    EXPECT_EQ(psx_sha256_file(p.c_str(), d), PSX_FILE_HASH_OK) << p;
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

// One [[profile]] table of a regional catalog for a disc whose data lives
// in data_file.
inline std::string regional_profile(const std::string &id, const fs::path &data_file, const std::string &backend) {
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha256_of(data_file) + "\"\nsize = " +
           std::to_string(fs::file_size(data_file)) + "\nbackend = \"" + backend + "\"\n";
}

// A sheet naming a track file that does not exist.
inline fs::path make_cue_missing_track(const fs::path &dir, const std::string &name) {
    qvtest::cd::write_text(dir / (name + ".cue"),
                           "FILE \"" + name + "-gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    return dir / (name + ".cue");
}

// The discs a launch check tells apart, in one folder: game.iso of the
// serial SLUS-00001, the same disc as raw/game.cue with raw/game.bin,
// lost.cue whose track file is missing, and noise.img with no file system.
struct CheckDiscs {
    fs::path iso, cue, missing, not_iso;
    explicit CheckDiscs(const qvtest::TempDir &tmp) {
        const auto image = make_iso(tmp.path(), "game", "SLUS_000.01");
        iso = tmp.file("game.iso");
        fs::create_directories(tmp.file("raw"));
        cue = make_cue_bin(tmp.file("raw"), "game", image);
        missing = make_cue_missing_track(tmp.path(), "lost");
        not_iso = tmp.write("noise.img", std::vector<uint8_t>(40 * 2048, 0x5A));
    }
};

// The user at the file dialog and the warning box: answers picks from a
// queue (an empty queue cancels) and keeps every title and warning. It is
// installed for the life of the object.
class ScriptedPrompts : public QuorvalenV4::RuntimePrompts {
public:
    std::vector<fs::path> answers;
    std::vector<std::string> pick_titles;
    std::vector<std::pair<std::string, std::string>> warnings;

    ScriptedPrompts() {
        QuorvalenV4::host_set_runtime_prompts(this);
        QuorvalenV4::host_set_prompts_headless(false);
    }
    ~ScriptedPrompts() override {
        QuorvalenV4::host_set_runtime_prompts(nullptr);
        QuorvalenV4::host_set_prompts_headless(false);
    }
    bool pick_file(const std::string &title, const char *, fs::path &out) override {
        pick_titles.push_back(title);
        if (answers.empty()) return false;
        out = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    void warning_box(const std::string &title, const std::string &message) override {
        warnings.emplace_back(title, message);
    }
};

} // namespace gamedisc
