// The `.ranges` parser. Manifests come from outside the process (the
// compile command, the external generator, a copied cache), so every
// field is range-checked and the first fault rejects the file.
#include "overlay/overlay_manifest.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Turns manifest text into an array of entries in two stages and hands it over only if both
// succeed. The first stage walks the text line by line: an F record opens an entry, the R records
// after it attach ranges to that newest entry, and S and P records set values for the whole file.
// The second stage marks each entry with its structural validity, then checks the entries
// together. Faults in either stage lead to one exit that frees the array and leaves the caller's
// output untouched. The file reader only loads the bytes and passes them to the same parser.
constexpr size_t kMaxLine = 159;
constexpr size_t kMaxTextBeforeCr = 128;
constexpr int32_t kFirstCapacity = 1024;
// Far beyond any real manifest (32768 candidates of 16 ranges in text).
constexpr long kMaxFileBytes = 64l << 20;
constexpr uint32_t kSegMask = 0xE0000000u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr char kProvenancePrefix[] = "# quorvalen overlay provenance ";

// CR counts as a blank, so records on lines ending in CRLF parse without being trimmed first.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool is_segment(uint32_t s) { return s == 0x00000000u || s == 0x80000000u || s == 0xA0000000u; }

// Does nothing without a buffer. A line number of 0 leaves out the "line N: " prefix, which suits
// faults that belong to no single line.
void fail(char *err, size_t size, int line, const char *fmt, ...) {
    if (!err || !size) return;
    int n = line > 0 ? snprintf(err, size, "line %d: ", line) : 0;
    // snprintf returns the length it wanted, so a result of size or more means the prefix already
    // filled the buffer. Going on would make the subtraction below wrap to a huge size.
    if (n < 0 || static_cast<size_t>(n) >= size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err + n, size - static_cast<size_t>(n), fmt, ap);
    va_end(ap);
}

// One hex field: blanks, then 1 to max_digits digits, then a blank or the
// end. False on any other shape.
bool hex_field(const char *&p, const char *end, int max_digits, uint64_t *out) {
    while (p < end && is_blank(*p)) p++;
    uint64_t v = 0;
    int digits = 0;
    while (p < end) {
        char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            d = (c | 0x20) - 'a' + 10;
        else
            break;
        // Leading zeros count as digits: with a limit of 8, "080010000" is refused although its
        // value would fit. The limit also keeps v from overflowing, as 16 digits fill 64 bits
        // exactly.
        if (++digits > max_digits) return false;
        v = v << 4 | static_cast<uint64_t>(d);
        p++;
    }
    if (digits == 0) return false;
    // A digit run must end at a blank, so "80010000x" fails, and so does "0x80010000", which stops
    // at the x after one digit.
    if (p < end && !is_blank(*p)) return false;
    *out = v;
    return true;
}

bool only_blanks(const char *p, const char *end) {
    while (p < end)
        if (!is_blank(*p++)) return false;
    return true;
}

// Compares physical addresses, so an entry at 0xA0010000 lies inside a range starting at
// 0x80010000. The end is exclusive, and the 64-bit sum cannot wrap for large lengths.
bool phys_inside(uint32_t addr, const overlay_man_entry &e) {
    uint64_t a = addr & kPhysMask;
    for (int i = 0; i < e.nranges; i++) {
        uint64_t s = e.start[i] & kPhysMask;
        if (a >= s && a < s + e.len[i]) return true;
    }
    return false;
}

// May move the array, so a reference to an entry must be taken after this call. On failure the old
// block stays in m->entries and the caller still has to free it.
bool grow(overlay_manifest *m) {
    int32_t cap = m->capacity ? m->capacity * 2 : kFirstCapacity;
    void *p = realloc(m->entries, static_cast<size_t>(cap) * sizeof(overlay_man_entry));
    if (!p) return false;
    m->entries = static_cast<overlay_man_entry *>(p);
    m->capacity = cap;
    return true;
}

int compare_phys(const void *a, const void *b) {
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    // Compares rather than subtracts, because an unsigned difference would wrap and give qsort the
    // wrong sign.
    return x < y ? -1 : x > y;
}

// The checks over the whole file once every line has been read.
bool whole_manifest_ok(const overlay_manifest *m, char *err, size_t err_size) {
    if (m->count == 0) {
        fail(err, err_size, 0, "no F record");
        return false;
    }
    // This loop applies looser tests than man_structurally_valid: alignment and overlap, for
    // instance, are not looked at here, so an entry can pass it with valid set to 0.
    for (int32_t i = 0; i < m->count; i++) {
        const overlay_man_entry &e = m->entries[i];
        if (e.nranges < 1 || e.nranges > OVERLAY_MAN_MAX_RANGES) {
            fail(err, err_size, 0, "entry 0x%08X has no R record", e.addr);
            return false;
        }
        for (int r = 0; r < e.nranges; r++) {
            uint32_t s = e.start[r] & kPhysMask;
            // The mask catches starts at or above 8 MiB and the sum catches ranges that run past
            // it. A start of 0x807FFFFC with length 4 ends exactly at 0x800000 and passes; length
            // 8 ends at 0x800004 and is refused.
            if ((s & 0x1F800000u) || static_cast<uint64_t>(s) + e.len[r] > OVERLAY_MAN_PHYS_LIMIT) {
                fail(err, err_size, 0, "entry 0x%08X: range 0x%08X+0x%X lies beyond the first 8 MiB", e.addr,
                     e.start[r], e.len[r]);
                return false;
            }
        }
        if (!phys_inside(e.addr, e)) {
            fail(err, err_size, 0, "entry 0x%08X lies outside its ranges", e.addr);
            return false;
        }
    }
    uint32_t *phys = static_cast<uint32_t *>(malloc(static_cast<size_t>(static_cast<uint32_t>(m->count)) * sizeof(uint32_t)));
    if (!phys) {
        fail(err, err_size, 0, "out of memory");
        return false;
    }
    for (int32_t i = 0; i < m->count; i++) phys[i] = m->entries[i].addr & kPhysMask;
    // Sorting puts equal addresses side by side, so one pass over neighbours finds every
    // duplicate. The sort works on a copy, and the entries keep their file order, which the check
    // of the last entry below relies on.
    qsort(phys, static_cast<size_t>(m->count), sizeof(uint32_t), compare_phys);
    for (int32_t i = 1; i < m->count; i++) {
        if (phys[i] == phys[i - 1]) {
            fail(err, err_size, 0, "two entries at physical 0x%08X", phys[i]);
            free(phys);
            return false;
        }
    }
    free(phys);
    // Only the last entry has to be structurally valid for the file to be accepted. An earlier one
    // that fails the same test stays in the array with valid at 0, so users of the array must look
    // at that field.
    if (!man_structurally_valid(&m->entries[m->count - 1])) {
        fail(err, err_size, 0, "last entry 0x%08X is not a valid routine", m->entries[m->count - 1].addr);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Repeats the range count and bounds tests because it is also callable on entries that did not
// come through the parser. The entry address may be in any of the three segments, but the ranges
// must be written as kseg0 addresses, word-aligned and at least one word long.
int man_structurally_valid(const overlay_man_entry *e) {
    if (!e || e->nranges < 1 || e->nranges > OVERLAY_MAN_MAX_RANGES) return 0;
    uint32_t phys = e->addr & kPhysMask;
    if (!is_segment(e->addr & kSegMask) || (e->addr & 3u) || phys >= OVERLAY_MAN_PHYS_LIMIT) return 0;
    for (int i = 0; i < e->nranges; i++) {
        uint32_t s = e->start[i], n = e->len[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3u) || (n & 3u) || n < 4) return 0;
        if (static_cast<uint64_t>(s & kPhysMask) + n > OVERLAY_MAN_PHYS_LIMIT) return 0;
        for (int j = 0; j < i; j++) {
            uint64_t a0 = s, a1 = static_cast<uint64_t>(s) + n;
            uint64_t b0 = e->start[j], b1 = static_cast<uint64_t>(e->start[j]) + e->len[j];
            // Half-open overlap test against the earlier ranges. Ranges that only touch are
            // accepted: 0x80010000+0x10 followed by 0x80010010+0x8 shares no byte.
            if (a0 < b1 && b0 < a1) return 0;
        }
    }
    return phys_inside(e->addr, *e) ? 1 : 0;
}

void overlay_manifest_free(overlay_manifest *m) {
    if (!m) return;
    free(m->entries);
    // Clearing the struct drops the stale pointer and makes a second call harmless.
    memset(m, 0, sizeof *m);
}

int overlay_manifest_parse(const char *text, size_t size, overlay_manifest *out, char *err, size_t err_size) {
    if (err && err_size) err[0] = '\0';
    overlay_manifest m;
    memset(&m, 0, sizeof m);
    // Without an S record the entries must be in kseg0.
    m.segment = 0x80000000u;
    bool seen_segment = false;
    bool seen_provenance = false;
    int line_no = 0;
    const char *p = text ? text : "";
    const char *file_end = p + size;
    while (p < file_end) {
        line_no++;
        const char *nl = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(file_end - p)));
        // A last line without a newline is still parsed.
        const char *end = nl ? nl : file_end;
        const char *next = nl ? nl + 1 : file_end;
        size_t len = static_cast<size_t>(end - p);
        if (len > kMaxLine) {
            fail(err, err_size, line_no, "longer than %zu bytes", kMaxLine);
            goto bad;
        }
        for (const char *q = p; q < end; q++) {
            if (*q == '\0' || static_cast<unsigned char>(*q) >= 0x80) {
                fail(err, err_size, line_no, "NUL or non-ASCII byte");
                goto bad;
            }
        }
        {
            const char *cr = static_cast<const char *>(memchr(p, '\r', len));
            // Measures up to the first CR anywhere in the line, or to the line end if there is
            // none. The longer limit above therefore matters only for lines with a CR in them: 128
            // bytes, a CR and 30 more bytes make 159 and pass both tests.
            if (static_cast<size_t>((cr ? cr : end) - p) > kMaxTextBeforeCr) {
                fail(err, err_size, line_no, "text longer than %zu bytes", kMaxTextBeforeCr);
                goto bad;
            }
            // The line's own text, without the CR of a CRLF ending.
            const char *text_end = (end > p && end[-1] == '\r') ? end - 1 : end;
            size_t text_len = static_cast<size_t>(text_end - p);
            const size_t prefix_len = sizeof kProvenancePrefix - 1;
            if (text_len > 30 && text_len >= prefix_len && memcmp(p, kProvenancePrefix, prefix_len) == 0) {
                int32_t kind = -1;
                // The prefix is 31 bytes and the tag 9, so only a length of 40 matches. One
                // trailing space makes it 41 and leaves the kind at -1.
                if (text_len == 40 && memcmp(p + prefix_len, "hosted-v1", 9) == 0) kind = 1;
                if (text_len == 40 && memcmp(p + prefix_len, "orphan-v1", 9) == 0) kind = 2;
                // A second provenance line gives -1 even when it repeats the first one; it does
                // not reject the file.
                m.provenance = seen_provenance ? -1 : kind;
                seen_provenance = true;
            }
        }
        {
            const char *q = p;
            while (q < end && is_blank(*q)) q++;
            if (q >= end) goto next_line;
            char rec = *q;
            // The record letter must stand alone. Lines that begin with anything else, such as "#"
            // or a word like "Foo", are skipped without error.
            if ((rec != 'S' && rec != 'P' && rec != 'F' && rec != 'R') || (q + 1 < end && !is_blank(q[1])))
                goto next_line;
            q++;
            uint64_t a = 0, b = 0;
            switch (rec) {
            case 'S':
                if (!hex_field(q, end, 8, &a) || !only_blanks(q, end)) {
                    fail(err, err_size, line_no, "bad S record");
                    goto bad;
                }
                // Entries are checked against the segment as they are read, so changing it after
                // the first F record would leave earlier entries unchecked against the new value.
                if (seen_segment || m.count > 0) {
                    fail(err, err_size, line_no, "S record repeated or after an F record");
                    goto bad;
                }
                if (!is_segment(static_cast<uint32_t>(a))) {
                    fail(err, err_size, line_no, "segment 0x%08X is not kuseg, kseg0 or kseg1",
                         static_cast<uint32_t>(a));
                    goto bad;
                }
                m.segment = static_cast<uint32_t>(a);
                seen_segment = true;
                break;
            case 'P':
                if (!hex_field(q, end, 16, &a) || !only_blanks(q, end)) {
                    fail(err, err_size, line_no, "bad P record");
                    goto bad;
                }
                if (m.has_pair) {
                    fail(err, err_size, line_no, "second P record");
                    goto bad;
                }
                m.pair_id = a;
                m.has_pair = 1;
                break;
            // "F 80010000 1234ABCD" opens an entry at 0x80010000 with CRC 0x1234ABCD, and a
            // following "R 80010000 20" gives it the range 0x80010000 to 0x8001001F.
            case 'F': {
                if (!hex_field(q, end, 8, &a) || !hex_field(q, end, 8, &b) || !only_blanks(q, end)) {
                    fail(err, err_size, line_no, "bad F record");
                    goto bad;
                }
                uint32_t addr = static_cast<uint32_t>(a);
                if ((addr & kSegMask) != m.segment) {
                    fail(err, err_size, line_no, "entry 0x%08X is not in the manifest's segment 0x%08X", addr,
                         m.segment);
                    goto bad;
                }
                if (m.count == m.capacity && !grow(&m)) {
                    fail(err, err_size, line_no, "out of memory");
                    goto bad;
                }
                overlay_man_entry &e = m.entries[m.count++];
                // realloc leaves new memory uninitialised, and R records append at nranges, which
                // must therefore start at 0.
                memset(&e, 0, sizeof e);
                e.addr = addr;
                e.crc = static_cast<uint32_t>(b);
                break;
            }
            case 'R': {
                if (!hex_field(q, end, 8, &a) || !hex_field(q, end, 8, &b) || !only_blanks(q, end)) {
                    fail(err, err_size, line_no, "bad R record");
                    goto bad;
                }
                // An R record before the first F record has no entry to join and is dropped,
                // though a malformed one has already rejected the file.
                if (m.count == 0) break;
                overlay_man_entry &e = m.entries[m.count - 1];
                if (e.nranges >= OVERLAY_MAN_MAX_RANGES) {
                    fail(err, err_size, line_no, "more than %d R records for entry 0x%08X", OVERLAY_MAN_MAX_RANGES,
                         e.addr);
                    goto bad;
                }
                if (b == 0) {
                    fail(err, err_size, line_no, "R record of length 0");
                    goto bad;
                }
                e.start[e.nranges] = static_cast<uint32_t>(a);
                e.len[e.nranges] = static_cast<uint32_t>(b);
                e.nranges++;
                break;
            }
            }
        }
    next_line:
        p = next;
    }
    // Must run after the last line, since R records keep adding ranges to an entry until the next
    // F record.
    for (int32_t i = 0; i < m.count; i++) m.entries[i].valid = man_structurally_valid(&m.entries[i]);
    if (!whole_manifest_ok(&m, err, err_size)) goto bad;
    *out = m;
    // The caller now owns the entries array.
    return 1;
bad:
    // The pointer is either null or the live block, even after a failed grow, so one free covers
    // every jump here.
    free(m.entries);
    return 0;
}

int overlay_manifest_read(const char *path, overlay_manifest *out, char *err, size_t err_size) {
    // Binary mode keeps the size from ftell equal to the number of bytes read, which the
    // short-read test depends on.
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        fail(err, err_size, 0, "cannot open %s", path ? path : "(null)");
        return 0;
    }
    char *buf = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || size > kMaxFileBytes || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        fail(err, err_size, 0, "%s: unreadable or too large", path);
        return 0;
    }
    // The extra byte avoids a zero-size malloc, which may return null. An empty file thus reaches
    // the parser and fails there with "no F record".
    buf = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        fclose(f);
        fail(err, err_size, 0, "%s: out of memory", path);
        return 0;
    }
    size_t got = fread(buf, 1, static_cast<size_t>(size), f);
    fclose(f);
    if (got != static_cast<size_t>(size)) {
        free(buf);
        fail(err, err_size, 0, "%s: short read", path);
        return 0;
    }
    int ok = overlay_manifest_parse(buf, got, out, err, err_size);
    // Entries hold only numbers and no pointers into the text, so the buffer can go as soon as
    // parsing ends.
    free(buf);
    return ok;
}

}  // extern "C"
