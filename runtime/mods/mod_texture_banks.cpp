// Mod texture banks and texture packet arenas. A bank is never redefined
// with other content, so the backend's copy of a bank stays right until
// the bank is forgotten; forgetting tells the backend before the pixels
// go. The packet fields sit in bytes the console's GPU ignores (the top
// bytes of the second and third colour words), so a banked packet still
// draws on the console.
#include "mods/mod_texture_banks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "core/render_pass_seam.h"
#include "gl/gl_backend.h"
#include "gl/gl_sources.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_runtime.h"

namespace {

constexpr uint32_t kBanks = 65536;
constexpr int kMaxArenas = 16;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct Bank {
    uint16_t *pixels;
    int32_t width, height;
};
struct Arena {
    uint32_t phys, length;
};

// The banks and the session's arenas, resolver and switches. Every field
// starts at zero, so the bank table's pages stay out of memory until banks
// are made. A session's reset frees the banks one by one and starts
// `session` afresh; the backend's source is installed once per process.
struct TextureBankState {
    Bank banks[kBanks] = {};
    bool backend_installed = false;
    struct Session {
        uint64_t bank_bytes = 0;
        PsxModTextureBankResolver resolver = nullptr;
        int resolving = 0;
        int batching = 0;
        Arena arenas[kMaxArenas] = {};
        int arena_count = 0;
    };
    Session session;
};

constinit TextureBankState s_tb;

int gl_bank_pixels(int index, const uint16_t **pixels, int *width, int *height) {
    int32_t w = 0, h = 0;
    const uint16_t *px = mod_texture_bank_pixels(static_cast<uint32_t>(index), &w, &h);
    if (!px) return 0;
    *pixels = px, *width = w, *height = h;
    return 1;
}
int gl_bank_batchable(int has_bank, int mask_check, int semi) {
    return mod_texture_bank_batchable(has_bank, mask_check, static_cast<uint32_t>(semi));
}

// The backend asks for bank pixels only once banks exist.
void install_backend_source() {
    if (s_tb.backend_installed) return;
    s_tb.backend_installed = true;
    gl_renderer_set_bank_sources(gl_bank_pixels, gl_bank_batchable);
}

void free_bank(Bank &b) {
    if (!b.pixels) return;
    s_tb.session.bank_bytes -= uint64_t(b.width) * uint64_t(b.height) * 2;
    std::free(b.pixels);
    b = Bank{};
}

// The arena holding phys with at least room bytes from phys to its end,
// when its length passes min_length.
const Arena *arena_for(uint32_t phys, uint32_t room, uint32_t min_length) {
    for (int i = 0; i < s_tb.session.arena_count; i++) {
        const Arena &a = s_tb.session.arenas[i];
        if (a.length <= min_length) continue;
        const uint64_t end = uint64_t(a.phys) + a.length;
        if (phys >= a.phys && uint64_t(phys) + room <= end) return &a;
    }
    return nullptr;
}

bool shaded_textured_triangle(uint32_t word0) { return (word0 >> 26) == 13; }

// A word of an arena, read from the GPU-DMA memory the arena came from
// (no device is touched); the caller has checked the arena's bounds.
uint32_t arena_word(uint32_t phys) {
    uint32_t w = 0;
    const uint64_t at = uint64_t(phys) - PSX_MOD_GPU_DMA_PHYS;
    if (phys >= PSX_MOD_GPU_DMA_PHYS && at + 4 <= PSX_MOD_GPU_DMA_BYTES)
        std::memcpy(&w, g_psx_bus.mod_gpu_dma_memory + at, 4);
    return w;
}

float word_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

} // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const uint16_t *pixels) {
    const uint32_t i = bank % kBanks;
    if (i == 0 || !pixels || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    const size_t bytes = size_t(width) * height * 2;
    Bank &b = s_tb.banks[i];
    if (b.pixels)
        return uint32_t(b.width) == width && uint32_t(b.height) == height && std::memcmp(b.pixels, pixels, bytes) == 0
                   ? 1
                   : 0;
    if (s_tb.session.bank_bytes + bytes > PSX_MOD_TEXTURE_BANK_BYTES_MAX) return 0;
    auto *copy = static_cast<uint16_t *>(std::malloc(bytes));
    if (!copy) return 0;
    std::memcpy(copy, pixels, bytes);
    b = Bank{copy, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    s_tb.session.bank_bytes += bytes;
    install_backend_source();
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    const uint32_t start = first % kBanks;
    if (start == 0 || count == 0 || uint64_t(start) + count > kBanks || s_tb.session.resolving) return 0;
    gl_renderer_forget_texture_bank_range(static_cast<int>(start), static_cast<int>(count));
    for (uint32_t i = start; i < start + count; i++) free_bank(s_tb.banks[i]);
    return 1;
}

void psx_mod_set_texture_bank_resolver(PsxModTextureBankResolver resolver) { s_tb.session.resolver = resolver; }
void psx_mod_set_texture_bank_batching(int on) { s_tb.session.batching = on ? 1 : 0; }

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    if (psx_mod_host_output_scope() || s_tb.session.arena_count >= kMaxArenas || length < 40) return 0;
    const uint32_t address = psx_mod_alloc_gpu_dma_memory(length, alignment);
    if (address) s_tb.session.arenas[s_tb.session.arena_count++] = {address & kPhysicalMask, length};
    return address;
}

int mod_texture_banks_begin_session(int reset) { return reset ? mod_texture_banks_reset_session() : 1; }

int mod_texture_banks_reset_session(void) {
    if (g_psx_render_pass_active || s_tb.session.resolving) return 0;
    gl_renderer_forget_texture_bank_range(1, kBanks - 1);
    for (Bank &b : s_tb.banks) free_bank(b);
    s_tb.session = TextureBankState::Session{};
    return 1;
}

const uint16_t *mod_texture_bank_pixels(uint32_t bank, int32_t *width, int32_t *height) {
    const uint32_t i = bank % kBanks;
    if (i == 0 || !width || !height) return nullptr;
    if (!s_tb.banks[i].pixels && s_tb.session.resolver && !s_tb.session.resolving) {
        s_tb.session.resolving = 1;
        try {
            s_tb.session.resolver(i, i);
        } catch (...) {
            s_tb.session.resolving = 0;
            throw;
        }
        s_tb.session.resolving = 0;
    }
    const Bank &b = s_tb.banks[i];
    if (!b.pixels) return nullptr;
    *width = b.width;
    *height = b.height;
    return b.pixels;
}

int mod_texture_bank_batchable(int bank_bound, int mask_check, uint32_t blend_mode) {
    return s_tb.session.batching && bank_bound && !mask_check && (blend_mode == 0 || blend_mode == 1 || blend_mode == 3)
               ? 1
               : 0;
}

int mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int word_count) {
    if (!words || word_count != 9 || !shaded_textured_triangle(words[0])) return 0;
    if (!arena_for(packet_address & kPhysicalMask, 36, 0)) return 0;
    return static_cast<int>((words[3] >> 24) | ((words[6] >> 24) << 8));
}

int mod_texture_packet_precision(uint32_t packet_address, float weights[3], float positions[6]) {
    if (!weights || !positions) return 0;
    const uint32_t phys = packet_address & kPhysicalMask;
    if (!arena_for(phys, 76, 79)) return 0;
    if (arena_word(phys + 36) != PSX_MOD_TEXTURE_PRECISION_TAG) return 0;
    for (uint32_t k = 0; k < 9; k++) {
        const float v = word_float(arena_word(phys + 40 + 4 * k));
        if (!std::isfinite(v)) return 0;
        if (k < 3) {
            if (!(v > 0.0f && v <= 1.0f)) return 0;
            weights[k] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
            positions[k - 3] = v;
        }
    }
    return 1;
}

uint64_t mod_texture_bank_bytes(void) { return s_tb.session.bank_bytes; }

} // extern "C"
