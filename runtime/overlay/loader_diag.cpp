// The native-block list is consulted on the dispatch road and the
// fingerprint log is written there: both are plain state. Only the file
// writer, called from the debug server, builds its text in a string.
#include "overlay/loader_diag.h"

#include <cstdio>
#include <string>

#include "cdrom/checksum.h"
#include "core/psx_cycles.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "psx_env.h"

namespace {

// The addresses kept from native execution and how often one was asked.
struct NativeBlock {
    uint32_t list[PSX_NATIVE_BLOCK_CAP] = {};
    uint32_t n = 0;
    uint64_t hits = 0;
};

// The fingerprint ring and the count of records ever written. The ring is
// megabytes: all zero at start, so its pages stay out of memory until the
// log is written.
struct FpLog {
    PsxFpRecord ring[PSX_FP_RING];
    uint64_t seq;
};

struct LoaderDiag {
    NativeBlock block;
    FpLog fp;
};
LoaderDiag s_diag;
// Linked into the environment module's switch list, so it stays its own object.
PsxEnvSwitch s_env_fp_log = PSX_ENV_SWITCH("PSX_OVERLAY_FP_LOG", 0);

inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }

int block_index(uint32_t p) {
    for (uint32_t i = 0; i < s_diag.block.n; i++)
        if (s_diag.block.list[i] == p) return (int)i;
    return -1;
}

// CRC-32 of registers 1..33 of a snapshot, each little-endian.
uint32_t snap_crc(const uint32_t regs[PSX_FP_REGS]) {
    uint8_t bytes[(PSX_FP_REGS - 1) * 4];
    for (uint32_t i = 1; i < PSX_FP_REGS; i++) {
        uint32_t v = regs[i];
        for (uint32_t b = 0; b < 4; b++) bytes[(i - 1) * 4 + b] = (uint8_t)(v >> (8 * b));
    }
    return crc32_compute(bytes, sizeof bytes);
}

void append_regs(std::string &out, const uint32_t regs[PSX_FP_REGS]) {
    char hex[16];
    for (uint32_t i = 0; i < PSX_FP_REGS; i++) {
        std::snprintf(hex, sizeof hex, "%s\"0x%08X\"", i ? "," : "", regs[i]);
        out += hex;
    }
}

} // namespace

extern "C" {

int overlay_loader_native_block_add(uint32_t addr) {
    uint32_t p = phys(addr);
    if (block_index(p) >= 0) return (int)s_diag.block.n;
    if (s_diag.block.n >= PSX_NATIVE_BLOCK_CAP) return -1;
    s_diag.block.list[s_diag.block.n++] = p;
    return (int)s_diag.block.n;
}

void overlay_loader_native_block_clear(void) {
    s_diag.block = NativeBlock{};
}

int overlay_loader_native_block_list(uint32_t *out, int max) {
    for (int i = 0; out && i < max && (uint32_t)i < s_diag.block.n; i++) out[i] = s_diag.block.list[i];
    return (int)s_diag.block.n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_diag.block.hits; }

int overlay_native_blocked(uint32_t addr) {
    if (s_diag.block.n == 0 || block_index(phys(addr)) < 0) return 0;
    s_diag.block.hits++;
    return 1;
}

int overlay_fp_enabled(void) { return psx_env_flag(&s_env_fp_log); }

void overlay_regs_snap(uint32_t dst[PSX_FP_REGS], const CPUState *ctx) {
    for (uint32_t i = 0; i < 32; i++) dst[i] = ctx->gpr[i];
    dst[32] = ctx->hi;
    dst[33] = ctx->lo;
}

uint32_t overlay_regs_crc(const CPUState *ctx) {
    uint32_t regs[PSX_FP_REGS];
    overlay_regs_snap(regs, ctx);
    return snap_crc(regs);
}

uint32_t overlay_fp_log(uint32_t pc, const uint32_t in[PSX_FP_REGS], const CPUState *ctx, int native) {
    PsxFpRecord &r = s_diag.fp.ring[s_diag.fp.seq % PSX_FP_RING];
    r.seq = s_diag.fp.seq++;
    r.cycle = psx_get_cycle_count();
    r.addr = phys(pc);
    for (uint32_t i = 0; i < PSX_FP_REGS; i++) r.in_regs[i] = in[i];
    overlay_regs_snap(r.out_regs, ctx);
    r.in_crc = snap_crc(r.in_regs);
    r.out_crc = snap_crc(r.out_regs);
    r.native = native;
    return r.out_crc;
}

int overlay_fp_record_at(uint64_t seq, PsxFpRecord *out) {
    if (seq >= s_diag.fp.seq || s_diag.fp.seq - seq > PSX_FP_RING) return 0;
    *out = s_diag.fp.ring[seq % PSX_FP_RING];
    return 1;
}

// The count alone: the ring's slots are read only below it.
void overlay_fp_log_clear(void) { s_diag.fp.seq = 0; }

uint32_t overlay_loader_write_fp_file(const char *path) { return overlay_loader_write_fp_file_to(path, psx_publish_file); }

uint32_t overlay_loader_write_fp_file_to(const char *path, overlay_fp_publish_fn publish) {
    if (!path || !*path || !publish) return 0xFFFFFFFFu;
    const uint64_t first = s_diag.fp.seq > PSX_FP_RING ? s_diag.fp.seq - PSX_FP_RING : 0;
    std::string text = "[";
    char head[192];
    for (uint64_t s = first; s < s_diag.fp.seq; s++) {
        const PsxFpRecord &r = s_diag.fp.ring[s % PSX_FP_RING];
        std::snprintf(head, sizeof head,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                      "\"native\":%d,\"in_regs\":[",
                      s == first ? "" : ",\n", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr,
                      r.in_crc, r.out_crc, r.native);
        text += head;
        append_regs(text, r.in_regs);
        text += "],\"out_regs\":[";
        append_regs(text, r.out_regs);
        text += "]}";
    }
    text += "]\n";
    char err[256];
    if (!publish(path, text.data(), text.size(), err, sizeof err)) {
        std::fprintf(stderr, "quorvalen: fingerprint log not written: %s\n", err);
        return 0xFFFFFFFFu;
    }
    return (uint32_t)(s_diag.fp.seq - first);
}

} // extern "C"
