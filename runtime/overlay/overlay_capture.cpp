// The overlay capture store. The DMA hooks run inside guest DMA on the
// emulation thread, so everything they reach is written C-style: malloc'ed
// buffers, explicit locking, nothing that needs a destructor.
#include "overlay/overlay_capture.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cdrom/checksum.h"
#include "config/game_id.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/fntrace.h"
#include "diag/host_span.h"
#include "diag/json_out.h"
#include "diag/json_quote.h"
#include "exec/dirty_ram_interp.h"
#include "platform/host_time.h"
#include "platform/publish_file.h"

namespace {

constexpr size_t kPathCap = 768;
// Limit on distinct landing addresses kept. Once the table is full a landing at a new address is
// not recorded, while known addresses still get their bytes refreshed.
constexpr uint32_t kMaxRecords = 4096;
// Words in one PC bitmap, and so the stride between the three segment bitmaps that a snapshot
// keeps back to back in dispatch_seg.
constexpr uint32_t kPcWords = PSX_DIRTY_RAM_PC_BITMAP_WORDS;
constexpr int kSpanCaptureOnDma = 7;
constexpr int kSpanCaptureBeforeDma = 8;
// Counts only once shutdown has been requested. Until then a failing snapshot is retried without
// limit.
constexpr uint32_t kPreserveGiveUpRetries = 5;

// The bytes last seen landing at one address. The record owns its malloc'ed copy, and offset is
// the address exactly as the DMA hook received it, without masking.
struct LoadRecord {
    uint32_t offset;
    uint32_t length;
    uint8_t *bytes;
};

// Queue link of the background writer. It owns snap from enqueue until the commit succeeds or the
// writer gives up, and it comes from new, so it goes back through delete and not free.
struct PreserveNode {
    PreserveNode *next;
    overlay_capture_snapshot *snap;
    uint32_t retries;
};

// The store's state, re-initialised whole by overlay_capture_reset once the
// writer is joined. The locks, the condition and the snapshot sequence
// stay apart: the writer thread waits on them. Plain pthread objects:
// nothing here may need a destructor at exit while a writer still runs.
struct CaptureStore {
    // Gates both DMA hooks. The manual JSON write looks at active alone, so it still works after
    // capturing is switched off.
    uint32_t enabled;
    // Set by the first landing seen after the game has started, and cleared only by
    // overlay_capture_reset.
    uint32_t active;
    char capture_path[kPathCap] = "overlay_captures.json";
    // Sequence of the snapshot that last wrote capture_path, guarded by commit_mutex. It stops a
    // slow background commit from replacing a newer file.
    uint64_t latest_commit_seq;

    LoadRecord entries[kMaxRecords];
    uint32_t count;

    uint32_t history_enabled;
    char history_game_id[PSX_GAME_ID_MAX + 1] = "UNKNOWN";
    char history_session[64];
    char history_persist_dir[600];
    char history_addendum[600];
    uint32_t history_sequence;
    uint64_t history_last_sig;
    // Says that history_last_sig holds a real signature, so the first commit after configuration
    // is not compared with the initial zero.
    uint32_t history_written;

    // Queue ends, stop flag and running flag are shared between the emulation thread and the
    // writer under preserve_mutex. The tail must be null whenever the head is.
    PreserveNode *preserve_head;
    PreserveNode *preserve_tail;
    pthread_t preserve_thread;
    bool preserve_running;
    bool preserve_stop;
};
CaptureStore s_cs;

// The locks, the writer's condition and the snapshot sequence: the writer
// thread waits on them, so they are never re-initialised.
struct CaptureSync {
    pthread_mutex_t commit_mutex = PTHREAD_MUTEX_INITIALIZER;
    // Number of snapshots taken so far. Users add one to the fetched value, so the first snapshot
    // is 1 and passes the check against an initial latest_commit_seq of 0.
    std::atomic<uint32_t> snapshot_seq{0};
    pthread_mutex_t preserve_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t preserve_cond = PTHREAD_COND_INITIALIZER;
};
CaptureSync s_sync;

// --- Growing text buffer. ---

struct Buf {
    char *p;
    size_t n, cap;
    bool failed;
};

// Makes room for more bytes plus a NUL, doubling from 4096. With n = 4090 and more = 10 the need
// is 4101, so the capacity goes to 8192.
bool buf_reserve(Buf *b, size_t more) {
    if (b->failed) return false;
    if (b->n + more + 1 <= b->cap) return true;
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->n + more + 1) cap *= 2;
    // The result goes into a local first because a failed realloc leaves the old block allocated.
    // b->p must keep pointing to it for buf_free.
    char *p = static_cast<char *>(std::realloc(b->p, cap));
    if (!p) {
        b->failed = true;
        return false;
    }
    b->p = p;
    b->cap = cap;
    return true;
}

void buf_put(Buf *b, const char *s, size_t len) {
    if (!buf_reserve(b, len)) return;
    std::memcpy(b->p + b->n, s, len);
    b->n += len;
    b->p[b->n] = '\0';
}

void buf_str(Buf *b, const char *s) { buf_put(b, s, std::strlen(s)); }

// Formats into a stack buffer first, and only text of 256 characters or more is formatted a second
// time straight into the grown buffer.
__attribute__((format(printf, 2, 3))) void buf_printf(Buf *b, const char *fmt, ...) {
    char tmp[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n < 0) {
        b->failed = true;
        return;
    }
    if (static_cast<size_t>(n) < sizeof tmp) {
        buf_put(b, tmp, static_cast<size_t>(n));
        return;
    }
    if (!buf_reserve(b, static_cast<size_t>(n))) return;
    // The first vsnprintf used up the argument list, so it has to be started again. The size n + 1
    // fits because buf_reserve counts the NUL on top.
    va_start(ap, fmt);
    std::vsnprintf(b->p + b->n, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    b->n += static_cast<size_t>(n);
}

// Releases the text but leaves failed as it was.
void buf_free(Buf *b) {
    std::free(b->p);
    b->p = nullptr;
    b->n = b->cap = 0;
}

// Appends padded Base64. The reservation rounds up to whole groups, so 4 bytes take (4 + 2) / 3 *
// 4 = 8 characters, and the loops can then write without checks.
void buf_base64(Buf *b, const uint8_t *data, size_t len) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!buf_reserve(b, (len + 2) / 3 * 4)) return;
    char *o = b->p + b->n;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes remain. One byte gives two digits and two '=': 0x4D becomes "TQ==". Two
    // bytes give three digits and one '='.
    if (i < len) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < len ? uint32_t(data[i + 1]) << 8 : 0u);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    b->n = static_cast<size_t>(o - b->p);
    b->p[b->n] = '\0';
}

// --- What a captures file is written from: a snapshot or the live state. ---

struct CaptureView {
    const uint8_t *ram;
    uint32_t ram_size;
    const uint32_t *dispatch_pc;
    const uint32_t *seg[3];
    const uint32_t *exec_pc;
    const uint32_t *exec_pages;
    uint32_t page_words;
};

// Bitmaps hold one bit per 4-byte word, so one uint32_t covers 128 bytes. Offset 0x1234 is bit 13
// of word 0x24.
inline bool bit_at(const uint32_t *bitmap, uint32_t offset) {
    return (bitmap[offset >> 7] >> ((offset >> 2) & 31u)) & 1u;
}

CaptureView view_of(const overlay_capture_snapshot *s) {
    return CaptureView{s->ram,
                       s->ram_size,
                       s->dispatch_pc,
                       {s->dispatch_seg, s->dispatch_seg + kPcWords, s->dispatch_seg + 2 * kPcWords},
                       s->exec_pc,
                       s->exec_pages,
                       s->page_words};
}

// Reads the guest's RAM and bitmaps in place. The executed pages are passed in because they have
// to be computed for the wanted range first.
CaptureView live_view(const uint32_t *exec_pages, uint32_t page_words) {
    return CaptureView{memory_get_ram_ptr(),
                       psx_ram_size(),
                       g_interp.dispatch_pc_bitmap,
                       {g_interp.dispatch_seg_bitmap[0], g_interp.dispatch_seg_bitmap[1],
                        g_interp.dispatch_seg_bitmap[2]},
                       g_interp.exec_pc_bitmap,
                       exec_pages,
                       page_words};
}

// Lists the marked addresses in [from, to) as quoted hex, with the segment bits or'ed in: offset
// 0x10000 in kseg1 prints as 0xA0010000. When seg_bits is given, an address must be set in both
// bitmaps.
void put_pc_list(Buf *b, const uint32_t *bits, const uint32_t *seg_bits, uint32_t from, uint32_t to,
                 uint32_t segment) {
    bool first = true;
    for (uint32_t a = from; a < to; a += 4) {
        if (!bit_at(bits, a) || (seg_bits && !bit_at(seg_bits, a))) continue;
        buf_printf(b, first ? "\"0x%08X\"" : ", \"0x%08X\"", a | segment);
        first = false;
    }
}

// Writes one JSON object for a run of pages. Pages 16 and 17 in 2 MiB of RAM give load_addr
// 0x80010000 and size 8196, that is 8192 bytes plus the guard word.
void write_window(Buf *b, const CaptureView &v, uint32_t first_page, uint32_t pages, bool *wrote_any) {
    uint32_t offset = first_page * 4096u, end = offset + pages * 4096u;
    // One word past the window is stored too and counted in size, but its address is not put in
    // the PC lists. A window that ends at the top of RAM has no such word, and reading one would
    // run past the buffer.
    uint32_t guard = end + 4u <= v.ram_size ? 4u : 0u;
    bool any = false;
    for (uint32_t a = offset; a < end && !any; a += 4) any = bit_at(v.exec_pc, a) || bit_at(v.dispatch_pc, a);
    // Returning before wrote_any is touched keeps the comma logic right: a skipped window must not
    // leave a separator behind.
    if (!any) return;
    if (*wrote_any) buf_str(b, ",\n");
    *wrote_any = true;
    buf_str(b, "  {\n");
    buf_str(b, "    \"schema\": \"quorvalen overlay capture v3\",\n");
    buf_printf(b, "    \"load_addr\": \"0x%08X\",\n", (offset & (v.ram_size - 1u) & 0x7FFFFFu) | 0x80000000u);
    buf_printf(b, "    \"size\": %u,\n", end - offset + guard);
    buf_printf(b, "    \"guard_bytes\": %u,\n", guard);
    buf_str(b, "    \"bytes_b64\": \"");
    buf_base64(b, v.ram + offset, end - offset + guard);
    buf_str(b, "\",\n");
    buf_str(b, "    \"executed_pcs\": [");
    put_pc_list(b, v.exec_pc, nullptr, offset, end, 0x80000000u);
    buf_str(b, "],\n");
    buf_str(b, "    \"dispatch_entry_pcs\": [");
    put_pc_list(b, v.dispatch_pc, nullptr, offset, end, 0x80000000u);
    buf_str(b, "],\n");
    buf_str(b, "    \"dispatch_entry_segments\": {");
    static const char *const kSegName[3] = {"kuseg", "kseg0", "kseg1"};
    static const uint32_t kSegBits[3] = {0u, 0x80000000u, 0xA0000000u};
    for (int s = 0; s < 3; s++) {
        buf_printf(b, "%s\"%s\": [", s ? ", " : "", kSegName[s]);
        put_pc_list(b, v.dispatch_pc, v.seg[s], offset, end, kSegBits[s]);
        buf_str(b, "]");
    }
    buf_str(b, "},\n");
    buf_str(b, "    \"function_entry_pcs\": [],\n");
    buf_str(b, "    \"seeds\": [");
    put_pc_list(b, v.dispatch_pc, nullptr, offset, end, 0x80000000u);
    buf_str(b, "]\n");
    buf_str(b, "  }");
}

// Windows are maximal runs of executed pages inside [lo, hi); a run never
// crosses the boundary of its range.
void write_range(Buf *b, const CaptureView &v, uint32_t lo, uint32_t hi, bool *wrote_any) {
    uint32_t ram_pages = v.ram_size / 4096u;
    if (hi > v.page_words * 32u) hi = v.page_words * 32u;
    if (hi > ram_pages) hi = ram_pages;
    uint32_t p = lo;
    while (p < hi) {
        if (!((v.exec_pages[p >> 5] >> (p & 31u)) & 1u)) {
            p++;
            continue;
        }
        uint32_t start = p;
        while (p < hi && ((v.exec_pages[p >> 5] >> (p & 31u)) & 1u)) p++;
        write_window(b, v, start, p - start, wrote_any);
    }
}

// The kernel area, the game's own text below the overlay floor, and the
// overlay region are written as separate ranges.
bool build_captures_file(const CaptureView &v, Buf *b) {
    uint32_t floor = g_dirty_ram.overlay_region_floor >> 12;
    // A floor below page 16 would make the last range overlap the kernel pages and write them
    // twice. Raised to 16, it leaves the middle range empty instead.
    if (floor < 16u) floor = 16u;
    bool wrote_any = false;
    buf_str(b, "[\n");
    write_range(b, v, 0, 16u, &wrote_any);
    write_range(b, v, 16u, floor, &wrote_any);
    write_range(b, v, floor, v.page_words * 32u, &wrote_any);
    buf_str(b, "\n]\n");
    return !b->failed;
}

// Xors each byte in before multiplying, the order of FNV-1a. The value ends up in history file
// names and addendum lines, so changing a constant or the order would stop existing files from
// being recognised as duplicates.
uint64_t capture_sig(const char *data, size_t len) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < len; i++) h = (h ^ static_cast<uint8_t>(data[i])) * 0x100000001B3ull;
    return h;
}

// 1 when the file holds exactly these bytes, 0 when it differs, -1 when
// it cannot be read.
int file_equals(const char *path, const char *data, size_t len) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    // Too big for a writer's stack, and not thread_local: a thread-local
    // block is zeroed into every thread the process starts, the GL
    // driver's rasteriser threads included.
    constexpr size_t kBlock = 65536;
    char *block = static_cast<char *>(std::malloc(kBlock));
    if (!block) {
        std::fclose(f);
        return -1;
    }
    size_t at = 0;
    int result = 1;
    while (true) {
        size_t n = std::fread(block, 1, kBlock, f);
        if (n == 0) break;
        // The length test comes first so that memcmp cannot read beyond data when the file is the
        // longer one.
        if (at + n > len || std::memcmp(block, data + at, n) != 0) {
            result = 0;
            break;
        }
        at += n;
    }
    // The loop also ends on a read error or a short file. An error gives -1, and a file that is
    // merely a prefix of data gives 0.
    if (result == 1 && (std::ferror(f) || at != len)) result = std::ferror(f) ? -1 : 0;
    std::fclose(f);
    std::free(block);
    return result;
}

// Any stat failure counts as absent, not only a missing file.
bool path_exists(const char *path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// Copies the JSON text with every whitespace character outside string
// literals removed.
void put_minified(Buf *out, const char *s, size_t len) {
    // The output is never longer than the input, so this single reservation covers the unchecked
    // writes below.
    if (!buf_reserve(out, len)) return;
    char *o = out->p + out->n;
    bool in_str = false;
    for (size_t i = 0; i < len; i++) {
        char c = s[i];
        if (in_str) {
            *o++ = c;
            // An escaped character is copied together with its backslash, so an escaped quote does
            // not end the string and expose its spaces to removal.
            if (c == '\\' && i + 1 < len) *o++ = s[++i];
            else if (c == '"') in_str = false;
        } else if (c == '"') {
            in_str = true;
            *o++ = c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\v' && c != '\f') {
            *o++ = c;
        }
    }
    out->n = static_cast<size_t>(o - out->p);
    out->p[out->n] = '\0';
}

void put_json_path(Buf *out, const char *s) {
    std::string quoted = "\"";
    json_append_escaped(quoted, s, PSX_JSON_HIGH_RAW);
    buf_str(out, (quoted += '"').c_str());
}

// Appends one JSON line for a commit. Version 2 names the stored snapshot file; version 1 carries
// the captures inline, minified because a newline inside them would break the one-record-per-line
// format. Call with commit_mutex held.
bool append_addendum(int version, const char *reason, uint64_t sig, const char *snapshot_path, const char *data,
                     size_t len) {
    Buf line{nullptr, 0, 0, false};
    buf_printf(&line,
               "{\"schema\":\"quorvalen overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
               "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",",
               version, s_cs.history_game_id, s_cs.history_session, s_cs.history_sequence, reason,
               static_cast<unsigned long long>(sig));
    if (version == 2) {
        buf_str(&line, "\"snapshot\":");
        put_json_path(&line, snapshot_path);
    } else {
        buf_str(&line, "\"captures\":");
        put_minified(&line, data, len);
    }
    buf_str(&line, "}\n");
    bool ok = !line.failed && psx_append_file_line(s_cs.history_addendum, line.p, line.n, nullptr, 0);
    buf_free(&line);
    if (!ok) std::fprintf(stderr, "quorvalen: failed to append overlay capture history %s\n", s_cs.history_addendum);
    return ok;
}

// Records a commit in the durable history unless its content equals the last one remembered.
// Without a persist folder, or when storing there fails, the captures go inline into the addendum.
void history_step(const char *reason, uint64_t sig, const char *data, size_t len) {
    if (!s_cs.history_enabled || (s_cs.history_written && sig == s_cs.history_last_sig)) return;
    s_cs.history_sequence++;
    bool remember = true;
    int version = 1;
    char snap[1400];
    if (s_cs.history_persist_dir[0]) {
        ::mkdir(s_cs.history_persist_dir, 0777);
        std::snprintf(snap, sizeof snap, "%s/%s_%s_%04u_%016llX.json", s_cs.history_persist_dir, s_cs.history_game_id,
                      s_cs.history_session, s_cs.history_sequence, static_cast<unsigned long long>(sig));
        if (psx_publish_file(snap, data, len, nullptr, 0)) {
            version = 2;
        } else {
            std::fprintf(stderr, "quorvalen: failed to persist overlay capture snapshot %s\n", snap);
            // The content still reaches the addendum inline, but its signature is not remembered.
            // A later commit of the same bytes then tries the persist folder again.
            remember = false;
        }
    }
    if (append_addendum(version, reason, sig, snap, data, len) && remember) {
        s_cs.history_last_sig = sig;
        s_cs.history_written = 1;
    }
}

// Publishes one captures file: a content-addressed history copy, then the
// latest file unless a newer snapshot already owns it, then the durable
// history. 0 when the history copy could not be stored.
uint64_t commit_file(const char *data, size_t len, const char *reason, uint64_t seq) {
    uint64_t sig = capture_sig(data, len);
    // Zero is the failure value for callers, so a signature that happens to be zero is reported as
    // a failure too.
    if (!sig) return 0;
    // Held to the end because the emulation thread and the writer can commit at the same time, and
    // the name search, the latest file and the history fields must change together.
    pthread_mutex_lock(&s_sync.commit_mutex);
    char dir[kPathCap + 8], name[kPathCap + 48];
    std::snprintf(dir, sizeof dir, "%s.d", s_cs.capture_path);
    ::mkdir(dir, 0777);
    bool have = false, found = false;
    // Finds a free name or a file that already holds these bytes. If the plain name is taken by
    // different content or cannot be read, the next tries end in -1, -2 and so on, so nothing
    // already stored is overwritten.
    for (uint32_t k = 0; k < 100000u && !found; k++) {
        if (k == 0) std::snprintf(name, sizeof name, "%s/%016llX.json", dir, static_cast<unsigned long long>(sig));
        else
            std::snprintf(name, sizeof name, "%s/%016llX-%u.json", dir, static_cast<unsigned long long>(sig), k);
        if (!path_exists(name)) found = true;
        else if (file_equals(name, data, len) == 1) found = have = true;
    }
    bool history_failed = !found;
    if (found && !have && !psx_publish_file(name, data, len, nullptr, 0)) history_failed = true;
    if (history_failed) std::fprintf(stderr, "quorvalen: ERROR: additive capture history write failed: %s\n", name);
    // Equality must pass, since a retried snapshot keeps its number. With 7 already published, a
    // retry of 5 leaves the latest file alone and adds only its history copy.
    if (seq >= s_cs.latest_commit_seq) {
        if (psx_publish_file(s_cs.capture_path, data, len, nullptr, 0)) s_cs.latest_commit_seq = seq;
        else std::fprintf(stderr, "quorvalen: ERROR: latest capture write failed: %s\n", s_cs.capture_path);
    }
    // The latest file may have been written by now, but returning 0 makes the background writer
    // retry until the history copy exists as well.
    if (history_failed) {
        pthread_mutex_unlock(&s_sync.commit_mutex);
        return 0;
    }
    history_step(reason, sig, data, len);
    pthread_mutex_unlock(&s_sync.commit_mutex);
    return sig;
}

uint64_t write_and_commit_view(const CaptureView &v, const char *reason, uint64_t seq) {
    Buf b{nullptr, 0, 0, false};
    uint64_t sig = build_captures_file(v, &b) ? commit_file(b.p, b.n, reason, seq) : 0;
    buf_free(&b);
    return sig;
}

// Marks the pages of [start, end) that hold at least one executed word. With pad, the neighbouring
// page on each side is examined too, but it is marked only if it has executed code itself.
void capture_executed_pages(uint32_t *out, uint32_t words, const uint32_t *exec_pc, uint32_t start, uint32_t end,
                            bool pad) {
    std::memset(out, 0, words * sizeof(uint32_t));
    uint32_t ram = psx_ram_size();
    if (end > ram) end = ram;
    if (start >= end) return;
    uint32_t first = start >> 12, last = (end - 1u) >> 12;
    if (pad) {
        if (first > 0) first--;
        if ((last + 1u) * 4096u < ram) last++;
    }
    for (uint32_t p = first; p <= last && p < words * 32u; p++) {
        // A 4096-byte page has 1024 instruction words, which is 32 bitmap words.
        const uint32_t *w = exec_pc + p * 32u;
        for (uint32_t i = 0; i < 32u; i++) {
            if (w[i]) {
                out[p >> 5] |= 1u << (p & 31u);
                break;
            }
        }
    }
}

// On Linux the nice value belongs to the thread whose id is given, so only the caller is slowed
// down. Thread names are limited to 15 characters there, which the name used by the writer just
// fills.
void lower_thread_priority(const char *name) {
    pthread_setname_np(pthread_self(), name);
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

// Takes snapshots from the queue and commits them with the mutex released, so the DMA hook can
// enqueue during file writes. A failed one goes back to the tail, and the others get their turn
// before it is retried.
void *preserve_thread_main(void *) {
    lower_thread_priority("overlay-preserv");
    pthread_mutex_lock(&s_sync.preserve_mutex);
    while (true) {
        while (!s_cs.preserve_head && !s_cs.preserve_stop) pthread_cond_wait(&s_sync.preserve_cond, &s_sync.preserve_mutex);
        // Reached with an empty queue only when stop is set, so a shutdown drains what is queued
        // before the thread ends.
        if (!s_cs.preserve_head) break;
        PreserveNode *n = s_cs.preserve_head;
        s_cs.preserve_head = n->next;
        if (!s_cs.preserve_head) s_cs.preserve_tail = nullptr;
        pthread_mutex_unlock(&s_sync.preserve_mutex);
        uint64_t sig = write_and_commit_snapshot(n->snap, "preserve-outgoing", n->snap->seq);
        pthread_mutex_lock(&s_sync.preserve_mutex);
        if (sig) {
            capture_snapshot_free(n->snap);
            delete n;
            continue;
        }
        n->retries++;
        // Failures from before the stop request count as well: a snapshot that has already failed
        // seven times gets one more attempt and is then dropped.
        if (s_cs.preserve_stop && n->retries >= kPreserveGiveUpRetries) {
            std::fprintf(stderr,
                         "quorvalen: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            capture_snapshot_free(n->snap);
            delete n;
            continue;
        }
        n->next = nullptr;
        if (s_cs.preserve_tail) s_cs.preserve_tail->next = n;
        else s_cs.preserve_head = n;
        s_cs.preserve_tail = n;
        // Waits 100, 200 and 300 ms after the first three failures and 1000 ms after each later
        // one. The sleep runs without the lock so that enqueueing is not held up.
        uint32_t ms = n->retries >= 4 ? 1000u : n->retries * 100u;
        pthread_mutex_unlock(&s_sync.preserve_mutex);
        psx_host_sleep_ms(ms);
        pthread_mutex_lock(&s_sync.preserve_mutex);
    }
    pthread_mutex_unlock(&s_sync.preserve_mutex);
    return nullptr;
}

} // namespace

extern "C" {

// Null or empty selects the default name. A path that is too long is refused and the previous one
// kept. Call this before overlay_capture_configure_history, which derives the addendum's folder
// from the path.
int overlay_capture_set_path(const char *path) {
    if (!path || !*path) path = "overlay_captures.json";
    size_t n = std::strlen(path);
    if (n >= kPathCap) {
        std::fprintf(stderr, "quorvalen: overlay capture path is too long (%zu bytes)\n", n);
        return 0;
    }
    std::memcpy(s_cs.capture_path, path, n + 1);
    preserve_writer_start();
    return 1;
}

void overlay_capture_init(const char *dir) {
    // Larger than the limit in overlay_capture_set_path on purpose of length checking: a text cut
    // off here is still 799 characters long and is refused there, not used in shortened form.
    char path[kPathCap + 32];
    std::snprintf(path, sizeof path, "%s/overlay_captures.json", dir ? dir : ".");
    overlay_capture_set_path(path);
}

void overlay_capture_set_out_dir(const char *dir) { overlay_capture_init(dir); }

void overlay_capture_set_enabled(int on) {
    // Static because the DMA code is handed its address and may use it long after this call
    // returns.
    static const DmaCdLandingObserver kLanding = {overlay_capture_before_dma, overlay_capture_on_dma};
    s_cs.enabled = on != 0;
    dma_set_cd_landing_observer(s_cs.enabled ? &kLanding : nullptr);
}

int overlay_capture_armed(void) { return static_cast<int>(s_cs.active); }

// Starts a new history session: numbering and duplicate detection begin again, and the session
// name joins the UTC time with the process id. Returns 0 when history is off, otherwise the result
// of printf.
int overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id) {
    pthread_mutex_lock(&s_sync.commit_mutex);
    s_cs.history_persist_dir[0] = '\0';
    s_cs.history_sequence = 0;
    s_cs.history_last_sig = 0;
    s_cs.history_written = 0;
    s_cs.history_enabled = enabled != 0;
    psx_game_id_sanitize(game_id, s_cs.history_game_id);
    if (persist_dir && *persist_dir)
        std::snprintf(s_cs.history_persist_dir, sizeof s_cs.history_persist_dir, "%s", persist_dir);
    const char *slash = std::strrchr(s_cs.capture_path, '/');
    if (slash) {
        // A path such as "/x.json" gives length 0, and the format then yields a file in the root
        // folder, as intended for that path.
        int dir_len = static_cast<int>(slash - s_cs.capture_path);
        if (dir_len > 511) dir_len = 511;
        std::snprintf(s_cs.history_addendum, sizeof s_cs.history_addendum, "%.*s/overlay_captures.addendum.jsonl", dir_len,
                      s_cs.capture_path);
    } else {
        std::snprintf(s_cs.history_addendum, sizeof s_cs.history_addendum, "./overlay_captures.addendum.jsonl");
    }
    char stamp[32];
    time_t now = std::time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::snprintf(s_cs.history_session, sizeof s_cs.history_session, "%s-p%d", stamp, static_cast<int>(::getpid()));
    pthread_mutex_unlock(&s_sync.commit_mutex);
    if (!s_cs.history_enabled) return 0;
    bool dir = s_cs.history_persist_dir[0] != '\0';
    return std::printf("quorvalen: durable overlay capture history enabled (%s%s%s)\n", s_cs.history_addendum,
                       dir ? "; immutable dir=" : "", dir ? s_cs.history_persist_dir : "");
}

// Copies RAM and the execution bitmaps so that a writer can work while the guest goes on. start
// and end limit only which pages are marked for output; RAM is copied whole. Returns null when
// memory runs out.
overlay_capture_snapshot *capture_snapshot_create(uint32_t start, uint32_t end) {
    overlay_capture_snapshot *s =
        static_cast<overlay_capture_snapshot *>(std::calloc(1, sizeof(overlay_capture_snapshot)));
    if (!s) return nullptr;
    s->ram_size = psx_ram_size();
    s->page_words = dirty_ram_get_bitmap_word_count();
    s->ram = static_cast<uint8_t *>(std::malloc(s->ram_size));
    s->dispatch_pc = static_cast<uint32_t *>(std::malloc(sizeof g_interp.dispatch_pc_bitmap));
    s->dispatch_seg = static_cast<uint32_t *>(std::malloc(sizeof g_interp.dispatch_seg_bitmap));
    s->exec_pc = static_cast<uint32_t *>(std::malloc(sizeof g_interp.exec_pc_bitmap));
    // At least one element is requested because calloc of zero may return null, which the check
    // below would take for a failure.
    s->exec_pages = static_cast<uint32_t *>(std::calloc(s->page_words ? s->page_words : 1, sizeof(uint32_t)));
    if (!s->ram || !s->dispatch_pc || !s->dispatch_seg || !s->exec_pc || !s->exec_pages) {
        // Works on a half-built snapshot because calloc cleared the pointers and free accepts
        // null.
        capture_snapshot_free(s);
        return nullptr;
    }
    std::memcpy(s->ram, memory_get_ram_ptr(), s->ram_size);
    std::memcpy(s->dispatch_pc, g_interp.dispatch_pc_bitmap, sizeof g_interp.dispatch_pc_bitmap);
    std::memcpy(s->dispatch_seg, g_interp.dispatch_seg_bitmap, sizeof g_interp.dispatch_seg_bitmap);
    std::memcpy(s->exec_pc, g_interp.exec_pc_bitmap, sizeof g_interp.exec_pc_bitmap);
    // Uses the copied bitmap, so the marked pages agree with the PCs stored in the same snapshot.
    capture_executed_pages(s->exec_pages, s->page_words, s->exec_pc, start, end, true);
    s->seq = s_sync.snapshot_seq.fetch_add(1) + 1u;
    return s;
}

void capture_snapshot_free(overlay_capture_snapshot *s) {
    if (!s) return;
    std::free(s->ram);
    std::free(s->dispatch_pc);
    std::free(s->dispatch_seg);
    std::free(s->exec_pc);
    std::free(s->exec_pages);
    std::free(s);
}

uint64_t write_and_commit_snapshot(const overlay_capture_snapshot *snap, const char *reason, uint64_t seq) {
    if (!snap) return 0;
    return write_and_commit_view(view_of(snap), reason, seq);
}

// Can be called repeatedly: a running writer is left alone and reported as success. After
// overlay_capture_wait_pending has joined the old thread, a new one can be started here.
int preserve_writer_start(void) {
    pthread_mutex_lock(&s_sync.preserve_mutex);
    int ok = 1;
    if (!s_cs.preserve_running) {
        // Must be cleared before the thread exists, or a restarted writer with an empty queue
        // would end at once. The new thread blocks on the mutex until this function lets go.
        s_cs.preserve_stop = false;
        ok = pthread_create(&s_cs.preserve_thread, nullptr, preserve_thread_main, nullptr) == 0;
        s_cs.preserve_running = ok != 0;
    }
    pthread_mutex_unlock(&s_sync.preserve_mutex);
    return ok;
}

// Takes ownership of snap in every case: on failure it is freed here, so the caller must not touch
// it after the call.
int preserve_snapshot_enqueue_owned(overlay_capture_snapshot *snap) {
    if (!snap) return 0;
    PreserveNode *n = preserve_writer_start() ? new (std::nothrow) PreserveNode{nullptr, snap, 0} : nullptr;
    if (!n) {
        capture_snapshot_free(snap);
        return 0;
    }
    pthread_mutex_lock(&s_sync.preserve_mutex);
    if (s_cs.preserve_tail) s_cs.preserve_tail->next = n;
    else s_cs.preserve_head = n;
    s_cs.preserve_tail = n;
    pthread_cond_signal(&s_sync.preserve_cond);
    pthread_mutex_unlock(&s_sync.preserve_mutex);
    return 1;
}

// Runs before a transfer overwrites RAM and saves the code about to be lost. Pages without
// executed code cost only a bitmap check.
void overlay_capture_before_dma(uint32_t phys, uint32_t bytes) {
    if (!s_cs.enabled || !s_cs.active || bytes == 0) return;
    uint32_t ram = psx_ram_size();
    uint32_t offset = phys & g_psx_ram_mask & 0x7FFFFFu;
    if (offset >= ram) return;
    uint64_t span = host_span_begin();
    // Added in 64 bits so that a huge length cannot wrap, then cut off at the end of RAM.
    uint64_t end64 = uint64_t(offset) + bytes;
    uint32_t end = end64 > ram ? ram : static_cast<uint32_t>(end64);
    uint32_t first_page = offset >> 12, last_page = (end - 1u) >> 12;
    uint32_t page_start = first_page * 4096u, page_end = (last_page + 1u) * 4096u;
    bool executed = false;
    // Tests whole pages and not just the bytes hit, since the pages are forgotten as a whole
    // below. One bitmap word covers 128 bytes, hence the shift by 7.
    for (uint32_t w = page_start >> 7; w < page_end >> 7 && !executed; w++) executed = g_interp.exec_pc_bitmap[w];
    if (!executed) {
        host_span_end(kSpanCaptureBeforeDma, span, static_cast<int>(phys));
        return;
    }
    bool preserved = false;
    if (preserve_writer_start()) {
        overlay_capture_snapshot *snap = capture_snapshot_create(page_start, page_end);
        preserved = snap && preserve_snapshot_enqueue_owned(snap);
    }
    if (!preserved) {
        // The writer cannot take it: write the outgoing code now, from live
        // RAM, before the transfer lands on it.
        uint32_t words = dirty_ram_get_bitmap_word_count();
        uint32_t *pages = static_cast<uint32_t *>(std::calloc(words ? words : 1, sizeof(uint32_t)));
        uint64_t sig = 0;
        if (pages) {
            capture_executed_pages(pages, words, g_interp.exec_pc_bitmap, page_start, page_end, true);
            sig = write_and_commit_view(live_view(pages, words), "preserve-sync-fallback",
                                        s_sync.snapshot_seq.fetch_add(1) + 1u);
            std::free(pages);
        }
        if (!sig) std::fprintf(stderr, "quorvalen: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    }
    // Has to follow the snapshot and the fallback, which both read the execution bitmaps. It runs
    // even if saving failed, and covers only the pages hit, not the padded neighbours.
    for (uint32_t p = first_page; p <= last_page; p++) dirty_ram_interp_forget_page(p);
    host_span_end(kSpanCaptureBeforeDma, span, static_cast<int>(phys));
}

// Keeps the latest bytes for each landing address and arms the store on the first landing after
// the game has started. Records match on the exact start address, so overlapping transfers with
// different starts stay separate.
void overlay_capture_on_dma(uint32_t phys, uint32_t bytes, const uint8_t *data) {
    if (!s_cs.enabled || bytes == 0 || !data) return;
    if (!s_cs.active) {
        if (!fntrace_is_game_started()) return;
        s_cs.active = 1;
    }
    uint64_t span = host_span_begin();
    for (uint32_t i = 0; i < s_cs.count; i++) {
        LoadRecord &r = s_cs.entries[i];
        if (r.offset != phys) continue;
        // Identical bytes need no new copy. The search below then finds the address known, and
        // control reaches the common span end.
        if (r.length == bytes && std::memcmp(r.bytes, data, bytes) == 0) break;
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes));
        // The copy is made before the old bytes are freed, so when memory runs out the record
        // keeps its earlier, complete content.
        if (copy) {
            std::memcpy(copy, data, bytes);
            std::free(r.bytes);
            r.bytes = copy;
            r.length = bytes;
        }
        host_span_end(kSpanCaptureOnDma, span, static_cast<int>(phys));
        return;
    }
    bool known = false;
    for (uint32_t i = 0; i < s_cs.count && !known; i++) known = s_cs.entries[i].offset == phys;
    if (!known && s_cs.count < kMaxRecords) {
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(bytes));
        if (copy) {
            std::memcpy(copy, data, bytes);
            s_cs.entries[s_cs.count++] = LoadRecord{phys, bytes, copy};
        }
    }
    host_span_end(kSpanCaptureOnDma, span, static_cast<int>(phys));
}

// Writes all executed pages of live RAM on the calling thread. The fresh sequence number is above
// those of snapshots still queued, so their later commits cannot replace this file.
void overlay_capture_write_json(void) {
    if (!s_cs.active) return;
    uint32_t words = dirty_ram_get_bitmap_word_count();
    uint32_t *pages = static_cast<uint32_t *>(std::calloc(words ? words : 1, sizeof(uint32_t)));
    if (!pages) return;
    capture_executed_pages(pages, words, g_interp.exec_pc_bitmap, 0, psx_ram_size(), false);
    write_and_commit_view(live_view(pages, words), "shutdown-or-manual", s_sync.snapshot_seq.fetch_add(1) + 1u);
    std::free(pages);
}

// Ends background work in a fixed order: hand over the pending periodic job, request the stop,
// then join. Queued after the stop, the job could miss the writer's final drain.
void overlay_capture_wait_pending(void) {
    overlay_capture_snapshot *job = overlay_autocapture_take_pending_job();
    if (job) {
        // A job that already carries a result needs no further write. One without goes to the
        // writer, which is started if necessary and also frees it.
        if (job->result) capture_snapshot_free(job);
        else if (!preserve_snapshot_enqueue_owned(job))
            std::fprintf(stderr, "quorvalen: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
    }
    pthread_mutex_lock(&s_sync.preserve_mutex);
    bool running = s_cs.preserve_running;
    s_cs.preserve_stop = true;
    pthread_cond_broadcast(&s_sync.preserve_cond);
    pthread_mutex_unlock(&s_sync.preserve_mutex);
    if (!running) return;
    // Joined without the mutex, because the writer needs it to finish its queue.
    pthread_join(s_cs.preserve_thread, nullptr);
    pthread_mutex_lock(&s_sync.preserve_mutex);
    s_cs.preserve_running = false;
    pthread_mutex_unlock(&s_sync.preserve_mutex);
}

uint32_t overlay_capture_count(void) { return s_cs.count; }

// The writer must be joined first, since the assignment below wipes the queue and the thread
// handle it uses. The record bytes are freed before that for the same reason: their only pointers
// are in the store.
void overlay_capture_reset(void) {
    overlay_capture_wait_pending();
    overlay_capture_set_enabled(0);
    for (uint32_t i = 0; i < s_cs.count; i++) std::free(s_cs.entries[i].bytes);
    s_cs = CaptureStore{};
    s_sync.snapshot_seq.store(0);
}

// Rebuilds [phys, phys + size) from recorded landings, not from RAM, and leaves gaps as zero.
// Records that start before phys are skipped. Returns 0 if the buffer cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t phys, uint32_t size) {
    uint8_t *buf = static_cast<uint8_t *>(std::calloc(size ? size : 1, 1));
    if (!buf) return 0;
    for (uint32_t i = 0; i < s_cs.count; i++) {
        const LoadRecord &r = s_cs.entries[i];
        if (r.offset < phys || uint64_t(r.offset) >= uint64_t(phys) + size) continue;
        uint32_t at = r.offset - phys;
        // Clips a record that runs past the region: with phys 0x10000 and size 0x1000, a
        // 0x200-byte record at 0x10F00 contributes 0x100 bytes at 0xF00.
        uint32_t n = r.length < size - at ? r.length : size - at;
        std::memcpy(buf + at, r.bytes, n);
    }
    uint32_t crc = crc32_compute(buf, size);
    std::free(buf);
    return crc;
}

} // extern "C"
