// A program's window on a test's X server as a user sees it: the X helper
// (tests/helpers/x11_probe.cpp) finds it by title, sends it keys and reads
// its picture back as a binary PPM, read here into RGB triples.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qvtest {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The share of pixels within 24 per channel of colour c.
    double share_near(const uint8_t c[3]) const {
        size_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += std::abs(rgb[i] - c[0]) < 24 && std::abs(rgb[i + 1] - c[1]) < 24 && std::abs(rgb[i + 2] - c[2]) < 24;
        return rgb.empty() ? 0.0 : double(n) / double(rgb.size() / 3);
    }
};

// Empty pixels when the file is no binary PPM of its stated size.
inline Picture read_ppm(const std::filesystem::path &file) {
    Picture p;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> p.w >> p.h >> max;
    in.get();
    if (!in || p.w <= 0 || p.h <= 0) return Picture{};
    p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
    in.read(reinterpret_cast<char *>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (magic != "P6" || !in) p.rgb.clear();
    return p;
}

// The X helper with args on display (":N"); its exit code.
inline int x11_probe(const std::string &display, const std::vector<std::string> &args) {
    std::vector<std::string> argv{QV_X11_PROBE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {"DISPLAY=" + display}).exit_code;
}

// The window titled title, read back through file; empty when it cannot
// be read.
inline Picture grab_window(const std::string &display, const std::string &title, const std::filesystem::path &file) {
    if (x11_probe(display, {"grab", title, file.string()}) != 0) return {};
    return read_ppm(file);
}

} // namespace qvtest
