// Data-shard memoisation. Everything reached from guest code (the notes,
// enter, ret and the file loading they trigger) is written C-style: it
// runs between the dispatch loop's setjmp and a possible longjmp.
//
// Shard address space: RAM physical offsets 0..0x7FFFFF as themselves and
// the scratchpad as 0x800000 + offset, 2049 pages of 4 KiB.
#include "exec/data_shards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cdrom/checksum.h"
#include "config/game_id.h"
#include "core/bus_observer.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "platform/publish_file.h"
#include "psx_cpu.h"
#include "psx_section.h"

namespace {

// The bus observer installed while a call is recorded. Byte accesses are
// noted too: a memoised call's byte stores must be replayed and its byte
// reads verified like any other. Accesses inside exception delivery are
// not the call's; DMA stores poison it.
int notes_read(uint32_t a, uint32_t w, uint32_t *) {
    if (g_dma_move.depth == 0 && !psx_get_in_exception()) ds_note_read(a, w);
    return 0;
}

int notes_write(uint32_t a, uint32_t, uint32_t w) {
    if (g_dma_move.depth)
        ds_note_dma_write();
    else if (!psx_get_in_exception())
        ds_note_write(a, w);
    return 0;
}

const PsxBusObserver kNotes = {notes_read, notes_write, nullptr};

constexpr uint32_t kMagic = 0x31534450u; // "PDS1"
constexpr uint32_t kScratchBase = 0x800000u;
constexpr uint32_t kSpace = 0x800400u;
constexpr uint32_t kPages = (kSpace + 4095u) / 4096u;
// Limit on bytes noted per recording, 4 MiB. A byte that is read and later written counts twice,
// once for each flag.
constexpr uint32_t kBudget = 0x400000u;
constexpr uint32_t kBuckets = 64;
constexpr uint32_t kMaxLoadedKeys = 256;
// Largest slice of recorded time, in cycles, that passes between two interrupt checks during a
// replay.
constexpr uint32_t kReplayStep = 2048;
// Seventeen general registers plus HI and LO.
constexpr uint32_t kSavedRegs = 19;
// Magic, key, cycles as two words, range counts for reads and writes, then the byte sizes of read
// and write data; load_file indexes them in this order.
constexpr uint32_t kHeaderWords = 8;
// Header, args and saved registers.
constexpr uint32_t kFixedBytes = 4u * (kHeaderWords + 4u + kSavedRegs);
constexpr size_t kDirCap = 1024;

// The values index DsStats::poison, so a new reason needs a larger array there and its own field
// in ds_stats_json.
enum PoisonReason { kPoisonMmio, kPoisonDma, kPoisonThread, kPoisonBudget, kPoisonStale };

struct DsRange {
    uint32_t addr;
    uint32_t len;
};

// One allocation: the record followed by its ranges and data.
struct DsShard {
    DsShard *next;
    uint32_t key;
    uint32_t args[4];
    // CRC of the read data. Together with the key it names the file, and it tells apart shards
    // recorded from different inputs.
    uint32_t read_crc;
    uint32_t nr, nw;
    uint32_t rd_bytes, wr_bytes;
    // These four pointers lead into the shard's own allocation, so freeing the shard frees them
    // too and none may be freed alone.
    DsRange *rr, *wr;
    uint8_t *rd, *wd;
    // The register values at the return. r16 to r23, gp, sp, fp and ra are left out; by the MIPS
    // calling convention a callee hands those back unchanged.
    uint32_t regs[kSavedRegs]; // r1..r15, r24, r25, HI, LO
    uint64_t cycles;
    uint32_t replays;
};

struct DsStats {
    uint64_t enters, replays, armed, ok, poisoned, verify_fail, bytes_replayed, cyc_credited;
    uint32_t shards, last_key, last_poison_key;
    uint32_t poison[5];
};

// The module's state, re-initialised whole by ds_reset once a recording
// is stopped and the shards and maps are freed.
struct DataShards {
    uint32_t enabled;
    char cache_dir[kDirCap];
    DsShard *buckets[kBuckets];
    uint32_t loaded_keys[kMaxLoadedKeys];
    uint32_t loaded_n;
    DsStats st;

    // Capture state.
    uint32_t arm_key;
    uint32_t arm_args[4];
    // Stack pointer and return address at entry, by which psx_datashard_ret recognises the return
    // of the recorded call among those of functions it calls.
    uint32_t arm_sp, arm_ra;
    CPUState *arm_cpu;
    uint64_t arm_cyc0;
    uint32_t poisoned;
    // One byte per shard address in each map. rd_orig holds the value a byte had when the call
    // first read it, before any store of the call could change it.
    uint8_t *rd_flag, *wr_flag, *rd_orig;
    // Touched pages in order of first touch; build_shard sorts them before use.
    uint32_t pages[kPages];
    uint32_t npages;
    uint8_t page_touched[kPages];
    uint32_t bytes_touched;
};
DataShards s_ds;

// The low two bits are dropped, so key 0x80010004 falls in bucket 1, and keys 0x100 apart share a
// bucket.
inline uint32_t bucket_of(uint32_t key) { return (key >> 2) & (kBuckets - 1u); }

void poison(PoisonReason why) {
    // Only the first reason is booked. The recording stays open but notes nothing more, and its
    // result is thrown away at the return.
    if (!g_ds_recording || s_ds.poisoned) return;
    s_ds.poisoned = 1;
    s_ds.st.poisoned++;
    s_ds.st.last_poison_key = s_ds.arm_key;
    s_ds.st.poison[why]++;
}

// The live byte at a shard address (the caller keeps it inside the space).
inline uint8_t *live_byte(uint32_t a) {
    return a >= kScratchBase ? memory_get_scratchpad_ptr() + (a - kScratchBase) : memory_get_ram_ptr() + a;
}

// Whether [addr, addr + len) lies inside guest RAM or the scratchpad,
// without straddling the two.
bool range_in_guest(uint32_t addr, uint32_t len) {
    uint64_t end = uint64_t(addr) + len;
    if (len == 0) return false;
    // The end is computed in 64 bits, so a huge length from a file cannot wrap around to a small
    // one. With 2 MiB of RAM, address 0x1FFFFF with length 2 ends at 0x200001 and is refused.
    if (addr < kScratchBase) return end <= psx_ram_size() && end <= kScratchBase;
    return end <= kSpace;
}

// Shard address of byte i of an access, or -1 for BIOS space; I/O
// poisons the capture and yields -2.
int64_t classify(uint32_t address, uint32_t i) {
    uint32_t phys = address & 0x1FFFFFFFu;
    // Cached and uncached addresses and RAM mirrors all fold onto one offset, so 0x80012345 and
    // 0xA0012345 share the same flag byte.
    if ((address & 0x1F800000u) == 0) return (phys + i) & g_psx_ram_mask;
    // Offsets wrap within the 1 KiB scratchpad: byte 1 of an access at 0x1F8003FF is shard address
    // 0x800000.
    if (phys >= 0x1F800000u && phys < 0x1F800400u) return kScratchBase + ((phys - 0x1F800000u + i) & 0x3FFu);
    if (phys <= 0x1FBFFFFFu) {
        poison(kPoisonMmio);
        return -2;
    }
    return -1;
}

void touch(uint32_t a) {
    uint32_t page = a >> 12;
    // Listing a page only once keeps npages within the pages array.
    if (s_ds.page_touched[page]) return;
    s_ds.page_touched[page] = 1;
    s_ds.pages[s_ds.npages++] = page;
}

// The last page covers just the scratchpad's 1024 bytes; using 4096 there would run past the end
// of the maps.
inline uint32_t page_bytes(uint32_t page) { return page == kPages - 1u ? kSpace - page * 4096u : 4096u; }

// Cleans only the pages the last recording touched, which avoids wiping three maps of over 8 MiB
// for each capture. It also resets poisoned, so a caller that still needs that verdict must read
// it first.
void clear_touched() {
    for (uint32_t k = 0; k < s_ds.npages; k++) {
        uint32_t base = s_ds.pages[k] * 4096u, n = page_bytes(s_ds.pages[k]);
        std::memset(s_ds.rd_flag + base, 0, n);
        std::memset(s_ds.wr_flag + base, 0, n);
        std::memset(s_ds.rd_orig + base, 0, n);
        s_ds.page_touched[s_ds.pages[k]] = 0;
    }
    s_ds.npages = 0;
    s_ds.bytes_touched = 0;
    s_ds.poisoned = 0;
}

// Counts a touched byte; false once the budget is spent.
bool count_byte() {
    if (++s_ds.bytes_touched <= kBudget) return true;
    poison(kPoisonBudget);
    return false;
}

// Maps 0..14 to r1..r15, and 15 and 16 to r24 and r25. Stored files depend on this order.
uint32_t saved_reg_index(uint32_t k) { return k < 15 ? k + 1 : 24 + (k - 15); }

void save_regs(const CPUState *c, uint32_t *regs) {
    for (uint32_t k = 0; k < 17; k++) regs[k] = c->gpr[saved_reg_index(k)];
    regs[17] = c->hi;
    regs[18] = c->lo;
}

void restore_regs(CPUState *c, const uint32_t *regs) {
    for (uint32_t k = 0; k < 17; k++) c->gpr[saved_reg_index(k)] = regs[k];
    c->hi = regs[17];
    c->lo = regs[18];
}

// Lays out a shard of the given counts in one block; null on failure.
DsShard *shard_alloc(uint32_t nr, uint32_t nw, uint32_t rd_bytes, uint32_t wr_bytes) {
    // Each range takes 8 bytes. The ranges come before the raw bytes so that they stay aligned
    // whatever the data sizes are.
    size_t size = sizeof(DsShard) + 8u * size_t(nr) + 8u * size_t(nw) + rd_bytes + wr_bytes;
    uint8_t *block = static_cast<uint8_t *>(std::calloc(1, size));
    if (!block) return nullptr;
    DsShard *s = reinterpret_cast<DsShard *>(block);
    uint8_t *p = block + sizeof(DsShard);
    s->rr = reinterpret_cast<DsRange *>(p);
    p += 8u * size_t(nr);
    s->wr = reinterpret_cast<DsRange *>(p);
    p += 8u * size_t(nw);
    s->rd = p;
    s->wd = p + rd_bytes;
    s->nr = nr;
    s->nw = nw;
    s->rd_bytes = rd_bytes;
    s->wr_bytes = wr_bytes;
    return s;
}

void insert(DsShard *s) {
    // New shards go to the front, so the search in psx_datashard_enter tries the latest one first.
    DsShard **head = &s_ds.buckets[bucket_of(s->key)];
    s->next = *head;
    *head = s;
    s_ds.st.shards++;
}

void free_all_shards() {
    // The reference makes each bucket end at null, so the table can be refilled straight away.
    for (DsShard *&head : s_ds.buckets) {
        while (head) {
            DsShard *n = head->next;
            std::free(head);
            head = n;
        }
    }
}

// --- Files. ---

constexpr size_t kPathCap = kDirCap + 32;

void shard_path(char (&out)[kPathCap], uint32_t key, uint32_t read_crc) {
    std::snprintf(out, sizeof out, "%s/%08X_%08X.dss", s_ds.cache_dir, key, read_crc);
}

// Serialises a shard; the caller frees the buffer.
uint8_t *serialise(const DsShard *s, size_t *size_out) {
    // The buffer is sized exactly for the writes below, and load_file demands the same total: one
    // 4-byte read range and one 4-byte write range give 124 + 8 + 4 + 8 + 4 = 148 bytes. A change
    // of layout must be made in both functions.
    size_t size = kFixedBytes + 8u * size_t(s->nr) + s->rd_bytes + 8u * size_t(s->nw) + s->wr_bytes;
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(size));
    if (!buf) return nullptr;
    PsxSectionCursor c;
    psx_sec_writer(&c, buf, size);
    psx_sec_w_u32(&c, kMagic);
    psx_sec_w_u32(&c, s->key);
    psx_sec_w_u64(&c, s->cycles);
    psx_sec_w_u32(&c, s->nr);
    psx_sec_w_u32(&c, s->nw);
    psx_sec_w_u32(&c, s->rd_bytes);
    psx_sec_w_u32(&c, s->wr_bytes);
    for (uint32_t a : s->args) psx_sec_w_u32(&c, a);
    for (uint32_t r : s->regs) psx_sec_w_u32(&c, r);
    for (uint32_t k = 0; k < s->nr; k++) {
        psx_sec_w_u32(&c, s->rr[k].addr);
        psx_sec_w_u32(&c, s->rr[k].len);
    }
    psx_sec_w_bytes(&c, s->rd, s->rd_bytes);
    for (uint32_t k = 0; k < s->nw; k++) {
        psx_sec_w_u32(&c, s->wr[k].addr);
        psx_sec_w_u32(&c, s->wr[k].len);
    }
    psx_sec_w_bytes(&c, s->wd, s->wr_bytes);
    *size_out = size;
    return buf;
}

void ds_persist(const DsShard *s) {
    // Without a directory the shards live in memory only.
    if (!s_ds.cache_dir[0]) return;
    char path[kPathCap];
    shard_path(path, s->key, s->read_crc);
    size_t size = 0;
    uint8_t *buf = serialise(s, &size);
    if (!buf) return;
    // A shard that cannot be stored is only recorded again next session.
    psx_publish_file(path, buf, size, nullptr, 0);
    std::free(buf);
}

void refuse(const char *path, const char *why) {
    std::fprintf(stderr, "quorvalen: data shard %s refused: %s\n", path, why);
}

bool read_ranges(PsxSectionCursor *c, DsRange *r, uint32_t n, uint32_t bytes, const char *what, char *why,
                 size_t why_cap) {
    // The sum must equal the size of the data block, because reads_match and replay step through
    // that block by range length and would otherwise run past it.
    uint64_t sum = 0;
    for (uint32_t k = 0; k < n; k++) {
        psx_sec_r_u32(c, &r[k].addr);
        psx_sec_r_u32(c, &r[k].len);
        if (!range_in_guest(r[k].addr, r[k].len)) {
            std::snprintf(why, why_cap, "%s range %u (0x%06X, %u bytes) is not inside guest RAM or the scratchpad",
                          what, k, r[k].addr, r[k].len);
            return false;
        }
        sum += r[k].len;
    }
    if (sum != bytes) {
        std::snprintf(why, why_cap, "%s ranges cover %" PRIu64 " bytes but the header says %u", what, sum, bytes);
        return false;
    }
    return true;
}

// Checks and decodes one shard file of `key` whose name carries
// `name_crc`; null with a reason when it is refused.
DsShard *load_file(const char *path, uint32_t key, uint32_t name_crc, char *why, size_t why_cap) {
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(why, why_cap, "cannot open: %s", std::strerror(errno));
        return nullptr;
    }
    // All locals stand before the first goto, since C++ forbids jumping forward past an
    // initialised variable.
    struct stat st;
    uint8_t head[kFixedBytes];
    DsShard *s = nullptr;
    uint8_t *buf = nullptr;
    uint32_t h[kHeaderWords];
    PsxSectionCursor c;
    uint64_t want;
    if (fstat(fileno(f), &st) != 0 || st.st_size < static_cast<off_t>(kFixedBytes) ||
        std::fread(head, 1, kFixedBytes, f) != kFixedBytes) {
        std::snprintf(why, why_cap, "shorter than the %u-byte header", kFixedBytes);
        goto out;
    }
    psx_sec_reader(&c, head, kFixedBytes);
    for (uint32_t &w : h) psx_sec_r_u32(&c, &w);
    if (h[0] != kMagic) {
        std::snprintf(why, why_cap, "bad magic 0x%08X (not a data shard)", h[0]);
        goto out;
    }
    if (h[1] != key) {
        std::snprintf(why, why_cap, "key 0x%08X does not match the file name", h[1]);
        goto out;
    }
    // Every range holds at least one byte of a space of kSpace bytes.
    if (h[6] > kSpace || h[7] > kSpace || h[4] > h[6] || h[5] > h[7]) {
        std::snprintf(why, why_cap, "range counts %u/%u and data sizes %u/%u exceed the guest address space", h[4],
                      h[5], h[6], h[7]);
        goto out;
    }
    // The limits above bound each term, and the exact comparison below refuses both cut-off files
    // and files with extra bytes before memory is allocated for them.
    want = uint64_t(kFixedBytes) + 8u * uint64_t(h[4]) + h[6] + 8u * uint64_t(h[5]) + h[7];
    if (uint64_t(st.st_size) != want) {
        std::snprintf(why, why_cap, "size is %" PRIu64 " bytes, the header needs %" PRIu64,
                      static_cast<uint64_t>(st.st_size), want);
        goto out;
    }
    s = shard_alloc(h[4], h[5], h[6], h[7]);
    // The extra byte keeps the request above zero for a shard without ranges, so a null result can
    // only mean that memory ran out.
    buf = static_cast<uint8_t *>(std::malloc(want - kFixedBytes + 1));
    if (!s || !buf) {
        std::snprintf(why, why_cap, "out of memory");
        goto fail;
    }
    if (std::fread(buf, 1, want - kFixedBytes, f) != want - kFixedBytes) {
        std::snprintf(why, why_cap, "read error");
        goto fail;
    }
    s->key = key;
    // The 64-bit cycle count was read as two header words, low word first.
    s->cycles = uint64_t(h[2]) | uint64_t(h[3]) << 32;
    // The cursor still stands in the fixed part, just after the eight header words; it moves to
    // the second buffer only once the arguments and registers are read.
    for (uint32_t &a : s->args) psx_sec_r_u32(&c, &a);
    for (uint32_t &r : s->regs) psx_sec_r_u32(&c, &r);
    psx_sec_reader(&c, buf, want - kFixedBytes);
    if (!read_ranges(&c, s->rr, s->nr, s->rd_bytes, "read", why, why_cap)) goto fail;
    psx_sec_r_bytes(&c, s->rd, s->rd_bytes);
    if (!read_ranges(&c, s->wr, s->nw, s->wr_bytes, "write", why, why_cap)) goto fail;
    psx_sec_r_bytes(&c, s->wd, s->wr_bytes);
    s->read_crc = crc32_compute(s->rd, s->rd_bytes);
    if (s->read_crc != name_crc) {
        std::snprintf(why, why_cap, "read data CRC 0x%08X does not match the file name", s->read_crc);
        goto fail;
    }
    // Success skips the fail label, so the shard survives while the buffer and the file are still
    // released.
    goto out;
fail:
    // Either allocation may have failed, and free accepts null.
    std::free(s);
    s = nullptr;
out:
    std::free(buf);
    std::fclose(f);
    return s;
}

bool same_shard(const DsShard *a, const DsShard *b) {
    return a->key == b->key && a->read_crc == b->read_crc && std::memcmp(a->args, b->args, sizeof a->args) == 0;
}

// Accepts upper-case digits only, as shard_path writes them, so the path rebuilt from the parsed
// value matches the directory entry. 0000001F gives 31; on a bad digit the output is left
// untouched.
bool parse_hex8(const char *p, uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; i++) {
        char ch = p[i];
        uint32_t d;
        if (ch >= '0' && ch <= '9') d = uint32_t(ch - '0');
        else if (ch >= 'A' && ch <= 'F') d = uint32_t(ch - 'A' + 10);
        else return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

void ds_load_key(uint32_t key) {
    // Each remembered key is searched on disk once. Shards recorded later are inserted directly,
    // so they need no second scan.
    for (uint32_t k = 0; k < s_ds.loaded_n; k++)
        if (s_ds.loaded_keys[k] == key) return;
    // The key is booked before the directory is tried, so a key without files, or a missing
    // directory, does not cost a scan at every entry.
    if (s_ds.loaded_n < kMaxLoadedKeys) s_ds.loaded_keys[s_ds.loaded_n++] = key;
    if (!s_ds.cache_dir[0]) return;
    DIR *d = opendir(s_ds.cache_dir);
    if (!d) return;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%08X_", key);
    while (struct dirent *e = readdir(d)) {
        // "KKKKKKKK_CCCCCCCC.dss"; anything else is not ours.
        uint32_t name_crc;
        // Eight digits, an underscore, eight digits and the extension make 21 characters, which
        // puts the CRC at offset 9 and the extension at 17.
        if (std::strlen(e->d_name) != 21 || std::strncmp(e->d_name, prefix, 9) != 0 ||
            std::strcmp(e->d_name + 17, ".dss") != 0 || !parse_hex8(e->d_name + 9, &name_crc))
            continue;
        char path[kPathCap], why[192];
        shard_path(path, key, name_crc);
        DsShard *s = load_file(path, key, name_crc, why, sizeof why);
        if (!s) {
            refuse(path, why);
            continue;
        }
        // Past the loaded-key list a key is looked up on disk again at
        // every entry: a file already in memory is not added twice.
        bool known = false;
        for (DsShard *o = s_ds.buckets[bucket_of(key)]; o && !known; o = o->next) known = same_shard(o, s);
        if (known)
            std::free(s);
        else
            insert(s);
    }
    closedir(d);
}

// --- Replay. ---

bool reads_match(const DsShard *s) {
    // The data pointer advances range by range in recorded order. A shard with no read ranges
    // matches on its key and arguments alone.
    const uint8_t *data = s->rd;
    for (uint32_t k = 0; k < s->nr; k++) {
        const DsRange &r = s->rr[k];
        // The bounds are tested against the current RAM size before memory is compared.
        if (!range_in_guest(r.addr, r.len) || std::memcmp(live_byte(r.addr), data, r.len) != 0) return false;
        data += r.len;
    }
    return true;
}

// Applies a recorded call in place of running it: stores first, then registers, then the elapsed
// time, so an interrupt taken during that time finds the finished results in memory.
void replay(CPUState *cpu, DsShard *s) {
    s_ds.st.replays++;
    s->replays++;
    const uint8_t *data = s->wd;
    for (uint32_t k = 0; k < s->nw; k++) {
        const DsRange &r = s->wr[k];
        bool ram = r.addr < kScratchBase;
        // Turns a shard address back into a guest address: 0x012345 becomes 0x80012345, and
        // scratchpad address 0x800010 becomes 0x1F000000 + 0x800010 = 0x1F800010.
        uint32_t base = ram ? 0x80000000u | r.addr : 0x1F000000u + r.addr;
        for (uint32_t i = 0; i < r.len; i++) psx_write_byte(base + i, data[i]);
        if (ram) dirty_ram_mark_executable_range(r.addr, r.len);
        data += r.len;
    }
    restore_regs(cpu, s->regs);
    s_ds.st.bytes_replayed += s->wr_bytes;
    // The recorded time passes in slices so that interrupts due inside it
    // are taken about where the function would have been interrupted.
    uint64_t left = s->cycles;
    // A recording of 5000 cycles passes as 2048, 2048 and 904, with an interrupt check at the
    // return address after each slice.
    while (left) {
        uint32_t step = left > kReplayStep ? kReplayStep : static_cast<uint32_t>(left);
        psx_cyc_charge(step);
        psx_cyc_batch_flush();
        left -= step;
        psx_check_interrupts_at(cpu, cpu->gpr[31]);
    }
    s_ds.st.cyc_credited += s->cycles;
    // Continues the guest at the return address, as the function's own return would have done.
    cpu->pc = cpu->gpr[31];
}

// --- Building a shard at the armed return. ---

int cmp_page(const void *a, const void *b) {
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Walks the flagged bytes of the touched pages in ascending order as
// maximal runs (never across the RAM/scratchpad seam). With ranges null
// it only counts.
void runs(const uint8_t *flags, DsRange *ranges, uint32_t *n_out, uint32_t *bytes_out) {
    uint32_t n = 0, bytes = 0;
    // A value that no shard address reaches, so the first flagged byte always opens a range.
    uint32_t run_end = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < s_ds.npages; k++) {
        uint32_t base = s_ds.pages[k] * 4096u, len = page_bytes(s_ds.pages[k]);
        for (uint32_t a = base; a < base + len; a++) {
            if (!flags[a]) continue;
            // A run may continue over a page boundary, which works only with sorted pages: flags
            // at 0x0FFF and 0x1000 become one range of length 2, while 0x7FFFFF and 0x800000 stay
            // apart.
            if (a == run_end && a != kScratchBase) {
                if (ranges) ranges[n - 1].len++;
            } else {
                if (ranges) ranges[n] = DsRange{a, 1};
                n++;
            }
            run_end = a + 1;
            bytes++;
        }
    }
    *n_out = n;
    *bytes_out = bytes;
}

// Turns the notes of a clean recording into a shard. It must run before clear_touched wipes the
// flags and saved bytes it is built from.
void build_shard(const CPUState *cpu) {
    std::qsort(s_ds.pages, s_ds.npages, sizeof s_ds.pages[0], cmp_page);
    uint32_t nr, nw, rd_bytes, wr_bytes;
    // A first pass only counts, so that the shard can be allocated at its exact size; the second
    // pass over the same flags fills in the ranges.
    runs(s_ds.rd_flag, nullptr, &nr, &rd_bytes);
    runs(s_ds.wr_flag, nullptr, &nw, &wr_bytes);
    DsShard *s = shard_alloc(nr, nw, rd_bytes, wr_bytes);
    // Without memory no shard is made, and a later call may be recorded instead.
    if (!s) return;
    runs(s_ds.rd_flag, s->rr, &nr, &rd_bytes);
    runs(s_ds.wr_flag, s->wr, &nw, &wr_bytes);
    uint8_t *p = s->rd;
    for (uint32_t k = 0; k < nr; k++) {
        // Inputs come from the saved copy, because the call may have overwritten them since.
        std::memcpy(p, s_ds.rd_orig + s->rr[k].addr, s->rr[k].len);
        p += s->rr[k].len;
    }
    p = s->wd;
    for (uint32_t k = 0; k < nw; k++) {
        // Outputs are read from memory at the return, so several stores to one address leave only
        // their final value.
        std::memcpy(p, live_byte(s->wr[k].addr), s->wr[k].len);
        p += s->wr[k].len;
    }
    s->key = s_ds.arm_key;
    std::memcpy(s->args, s_ds.arm_args, sizeof s->args);
    s->read_crc = crc32_compute(s->rd, s->rd_bytes);
    save_regs(cpu, s->regs);
    s->cycles = psx_get_cycle_count() - s_ds.arm_cyc0;
    s_ds.st.ok++;
    insert(s);
    ds_persist(s);
}

bool maps_ready() {
    // One pointer can stand for all three, since a partial allocation is undone below. The maps
    // are made for the first recording and kept until ds_reset.
    if (s_ds.rd_flag) return true;
    s_ds.rd_flag = static_cast<uint8_t *>(std::calloc(kSpace, 1));
    s_ds.wr_flag = static_cast<uint8_t *>(std::calloc(kSpace, 1));
    s_ds.rd_orig = static_cast<uint8_t *>(std::calloc(kSpace, 1));
    if (s_ds.rd_flag && s_ds.wr_flag && s_ds.rd_orig) return true;
    std::free(s_ds.rd_flag);
    std::free(s_ds.wr_flag);
    std::free(s_ds.rd_orig);
    s_ds.rd_flag = s_ds.wr_flag = s_ds.rd_orig = nullptr;
    return false;
}

} // namespace

extern "C" {

int32_t g_ds_recording;

void ds_note_read(uint32_t address, uint32_t width) {
    if (!g_ds_recording || s_ds.poisoned) return;
    for (uint32_t i = 0; i < width; i++) {
        int64_t c = classify(address, i);
        if (c < 0) return;
        uint32_t a = static_cast<uint32_t>(c);
        // A byte the call wrote earlier is its own output and not an input, so it must not be
        // verified later. One already read keeps its first value.
        if (s_ds.wr_flag[a] || s_ds.rd_flag[a]) continue;
        s_ds.rd_flag[a] = 1;
        s_ds.rd_orig[a] = *live_byte(a);
        touch(a);
        if (!count_byte()) return;
    }
}

void ds_note_write(uint32_t address, uint32_t width) {
    if (!g_ds_recording || s_ds.poisoned) return;
    for (uint32_t i = 0; i < width; i++) {
        int64_t c = classify(address, i);
        if (c < 0) return;
        uint32_t a = static_cast<uint32_t>(c);
        // Only the first store to a byte is counted. An earlier read flag stays set, so a byte
        // that is read and then written is both verified and replayed.
        if (s_ds.wr_flag[a]) continue;
        s_ds.wr_flag[a] = 1;
        touch(a);
        if (!count_byte()) return;
    }
}

void ds_note_dma_write(void) { poison(kPoisonDma); }
void ds_note_thread_switch(void) { poison(kPoisonThread); }
void ds_note_mmio(void) { poison(kPoisonMmio); }

void ds_init(const char *cache_dir, const char *game_id) {
    // Shards of another cache or game must never replay here.
    free_all_shards();
    // Clearing the list makes every key be looked up again in the new directory.
    s_ds.loaded_n = 0;
    // The directory stays empty until the new one is known to exist, so each early return below
    // leaves shards working in memory without files.
    s_ds.cache_dir[0] = 0;
    if (!cache_dir || !cache_dir[0]) return;
    char id[PSX_GAME_ID_MAX + 1];
    psx_game_id_sanitize(game_id, id);
    char dir[kDirCap];
    int n = std::snprintf(dir, sizeof dir, "%s/%s/datashards", cache_dir, id);
    // A truncated path would name a different directory, so it is refused rather than used.
    if (n < 0 || static_cast<size_t>(n) >= sizeof dir) {
        std::fprintf(stderr, "quorvalen: data shards are not stored: directory under %s is longer than %zu characters\n",
                     cache_dir, sizeof dir - 1);
        return;
    }
    // The error_code form reports failure without throwing.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvalen: data shards are not stored: cannot create %s: %s\n", dir,
                     ec.message().c_str());
        return;
    }
    std::memcpy(s_ds.cache_dir, dir, static_cast<size_t>(n) + 1);
}

void ds_reset(void) {
    // Recording ends and the observer is removed before the maps go, as a later note would
    // otherwise write into freed memory.
    if (g_ds_recording) {
        g_ds_recording = 0;
        psx_bus_observer_set(PSX_BUS_OBS_NOTES, nullptr);
    }
    free_all_shards();
    std::free(s_ds.rd_flag);
    std::free(s_ds.wr_flag);
    std::free(s_ds.rd_orig);
    // Also nulls the map pointers, so maps_ready allocates them anew, and leaves the feature
    // disabled.
    s_ds = DataShards{};
}

// Affects new entries only: a recording already open still runs to its return and is stored.
void ds_set_enabled(int on) { s_ds.enabled = on ? 1u : 0u; }

// Writes the members without enclosing braces, for the caller to place inside an object. Output
// that does not fit is dropped whole, leaving an empty string and 0.
int ds_stats_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    int n = std::snprintf(
        buf, size,
        "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
        "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
        "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
        "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
        static_cast<int>(s_ds.enabled), static_cast<unsigned long long>(s_ds.st.enters),
        static_cast<unsigned long long>(s_ds.st.replays), static_cast<unsigned long long>(s_ds.st.armed),
        static_cast<unsigned long long>(s_ds.st.ok), static_cast<unsigned long long>(s_ds.st.poisoned),
        static_cast<unsigned long long>(s_ds.st.verify_fail), s_ds.st.shards,
        static_cast<unsigned long long>(s_ds.st.bytes_replayed), static_cast<unsigned long long>(s_ds.st.cyc_credited),
        g_ds_recording ? 1 : 0, s_ds.st.last_key, s_ds.st.last_poison_key, s_ds.st.poison[kPoisonMmio],
        s_ds.st.poison[kPoisonDma], s_ds.st.poison[kPoisonThread], s_ds.st.poison[kPoisonBudget], s_ds.st.poison[kPoisonStale]);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = 0;
        return 0;
    }
    return n;
}

// Returns 1 when a shard was replayed, with pc already at the return address, and 0 when the
// function body has to run, possibly with a recording now open.
int psx_datashard_enter(struct CPUState *cpu, uint32_t key) {
    if (!s_ds.enabled) return 0;
    s_ds.st.enters++;
    s_ds.st.last_key = key;
    if (g_ds_recording) {
        // Another memoisable function called from the recorded one runs
        // as part of it; a re-entry or another context spoils the capture.
        if (key != s_ds.arm_key && cpu == s_ds.arm_cpu) return 0;
        poison(kPoisonStale);
        return 0;
    }
    ds_load_key(key);
    // Only the four register arguments select a shard; arguments on the stack are covered by the
    // read check once the function has read them.
    const uint32_t *args = &cpu->gpr[4];
    for (DsShard *s = s_ds.buckets[bucket_of(key)]; s; s = s->next) {
        if (s->key != key || std::memcmp(s->args, args, sizeof s->args) != 0) continue;
        if (!reads_match(s)) {
            // Counted per shard, not per call: the search goes on, because another shard of the
            // same key and arguments may hold the inputs now in memory.
            s_ds.st.verify_fail++;
            continue;
        }
        replay(cpu, s);
        return 1;
    }
    // Without the maps the call simply runs unrecorded.
    if (!maps_ready()) return 0;
    clear_touched();
    s_ds.arm_key = key;
    std::memcpy(s_ds.arm_args, args, sizeof s_ds.arm_args);
    s_ds.arm_sp = cpu->gpr[29];
    s_ds.arm_ra = cpu->gpr[31];
    s_ds.arm_cpu = cpu;
    // The start of the recorded time; build_shard stores the difference at the return.
    s_ds.arm_cyc0 = psx_get_cycle_count();
    // Set last, once the arming state is complete, because from here on the notes write to the
    // maps.
    g_ds_recording = 1;
    psx_bus_observer_set(PSX_BUS_OBS_NOTES, &kNotes);
    s_ds.st.armed++;
    return 0;
}

void psx_datashard_ret(struct CPUState *cpu) {
    // Returns of nested functions differ in stack pointer or return address and leave the
    // recording open.
    if (!g_ds_recording || cpu != s_ds.arm_cpu || cpu->gpr[29] != s_ds.arm_sp || cpu->gpr[31] != s_ds.arm_ra) return;
    g_ds_recording = 0;
    psx_bus_observer_set(PSX_BUS_OBS_NOTES, nullptr);
    // The verdict has to be read here, since clear_touched resets it.
    if (!s_ds.poisoned) build_shard(cpu);
    clear_touched();
}

} // extern "C"
