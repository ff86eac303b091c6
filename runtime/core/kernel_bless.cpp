// Kernel bless: one cached verdict per kernel body of the active BIOS
// backend, decided by comparing the RAM copy with the ROM image.
#include "core/kernel_bless.h"

#include <cstring>

#include "core/bios_image.h"
#include "core/kernel_patch_ranges.h"
#include "core/memory.h"
#include "psx_env.h"
#include "psx_fatal.h"

namespace {

enum : uint8_t { kUnverified = 0, kBlessed = 1, kRefused = 2 };

// The environment's switches stay apart from the records: the
// environment's reset list holds their addresses.
PsxEnvSwitch s_env_bless = PSX_ENV_SWITCH("PSX_KERNEL_BLESS", 1);
PsxEnvSwitch s_env_patch_ranges = PSX_ENV_SWITCH("PSX_KERNEL_PATCH_RANGES", 1);

// The window and tables taken from the active image, the verdicts and the
// counters; a boot re-initialises the whole record.
struct KernelBlessState {
    int32_t enabled = -1; // -1 until the window is resolved
    uint32_t lo = 0;
    uint32_t span = 0;
    uint32_t rom_off = 0;
    const psx_bios_kernel_patch_range *pr = nullptr;
    uint32_t pr_n = 0;
    uint8_t state[PSX_KBLESS_MAX_BODIES] = {};

    uint64_t verifies = 0;
    uint64_t mismatches = 0;
    uint64_t native_hits = 0;
    uint64_t invalidations = 0;
    uint64_t patch_skips = 0;
};

KernelBlessState kb;

void resolve_window() {
    kb.enabled = psx_env_flag(&s_env_bless) ? 1 : 0;
    const PsxBiosImageState *bios = psx_bios_image_state();
    if (bios->kernel_body_count > PSX_KBLESS_MAX_BODIES) kb.enabled = 0;
    kb.lo = bios->image.kbless_ram_lo;
    kb.span = bios->image.kbless_ram_hi - bios->image.kbless_ram_lo;
    kb.rom_off = bios->image.kbless_rom_off;
    kb.pr = bios->kernel_patch_ranges;
    kb.pr_n = kb.pr ? bios->kernel_patch_range_count : 0;
    if (!psx_env_flag(&s_env_patch_ranges)) kb.pr_n = 0;
    if (kb.span == 0) {
        kb.enabled = 0;
        return;
    }
    if (uint64_t(kb.rom_off) + kb.span > PSX_BIOS_BYTES)
        psx_fatal_startup("psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", kb.rom_off,
                          kb.span, PSX_BIOS_BYTES);
}

bool in_window(uint32_t p) { return p - kb.lo < kb.span; }

// Bodies whose verdicts a store or restore can reach: blessing on and a
// table small enough to have verdicts at all.
uint32_t tracked_body_count() {
    if (kb.enabled != 1) return 0;
    uint32_t n = psx_bios_image_state()->kernel_body_count;
    return psx_bios_image_state()->kernel_bodies && n <= PSX_KBLESS_MAX_BODIES ? n : 0;
}

int find_body(uint32_t pc, uint32_t n) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t e = psx_bios_image_state()->kernel_bodies[mid].entry;
        if (e == pc) return int(mid);
        if (e < pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

// A body is compared only where both the RAM buffer and the ROM copy hold
// it; one reaching outside the window can never match its ROM bytes.
bool body_matches_rom(const psx_bios_kernel_body &b) {
    uint64_t window_end = uint64_t(kb.lo) + kb.span;
    if (b.body_lo > b.body_hi || b.body_lo < kb.lo || b.body_hi > window_end ||
        b.body_hi > PSX_RAM_BUFFER_BYTES)
        return false;
    return psx_kernel_patch_cmp(kb.pr, kb.pr_n, memory_get_ram_ptr(), memory_get_bios_ptr(), kb.lo,
                                kb.rom_off, b.body_lo, b.body_hi, &kb.patch_skips) == 0;
}

void unverify_all(uint32_t n) {
    for (uint32_t i = 0; i < n; i++)
        if (kb.state[i] != kUnverified) {
            kb.state[i] = kUnverified;
            kb.invalidations++;
        }
}

} // namespace

extern "C" {

int psx_kernel_bless_dispatchable(uint32_t pc) {
    if (kb.enabled < 0) resolve_window();
    uint32_t n = tracked_body_count();
    if (n == 0 || !in_window(pc)) return 0;
    int i = find_body(pc, n);
    if (i < 0) return 0;
    uint8_t &state = kb.state[i];
    if (state == kBlessed) {
        kb.native_hits++;
        return 1;
    }
    if (state == kRefused) return 0;
    kb.verifies++;
    if (!body_matches_rom(psx_bios_image_state()->kernel_bodies[i])) {
        kb.mismatches++;
        state = kRefused;
        return 0;
    }
    state = kBlessed;
    kb.native_hits++;
    return 1;
}

void psx_kernel_bless_note_store(uint32_t p) {
    uint32_t n = tracked_body_count();
    if (n == 0 || !in_window(p)) return;
    for (uint32_t i = 0; i < n; i++) {
        const psx_bios_kernel_body &b = psx_bios_image_state()->kernel_bodies[i];
        if (p >= b.body_lo && p < b.body_hi && kb.state[i] != kUnverified) {
            kb.state[i] = kUnverified;
            kb.invalidations++;
        }
    }
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    uint32_t n = tracked_body_count();
    if (n == 0 || length == 0) return;
    uint64_t end = uint64_t(address) + length;
    if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
    uint64_t window_end = uint64_t(kb.lo) + kb.span;
    if (address >= window_end || end <= kb.lo) return;
    unverify_all(n);
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
    return psx_kernel_patch_ends_at(kb.pr, kb.pr_n, address);
}

void psx_kernel_bless_stats(uint64_t out[8]) {
    uint32_t count = psx_bios_image_state()->kernel_body_count;
    uint32_t n = count < PSX_KBLESS_MAX_BODIES ? count : PSX_KBLESS_MAX_BODIES;
    uint64_t blessed = 0, refused = 0;
    for (uint32_t i = 0; i < n; i++) {
        blessed += kb.state[i] == kBlessed;
        refused += kb.state[i] == kRefused;
    }
    out[0] = count;
    out[1] = blessed;
    out[2] = refused;
    out[3] = kb.native_hits;
    out[4] = kb.verifies;
    out[5] = kb.invalidations;
    out[6] = kb.pr_n;
    out[7] = kb.patch_skips;
}

void psx_kernel_bless_resync_after_restore(void) { std::memset(kb.state, 0, sizeof kb.state); }

void psx_kernel_bless_reset_for_boot(void) { kb = KernelBlessState{}; }

} // extern "C"
