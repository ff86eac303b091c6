// The machine-state container writer: header, sections in table order,
// compressed (zlib level 1, sections of 256 bytes and more) or raw. Files
// are built in memory and published atomically, so a failed save leaves
// the previous file whole.
#include "savestate/savestate_container.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/guest_cycle_scale.h"
#include "core/mod_memory.h"
#include "core/psx_cycles.h"
#include "exec/guest_hooks.h"
#include "mods/mod_runtime.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "savestate/savestate_sections.h"
#include "spu/spu.h"

namespace {

// 2 MiB, the starting size for compressed saves, whose final length is not known beforehand. Raw
// saves start with no buffer and are sized in save_into.
constexpr size_t kFirstCapCompressed = 2u << 20;

// A growing heap buffer that one save appends to, or, for a streamed raw
// save, the caller's consumer that is handed the bytes in order.
struct Sink {
    // The sink does not free this itself. save_buffer frees it on failure and passes it to the
    // caller on success; a streamed save leaves it null.
    uint8_t *buf = nullptr;
    // Counts the bytes written so far, in a streamed save too, where nothing is kept.
    size_t len = 0;
    size_t cap = 0;
    int raw = 0;
    BootStateRawStream *stream = nullptr;
};

// Room for n more bytes at s.buf + s.len, the length advanced past them;
// null when the sink cannot grow.
uint8_t *sink_reserve(Sink &s, size_t n) {
    // A limit of 0 means none; any other value makes growth past it fail as if memory had run out.
    const size_t limit = boot_state_test_seams()->sink_limit;
    if (limit && s.len + n > limit) return nullptr;
    if (s.cap < s.len + n) {
        if (s.len + n < s.len) return nullptr;
        // Doubles from 256 KiB or the present size until the bytes fit: a 2 MiB buffer that needs
        // 5 MiB goes to 8 MiB.
        size_t cap = s.cap ? s.cap * 2 : 256u << 10;
        while (cap < s.len + n) {
            if (cap > static_cast<size_t>(INT64_MAX) / 2) return nullptr;
            cap *= 2;
        }
        if (cap > static_cast<size_t>(INT64_MAX)) return nullptr;
        // realloc may move the block, so a pointer from an earlier reserve is stale after this. If
        // it fails, the old block stays in s.buf for the caller to free.
        void *p = std::realloc(s.buf, cap);
        if (!p) return nullptr;
        s.buf = static_cast<uint8_t *>(p);
        s.cap = cap;
    }
    uint8_t *at = s.buf + s.len;
    s.len += n;
    return at;
}

// Writing nothing succeeds without looking at data, so an empty section may pass null.
int sink_write(Sink &s, const void *data, size_t n) {
    if (n == 0) return 1;
    if (s.stream) {
        s.len += n;
        return s.stream->put(s.stream->user, static_cast<const uint8_t *>(data), n);
    }
    uint8_t *at = sink_reserve(s, n);
    if (!at) return 0;
    std::memcpy(at, data, n);
    return 1;
}

// Every section starts with these 16 bytes: tag, compressed flag and a 64-bit length of the stored
// bytes that follow, not counting the head.
int write_head(Sink &s, uint32_t tag, uint32_t compressed, uint64_t length) {
    uint8_t h[16];
    bs::wr32(h, tag);
    bs::wr32(h + 4, compressed);
    bs::wr64(h + 8, length);
    return sink_write(s, h, sizeof h);
}

int write_section(Sink &s, uint32_t tag, const uint8_t *data, uint64_t n) {
    // The upper bound exists because the unpacked size is stored in 32 bits in front of the
    // compressed data.
    if (!s.raw && n >= 256 && n <= 0xFFFFFFFFu) {
        uLongf bound = compressBound(static_cast<uLong>(n));
        auto *out = static_cast<uint8_t *>(std::malloc(bound + 4));
        if (out) {
            bs::wr32(out, static_cast<uint32_t>(n));
            uLongf clen = bound;
            // If memory or zlib fails, the section is stored raw instead, so a compression failure
            // does not lose the save.
            if (compress2(out + 4, &clen, data, static_cast<uLong>(n), 1) == Z_OK) {
                // The length includes the four-byte size prefix: 1000 bytes packed to 300 are
                // recorded as 304, with 1000 in the prefix.
                const int ok = write_head(s, tag, 1, 4 + uint64_t(clen)) && sink_write(s, out, 4 + clen);
                std::free(out);
                return ok;
            }
            std::free(out);
        }
    }
    return write_head(s, tag, 0, n) && (n == 0 || sink_write(s, data, n));
}

// A raw section is written straight into the container: the writer fills
// its place in the sink, and a section that lives elsewhere (RAM, the VRAM
// mirror) is copied there once.
int write_raw_section(Sink &s, const bs::Section &sec, bs::WriteCtx &w, uint64_t n) {
    if (n > SIZE_MAX - 16 || !write_head(s, sec.tag, 0, n)) return 0;
    if (n == 0) {
        // The section's writer is called even for a size of 0, with a valid pointer and its result
        // ignored.
        uint8_t none = 0;
        (void)sec.write(w, &none, 0);
        return 1;
    }
    if (s.stream) {
        // Sections built in place go through the caller's reusable
        // scratch; the others are handed over where they live.
        BootStateRawStream &st = *s.stream;
        if (n > BOOT_STATE_MAX_BYTES) return 0;
        // The scratch only grows and stays with the stream object for later sections and saves. It
        // is not cleared between uses, so a section writer must fill all n bytes it builds there.
        if (st.scratch_cap < n) {
            void *p = std::realloc(st.scratch, static_cast<size_t>(n));
            if (!p) return 0;
            st.scratch = static_cast<uint8_t *>(p);
            st.scratch_cap = static_cast<size_t>(n);
        }
        const uint8_t *data = sec.write(w, st.scratch, n);
        return data && sink_write(s, data, static_cast<size_t>(n));
    }
    // Reserved after the head is written, since the bytes must follow it and writing the head
    // could move the buffer.
    uint8_t *at = sink_reserve(s, static_cast<size_t>(n));
    if (!at) return 0;
    const uint8_t *data = sec.write(w, at, n);
    if (!data) return 0;
    // A writer that built the section in place returns at itself, and then there is nothing to
    // copy.
    if (data != at) std::memcpy(at, data, static_cast<size_t>(n));
    return 1;
}

// The common writer behind every entry point: 1 with the container in s.
int save_into(Sink &s, CPUState *ctx, uint32_t bios, uint32_t entry) {
    if (!ctx || !psx_mod_snapshot_ready()) return 0;
    // These three calls come before any section is sized or written, so the whole container
    // describes the machine as they leave it.
    psx_cyc_batch_flush();
    psx_devices_service_to_now();
    spu_catch_up();

    bs::WriteCtx w{};
    w.cpu = ctx;
    w.raw = s.raw;
    w.mod_mem_bytes = psx_mod_memory_snapshot_bytes();
    w.cycle_scale_div = psx_guest_cycle_scale_config();
    const uint32_t layout = bs::layout_word();
    uint8_t *blob = nullptr;
    size_t blob_len = 0;
    // The blob is freed on every path below, and only after the last section is written, because w
    // points into it.
    if (!psx_mod_snapshot_capture(&blob, &blob_len)) {
        std::free(blob);
        return 0;
    }
    if (blob_len && !blob) return 0;
    w.mod_blob = blob;
    w.mod_blob_len = blob_len;

    size_t count = 0;
    const bs::Section *table = bs::sections(&count);
    uint32_t present = 0;
    uint64_t raw_total = bs::kHeaderWords * 4;
    // The header holds the section count and a stream is told the total size, both before any
    // section is written. present and size must therefore give the same answers here and in the
    // writing loop.
    for (size_t i = 0; i < count; ++i)
        if (table[i].present(w)) {
            present++;
            if (s.raw) raw_total += 16 + table[i].size(w);
        }
    const char *disc = bs::disc_identity();
    const size_t disc_len = std::strlen(disc);
    // The disc identity is not in the section table. It adds one section of its own when it is not
    // empty and has to be counted here as well.
    if (disc_len) {
        present++;
        raw_total += 16 + disc_len;
    }
    // The consumer learns the full size before the first byte and can refuse, which ends the save
    // with nothing written.
    if (s.stream && !s.stream->begin(s.stream->user, raw_total)) {
        std::free(blob);
        return 0;
    }
    // A raw container is sized before it is written, so that it is
    // allocated once and holds no more than its bytes.
    if (s.raw && !s.stream && s.cap < raw_total && raw_total <= SIZE_MAX) {
        // Failure here is not fatal: the old buffer is kept and sink_reserve tries to grow it as
        // sections arrive.
        if (void *p = std::realloc(s.buf, static_cast<size_t>(raw_total))) {
            s.buf = static_cast<uint8_t *>(p);
            s.cap = static_cast<size_t>(raw_total);
        }
    }
    uint8_t header[bs::kHeaderWords * 4];
    const uint32_t words[bs::kHeaderWords] = {BOOT_STATE_MAGIC,
                                              blob_len ? bs::kVersionModBlob : bs::kVersionPlain,
                                              bios,
                                              entry,
                                              bs::kCodegenHash,
                                              bs::kAbiTag,
                                              bs::kCodegenVersion,
                                              present,
                                              layout};
    for (uint32_t i = 0; i < bs::kHeaderWords; ++i) bs::wr32(header + 4 * i, words[i]);
    int ok = sink_write(s, header, sizeof header);
    for (size_t i = 0; ok && i < count; ++i) {
        const bs::Section &sec = table[i];
        if (!sec.present(w)) continue;
        const uint64_t n = sec.size(w);
        if (s.raw) {
            ok = write_raw_section(s, sec, w, n);
            continue;
        }
        // At least one byte is requested, since calloc of 0 may return null and look like a
        // failure. The zeroing gives any bytes a writer skips a fixed value.
        auto *scratch = static_cast<uint8_t *>(std::calloc(n ? n : 1, 1));
        if (!scratch) {
            ok = 0;
            break;
        }
        const uint8_t *data = sec.write(w, scratch, n);
        // A null result is an error only for a section that has a size.
        ok = (data || n == 0) && write_section(s, sec.tag, data ? data : scratch, n);
        std::free(scratch);
    }
    // Goes last, after the table's sections. In a raw save write_section leaves it uncompressed,
    // matching the size added to raw_total.
    if (ok && disc_len) ok = write_section(s, bs::kTagDisc, reinterpret_cast<const uint8_t *>(disc), disc_len);
    std::free(blob);
    return ok;
}

// Runs save_into on a fresh sink. On success the caller owns the buffer and must release it with
// free; on failure the partial container is freed and the outputs are not touched.
int save_buffer(CPUState *ctx, uint32_t bios, uint32_t entry, int raw, size_t first_cap, uint8_t **out_data,
                size_t *out_len) {
    Sink s;
    s.raw = raw;
    if (first_cap) {
        s.buf = static_cast<uint8_t *>(std::malloc(first_cap));
        if (!s.buf) return 0;
        s.cap = first_cap;
    }
    if (!save_into(s, ctx, bios, entry) || !s.buf) {
        std::free(s.buf);
        return 0;
    }
    *out_data = s.buf;
    *out_len = s.len;
    return 1;
}

// The capture asked for at boot: where it goes and the boot it records.
struct BootCapture {
    // An empty path means that no capture is armed.
    char path[512] = {};
    uint32_t bios = 0, entry = 0;
};
BootCapture s_capture;

} // namespace

extern "C" int boot_state_save(CPUState *ctx, uint32_t bios, uint32_t entry, const char *path) {
    if (!path || !*path) return 0;
    uint8_t *data = nullptr;
    size_t len = 0;
    // The container is complete in memory before the file is touched, so a failed build never
    // reaches path. Such a failure returns 0 without a message; only a failed publish is reported.
    if (!save_buffer(ctx, bios, entry, 0, kFirstCapCompressed, &data, &len)) return 0;
    char why[256];
    const int ok = psx_publish_file(path, data, len, why, sizeof why);
    if (!ok) std::fprintf(stderr, "quorvalen: save state not written to %s: %s\n", path, why);
    std::free(data);
    return ok;
}

extern "C" int boot_state_save_buffer(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **out_data,
                                      size_t *out_len) {
    // The outputs are cleared once both pointers are known to be valid, so a failed save leaves
    // null and 0 and not old values.
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    return save_buffer(ctx, bios, entry, 0, kFirstCapCompressed, out_data, out_len);
}

extern "C" int boot_state_save_buffer_raw(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **out_data,
                                          size_t *out_len) {
    if (!out_data || !out_len) return 0;
    *out_data = nullptr;
    *out_len = 0;
    return save_buffer(ctx, bios, entry, 1, 0, out_data, out_len);
}

extern "C" int boot_state_save_raw_stream(CPUState *ctx, uint32_t bios, uint32_t entry, BootStateRawStream *stream) {
    // Both callbacks are required. After a failure part way, the consumer may already have
    // received some of the container and must discard it.
    if (!stream || !stream->begin || !stream->put) return 0;
    Sink s;
    s.raw = 1;
    s.stream = stream;
    return save_into(s, ctx, bios, entry);
}

extern "C" int boot_state_capture_raw(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **inout_data,
                                      size_t *inout_len, size_t *out_len) {
    if (!out_len) return 0;
    *out_len = 0;
    if (!inout_data || !inout_len) return 0;
    // Buffer and length must be both set or both empty; a mixed pair is refused before anything is
    // built.
    if ((*inout_data == nullptr) != (*inout_len == 0)) return 0;
    uint8_t *data = nullptr;
    size_t len = 0;
    // The new container is built before the old one is freed, so a failure leaves the caller's
    // buffer usable. Both exist at once for a moment, and the old one must have come from malloc
    // or realloc.
    if (!save_buffer(ctx, bios, entry, 1, 0, &data, &len)) return 0;
    std::free(*inout_data);
    *inout_data = data;
    *inout_len = len;
    *out_len = len;
    return 1;
}

namespace {
// Guest execution takes an armed capture through its hook when the game
// starts.
const PsxGuestSavestateHooks kGuestHooks = {boot_state_trigger_capture};
} // namespace

extern "C" void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry) {
    // A null path disarms the capture, and a path over 511 characters is cut. There is a single
    // slot, so a second call replaces the first.
    std::snprintf(s_capture.path, sizeof s_capture.path, "%s", path ? path : "");
    s_capture.bios = bios;
    s_capture.entry = entry;
    psx_guest_hooks_set_savestate(&kGuestHooks);
}

extern "C" void boot_state_trigger_capture(CPUState *ctx) {
    if (!s_capture.path[0]) return;
    // Neither an unready snapshot nor a failed save is passed on to the caller.
    if (psx_mod_snapshot_ready()) (void)boot_state_save(ctx, s_capture.bios, s_capture.entry, s_capture.path);
    // Clearing the path makes this a single attempt, even if nothing was saved; a further capture
    // needs boot_state_set_capture again. It comes after the save, which reads the path.
    s_capture.path[0] = '\0';
}
