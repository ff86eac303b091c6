// CRC-32, eight bytes at a time.
#include "platform/crc32.h"

#include <array>

namespace {

// Eight tables for eight-bytes-at-a-time CRC: table 0 is the bytewise
// table, table t+1 advances table t by one more zero byte.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr CrcTables s_table8 = make_crc_tables();
static_assert(s_table8[0][1] == 0x77073096u);

} // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t length) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length >= 8) {
        uint32_t v = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                            uint32_t(p[3]) << 24);
        crc = s_table8[7][v & 0xFFu] ^ s_table8[6][(v >> 8) & 0xFFu] ^ s_table8[5][(v >> 16) & 0xFFu] ^
              s_table8[4][v >> 24] ^ s_table8[3][p[4]] ^ s_table8[2][p[5]] ^ s_table8[1][p[6]] ^
              s_table8[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length--) crc = (crc >> 8) ^ s_table8[0][(crc ^ *p++) & 0xFFu];
    return crc;
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t length) {
    return ~crc32_update(0xFFFFFFFFu, data, length);
}
