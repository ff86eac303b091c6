// Patch-aware comparison of the kernel's RAM copy with the ROM image.
#include "core/kernel_patch_ranges.h"

#include <cstring>

namespace {

bool bytes_differ(const uint8_t *ram, const uint8_t *rom, uint32_t lo, uint32_t rom_off, uint32_t from,
                  uint32_t to) {
    // The length is an unsigned difference, so a reversed span would wrap to a huge memcmp.
    if (from >= to) return false;
    return std::memcmp(ram + from, rom + rom_off + (from - lo), to - from) != 0;
}

} // namespace

extern "C" {

int psx_kernel_patch_cmp(const struct psx_bios_kernel_patch_range *ranges, uint32_t count,
                         const uint8_t *ram, const uint8_t *rom, uint32_t lo, uint32_t rom_off,
                         uint32_t start, uint32_t end, uint64_t *skips) {
    if (start >= end) return 0;
    if (!ranges || count == 0) return bytes_differ(ram, rom, lo, rom_off, start, end) ? 1 : 0;
    // Everything in [start, cur) is already compared or skipped. With [0x100, 0x200) and one range
    // [0x140, 0x150), the loop compares 0x100 to 0x13F, moves cur to 0x150 and leaves 0x150 to
    // 0x1FF for the final compare.
    uint32_t cur = start;
    for (uint32_t i = 0; i < count && cur < end; i++) {
        const psx_bios_kernel_patch_range &r = ranges[i];
        if (r.end <= cur) continue;
        // Stopping here relies on the table being sorted by start.
        if (r.start >= end) break;
        if (cur < r.start && bytes_differ(ram, rom, lo, rom_off, cur, r.start)) return 1;
        // Clamped so that a range running past end leaves the final compare empty.
        cur = r.end < end ? r.end : end;
        if (skips) ++*skips;
    }
    return bytes_differ(ram, rom, lo, rom_off, cur, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const struct psx_bios_kernel_patch_range *ranges, uint32_t count,
                             uint32_t address) {
    if (!ranges) return 0;
    for (uint32_t i = 0; i < count; i++)
        if (ranges[i].end == address) return 1;
    return 0;
}

} // extern "C"
