// Test discs for the CHD reader: cue/bin images with valid Mode 1, Mode 2
// Form 1/Form 2 and audio sectors, the frames a CHD of them must decode
// to, and chdman run on them.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdrom/chd_file.h"

extern char **environ;

namespace chdtest {

enum class Kind { Mode1Raw, Mode2Raw, Audio, Mode1Cooked };

struct Track {
    Kind kind;
    uint32_t frames;      // sectors from INDEX 01 on
    uint32_t index0 = 0;  // sectors stored before INDEX 01 (INDEX 00)
    uint32_t pregap = 0;  // PREGAP sectors, not stored in the file
    // Sector indices (within the stored sectors) whose ECC is damaged, and
    // a range of incompressible Form 2 sectors (Mode 2 tracks only).
    std::vector<uint32_t> bad_ecc = {};
    uint32_t random_from = 0, random_to = 0;
    // User data of the first sectors (2048 bytes each, Form 1 in Mode 2),
    // e.g. an ISO9660 image.
    std::vector<uint8_t> payload = {};
};

inline uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// CD-ROM EDC: CRC-32 of polynomial 0x8001801B, reflected, no inversions.
inline uint32_t edc(const uint8_t *p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xD8018001u : c >> 1;
    }
    return c;
}

inline void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

inline void user_data(const Track &t, uint8_t *out, size_t n, uint32_t index, std::mt19937 &rng) {
    if (size_t(index) * 2048 < t.payload.size()) {
        std::memset(out, 0, n);
        std::memcpy(out, &t.payload[size_t(index) * 2048],
                    std::min<size_t>(2048, t.payload.size() - size_t(index) * 2048));
        return;
    }
    if (index % 5 == 0) {
        std::memset(out, 0, n);
        return;
    }
    char text[40];
    int len = std::snprintf(text, sizeof text, "SECTOR %06u DATA ", index);
    for (size_t i = 0; i < n; i++) out[i] = uint8_t(text[i % size_t(len)]);
    for (int k = 0; k < 16; k++) out[rng() % n] = uint8_t(rng());
}

inline void raw_header(uint8_t *s, uint32_t lba, uint8_t mode) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(s, sync, 12);
    uint32_t a = lba + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = mode;
}

inline std::vector<uint8_t> make_sector(const Track &t, uint32_t index, uint32_t lba,
                                        std::mt19937 &rng) {
    std::vector<uint8_t> s(t.kind == Kind::Mode1Cooked ? 2048 : 2352, 0);
    switch (t.kind) {
    case Kind::Mode1Cooked:
        user_data(t, s.data(), 2048, index, rng);
        break;
    case Kind::Mode1Raw:
        raw_header(s.data(), lba, 1);
        user_data(t, s.data() + 16, 2048, index, rng);
        put_le32(s.data() + 2064, edc(s.data(), 2064));
        chd_cd_generate_ecc(s.data());
        break;
    case Kind::Mode2Raw: {
        raw_header(s.data(), lba, 2);
        bool random = index >= t.random_from && index < t.random_to;
        bool form2 = random || (index % 3 == 2 && size_t(index) * 2048 >= t.payload.size());
        uint8_t sub[4] = {1, 0, uint8_t(form2 ? 0x28 : 0x08), 0};
        std::memcpy(s.data() + 16, sub, 4);
        std::memcpy(s.data() + 20, sub, 4);
        if (form2) {
            if (random)
                for (size_t i = 24; i < 2348; i++) s[i] = uint8_t(rng());
            else
                user_data(t, s.data() + 24, 2324, index, rng);
            put_le32(s.data() + 2348, edc(s.data() + 16, 2332));
        } else {
            user_data(t, s.data() + 24, 2048, index, rng);
            put_le32(s.data() + 2072, edc(s.data() + 16, 2056));
            chd_cd_generate_ecc(s.data());
        }
        break;
    }
    case Kind::Audio: {
        // Tones with a little noise; from sector 80 on the track repeats an
        // 8-sector loop, so whole hunks recur and are stored as copies.
        uint32_t shape = index >= 80 ? index % 8 : index;
        std::mt19937 local(shape * 7919u + 1);
        for (int i = 0; i < 588; i++) {
            double ph = (shape * 588.0 + i) / 44100.0;
            int16_t l = int16_t(9000 * std::sin(2 * M_PI * 440 * ph) + int(local() % 64) - 32);
            int16_t r = int16_t(7000 * std::sin(2 * M_PI * 660 * ph) + int(local() % 64) - 32);
            s[i * 4 + 0] = uint8_t(l);
            s[i * 4 + 1] = uint8_t(uint16_t(l) >> 8);
            s[i * 4 + 2] = uint8_t(r);
            s[i * 4 + 3] = uint8_t(uint16_t(r) >> 8);
        }
        break;
    }
    }
    for (uint32_t b : t.bad_ecc)
        if (b == index && s.size() == 2352) s[0x900] ^= 0x5A;
    return s;
}

inline const char *cue_type(Kind k) {
    switch (k) {
    case Kind::Mode1Raw: return "MODE1/2352";
    case Kind::Mode2Raw: return "MODE2/2352";
    case Kind::Audio: return "AUDIO";
    case Kind::Mode1Cooked: return "MODE1/2048";
    }
    return "";
}

inline const char *chd_type(Kind k) {
    switch (k) {
    case Kind::Mode1Raw: return "MODE1_RAW";
    case Kind::Mode2Raw: return "MODE2_RAW";
    case Kind::Audio: return "AUDIO";
    case Kind::Mode1Cooked: return "MODE1";
    }
    return "";
}

inline std::string msf(uint32_t frames) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return b;
}

struct Disc {
    std::filesystem::path cue, bin;
    std::vector<Track> tracks;
    std::vector<std::vector<uint8_t>> sectors; // as stored in the .bin, in order

    // The decoded data a CHD of this disc holds: each stored sector as a
    // 2448-byte frame (audio big-endian, cooked data followed by zeros, no
    // subcode), each track padded with zero frames to a multiple of 4.
    std::vector<uint8_t> chd_frames() const {
        std::vector<uint8_t> out;
        size_t next = 0;
        for (const Track &t : tracks) {
            uint32_t stored = t.index0 + t.frames;
            for (uint32_t i = 0; i < stored; i++) {
                const auto &s = sectors[next++];
                size_t at = out.size();
                out.resize(at + CHD_CD_FRAME_BYTES, 0);
                std::memcpy(&out[at], s.data(), s.size());
                if (t.kind == Kind::Audio)
                    for (size_t k = 0; k < 2352; k += 2) std::swap(out[at + k], out[at + k + 1]);
            }
            out.resize(out.size() + size_t((4 - stored % 4) % 4) * CHD_CD_FRAME_BYTES, 0);
        }
        return out;
    }

    // The CHT2 text chdman writes for each track.
    std::vector<std::string> cht2() const {
        std::vector<std::string> out;
        int n = 1;
        for (const Track &t : tracks) {
            char b[200];
            std::string pgtype = t.index0 ? std::string("V") + chd_type(t.kind) : "MODE1";
            std::snprintf(b, sizeof b,
                          "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE "
                          "POSTGAP:0",
                          n++, chd_type(t.kind), t.index0 + t.frames, t.index0 ? t.index0 : t.pregap,
                          pgtype.c_str());
            out.push_back(b);
        }
        return out;
    }
};

// Writes name.bin and name.cue (one BINARY file) into dir.
inline Disc make_disc(const std::filesystem::path &dir, const std::string &name,
                      const std::vector<Track> &tracks, uint32_t seed = 1) {
    Disc d;
    d.tracks = tracks;
    d.bin = dir / (name + ".bin");
    d.cue = dir / (name + ".cue");
    std::mt19937 rng(seed);
    std::ofstream bin(d.bin, std::ios::binary);
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    uint32_t file_pos = 0, lba = 0;
    int n = 1;
    for (const Track &t : tracks) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", n++, cue_type(t.kind));
        cue += line;
        if (t.pregap) {
            cue += "    PREGAP " + msf(t.pregap) + "\n";
            lba += t.pregap;
        }
        if (t.index0) cue += "    INDEX 00 " + msf(file_pos) + "\n";
        cue += "    INDEX 01 " + msf(file_pos + t.index0) + "\n";
        for (uint32_t i = 0; i < t.index0 + t.frames; i++) {
            d.sectors.push_back(make_sector(t, i, lba++, rng));
            bin.write(reinterpret_cast<const char *>(d.sectors.back().data()),
                      std::streamsize(d.sectors.back().size()));
        }
        file_pos += t.index0 + t.frames;
    }
    std::ofstream(d.cue) << cue;
    return d;
}

// Runs a program found on PATH with the arguments; its output goes to
// dir/tool.log. Returns the exit status (-1 when it could not be started).
inline int run_tool(const std::filesystem::path &dir, const std::vector<std::string> &args) {
    std::vector<std::string> all = args;
    std::vector<char *> argv;
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    std::string log = (dir / "tool.log").string();
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// chdman createcd of a disc's cue sheet with extra options; returns the
// .chd path, or an empty path (with the log in the failure) on error.
inline std::filesystem::path create_cd(const Disc &d, const std::string &out_name,
                                       const std::vector<std::string> &options) {
    auto dir = d.cue.parent_path();
    auto out = dir / out_name;
    std::vector<std::string> args = {"chdman", "createcd", "-f", "-i", d.cue.string(), "-o", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    if (run_tool(dir, args) != 0) {
        std::ifstream in(dir / "tool.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << "chdman createcd failed: " << text;
        return {};
    }
    return out;
}

// The main test disc: a Mode 1 track with two damaged sectors, an audio
// track with a stored INDEX 00 pregap, and a Mode 2 track behind a PREGAP
// that is not stored, with a stretch of incompressible Form 2 sectors.
// Track lengths are not multiples of 4, so the CHD pads them.
inline std::vector<Track> mixed_tracks() {
    return {
        {Kind::Mode1Raw, 121, 0, 0, {13, 40}},
        {Kind::Audio, 94, 75, 0},
        {Kind::Mode2Raw, 130, 0, 150, {}, 48, 72},
    };
}

} // namespace chdtest
