// The launcher's binding stores over keybinds.ini and input.ini: whatever
// the files hold, the stores read them, edit them and write them back, and
// what they write reads back to the same bindings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launcher_keybinds.h"
#include "launcher/launcher_pad_binds.h"

namespace {

std::vector<int32_t> keys(const char *path) {
    std::vector<int32_t> out;
    for (int p = 0; p < 5; p++)
        for (int c = 0; c < 24; c++) {
            out.push_back(rui_psx_binds_get_slot(path, p, c, 0));
            out.push_back(rui_psx_binds_get_slot(path, p, c, 1));
        }
    return out;
}

// The shared rows, then each pad's identity, name and rows (pads in any
// order: a save lists the named ones first).
std::vector<std::string> pads(const char *path) {
    std::vector<std::string> out;
    char label[128];
    for (int c = 0; c < 24; c++) {
        rui_psx_pad_binds_label(path, "", c, label, sizeof label);
        out.push_back(label);
    }
    std::vector<std::string> each;
    for (int i = 0; i < rui_psx_pad_binds_known_count(path); i++) {
        char id[256], name[256];
        rui_psx_pad_binds_known_at(path, i, id, sizeof id, name, sizeof name);
        std::string pad = std::string(id) + "=" + name;
        for (int c = 0; c < 24; c++) {
            rui_psx_pad_binds_label(path, id, c, label, sizeof label);
            pad += std::string("|") + label;
        }
        each.push_back(pad);
    }
    std::sort(each.begin(), each.end());
    out.insert(out.end(), each.begin(), each.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<std::string> parts = qvfuzz::split_input(data, size, 2);
    const std::string kb = qvfuzz::write_scratch("keybinds.ini", parts[0]);
    const std::string in = qvfuzz::write_scratch("input.ini", parts.size() > 1 ? parts[1] : parts[0]);
    if (rui_psx_binds_init(kb.c_str())) {
        rui_psx_binds_save(kb.c_str());
        const std::vector<int32_t> before = keys(kb.c_str());
        rui_psx_binds_init(kb.c_str());
        if (keys(kb.c_str()) != before) {
            std::fprintf(stderr, "keybinds.ini saved by the store reads back as other keys\n");
            std::abort();
        }
        rui_psx_binds_set_slot(kb.c_str(), 0, 6, 1, 513);
        rui_psx_binds_reset(kb.c_str(), 1);
    }
    if (rui_psx_pad_binds_init(in.c_str())) {
        rui_psx_pad_binds_remember(in.c_str(), "fuzzpad", "Fuzz pad", 20);
        const std::vector<std::string> before = pads(in.c_str());
        rui_psx_pad_binds_init(in.c_str());
        if (pads(in.c_str()) != before) {
            std::fprintf(stderr, "input.ini saved by the store reads back as other bindings\n");
            std::abort();
        }
        rui_psx_pad_binds_set(in.c_str(), "fuzzpad", 6, 1, 0, 0);
        rui_psx_pad_binds_delete(in.c_str(), "fuzzpad");
    }
    return 0;
}
