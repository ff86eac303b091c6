// Drives serial port 0 the way a guest driver does: select, one DATA write
// per byte, wait out the byte and its /ACK, read the answer, acknowledge,
// and finally deselect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sio/sio.h"

namespace siotest {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kMode = 0x1F801048u;
constexpr uint32_t kCtrl = 0x1F80104Au;
constexpr uint32_t kBaud = 0x1F80104Eu;

// Transmit enable, select, /ACK interrupt enable; slot 2 adds bit 13.
constexpr uint16_t kCtrlSelect = 0x1003;
constexpr uint16_t kCtrlSlot2 = 0x2000;

struct Exchange {
    std::vector<uint8_t> rx;
    std::vector<uint8_t> ack; // 1 where the device pulsed /ACK
};

// One selected transaction; the port stays selected when keep_selected.
inline Exchange transact(const std::vector<uint8_t> &tx, int slot = 0, bool keep_selected = false) {
    const uint16_t ctrl = kCtrlSelect | (slot ? kCtrlSlot2 : 0);
    sio_write(kCtrl, ctrl);
    Exchange ex;
    for (uint8_t b : tx) {
        sio_write(kData, b);
        sio_advance(1088 + 170);
        ex.ack.push_back((sio_read(kStat) & 0x80) ? 1 : 0);
        ex.rx.push_back(static_cast<uint8_t>(sio_read(kData)));
        sio_write(kCtrl, ctrl | 0x10);
    }
    if (!keep_selected) sio_write(kCtrl, 0);
    return ex;
}

// Acks expected on every byte but the last.
inline std::vector<uint8_t> acks_all_but_last(std::size_t n) {
    std::vector<uint8_t> a(n, 1);
    if (n) a.back() = 0;
    return a;
}

inline std::vector<uint8_t> zeros_after(std::vector<uint8_t> head, std::size_t total) {
    head.resize(total, 0x00);
    return head;
}

} // namespace siotest
