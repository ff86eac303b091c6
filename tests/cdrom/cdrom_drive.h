// Drives the CD-ROM controller the way the machine core and a guest driver
// do: guest time moves from deadline to deadline (the cycle count first,
// then the controller's step), and the "guest" writes commands and
// parameters, takes each interrupt when line 2 is raised, reads the flag
// and the response, and acknowledges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/memory.h"
#include "core/psx_cycles.h"

namespace cdtest {

constexpr uint32_t kIndex = 0x1F801800u;
constexpr uint32_t kPort1 = 0x1F801801u;
constexpr uint32_t kPort2 = 0x1F801802u;
constexpr uint32_t kPort3 = 0x1F801803u;
constexpr uint32_t kAllIrqs = 0xFFFFFFFFu;

struct Irq {
    uint64_t cycle = 0; // when line 2 was raised
    uint8_t type = 0;
    std::vector<uint8_t> response;
};

inline bool line_raised() { return (memory_get_i_stat() & 0x04u) != 0; }

inline void select_bank(uint32_t bank) { cdrom_write(kIndex, bank); }

inline uint8_t read_flag();

// Moves guest time by up to `cycles`, stopping at each controller deadline.
// Returns early when line 2 is raised and stop_at_irq, or when a response
// is posted and stop_at_flag (a guest polling the flag register).
inline void run(uint64_t cycles, bool stop_at_irq = false, bool stop_at_flag = false) {
    uint64_t left = cycles;
    while (left > 0) {
        if (stop_at_irq && line_raised()) return;
        if (stop_at_flag && (read_flag() & 7)) return;
        uint64_t d = cdrom_cycles_to_irq(kAllIrqs);
        if (d == 0) d = 1;
        if (d > left) d = left;
        g_psx_clock.cycle_count += d;
        cdrom_advance(static_cast<uint32_t>(d));
        left -= d;
    }
}

inline void command(uint8_t cmd, const std::vector<uint8_t> &params = {}) {
    select_bank(0);
    for (uint8_t p : params) cdrom_write(kPort2, p);
    cdrom_write(kPort1, cmd);
}

inline void acknowledge(uint8_t bits = 0x1F) {
    select_bank(1);
    cdrom_write(kPort3, bits);
    select_bank(0);
}

inline uint8_t read_flag() {
    select_bank(1);
    const uint8_t f = static_cast<uint8_t>(cdrom_read(kPort3));
    select_bank(0);
    return f;
}

// Takes the raised interrupt: flag, response bytes, then clears I_STAT bit
// 2. Does not acknowledge at the controller.
inline Irq take() {
    Irq irq;
    irq.cycle = g_psx_clock.cycle_count;
    irq.type = read_flag() & 7;
    while (cdrom_read(kIndex) & 0x20) irq.response.push_back(static_cast<uint8_t>(cdrom_read(kPort1)));
    memory_set_i_stat(memory_get_i_stat() & ~0x04u);
    return irq;
}

// Runs until line 2 is raised (at most `limit` cycles); a missing interrupt
// gives type 0.
inline Irq wait_irq(uint64_t limit = 100000000u) {
    run(limit, true);
    if (!line_raised()) return Irq{};
    return take();
}

// A polling guest: takes and acknowledges the next response as soon as it
// is posted, before it reaches the interrupt controller.
inline Irq poll_response(uint64_t limit = 100000000u) {
    run(limit, false, true);
    if (!(read_flag() & 7)) return Irq{};
    Irq irq = take();
    acknowledge();
    return irq;
}

// Takes and acknowledges the next interrupt.
inline Irq next_irq(uint64_t limit = 100000000u) {
    Irq irq = wait_irq(limit);
    if (irq.type) acknowledge();
    return irq;
}

inline std::string hex(const std::vector<uint8_t> &bytes) {
    std::string s;
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// A fresh controller at a known cycle with the interrupt line clear; a
// null path unmounts (an image that does not open leaves no disc).
inline void fresh_drive(const char *path) {
    g_psx_clock.cycle_count = 1000000;
    memory_set_i_stat(0);
    cdrom_init(path ? path : "");
}

// Reads the 2048 user bytes of sector `lba` through the data FIFO
// (Setloc, ReadN, one sector, Pause).
inline std::vector<uint8_t> read_one(uint32_t lba) {
    const uint32_t a = lba + 150;
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    command(0x02, {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)});
    next_irq();
    command(0x06);
    next_irq();
    const Irq data = wait_irq();
    std::vector<uint8_t> bytes;
    if (data.type != 1) return bytes;
    cdrom_write(kPort3, 0x80);
    for (int i = 0; i < 2048; i++) bytes.push_back(static_cast<uint8_t>(cdrom_read(kPort2)));
    acknowledge();
    command(0x09);
    next_irq();
    next_irq();
    return bytes;
}

} // namespace cdtest
