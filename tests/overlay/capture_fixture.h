// A booted bus with overlay capture pointed at a temporary folder and armed,
// plus an independent writer of the captures format for expected files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "core/boot_fixture.h"
#include "core/psx_ram_geometry.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "overlay/overlay_capture.h"

namespace qvtest {

inline void set_word_bit(uint32_t *bitmap, uint32_t phys) { bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31u); }

// Marks a word as executed (the page bit follows, as the interpreter sets it).
inline void mark_executed(uint32_t phys) {
    set_word_bit(g_interp.exec_pc_bitmap, phys);
    g_dirty_ram.exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
}

// seg: 0 KUSEG, 1 KSEG0, 2 KSEG1.
inline void mark_dispatched(uint32_t phys, int seg) {
    set_word_bit(g_interp.dispatch_pc_bitmap, phys);
    set_word_bit(g_interp.dispatch_seg_bitmap[seg], phys);
}

inline bool word_bit(const uint32_t *bitmap, uint32_t phys) { return (bitmap[phys >> 7] >> ((phys >> 2) & 31u)) & 1u; }

inline std::string base64(const uint8_t *p, size_t n) {
    const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; i++) {
        acc = (acc << 8) | p[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += abc[(acc >> bits) & 63u];
        }
    }
    if (bits) out += abc[(acc << (6 - bits)) & 63u];
    while (out.size() % 4) out += '=';
    return out;
}

inline uint64_t fnv_sig(const std::string &s) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

inline std::string hex16(uint64_t v) {
    char b[20];
    std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(v));
    return b;
}

inline std::string addr_list(const std::vector<uint32_t> &a) {
    std::string s;
    char b[16];
    for (size_t i = 0; i < a.size(); i++) {
        std::snprintf(b, sizeof b, "\"0x%08X\"", a[i]);
        s += (i ? ", " : "") + std::string(b);
    }
    return s;
}

// One expected window object: addresses are given as they must appear.
struct ExpectedWindow {
    uint32_t phys;
    uint32_t pages;
    std::vector<uint32_t> executed, dispatched, kuseg, kseg0, kseg1;
};

inline std::string expected_file(const uint8_t *ram, uint32_t ram_size, const std::vector<ExpectedWindow> &ws) {
    std::string out = "[\n";
    for (size_t i = 0; i < ws.size(); i++) {
        const ExpectedWindow &w = ws[i];
        uint32_t end = w.phys + w.pages * 4096u;
        uint32_t guard = end + 4 <= ram_size ? 4 : 0;
        char head[160];
        std::snprintf(head, sizeof head, "    \"load_addr\": \"0x%08X\",\n    \"size\": %u,\n    \"guard_bytes\": %u,\n",
                      w.phys | 0x80000000u, end - w.phys + guard, guard);
        if (i) out += ",\n";
        out += "  {\n    \"schema\": \"quorvalen overlay capture v3\",\n";
        out += head;
        out += "    \"bytes_b64\": \"" + base64(ram + w.phys, end - w.phys + guard) + "\",\n";
        out += "    \"executed_pcs\": [" + addr_list(w.executed) + "],\n";
        out += "    \"dispatch_entry_pcs\": [" + addr_list(w.dispatched) + "],\n";
        out += "    \"dispatch_entry_segments\": {\"kuseg\": [" + addr_list(w.kuseg) + "], \"kseg0\": [" +
               addr_list(w.kseg0) + "], \"kseg1\": [" + addr_list(w.kseg1) + "]},\n";
        out += "    \"function_entry_pcs\": [],\n";
        out += "    \"seeds\": [" + addr_list(w.dispatched) + "]\n  }";
    }
    return out + "\n]\n";
}

inline std::string file_text(const std::filesystem::path &p) {
    std::vector<uint8_t> b = read_file(p);
    return std::string(b.begin(), b.end());
}

class CaptureBus : public BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        overlay_capture_reset();
        // Capture arms at the first landing after the game started: an
        // earlier boot in this process may have left that flag set.
        fntrace_restore_game_started(0);
        dirty_ram_interp_reset_bitmaps();
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < psx_ram_size(); i++) ram[i] = static_cast<uint8_t>(i * 7u + (i >> 12) + 3u);
        latest = tmp.file("overlay_captures.json");
        ASSERT_EQ(overlay_capture_set_path(latest.c_str()), 1);
        overlay_capture_set_enabled(1);
    }
    void TearDown() override {
        overlay_capture_reset();
        fntrace_restore_game_started(0);
    }
    // The first DMA landing after the game started arms capture.
    void arm() {
        fntrace_restore_game_started(1);
        static const uint8_t landing[4] = {1, 2, 3, 4};
        overlay_capture_on_dma(0x1F0000u, sizeof landing, landing);
        ASSERT_EQ(overlay_capture_armed(), 1);
    }
    std::filesystem::path history_dir() const { return latest.string() + ".d"; }
    std::vector<std::string> history_files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(history_dir())) return names;
        for (auto &e : std::filesystem::directory_iterator(history_dir())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path latest;
};

} // namespace qvtest
