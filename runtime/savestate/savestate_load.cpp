// The machine-state checker and loader. A load reads and checks every
// section (the header against this session, each section's structure, its
// inflated size and its content through the section's pure check), then
// vetoes the PC, and only then applies: nothing changes for a container
// that is refused.
#include <zlib.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/mod_memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "mods/mod_runtime.h"
#include "platform/regular_file.h"
#include "psx_cpu.h"
#include "psx_fatal.h"
#include "savestate/savestate_container.h"
#include "savestate/savestate_sections.h"

namespace {

using Clock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system time during a load cannot distort the
// timing line that load_body prints.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The last load's failure: the section it stopped at and why, as a
// sentence for the user.
struct LoadFailure {
    // Stays 0 when a load is refused before anything is applied; a non-zero tag means that
    // applying had begun.
    uint32_t section = 0;
    char error[256] = {};
};
// One record for the whole process. load_body clears it on entry, also when it calls itself to
// roll back, which is why the refused section is held in a local across that call.
LoadFailure s_failure;
void set_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void set_error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // A longer message is cut to 255 characters and still terminated.
    std::vsnprintf(s_failure.error, sizeof s_failure.error, fmt, ap);
    va_end(ap);
}

// Comma-joined reason words into a caller buffer, cut to fit.
struct Reason {
    char *buf;
    size_t cap;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

void Reason::add(const char *fmt, ...) {
    // A null buffer or zero capacity turns the call into a no-op, so the checker can add reasons
    // without testing whether the caller wants them.
    if (!buf || cap == 0) return;
    char word[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(word, sizeof word, fmt, ap);
    va_end(ap);
    size_t len = std::strlen(buf);
    if (len > 0) {
        // Needs room for the comma, one character and the terminator, so the list never ends in a
        // bare comma. With cap 10 and len 7 the comma goes to 7, one character to 8 and the
        // terminator to 9; with len 8 the word is dropped whole.
        if (len + 2 >= cap) return;
        buf[len++] = ',';
        buf[len] = '\0';
    } else if (len + 1 >= cap) {
        return;
    }
    std::snprintf(buf + len, cap - len, "%s", word);
}

// One checked section. data points either into the container or at the unpacked copy in owned, so
// the container must outlive the entry.
struct Entry {
    uint32_t tag;
    const uint8_t *data;
    uint32_t size;
    // Heap copy of an unpacked section, null for one stored as is. Entries frees it, not Entry, so
    // copying an Entry does not duplicate ownership.
    uint8_t *owned;
};

// Owns the unpacked copies for the length of one load; its destructor releases them on every
// return path of load_body.
struct Entries {
    std::vector<Entry> list;
    ~Entries() {
        for (Entry &e : list) std::free(e.owned);
    }
};

// Plain takes a rollback of its own, Checked asks pc_ok instead, Quiet does neither and also skips
// the device resync. As Quiet takes no rollback, the nested load in load_body cannot nest again.
enum class Mode { Plain, Checked, Quiet };

// Parses, inflates and checks exactly count sections. Pure: 1 when every
// section is well formed and passes its check.
int parse_sections(const uint8_t *data, size_t size, uint32_t count, bs::LoadCtx &l, Entries &out,
                   double *inflate_ms) {
    // off never passes size: the header length was checked before this call, and each step below
    // is tested before it is taken. The unsigned size - off therefore cannot wrap.
    size_t off = bs::kHeaderWords * 4;
    uint64_t inflated = 0;
    out.list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (size - off < 16) {
            set_error("the file is truncated (it ends before section %u of %u)", i + 1, count);
            return 0;
        }
        const uint32_t tag = bs::rd32(data + off);
        const uint32_t flag = bs::rd32(data + off + 4);
        const uint64_t len = bs::rd64(data + off + 8);
        off += 16;
        // len is compared with the bytes left, not added to off, so a huge 64-bit length cannot
        // overflow the test. With size 100 and off 52, a length of 48 fits and 49 is refused.
        if (len > BOOT_STATE_MAX_BYTES || len > size - off) {
            set_error("the file is truncated (section %u runs past its end)", tag);
            return 0;
        }
        const uint8_t *payload = data + off;
        // Moved past the payload before it is judged, so each continue below lands on the next
        // section header.
        off += static_cast<size_t>(len);
        const bs::Section *sec = bs::section_for(tag);
        // A known tag appears once; unknown tags are skipped unread.
        if (sec && tag <= 31 && (l.seen & (1u << tag))) {
            set_error("the file is damaged (section %u appears twice)", tag);
            return 0;
        }
        Entry e{tag, payload, static_cast<uint32_t>(len), nullptr};
        if (flag == 1) {
            // A packed payload is a 4-byte unpacked size followed by a zlib stream, and is
            // accepted from version 4 on. Refusals here that set no message get the general one
            // from load_body.
            if (l.version <= 3 || len < 4) return 0;
            const uint32_t raw = bs::rd32(payload);
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES) return 0;
            // An unknown packed section has its size word checked but is neither unpacked nor
            // counted towards the total.
            if (!sec) continue;
            // max_size and exact are consulted for packed sections only, before memory is
            // allocated. A section stored as is goes straight to validate, so each validate has to
            // check the length itself.
            const uint64_t limit = sec->max_size();
            if (raw > limit || (sec->exact && raw != limit)) return 0;
            // Bounds the sum over all packed sections, since many that each stay within their own
            // limit could still add up to far too much memory.
            if (inflated + raw > bs::kInflateTotalCap) return 0;
            inflated += raw;
            const auto t0 = Clock::now();
            e.owned = static_cast<uint8_t *>(std::malloc(raw));
            if (!e.owned) return 0;
            uLongf got = raw;
            const int z = uncompress(e.owned, &got, payload + 4, static_cast<uLong>(len - 4));
            *inflate_ms += ms_since(t0);
            // zlib may succeed with fewer bytes than announced, so the size is compared too. The
            // entry is not in the list yet, so its buffer is freed by hand here.
            if (z != Z_OK || got != raw) {
                std::free(e.owned);
                set_error(z == Z_DATA_ERROR ? "the file is damaged (section %u fails its checksum)"
                                            : "the file is damaged (section %u does not unpack to its size)",
                          tag);
                return 0;
            }
            e.data = e.owned;
            e.size = raw;
        } else if (flag != 0) {
            // Flags other than 0 and 1 are refused even on unknown tags, because the unknown-tag
            // skip comes after this test.
            return 0;
        } else if (!sec) {
            continue;
        }
        // Added before validation so that the destructor of Entries frees the copy if validate
        // refuses.
        out.list.push_back(e);
        if (!sec->validate(e.data, e.size, l)) {
            set_error("section %u holds what this machine cannot take (another build or a damaged file)", tag);
            return 0;
        }
        // Set after validate, which therefore sees only the sections before it in the file; two
        // validates test their own bit and would refuse themselves if it were set earlier.
        if (tag <= 31) l.seen |= 1u << tag;
    }
    return 1;
}

// Which sections are required depends on the container's version and on this session's mods, so
// the table is asked again for each load. An optional section may be missing and then keeps the
// machine's present values.
int required_present(const bs::LoadCtx &l) {
    size_t count = 0;
    const bs::Section *table = bs::sections(&count);
    for (size_t i = 0; i < count; ++i)
        if (table[i].required(l) && !(l.seen & (1u << table[i].tag))) return 0;
    return 1;
}

int load_body(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, CPUState *ctx, Mode mode,
              boot_state_pc_ok_fn pc_ok, int notify);

int apply_one(const Entry &e, bs::LoadCtx &l) {
    BootStateTestSeams &seams = *boot_state_test_seams();
    // Lets a test make a chosen section refuse a set number of times. In a plain load, a count of
    // 1 fails the load and lets the rollback through; a count of 2 also fails the rollback, which
    // applies the same tag.
    if (seams.fail_apply_count && e.tag == seams.fail_apply_tag) {
        seams.fail_apply_count--;
        return 0;
    }
    return bs::section_for(e.tag)->apply(e.data, e.size, l);
}

// Applies the checked sections in file order; the CPU timing goes after
// the cycle counter it is rebased on, the mod blob after everything.
int apply_sections(Entries &es, bs::LoadCtx &l, double t_apply[3]) {
    // Pointers into the list, which is not changed while sections are applied, so they stay valid
    // until used below.
    const Entry *timing = nullptr, *blob = nullptr;
    for (const Entry &e : es.list) {
        if (e.tag == bs::kTagCpuTiming) {
            timing = &e;
            continue;
        }
        if (e.tag == bs::kTagModBlob) {
            blob = &e;
            continue;
        }
        const auto t0 = Clock::now();
        const int ok = apply_one(e, l);
        const int bucket = e.tag == bs::kTagRam ? 0 : e.tag == bs::kTagVram ? 1 : e.tag == bs::kTagSpuRam ? 2 : 3;
        t_apply[bucket] += ms_since(t0);
        if (!ok) {
            s_failure.section = e.tag;
            return 0;
        }
    }
    const auto t0 = Clock::now();
    // timing_apply adds the saved distances to the current cycle counter, so running it before the
    // cycles section would base them on the old counter.
    if (timing && !apply_one(*timing, l)) {
        s_failure.section = bs::kTagCpuTiming;
        return 0;
    }
    // Calls the mod reader directly, since blob_apply in the table does nothing; the test seam in
    // apply_one therefore does not reach the blob.
    if (blob && !psx_mod_snapshot_read(blob->data, blob->size)) {
        s_failure.section = bs::kTagModBlob;
        return 0;
    }
    t_apply[3] += ms_since(t0);
    return 1;
}

int load_body(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, CPUState *ctx, Mode mode,
              boot_state_pc_ok_fn pc_ok, int notify) {
    const auto t_start = Clock::now();
    s_failure.section = 0;
    s_failure.error[0] = '\0';
    if (!ctx || !psx_mod_snapshot_ready()) {
        set_error("the machine cannot take a state just now");
        return 0;
    }
    char reason[256];
    if (!boot_state_check_buffer(data, size, bios, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject \u2014 %s\n", reason[0] ? reason : "unknown");
        if (!data || size < bs::kHeaderWords * 4)
            set_error("the file is truncated (%zu bytes, shorter than a header)", data ? size : 0);
        else if (bs::rd32(data) != BOOT_STATE_MAGIC)
            set_error("the file is not a save state");
        else
            set_error("it was saved on another machine (%s)", reason[0] ? reason : "unknown");
        return 0;
    }
    // Header word 7, at byte 28, counts the sections. The session check does not look at it, so
    // its range is tested here before parse_sections reserves room for that many entries.
    const uint32_t count = bs::rd32(data + 28);
    if (count < 1 || count > bs::kMaxSections) {
        set_error("the file is damaged (it counts %u sections)", count);
        return 0;
    }
    bs::LoadCtx l{ctx, bs::rd32(data + 4), 0};
    Entries es;
    double inflate_ms = 0;
    if (!parse_sections(data, size, count, l, es, &inflate_ms)) {
        // Fills in a message for the parse refusals that set none, and keeps the more exact one
        // where there is one.
        if (!s_failure.error[0]) set_error("the file is damaged (a section is malformed)");
        return 0;
    }
    if (!required_present(l)) {
        set_error("the file is truncated (a section this machine needs is missing)");
        return 0;
    }

    if (mode == Mode::Checked && pc_ok) {
        uint32_t pc = 0;
        // cpu_write puts the 32 general registers first, so the PC lies at byte 32 * 4 = 128. The
        // CPU section is required and its length checked, so the read stays inside it.
        for (const Entry &e : es.list)
            if (e.tag == bs::kTagCpu) pc = bs::rd32(e.data + 128);
        if (!pc_ok(pc)) {
            std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", pc);
            set_error("it would resume at 0x%08X, where this session has no code to run", pc);
            return 0;
        }
    }

    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    // Taken after all checks, so a refused container costs no snapshot, and before the first
    // apply, while the machine is still whole. A checked load relies on the rollback its caller
    // holds.
    if (mode == Mode::Plain && !boot_state_save_buffer_raw(ctx, bios, entry, &rollback, &rollback_len)) {
        std::fprintf(stderr, "boot_state: reject \u2014 cannot capture rollback\n");
        return 0;
    }
    double t_apply[4] = {0, 0, 0, 0};
    if (!apply_sections(es, l, t_apply)) {
        const uint32_t failed = s_failure.section;
        std::fprintf(stderr, "boot_state: section %u refused while applying\n", failed);
        set_error("section %u was refused while restoring it", failed);
        if (rollback) {
            // The snapshot goes through the same checks and apply steps as a file. If it fails as
            // well, the machine is a mix of two states, and the run halts instead of going on with
            // it.
            if (!load_body(rollback, rollback_len, bios, entry, ctx, Mode::Quiet, nullptr, 0)) {
                char msg[160];
                std::snprintf(msg, sizeof msg,
                              "boot_state: rollback failed after section %u refused; the machine state is lost",
                              failed);
                std::free(rollback);
                psx_fatal_halt(msg);
            }
            std::free(rollback);
        }
        // The nested load reset the recorded section to 0, so the one that really refused is put
        // back for boot_state_last_failed_section.
        s_failure.section = failed;
        return 0;
    }
    std::free(rollback);
    // Needed in every mode, the quiet one included, because each successful load has replaced main
    // RAM.
    overlay_watch_invalidate_after_ram_restore();
    // The devices' sync point and the delivery state follow the restored
    // machine here, so every caller gets a consistent machine. The quiet
    // load is a rollback to the machine the caller is still running on: it
    // returns into that caller and leaves its escape state alone.
    if (mode != Mode::Quiet) {
        psx_cycles_resync_after_restore(ctx);
        interrupts_resync_after_restore();
    }
    // The mods get the whole container as it was passed in, and only after the machine is complete
    // and resynced.
    if (notify) psx_mod_snapshot_notify_loaded(data, size);
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, t_apply[0], t_apply[1], t_apply[2], t_apply[3], ms_since(t_start), size);
    return 1;
}

int load_file(const char *path, uint32_t bios, uint32_t entry, CPUState *ctx, Mode mode, boot_state_pc_ok_fn pc_ok) {
    uint8_t *data = nullptr;
    size_t len = 0;
    long fsize = -1;
    if (!bs::read_file(path, bs::kHeaderWords * 4, BOOT_STATE_MAX_BYTES, &data, &len, &fsize)) {
        // read_file leaves the size at -1 when the path is null or the file cannot be opened or
        // measured. From the else branch on, path is therefore known not to be null.
        if (fsize < 0) {
            std::fprintf(stderr, "boot_state: reject \u2014 missing %s\n", path ? path : "(null)");
            set_error("the file is missing or cannot be read");
        } else {
            std::fprintf(stderr, "boot_state: reject \u2014 bad size %ld for %s\n", fsize, path);
            if (static_cast<unsigned long>(fsize) < bs::kHeaderWords * 4)
                set_error("the file is truncated (%ld bytes, shorter than a header)", fsize);
            else
                set_error("the file is %ld bytes, larger than a save state may be", fsize);
        }
        return 0;
    }
    const int ok = load_body(data, len, bios, entry, ctx, mode, pc_ok, 1);
    std::free(data);
    return ok;
}

} // namespace

namespace bs {

// On success the caller owns the buffer and frees it. On failure out is null and len 0, while
// size_out still holds the measured size if there was one, so the caller can report it. Both
// limits are inclusive.
int read_file(const char *path, size_t min, size_t max, uint8_t **out, size_t *len, long *size_out) {
    *out = nullptr;
    *len = 0;
    *size_out = -1;
    FILE *f = nullptr;
    if (!path || psx_fopen_regular(path, &f) != PSX_REGULAR_OK) return 0;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    *size_out = n;
    if (n < 0 || static_cast<unsigned long>(n) < min || static_cast<unsigned long>(n) > max ||
        std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    // Asks for at least one byte, because malloc(0) may return null and an empty file would then
    // look like a failed allocation.
    auto *buf = static_cast<uint8_t *>(std::malloc(n ? static_cast<size_t>(n) : 1));
    const bool ok = buf && std::fread(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return 0;
    }
    *out = buf;
    *len = static_cast<size_t>(n);
    return 1;
}

} // namespace bs

// Checks the size alone, not the magic or the version, so a header that belongs to another session
// can still be read.
extern "C" int boot_state_parse_header(const uint8_t *data, size_t size, uint32_t out[9]) {
    if (!data || !out || size < bs::kHeaderWords * 4 || size > BOOT_STATE_MAX_BYTES) return 0;
    for (uint32_t i = 0; i < bs::kHeaderWords; ++i) out[i] = bs::rd32(data + 4 * i);
    return 1;
}

extern "C" int boot_state_check_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                       char *reason, size_t reason_size) {
    // Either half missing disables both: a null reason gets capacity 0, and a zero size gets a
    // null buffer.
    Reason r{reason_size ? reason : nullptr, reason ? reason_size : 0};
    if (r.buf) r.buf[0] = '\0';
    if (!data || size < bs::kHeaderWords * 4) {
        r.add("missing_or_truncated");
        return 0;
    }
    if (size > BOOT_STATE_MAX_BYTES) {
        r.add("too_large");
        return 0;
    }
    uint32_t h[9];
    if (!boot_state_parse_header(data, size, h)) {
        r.add("header_parse");
        return 0;
    }
    int ok = 1;
    if (h[0] != BOOT_STATE_MAGIC) {
        r.add("magic=%08X(want %08X)", h[0], BOOT_STATE_MAGIC);
        ok = 0;
    }
    const uint32_t term8 = psx_ram_8mb_active() ? bs::kLayout8MiB : 0u;
    // layout_word joins its terms with XOR, so applying three of them again strips them and leaves
    // the snapshot cookie of the session that saved, which the mod runtime then compares with its
    // own.
    const uint32_t file_cookie = h[8] ^ psx_mod_memory_layout_cookie() ^ term8 ^ bs::kLayoutConst;
    if (!psx_mod_snapshot_layout_cookie_matches(file_cookie)) {
        // True when the main RAM size is the sole difference. A container from an 8 MiB session,
        // loaded into a 2 MiB one, gives main_ram=8MiB(want 2MiB).
        if ((h[8] ^ bs::kLayout8MiB) == bs::layout_word())
            r.add("main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u, memory_get_ram_bytes() / 1048576u);
        else
            r.add("enhancement_memory_layout_or_execution_profile_or_host_provider");
        return 0;
    }
    // From here on mismatches do not return at once, so the reason lists each header word that
    // differs.
    if (h[1] < bs::kVersionMin || h[1] > bs::kVersionMax) {
        r.add("version=%u(want %u..%u)", h[1], bs::kVersionMin, bs::kVersionMax);
        ok = 0;
    }
    if (h[2] != bios) {
        r.add("bios=%08X(want %08X)", h[2], bios);
        ok = 0;
    }
    if (h[3] != entry) {
        r.add("entry=%08X(want %08X)", h[3], entry);
        ok = 0;
    }
    if (h[4] != bs::kCodegenHash) {
        r.add("codegen_hash=%08X(want %08X)", h[4], bs::kCodegenHash);
        ok = 0;
    }
    if (h[5] != bs::kAbiTag) {
        r.add("abi_tag=%d(want %d)", static_cast<int>(h[5]), static_cast<int>(bs::kAbiTag));
        ok = 0;
    }
    if (h[6] != bs::kCodegenVersion) {
        r.add("codegen_ver=%u(want %u)", h[6], bs::kCodegenVersion);
        ok = 0;
    }
    return ok;
}

extern "C" int boot_state_load_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                      CPUState *ctx) {
    return load_body(data, size, bios, entry, ctx, Mode::Plain, nullptr, 1);
}

extern "C" int boot_state_load_buffer_checked(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                              CPUState *ctx, boot_state_pc_ok_fn pc_ok) {
    return load_body(data, size, bios, entry, ctx, Mode::Checked, pc_ok, 1);
}

extern "C" int boot_state_load_buffer_quiet(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                            CPUState *ctx) {
    return load_body(data, size, bios, entry, ctx, Mode::Quiet, nullptr, 0);
}

extern "C" int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *ctx) {
    return load_file(path, bios, entry, ctx, Mode::Plain, nullptr);
}

extern "C" int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *ctx,
                                       boot_state_pc_ok_fn pc_ok) {
    return load_file(path, bios, entry, ctx, Mode::Checked, pc_ok);
}

// Takes ownership of rollback and frees it on both paths. failed must be passed in because the
// quiet load overwrites the recorded section, which then names where the undo stopped, or 0 if it
// was refused before applying.
extern "C" void boot_state_restore_or_halt(uint8_t *rollback, size_t len, uint32_t bios, uint32_t entry,
                                           CPUState *ctx, uint32_t failed, const char *what, const char *undo) {
    if (!boot_state_load_buffer_quiet(rollback, len, bios, entry, ctx)) {
        char msg[200];
        std::snprintf(msg, sizeof msg, "%s stopped at section %u and %s failed at section %u; the machine state is lost",
                      what, failed, undo, boot_state_last_failed_section());
        std::free(rollback);
        psx_fatal_halt(msg);
    }
    std::free(rollback);
}

extern "C" uint32_t boot_state_last_failed_section(void) { return s_failure.section; }

// Points at the shared record, so the text changes with the next load; copy it to keep it.
extern "C" const char *boot_state_last_load_error(void) { return s_failure.error; }

extern "C" void boot_state_set_disc_identity(const char *identity) { bs::set_disc_identity(identity); }

extern "C" const char *boot_state_disc_identity(void) { return bs::disc_identity(); }

// Reads the disc name without comparing the header with this session, so it also works on a
// container that could not be loaded here. Nothing is unpacked, and the search ends at the first
// section that does not fit.
extern "C" int boot_state_disc_identity_of(const uint8_t *data, size_t size, char *out, size_t cap) {
    if (out && cap) out[0] = '\0';
    if (!data || size < bs::kHeaderWords * 4 || bs::rd32(data) != BOOT_STATE_MAGIC) return 0;
    const uint32_t count = bs::rd32(data + 28);
    size_t off = bs::kHeaderWords * 4;
    for (uint32_t i = 0; i < count && i < bs::kMaxSections; ++i) {
        if (size - off < 16) return 0;
        const uint32_t tag = bs::rd32(data + off), flag = bs::rd32(data + off + 4);
        const uint64_t len = bs::rd64(data + off + 8);
        off += 16;
        if (len > size - off) return 0;
        // Written whole: too short to be worth compressing.
        if (tag == bs::kTagDisc && flag == 0 && len >= 1 && len <= bs::kDiscIdentityMax) {
            // Accepts 0x21 to 0x7E, which leaves out the space and control characters; one byte
            // outside that range means no identity.
            for (uint64_t k = 0; k < len; ++k)
                if (data[off + k] < 0x21 || data[off + k] > 0x7E) return 0;
            // The payload has no terminator, so the length bounds the copy. A small out buffer
            // gets a cut name and the result is still 1.
            if (out && cap) std::snprintf(out, cap, "%.*s", static_cast<int>(len), data + off);
            return 1;
        }
        off += static_cast<size_t>(len);
    }
    return 0;
}
