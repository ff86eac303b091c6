// Guest services of the mod C interface. A guest call runs on the guest
// road (a longjmp may cross it), so the saved registers live in plain
// locals and nothing here owns a destructor. Ranges that come from plugin
// code are checked whole in 64-bit arithmetic before anything moves.
#include "mods/mod_guest_services.h"

#include <cstddef>
#include <cstring>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/psx_bios_backend.h"
#include "gpu/gpu.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_runtime.h"
#include "psx_cpu.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Above this address the physical mask would fold unrelated segments onto low memory: 0xC0000000
// masked gives 0, the start of RAM. in_ram therefore refuses such addresses before masking.
constexpr uint32_t kHighestGuestAddress = 0xBFFFFFFFu;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6u;
constexpr uint32_t kSpuControl = 0x1F801DAAu;
constexpr uint32_t kSpuTransferMode = 0x30u;
constexpr uint32_t kSpuDmaWrite = 0x20u;

bool suppressed() { return psx_mod_host_output_scope() != 0; }

// [address, address + length) lies in RAM itself (not a mirror past it).
bool in_ram(uint32_t address, uint64_t length) {
    if (address > kHighestGuestAddress) return false;
    const uint64_t p = address & kPhysicalMask;
    // The first test keeps the subtraction from wrapping. With 2 MB of RAM, p = 0x1FFFF0 leaves
    // 0x10 bytes, so a length of 0x20 is refused; a zero length exactly at the end passes.
    return p <= psx_ram_size() && length <= psx_ram_size() - p;
}

// What charged_call puts back after a guest call. The load-delay tail is not part of it;
// uncharged_call saves that separately, because it goes back only when guest time does.
struct SavedRegisters {
    uint32_t gpr[32];
    uint32_t pc, hi, lo;
};

// The load-delay, register-credit and pipeline-ready state: the tail of
// the context from muldiv_ready_cycle on, put back whole when an
// uncharged call's time is rolled back.
constexpr size_t kLoadDelayAt = offsetof(CPUState, muldiv_ready_cycle);
// The size follows the layout of CPUState: a field added after muldiv_ready_cycle joins the
// rollback by itself, and one moved in front of it drops out.
constexpr size_t kLoadDelayBytes = sizeof(CPUState) - kLoadDelayAt;
struct SavedLoadDelay {
    uint8_t bytes[kLoadDelayBytes];
};

void save_load_delay(const CPUState *ctx, SavedLoadDelay *s) {
    std::memcpy(s->bytes, reinterpret_cast<const uint8_t *>(ctx) + kLoadDelayAt, kLoadDelayBytes);
}
void restore_load_delay(CPUState *ctx, const SavedLoadDelay *s) {
    std::memcpy(reinterpret_cast<uint8_t *>(ctx) + kLoadDelayAt, s->bytes, kLoadDelayBytes);
}

// Borrows the live context for the call: arguments go into r4 to r7, the dispatcher runs the
// target, and r2 is taken as the result. Registers, pc, hi and lo are then restored, but whatever
// the guest wrote to memory stays. Callers check ctx and suppression first.
uint32_t charged_call(CPUState *ctx, uint32_t target, uint32_t ret, uint32_t a0, uint32_t a1, uint32_t a2,
                      uint32_t a3) {
    SavedRegisters saved;
    std::memcpy(saved.gpr, ctx->gpr, sizeof saved.gpr);
    saved.pc = ctx->pc, saved.hi = ctx->hi, saved.lo = ctx->lo;
    ctx->gpr[31] = ret;
    ctx->gpr[4] = a0, ctx->gpr[5] = a1, ctx->gpr[6] = a2, ctx->gpr[7] = a3;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(ctx, target, ret);
    // Must be read before the copy below, which overwrites r2 with the caller's value.
    const uint32_t result = ctx->gpr[2];
    std::memcpy(ctx->gpr, saved.gpr, sizeof saved.gpr);
    ctx->pc = saved.pc, ctx->hi = saved.hi, ctx->lo = saved.lo;
    // Comes after the restore, so the bracketed section ends with the caller's registers back in
    // place.
    psx_snapshot_host_call_end();
    return result;
}

uint32_t uncharged_call(CPUState *ctx, uint32_t target, uint32_t ret, uint32_t a0, uint32_t a1, uint32_t a2,
                        uint32_t a3, uint32_t limit, int *exceeded, uint64_t *used) {
    // Cleared ahead of the early return, so a refused call reports no excess and no cycles.
    if (exceeded) *exceeded = 0;
    if (used) *used = 0;
    if (!ctx || suppressed()) return 0;
    SavedLoadDelay delay;
    save_load_delay(ctx, &delay);
    psx_cycle_freeze_state window;
    // Inside another frozen window this call is an ordinary charged one.
    const int started = psx_cycle_uncharged_begin(&window, limit);
    const uint32_t result = charged_call(ctx, target, ret, a0, a1, a2, a3);
    // In a nested call the outer window owns the rollback: exceeded and used stay 0 and the
    // load-delay state is left as the call made it.
    if (!started) return result;
    // Read while the window is still open, since the next call closes it.
    if (used) *used = psx_cycle_uncharged_counted();
    const int held = psx_cycle_uncharged_end(&window);
    // The tail holds times such as muldiv_ready_cycle, which make sense only against the clock
    // they were taken from. If the time was rolled back they must go back too; if the limit was
    // passed, the time stands and so does the newer state.
    if (held) restore_load_delay(ctx, &delay);
    if (exceeded) *exceeded = held ? 0 : 1;
    return result;
}

// Carries the destination and source through the drive's untyped callback pointer. It lives on the
// stack of psx_mod_resident_cd_read, so the pointer is good only until that call returns.
struct ResidentCopy {
    uint32_t address;
    const uint8_t *data;
    uint32_t length;
    int32_t lba;
};

int resident_copy(void *user) {
    const ResidentCopy *c = static_cast<const ResidentCopy *>(user);
    if (suppressed()) return 1;
    return dma_host_cdrom_write(c->address, c->data, c->length, c->lba);
}

} // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (!ctx || suppressed()) return 0;
    return charged_call(ctx, target, return_address, a0, a1, a2, a3);
}

uint32_t psx_mod_call_guest_uncharged(CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int *exceeded) {
    return uncharged_call(ctx, target, return_address, a0, a1, a2, a3, cycle_limit, exceeded, nullptr);
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int *exceeded, uint64_t *cycles_used) {
    return uncharged_call(ctx, target, return_address, a0, a1, a2, a3, cycle_limit, exceeded, cycles_used);
}

int psx_mod_resident_cd_read(uint32_t address, const uint8_t *data, uint32_t lba, uint32_t sectors) {
    // 0x1FFFFF sectors of 2048 bytes are 0xFFFFF800 bytes, the largest whole-sector length that
    // fits 32 bits, so the later narrowing of length loses nothing.
    if (sectors < 1 || sectors > 0x1FFFFFu || !data || (address & 3u) || suppressed()) return 0;
    const uint64_t length = uint64_t(sectors) * 2048;
    // The whole range must land in RAM; the drive checks the lba range.
    if (!in_ram(address, length) || lba > 0x7FFFFFFFu) return 0;
    ResidentCopy copy{address, data, static_cast<uint32_t>(length), static_cast<int32_t>(lba)};
    // The third argument points at the last sector of the data: for 3 sectors length is 6144 and
    // the pointer is data + 4096.
    return cdrom_resident_complete_read(static_cast<int>(lba), static_cast<int>(sectors),
                                        data + (length - 2048), resident_copy, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const void *sector) {
    if (suppressed() || lba > 0x7FFFFFFFu) return 0;
    return cdrom_resident_feed_sector(static_cast<int>(lba), static_cast<const uint8_t *>(sector));
}

int psx_mod_dma_write_ram(uint32_t address, const uint8_t *data, uint32_t length, int lba) {
    // The DMA masks the segment bits, so an address above the guest's
    // segments would land at the start of RAM without this check.
    if (suppressed() || !in_ram(address, length)) return 0;
    return dma_host_cdrom_write(address, data, length, lba);
}

int psx_mod_host_write_ram(uint32_t address, const uint8_t *data, uint32_t length) {
    // A null source is accepted only with length 0, which writes nothing and still returns 1.
    if (suppressed() || (!data && length) || !in_ram(address, length)) return 0;
    uint32_t at = 0;
    // Bytes up to the first word boundary, then words, then the tail. For address 0x80010002 and
    // length 9 that is bytes 0 and 1, one word from bytes 2 to 5, and bytes 6 to 8.
    for (; at < length && ((address + at) & 3u); at++) psx_host_write_byte(address + at, data[at]);
    for (; length - at >= 4; at += 4) {
        uint32_t w;
        // Copied rather than dereferenced because data + at need not be aligned for the host.
        std::memcpy(&w, data + at, 4);
        psx_host_write_word(address + at, w);
    }
    for (; at < length; at++) psx_host_write_byte(address + at, data[at]);
    return 1;
}

int psx_mod_spu_sample_bank(int bank, const void *data, int length) {
    // Negative values are refused before the casts, which would turn them into huge unsigned
    // numbers.
    if (suppressed() || bank < 0 || length < 0) return 0;
    return spu_register_sample_bank(static_cast<unsigned>(bank), data, static_cast<unsigned>(length));
}

int psx_mod_spu_sample_bank_epoch(void) { return static_cast<int>(spu_sample_bank_epoch()); }

int psx_mod_spu_bind_voice_bank(int voice, int bank) {
    if (suppressed() || voice < 0 || bank < 0) return 0;
    return spu_bind_next_voice_bank(static_cast<unsigned>(voice), static_cast<unsigned>(bank));
}

int psx_mod_spu_private_voice_play(int voice, int bank, const SpuPrivateVoiceParams *params, int mode) {
    if (suppressed() || voice < 0 || bank < 0) return 0;
    return spu_private_voice_play(static_cast<unsigned>(voice), static_cast<unsigned>(bank), params,
                                  static_cast<unsigned>(mode));
}

int psx_mod_spu_private_voice_stop(int voice) {
    if (suppressed()) return 0;
    // The value is a mask, so no sign check applies, and 1 says only that the request was passed
    // on, not that a voice was playing.
    spu_private_voice_stop(static_cast<unsigned>(voice));
    return 1;
}

int psx_mod_spu_private_voice_volume(int voice, int left, int right) {
    if (suppressed() || voice < 0) return 0;
    return spu_private_voice_volume(static_cast<unsigned>(voice), left, right);
}

int psx_mod_spu_private_voice_active(void) { return static_cast<int>(spu_private_voice_active()); }

int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int restore) {
    // Sound RAM wraps under the transfer address, so the whole range must fit.
    if ((ram_address & 3u) || (length & 3u) || (spu_address & 7u) || uint64_t(spu_address) + length > 0x80000u ||
        suppressed() || !in_ram(ram_address, length))
        return 0;
    // The register counts in units of 8 bytes, hence the alignment test above: sound address
    // 0x1010 is written as 0x202.
    spu_write(kSpuTransferAddress, spu_address / 8);
    const uint32_t control = spu_read(kSpuControl);
    // Replaces just the transfer-mode field; the other control bits keep the values the guest gave
    // them.
    spu_write(kSpuControl, (control & ~kSpuTransferMode) | kSpuDmaWrite);
    for (uint32_t at = 0; at < length; at += 4) spu_dma_write(psx_mod_read_word(ram_address + at));
    // Restoring clears the transfer mode instead of bringing back the earlier one. Without restore
    // the control register stays in DMA-write mode.
    if (restore) spu_write(kSpuControl, control & ~kSpuTransferMode);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address) {
    if (width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 || y >= 512 || (ram_address & 3u) ||
        suppressed())
        return 0;
    const uint32_t pixels = width * height;
    // Two 16-bit pixels travel in a word and an odd count is rounded up: 3 x 3 = 9 pixels take 5
    // words. The limits above keep the product at 524288 or less, so it cannot overflow.
    const uint32_t words = (pixels + 1) / 2;
    if (!in_ram(ram_address, uint64_t(words) * 4)) return 0;
    gpu_set_gp0_source(ram_address);
    gpu_write_gp1(0x04000000u);
    gpu_write_gp0(0x01000000u);
    gpu_write_gp0(0xA0000000u);
    // Position and size follow the copy command as packed words, with the vertical value in the
    // upper half: x = 640, y = 256 gives 0x01000280.
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; i++) {
        const uint32_t at = ram_address + 4 * i;
        // Set again for each word, so the GPU's record of the source follows the data through RAM.
        gpu_set_gp0_source(at);
        gpu_write_gp0(psx_mod_read_word(at));
    }
    // LoadImage leaves the DMA direction at CPU-to-GP0 for transfers the
    // library would send by DMA (16 words and more).
    if (pixels + 1 >= 32) gpu_write_gp1(0x04000002u);
    return 1;
}

} // extern "C"
