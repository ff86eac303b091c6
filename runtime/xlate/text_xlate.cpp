/*
 * Loads translation tables from TOML files and brings their texts into the running game by
 * redirecting argument registers, patching guest RAM in place and replacing uploaded VRAM pixels.
 * Loading fills s_x, arms its atomics and installs the hooks. The dispatch hook reads the record
 * behind an argument register, hashes it, looks the hash up and points the register at a
 * translated copy below the stack; every 512th call also retries the pending RAM patches. The same
 * hook gathers texts for the JSON report. One mutex guards the lists, and functions ending in
 * _locked expect the caller to hold it.
 */
#include "xlate/text_xlate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/json_out.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_seams.h"
#include "platform/regular_file.h"
#include "platform/toml_text.h"
#include "psx_cpu.h"
#include "xlate/sjis_text.h"
#include "xlate/text_xlate_diag.h"

namespace {

namespace fs = std::filesystem;

// What one folder and one file may hold before they are refused: more
// tables than anyone writes, a text no screen shows, a file no table
// needs (a full-VRAM patch in hex is 4 MiB).
constexpr size_t kMaxTableFiles = 1024;
constexpr uint64_t kMaxTableBytes = 16u << 20;
// A table of the largest size could still hold millions of values in one
// inline array or millions of headers; parsing either takes gigabytes, so
// both are bounded before the library sees the text.
constexpr size_t kMaxInlineEntries = 4096;
constexpr size_t kMaxTableHeaders = 65536;
// The limits take a function of a string; here the answer is the same for whatever string is
// passed.
size_t table_header_limit(const std::string &) { return kMaxTableHeaders; }
constexpr PsxTomlLimits kTableLimits{64, kMaxInlineEntries, table_header_limit};
constexpr size_t kMaxTextBytes = 64u << 10;
// Once this many distinct texts are held, new ones are dropped while known ones go on counting.
constexpr size_t kMaxInventory = 60000;
// The first copy starts this far under sp and runs upward. It takes at most 514 bytes with its
// terminator, so at least 1790 bytes stay free for the frames of the called function.
constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kStackFloor = 0x80001000u;
// Counted without the terminator, which takes up to two bytes more.
constexpr uint32_t kReplacementMax = 512;

// The text is UTF-8 while the entry sits in a FileTables, and game bytes once load_tables_locked
// has moved it into s_x.table.
struct TableEntry {
    std::string text;
    int32_t term;
};

// A label in a field of fixed width, counted in bytes. The source may be shorter than the field;
// the translation is cut or padded with spaces to fill it.
struct GlyphLabel {
    uint32_t addr, width;
    std::vector<uint8_t> src;
    std::string text;
    bool patched;
};

// A message overwritten where it lies. Here src is both the condition for the patch and the limit
// on the length of the text.
struct MsgInplace {
    uint32_t addr;
    std::vector<uint8_t> src;
    std::string text;
    int32_t term;
    bool done;
};

struct MsgSep {
    uint32_t addr;
    bool done;
};

// Both pixel lists hold w * h halfwords, row by row. Unlike the RAM patches this one has no done
// flag: it is applied again whenever its source pixels turn up, and applied counts how often.
struct VramPatch {
    int32_t x, y, w, h;
    std::vector<uint16_t> src, repl;
    uint64_t applied;
};

// Only the first 96 bytes are kept for display, while length gives the whole record, up to 511
// bytes.
struct CapturedText {
    uint8_t bytes[96];
    uint8_t stored;
    uint16_t length;
    uint32_t addr, pc, ra, first_frame;
    uint64_t count;
    int32_t term;
    bool translated;
};

// The module's state: the language and folder, the tables loaded from it,
// the patches still to apply and the captured texts, under the mutex. The
// dispatch and upload hooks read the atomics without the lock, as their
// fast test.
struct XlateState {
    // The mutex is not recursive: a function that takes it must not be called while it is held.
    // The dispatch hook therefore calls the passes, capture and replacement_bytes without it.
    std::mutex mtx;
    std::string lang = "en";
    std::string dir;
    std::atomic<bool> capture_on{false};
    std::atomic<bool> apply_armed{false};
    // While a count is zero the hook skips that pass, or the upload test, without touching the
    // mutex.
    std::atomic<int32_t> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0}, vram_patch_n{0};
    // Keyed by xlate_source_hash of the source bytes without their terminator, as is inv below.
    std::unordered_map<uint64_t, TableEntry> table;
    std::vector<GlyphLabel> glyph_labels;
    std::vector<MsgInplace> msg_inplace;
    std::vector<MsgSep> msg_seps;
    std::vector<VramPatch> vram_patches;
    std::unordered_map<uint64_t, CapturedText> inv;
    // Diagnostics: the hook's calls and replacements, and where the last
    // replacements were written.
    struct {
        std::atomic<uint64_t> calls{0}, hits{0};
        // Start addresses of the last 32 copies; zero marks a slot not used yet.
        uint32_t scratch_ring[32] = {};
        std::atomic<uint32_t> scratch_pos{0};
    } diag;
};
XlateState s_x;

bool env_starts_with_1(const char *name) {
    const char *v = std::getenv(name);
    return v && v[0] == '1';
}
bool allow_nul() {
    // The variable is read on first use and kept, so a later change to the environment has no
    // effect, not even on a reload.
    static const bool on = env_starts_with_1("PSX_XLATE_ALLOW_NUL");
    return on;
}
bool little_endian_codes() {
    static const bool on = env_starts_with_1("PSX_XLATE_LE");
    return on;
}

// ---- Guest RAM through the window ----

uint8_t ram_get(const uint8_t *ram, uint32_t a) { return ram[(a & g_psx_ram_mask) & 0x1FFFFFFFu]; }
void ram_put(uint8_t *ram, uint32_t a, uint8_t v) { ram[(a & g_psx_ram_mask) & 0x1FFFFFFFu] = v; }
// [a, a + n) lies inside the window (n may be 0).
bool range_in_window(uint32_t a, uint32_t n) {
    if (!xlate_in_window(a)) return false;
    if (n == 0) return true;
    // The first comparison catches an end that wraps past 2^32. Testing the two ends is enough for
    // a range no longer than the 8 MiB window: 0x807FFFFE with n = 2 passes, with n = 3 the last
    // byte is 0x80800000 and fails.
    const uint32_t last = a + (n - 1);
    return last >= a && xlate_in_window(last);
}
// The caller checks the range first, since the reads here do not.
bool ram_equals(const uint8_t *ram, uint32_t a, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); i++)
        if (ram_get(ram, a + static_cast<uint32_t>(i)) != bytes[i]) return false;
    return true;
}
// The text guard keeps physical addresses: the written bytes are blessed
// where they lie in RAM, in two parts where they run past its end and wrap
// to its start.
void ram_write_blessed(uint8_t *ram, uint32_t a, const std::vector<uint8_t> &bytes, uint32_t bless_len) {
    // The bytes go in before the blessing, which is handed a pointer to what RAM holds by then.
    for (size_t i = 0; i < bytes.size(); i++) ram_put(ram, a + static_cast<uint32_t>(i), bytes[i]);
    for (uint32_t done = 0; done < bless_len;) {
        const uint32_t p = (a + done) & g_psx_ram_mask;
        // With 2 MiB of RAM, a = 0x801FFFFE and six bytes to bless, the first turn takes 2 bytes
        // at 0x1FFFFE and the second 4 bytes at 0.
        const uint32_t n = std::min(bless_len - done, psx_ram_size() - p);
        dirty_ram_text_bless(p, ram + p, n);
        done += n;
    }
}

// A translation as full-width codes, low byte first, for the RAM patches;
// control characters become 0x8140 unless controls is set, in which case
// line feed, form feed and carriage return become FE FF, 30 FC and 10 FC.
std::vector<uint8_t> patch_codes(const std::string &text, bool controls) {
    // Each character gives exactly two bytes, so callers can cut the result at any even length
    // without splitting a code.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        size_t step = 1;
        int32_t c = xlate_utf8_step(text, i, &step);
        i += step;
        if (controls && (c == 0x0A || c == 0x0C || c == 0x0D)) {
            out.push_back(c == 0x0A ? 0xFE : c == 0x0C ? 0x30 : 0x10);
            out.push_back(c == 0x0A ? 0xFF : 0xFC);
            continue;
        }
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        // A byte that is not decodable gives a space instead of being dropped, so it still takes
        // up a place on the line.
        const uint16_t code = c < 0 ? 0x8140 : sj_fullwidth(static_cast<uint32_t>(c));
        out.push_back(static_cast<uint8_t>(code));
        out.push_back(static_cast<uint8_t>(code >> 8));
    }
    return out;
}

// Full-width spaces (0x8140, low byte first) while two more bytes fit.
void fill_spaces(std::vector<uint8_t> &out, uint32_t room) {
    // With an odd room the last byte stays out: 4 bytes in a room of 7 grow to 6.
    while (out.size() + 2 <= room) {
        out.push_back(0x40);
        out.push_back(0x81);
    }
}

// ---- The periodic passes (each under the lock for its whole list) ----

void glyph_pass(uint8_t *ram) {
    // Tries each label not yet patched. A label whose source bytes are not in RAM at the moment
    // stays pending for a later pass, as the game may load them at any time.
    std::lock_guard<std::mutex> lock(s_x.mtx);
    int32_t pending = 0;
    for (GlyphLabel &g : s_x.glyph_labels) {
        // Labels skipped here are not counted, so once the rest are patched the count falls to
        // zero and the hook stops calling.
        if (g.patched || g.text.empty() || g.width == 0) continue;
        // The order matters: the range must hold before ram_equals reads, and g.src must fit in
        // the width that was checked.
        if (!range_in_window(g.addr, g.width) || g.src.size() > g.width || !ram_equals(ram, g.addr, g.src)) {
            pending++;
            continue;
        }
        const std::vector<uint8_t> codes = patch_codes(g.text, false);
        // A width of 7 leaves room for 6 bytes, three whole codes.
        const uint32_t room = g.width & ~1u;
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < codes.size() && out.size() + 2 <= room; i += 2) {
            out.push_back(codes[i]);
            out.push_back(codes[i + 1]);
        }
        if (out.empty()) {
            pending++;
            continue;
        }
        // Padding wipes what the longer source would otherwise leave visible behind a short
        // translation.
        fill_spaces(out, room);
        ram_write_blessed(ram, g.addr, out, static_cast<uint32_t>(out.size()));
        g.patched = true;
    }
    // The count is rebuilt from zero in each pass. Relaxed order is enough, as it only tells the
    // hook whether to come back; the list itself is read under the lock.
    s_x.glyph_pending.store(pending, std::memory_order_relaxed);
}

// Writes each message over its source once the source bytes are found, cut to the source's length
// and with its terminator behind it.
void inplace_pass(uint8_t *ram) {
    std::lock_guard<std::mutex> lock(s_x.mtx);
    int32_t pending = 0;
    for (MsgInplace &m : s_x.msg_inplace) {
        if (m.done || m.text.empty() || m.src.empty()) continue;
        const uint32_t n = static_cast<uint32_t>(m.src.size());
        // Only the source's own range has to lie in the window here; the terminator behind it is
        // checked on its own further down.
        if (!range_in_window(m.addr, n) || !ram_equals(ram, m.addr, m.src)) {
            pending++;
            continue;
        }
        std::vector<uint8_t> out = patch_codes(m.text, true);
        if (out.empty()) {
            m.done = true;
            continue;
        }
        while (out.size() > n) out.resize(out.size() >= 2 ? out.size() - 2 : 0);
        // With no terminator the padding is left out too, and the source bytes behind a shorter
        // translation stay in RAM.
        if (m.term != XLATE_TERM_NONE) fill_spaces(out, n);
        // The terminator lands right behind the padded text. For a 10-byte source and a
        // translation of three characters, 6 bytes of codes and 4 of spaces are followed by FF FF
        // at offsets 10 and 11.
        if (m.term == XLATE_TERM_FFFF) {
            out.push_back(0xFF);
            out.push_back(0xFF);
        } else if (m.term == XLATE_TERM_NUL) {
            out.push_back(0x00);
        }
        // The terminator may lie past the source: it is written only where
        // the window holds it.
        const uint32_t len = static_cast<uint32_t>(out.size());
        while (!out.empty() && !range_in_window(m.addr, static_cast<uint32_t>(out.size()))) out.pop_back();
        // Taken from the length before trimming, so a terminator that was cut off is still
        // subtracted correctly.
        const uint32_t text_len = len - (m.term == XLATE_TERM_FFFF ? 2 : m.term == XLATE_TERM_NUL ? 1 : 0);
        // Two bytes behind the text are blessed whichever terminator was written, even none; the
        // loop below shortens this at the end of the window.
        uint32_t bless = text_len + 2;
        while (bless && !range_in_window(m.addr, bless)) bless--;
        ram_write_blessed(ram, m.addr, out, bless);
        m.done = true;
    }
    s_x.msg_inplace_pending.store(pending, std::memory_order_relaxed);
}

// Replaces a single full-width space with FF FF, which ends the record there and makes what
// follows a record of its own.
void separator_pass(uint8_t *ram) {
    std::lock_guard<std::mutex> lock(s_x.mtx);
    int32_t pending = 0;
    for (MsgSep &s : s_x.msg_seps) {
        if (s.done) continue;
        // The space is stored low byte first, so 0x8140 lies in RAM as 40 81.
        if (!range_in_window(s.addr, 2) || ram_get(ram, s.addr) != 0x40 || ram_get(ram, s.addr + 1) != 0x81) {
            pending++;
            continue;
        }
        ram_write_blessed(ram, s.addr, {0xFF, 0xFF}, 2);
        s.done = true;
    }
    s_x.msg_sep_pending.store(pending, std::memory_order_relaxed);
}

// ---- Function entry: capture and replacement ----

bool in_scratch_ring(uint32_t a) {
    // A copy handed on to another function must not be read as source text again, or it would be
    // looked up and captured as a new record. The test covers 516 bytes from each start, enough
    // for 512 of text and the terminator. After 32 further copies a start is forgotten.
    for (uint32_t u : s_x.diag.scratch_ring)
        if (u && a >= u && a - u < kReplacementMax + 4) return true;
    return false;
}

// True behind a zero byte, behind FF FF or at the start of the window. This keeps pointers into
// the middle of a text out of the inventory, where each would have a hash of its own.
bool starts_record(const uint8_t *ram, uint32_t a) {
    if (!xlate_in_window(a - 1) || ram_get(ram, a - 1) == 0x00) return true;
    return xlate_in_window(a - 2) && ram_get(ram, a - 2) == 0xFF && ram_get(ram, a - 1) == 0xFF;
}

void capture(const uint8_t *ram, const CPUState *ctx, uint32_t pc, uint32_t a, const uint8_t *rec, uint32_t len,
             XlateTerm term, uint64_t hash) {
    // Both tests run before the lock is taken, as they need nothing from s_x.
    if (!starts_record(ram, a) || !sj_capture_worthy(rec, len)) return;
    s_x.mtx.lock();
    auto it = s_x.inv.find(hash);
    if (it != s_x.inv.end()) {
        // A repeated text keeps its bytes and first frame, while the address, pc and return
        // address follow the latest sighting.
        it->second.count++;
        it->second.addr = a;
        it->second.pc = pc;
        // Register 31 is the MIPS return address, which at function entry tells who made the call.
        it->second.ra = ctx->gpr[31];
    } else if (s_x.inv.size() < kMaxInventory) {
        CapturedText c{};
        c.stored = static_cast<uint8_t>(std::min<uint32_t>(len, sizeof c.bytes));
        std::memcpy(c.bytes, rec, c.stored);
        c.length = static_cast<uint16_t>(len);
        c.addr = a;
        c.pc = pc;
        c.ra = ctx->gpr[31];
        c.first_frame = static_cast<uint32_t>(s_frame_count);
        c.count = 1;
        c.term = term;
        // Only a first value: each load sets the flag again for the whole inventory.
        c.translated = s_x.table.count(hash) != 0;
        s_x.inv.emplace(hash, c);
    }
    s_x.mtx.unlock();
}

// Builds the game text of the translation of hash into out (at most
// kReplacementMax bytes); 0 when there is none or it cannot be used.
// *term_out is the terminator to write.
uint32_t replacement_bytes(uint64_t hash, XlateTerm record_term, uint8_t out[kReplacementMax],
                           XlateTerm *term_out) {
    uint32_t n = 0;
    bool fits = true;
    // The lock is held until the bytes are copied out, because t refers into the table and a
    // reload would destroy it.
    s_x.mtx.lock();
    auto it = s_x.table.find(hash);
    if (it == s_x.table.end()) {
        s_x.mtx.unlock();
        return 0;
    }
    // The translation is transcoded at load (entries hold game bytes).
    const std::string &t = it->second.text;
    // In a table "nul" is also the default, so it means keeping the terminator the record had. An
    // entry marked "ffff" forces FF FF even on a record that ended in zero.
    const XlateTerm term = it->second.term == XLATE_TERM_NUL ? record_term : static_cast<XlateTerm>(it->second.term);
    // Going byte by byte is enough: both halves of every code sj_fullwidth yields are 0x40 or
    // more, so 0x0A, 0x0C and 0x0D can only be control characters.
    for (size_t i = 0; i < t.size() && fits; i++) {
        const uint8_t b = static_cast<uint8_t>(t[i]);
        uint8_t pair[2];
        uint32_t k = 0;
        if (b == 0x0A) {
            // Under any other terminator k stays 0 and the line feed is dropped.
            if (term == XLATE_TERM_FFFF) pair[0] = 0xFE, pair[1] = 0xFF, k = 2;
        } else if (b == 0x0C) {
            pair[0] = 0x30, pair[1] = 0xFC, k = 2;
        } else if (b == 0x0D) {
            pair[0] = 0x10, pair[1] = 0xFC, k = 2;
        } else {
            pair[0] = b, k = 1;
        }
        // A text that is too long is given up whole, not cut: 256 full-width characters fill the
        // 512 bytes exactly, and one more makes the result 0.
        if (n + k > kReplacementMax) fits = false;
        for (uint32_t j = 0; j < k && fits; j++) out[n++] = pair[j];
    }
    s_x.mtx.unlock();
    *term_out = term;
    return fits ? n : 0;
}

// Control bytes other than line feed and 0x10 mark a record the game
// parses itself; its translation would lose them.
bool plain_record(const uint8_t *rec, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        const uint8_t b = rec[i];
        if (sj_lead(b)) {
            if (i + 1 >= len) break;
            // A lead byte without a valid trail is passed over alone, so the byte behind it is
            // still tested: 82 05 makes the record not plain.
            if (sj_trail(rec[i + 1])) i++;
            continue;
        }
        if (b <= 0x1F && b != 0x0A && b != 0x10) return false;
    }
    return true;
}

} // namespace

// ---- Loading ----

namespace {

// A table file's contents before they join the tables: a file that fails
// any check adds nothing.
struct FileTables {
    // Source hash and entry, in file order; the text is still UTF-8.
    std::vector<std::pair<uint64_t, TableEntry>> entries;
    std::vector<GlyphLabel> glyphs;
    std::vector<MsgInplace> inplace;
    std::vector<MsgSep> seps;
    std::vector<VramPatch> patches;
    std::vector<std::string> notes; // items skipped with a reason
};

// Thrown anywhere below read_file_tables to give up the whole file; load_tables_locked catches it
// and prints the message behind the file's path.
struct TableRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Names a spot for a message, as in entry[3].src_hex.
std::string where(const char *array, size_t i, const char *key) {
    return std::string(array) + "[" + std::to_string(i) + "]." + key;
}

// The pointer leads into the table itself and is good only as long as the parsed document lives.
const toml::value *member(const toml::table &t, const std::string &key) {
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// A string member: absent gives null; another type or an oversized text
// refuses the file.
const std::string *string_member(const toml::table &t, const std::string &key, const char *array, size_t i,
                                 size_t max_bytes) {
    const toml::value *v = member(t, key);
    if (!v) return nullptr;
    if (!v->is_string()) throw TableRefused(where(array, i, key.c_str()) + " is not a string");
    const std::string &s = v->as_string().str;
    if (s.size() > max_bytes)
        throw TableRefused(where(array, i, key.c_str()) + " is longer than " + std::to_string(max_bytes) + " bytes");
    return &s;
}

// The fallback stands in for an absent key only; a value of another type refuses the file.
int64_t int_member(const toml::table &t, const char *key, int64_t fallback, const char *array, size_t i) {
    const toml::value *v = member(t, key);
    if (!v) return fallback;
    if (!v->is_integer()) throw TableRefused(where(array, i, key) + " is not an integer");
    return v->as_integer();
}

// The translation of an element: the selected language's key, else "en".
std::string translation_of(const toml::table &t, const std::string &lang, const char *array, size_t i) {
    // A key that is present but empty gives an empty text and does not fall back to "en". The
    // callers skip elements with an empty text, so a language can leave one untranslated this way.
    if (!lang.empty() && member(t, lang)) return *string_member(t, lang, array, i, kMaxTextBytes);
    if (const std::string *en = string_member(t, "en", array, i, kMaxTextBytes)) return *en;
    return {};
}

const toml::array *array_member(const toml::value &root, const char *key) {
    if (!root.is_table()) return nullptr;
    const toml::value *v = member(root.as_table(), key);
    if (!v) return nullptr;
    // An absent array is normal and gives null, but a key of the wrong type refuses the file.
    if (!v->is_array()) throw TableRefused(std::string(key) + " is not an array of tables");
    return &v->as_array();
}

const toml::table &element(const toml::array &a, size_t i, const char *array) {
    if (!a[i].is_table()) throw TableRefused(where(array, i, "") + " is not a table");
    return a[i].as_table();
}

// Four hex digits for each of the 1024 x 512 VRAM pixels, 2,097,152 in all, and two characters to
// spare.
constexpr size_t kMaxHexBytes = 4u * 1024u * 512u + 2u;

FileTables read_file_tables(const toml::value &root, const std::string &lang, bool on) {
    FileTables f;
    if (const toml::array *a = array_member(root, "entry"))
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &t = element(*a, i, "entry");
            const std::string *hex = string_member(t, "src_hex", "entry", i, kMaxHexBytes);
            const std::string text = translation_of(t, lang, "entry", i);
            const std::string *term_s = string_member(t, "term", "entry", i, 16);
            const int64_t ram_addr = int_member(t, "ram_addr", 0, "entry", i);
            // The members above are read before any skip, so a wrong type refuses the file even in
            // an element that would not be used.
            if (!hex) continue;
            std::vector<uint8_t> src = hex_to_bytes(*hex);
            if (src.empty() || text.empty()) continue;
            const std::string term_text = term_s ? *term_s : "nul";
            // Any other word, or none at all, counts as "nul".
            const int32_t term = term_text == "ffff" || term_text == "FFFF" ? XLATE_TERM_FFFF
                                 : term_text == "none"                      ? XLATE_TERM_NONE
                                                                            : XLATE_TERM_NUL;
            // An entry with an address is used both ways: patched where it lies and looked up by
            // hash at function entry.
            if (static_cast<uint32_t>(ram_addr) != 0)
                f.inplace.push_back({static_cast<uint32_t>(ram_addr), src, text, term, false});
            // The hash must be over the same bytes sj_read_record delivers, so src_hex has to
            // leave out the terminator to be found.
            f.entries.push_back({xlate_source_hash(src.data(), src.size()), {text, term}});
        }
    // Entries are read even with translation off, since the translated flags of the inventory come
    // from them. The lists below only serve patching.
    if (!on) return f;
    if (const toml::array *a = array_member(root, "glyph_label"))
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &t = element(*a, i, "glyph_label");
            const std::string *hex = string_member(t, "src_hex", "glyph_label", i, kMaxHexBytes);
            const std::string text = translation_of(t, lang, "glyph_label", i);
            const int64_t addr = int_member(t, "addr", 0, "glyph_label", i);
            const int64_t width = int_member(t, "width", 0, "glyph_label", i);
            if (!hex || !member(t, "addr")) continue;
            std::vector<uint8_t> src = hex_to_bytes(*hex);
            if (src.empty() || text.empty() || static_cast<uint32_t>(addr) == 0) continue;
            // Checked while still 64 bits wide, as the cast further down would cut a huge width to
            // a small one that looks valid.
            if (width > psx_ram_size()) {
                f.notes.push_back(where("glyph_label", i, "width") + ": " + std::to_string(width) +
                                  " bytes are more than the guest RAM holds; skipped");
                continue;
            }
            if (width <= 0 || static_cast<uint64_t>(width) < src.size()) continue;
            f.glyphs.push_back({static_cast<uint32_t>(addr), static_cast<uint32_t>(width), src, text, false});
        }
    if (const toml::array *a = array_member(root, "vram_patch"))
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &t = element(*a, i, "vram_patch");
            const std::string *hex = string_member(t, "src_hex", "vram_patch", i, kMaxHexBytes);
            const int64_t x = int_member(t, "x", -1, "vram_patch", i), y = int_member(t, "y", -1, "vram_patch", i);
            const int64_t w = int_member(t, "w", 0, "vram_patch", i), h = int_member(t, "h", 0, "vram_patch", i);
            // For the language "fr" the key is "fr_hex", with "en_hex" as the fallback.
            const std::string lang_key = lang + "_hex";
            const std::string *repl_hex = member(t, lang_key)
                                              ? string_member(t, lang_key, "vram_patch", i, kMaxHexBytes)
                                              : string_member(t, "en_hex", "vram_patch", i, kMaxHexBytes);
            if (!hex) continue;
            // The sizes are bounded first, so 1024 - w cannot overflow whatever the file holds.
            // For x = 1000 and w = 32 the limit is 992, and the patch is skipped. The defaults for
            // absent keys fail here too.
            if (w < 1 || w > 1024 || h < 1 || h > 512 || x < 0 || y < 0 || x > 1024 - w || y > 512 - h) {
                f.notes.push_back(where("vram_patch", i, "x") + ": the rectangle " + std::to_string(w) + "x" +
                                  std::to_string(h) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                                  ") does not lie inside the 1024x512 VRAM; skipped");
                continue;
            }
            if (!repl_hex) continue;
            std::vector<uint16_t> src = hex_to_halfwords(*hex), repl = hex_to_halfwords(*repl_hex);
            const size_t n = static_cast<size_t>(w * h);
            // Bad hex decodes to an empty list and is dropped here as well, since n is at least 1.
            // The later loops index both lists up to w * h without a further check.
            if (src.size() != n || repl.size() != n) continue;
            f.patches.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                                 static_cast<int32_t>(h), std::move(src), std::move(repl), 0});
        }
    if (const toml::array *a = array_member(root, "msg_sep"))
        for (size_t i = 0; i < a->size(); i++) {
            const toml::table &t = element(*a, i, "msg_sep");
            const int64_t addr = int_member(t, "addr", 0, "msg_sep", i);
            if (static_cast<uint32_t>(addr) != 0) f.seps.push_back({static_cast<uint32_t>(addr), false});
        }
    return f;
}

// The whole text of a table file, or a reason it is refused.
bool read_table_text(const fs::path &path, std::string &text, std::string &why) {
    FILE *f = nullptr;
    const PsxRegularOpen r = psx_fopen_regular(path.c_str(), &f);
    if (r != PSX_REGULAR_OK) {
        // The C library's errno is used only where opening itself failed; the other results have a
        // text of their own.
        why = r == PSX_REGULAR_OPEN_FAILED ? std::string("cannot be read: ") + std::strerror(errno)
                                           : psx_regular_open_text(r);
        return false;
    }
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, got);
        // Checked after each chunk, so a huge file is given up at most 64 KiB past the limit
        // instead of being read to its end.
        if (text.size() > kMaxTableBytes) {
            std::fclose(f);
            why = "is larger than " + std::to_string(kMaxTableBytes >> 20) + " MiB";
            return false;
        }
    }
    // A count of zero from fread means either the end or an error; ferror tells them apart and has
    // to be asked before the file is closed.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) why = "cannot be read";
    return !bad;
}

std::string first_line(const std::string &s) {
    const size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// Hands out null where there is nothing to do. The dispatch hook serves both translation and
// capture, the upload hook only VRAM patches.
void install_hooks_locked() {
    const bool armed = s_x.apply_armed.load(std::memory_order_relaxed);
    fntrace_set_text_hook(armed || s_x.capture_on.load(std::memory_order_relaxed) ? text_xlate_on_dispatch : nullptr);
    gpu_set_upload_translator(armed && s_x.vram_patch_n.load(std::memory_order_relaxed) > 0 ? text_xlate_vram_upload
                                                                                           : nullptr);
}

// The loader; the caller holds s_x.mtx.
void load_tables_locked() {
    // Old contents go first, so a reload replaces instead of adding, and a missing folder leaves
    // nothing behind. With the lists go their done flags and counters.
    s_x.table.clear();
    s_x.glyph_labels.clear();
    s_x.msg_inplace.clear();
    s_x.msg_seps.clear();
    s_x.vram_patches.clear();
    s_x.glyph_pending = s_x.msg_inplace_pending = s_x.msg_sep_pending = s_x.vram_patch_n = 0;
    for (auto &kv : s_x.inv) kv.second.translated = false;
    // An empty language, "jp" and "off" all mean leaving the game's own text alone.
    const bool on = !(s_x.lang.empty() || s_x.lang == "jp" || s_x.lang == "off");
    std::error_code ec;
    if (s_x.dir.empty() || !fs::exists(s_x.dir, ec)) {
        s_x.apply_armed = false;
        install_hooks_locked();
        return;
    }

    // Sorted by name, so which of two tables wins a duplicate does not
    // depend on the file system.
    std::vector<fs::path> files;
    // An error while listing ends the loop, and the files found up to then are still read.
    for (fs::directory_iterator it(s_x.dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".toml") files.push_back(it->path());
    std::sort(files.begin(), files.end(), [](const fs::path &a, const fs::path &b) {
        return a.filename().native() < b.filename().native();
    });
    if (files.size() > kMaxTableFiles) {
        // With 1030 files, indexes 0 to 1023 are read, the message names the file at 1024 and
        // counts the 5 after it.
        std::fprintf(stderr, "[xlate] %s: %zu tables, more than %zu: %s and the %zu after it are not read\n",
                     s_x.dir.c_str(), files.size(), kMaxTableFiles, files[kMaxTableFiles].filename().c_str(),
                     files.size() - kMaxTableFiles - 1);
        files.resize(kMaxTableFiles);
    }

    size_t entries = 0, glyphs = 0, patches = 0, parsed = 0;
    std::string names;
    for (const fs::path &p : files) {
        std::string text, why;
        FileTables t;
        if (read_table_text(p, text, why)) {
            try {
                t = read_file_tables(psx_toml_parse_text(text, p.string(), kTableLimits), s_x.lang, on);
            } catch (const TableRefused &e) {
                why = e.what();
            } catch (const std::exception &e) {
                // toml11's report starts with the file and line; its first
                // line is the message.
                why = first_line(e.what());
                const std::string prefix = p.string() + ": ";
                if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
            }
        }
        // A non-empty reason marks the file as refused. Nothing of it has reached s_x yet, as the
        // lists are merged only below.
        if (!why.empty()) {
            std::fprintf(stderr, "[xlate] %s: refused: %s\n", p.c_str(), why.c_str());
            continue;
        }
        for (const std::string &n : t.notes) std::fprintf(stderr, "[xlate] %s: %s\n", p.c_str(), n.c_str());
        parsed++;
        names += (names.empty() ? "" : ", ") + p.filename().string();
        entries += t.entries.size();
        glyphs += t.glyphs.size();
        patches += t.patches.size();
        for (auto &e : t.entries) {
            std::vector<uint8_t> game;
            sj_transcode(e.second.text, game, little_endian_codes());
            // Assignment lets the later entry win: the later file by name, and within one file the
            // later element. The patch lists below are appended to, so duplicates there all stay.
            s_x.table[e.first] = {std::string(game.begin(), game.end()), e.second.term};
        }
        for (auto &g : t.glyphs) s_x.glyph_labels.push_back(std::move(g));
        for (auto &m : t.inplace) s_x.msg_inplace.push_back(std::move(m));
        for (auto &s : t.seps) s_x.msg_seps.push_back(s);
        for (auto &v : t.patches) s_x.vram_patches.push_back(std::move(v));
    }
    // Every patch starts out pending; the passes recount from their first run.
    s_x.glyph_pending = static_cast<int32_t>(s_x.glyph_labels.size());
    s_x.vram_patch_n = static_cast<int32_t>(s_x.vram_patches.size());
    s_x.msg_inplace_pending = static_cast<int32_t>(s_x.msg_inplace.size());
    s_x.msg_sep_pending = static_cast<int32_t>(s_x.msg_seps.size());
    s_x.apply_armed = on && (!s_x.table.empty() || !s_x.glyph_labels.empty() || !s_x.vram_patches.empty() ||
                           !s_x.msg_inplace.empty() || !s_x.msg_seps.empty());
    // Captures outlive a reload, so their flags are matched against the new table.
    for (auto &kv : s_x.inv) kv.second.translated = s_x.table.count(kv.first) != 0;
    if (parsed) std::fprintf(stderr, "[xlate] tables read: %s\n", names.c_str());
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu "
                 "file(s) in %s (lang=%s apply=%s)\n",
                 entries, glyphs, patches, s_x.msg_inplace.size(), parsed, s_x.dir.c_str(), s_x.lang.c_str(),
                 s_x.apply_armed ? "on" : "off");
    // Must come last, as it decides from apply_armed and vram_patch_n set above.
    install_hooks_locked();
}

const char *env_language() {
    const char *v = std::getenv("PSX_LANG");
    // A variable that is set but empty counts as not set.
    return v && *v ? v : nullptr;
}

} // namespace

extern "C" void text_xlate_init(const char *base_folder, const char *default_language) {
    std::lock_guard<std::mutex> lock(s_x.mtx);
    // PSX_LANG goes before the caller's default; with neither, the language stays as it was, "en"
    // at first.
    if (const char *env = env_language())
        s_x.lang = env;
    else if (default_language && *default_language)
        s_x.lang = default_language;
    if (base_folder && *base_folder) s_x.dir = (fs::path(base_folder) / "translations").string();
    // Read before loading, because the hooks installed there depend on capture_on. A value
    // starting with anything but 0 or 1 changes nothing.
    if (const char *c = std::getenv("PSX_XLATE_CAPTURE")) {
        if (c[0] == '1') s_x.capture_on = true;
        if (c[0] == '0') s_x.capture_on = false;
    }
    load_tables_locked();
}

extern "C" void text_xlate_set_language(const char *language) {
    const char *env = env_language();
    // The environment overrides this call too. A null language becomes the empty one, which turns
    // translation off.
    const std::string wanted = env ? env : language ? language : "";
    std::lock_guard<std::mutex> lock(s_x.mtx);
    // Without this a repeated call would read all tables again and reset the patches' done flags.
    if (wanted == s_x.lang) return;
    s_x.lang = wanted;
    // The new lists start undone, and each RAM patch waits until its source bytes are found in
    // RAM.
    load_tables_locked();
}

extern "C" void text_xlate_on_dispatch(CPUState *ctx, uint32_t pc) {
    // Runs at function entries, so the atomics are read first and a call with nothing to do
    // returns without the lock.
    const bool armed = s_x.apply_armed.load(std::memory_order_relaxed);
    const bool capturing = s_x.capture_on.load(std::memory_order_relaxed);
    if (!armed && !capturing) return;
    uint8_t *ram = memory_get_ram_ptr();
    if (!ram) return;
    const uint64_t n = s_x.diag.calls.fetch_add(1, std::memory_order_relaxed);
    // The first call counts as number 0, so the passes run at once and then every 512 calls.
    if (armed && n % 512 == 0) {
        if (s_x.glyph_pending.load(std::memory_order_relaxed) > 0) glyph_pass(ram);
        if (s_x.msg_inplace_pending.load(std::memory_order_relaxed) > 0) inplace_pass(ram);
        if (s_x.msg_sep_pending.load(std::memory_order_relaxed) > 0) separator_pass(ram);
    }

    // Each translated argument gets its own area, the first just below
    // sp - 0x900 and each next one below the one before, so two texts of
    // one call never overlap.
    const uint32_t sp = ctx->gpr[29];
    // Rounded down to 8 bytes: sp = 0x801FFF04 gives 0x801FF600. Zero means there is no area, and
    // the arguments stay as they are.
    uint32_t area_top = sp >= kStackFloor ? ((sp - kScratchBelowSp) & ~7u) : 0;
    bool first_area = true;
    // Registers 4 to 7 are the MIPS argument registers a0 to a3.
    for (int r = 4; r <= 7; r++) {
        const uint32_t a = ctx->gpr[r];
        // These cheap tests turn away most values that are no text pointers before a record is
        // read and hashed.
        if (!xlate_in_window(a) || !sj_first_byte_textish(ram_get(ram, a)) || in_scratch_ring(a)) continue;
        uint8_t rec[512];
        uint32_t len = 0;
        XlateTerm term = XLATE_TERM_NUL;
        if (!sj_read_record(ram, g_psx_ram_mask, a, rec, &len, &term)) continue;
        const uint64_t hash = xlate_source_hash(rec, len);
        // Captured before the armed test, so texts can be gathered with no translation active.
        if (capturing) capture(ram, ctx, pc, a, rec, len, term, hash);
        if (!armed) continue;

        // A record ending in FF FF goes on whatever it holds; one ending in zero has to be plain
        // unless the environment setting lifts that.
        if (term != XLATE_TERM_FFFF && !allow_nul() && len != 0 && !plain_record(rec, len)) continue;
        uint8_t out[kReplacementMax];
        XlateTerm out_term = XLATE_TERM_NUL;
        const uint32_t out_len = replacement_bytes(hash, term, out, &out_term);
        if (out_len == 0 || area_top == 0 || !xlate_in_window(sp - kScratchBelowSp)) continue;
        // Two bytes are set aside for the terminator even when only a zero byte is written.
        const uint32_t need = out_len + 2;
        // The first copy begins at area_top itself; a later one begins low enough to end at or
        // under the start of the one before. With area_top at 0x801FF600 and 20 bytes of text,
        // need is 22, rounded to 24, and s is 0x801FF5E8.
        const uint32_t s = first_area ? area_top : area_top - ((need + 7u) & ~7u);
        // The floor and RAM's end are checked where the bytes land: an sp in
        // RAM's mirror must not put them on the exception vectors.
        const uint32_t at = s & g_psx_ram_mask;
        // The first comparison catches a subtraction that wrapped below zero. A copy that does not
        // fit leaves the register on the original text and area_top where it was.
        if (s > area_top || s < kStackFloor || at < (kStackFloor & 0x1FFFFFFFu) ||
            static_cast<uint64_t>(at) + need > psx_ram_size() || !range_in_window(s, need))
            continue;
        for (uint32_t i = 0; i < out_len; i++) ram_put(ram, s + i, out[i]);
        if (out_term == XLATE_TERM_FFFF) {
            ram_put(ram, s + out_len, 0xFF);
            ram_put(ram, s + out_len + 1, 0xFF);
        } else {
            // An entry marked "none" ends up here too, so a copy always has an end.
            ram_put(ram, s + out_len, 0x00);
        }
        // Noted before the game runs on, so the copy is recognised when this function passes it to
        // the next.
        s_x.diag.scratch_ring[s_x.diag.scratch_pos.fetch_add(1, std::memory_order_relaxed) % 32] = s;
        // The register is all that changes; the source text in RAM stays as it was.
        ctx->gpr[r] = s;
        s_x.diag.hits.fetch_add(1, std::memory_order_relaxed);
        area_top = s;
        first_area = false;
    }
}

namespace {

int vram_patches_apply_locked(int x, int y, int w, int h, bool all) {
    int applied = 0;
    for (VramPatch &p : s_x.vram_patches) {
        // A patch is tried only when it lies wholly inside the uploaded rectangle, unless all is
        // set, in which case the rectangle is ignored.
        if (!all && (p.x < x || p.y < y || p.x + p.w > x + w || p.y + p.h > y + h)) continue;
        // All pixels are compared before any is written, so a partial match never leaves a
        // half-patched picture. Once written, the pixels normally differ from src, and the patch
        // rests until the game uploads the original again.
        bool match = true;
        for (int r = 0; r < p.h && match; r++)
            for (int c = 0; c < p.w; c++)
                if (gr_vram_read(p.x + c, p.y + r) != p.src[static_cast<size_t>(r * p.w + c)]) {
                    match = false;
                    break;
                }
        if (!match) continue;
        for (int r = 0; r < p.h; r++)
            for (int c = 0; c < p.w; c++) gr_vram_write(p.x + c, p.y + r, p.repl[static_cast<size_t>(r * p.w + c)]);
        p.applied++;
        applied++;
    }
    return applied;
}

} // namespace

extern "C" int text_xlate_vram_upload(int x, int y, int w, int h) {
    // Tested without the lock, so uploads cost next to nothing while no patch is active.
    if (s_x.vram_patch_n.load(std::memory_order_relaxed) <= 0 || !s_x.apply_armed.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard<std::mutex> lock(s_x.mtx);
    return vram_patches_apply_locked(x, y, w, h, false);
}

// ---- The report ----

namespace {

// Formatted printing into a caller's buffer that keeps counting past its
// end, so the result is the length the whole text has.
struct Report {
    char *buf;
    size_t size;
    size_t len = 0;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        // With size 100 and len 95, ten characters store four and a zero byte, and len becomes
        // 105. From then on the pointer is null and the size 0, and vsnprintf only counts.
        char *at = len < size ? buf + len : nullptr;
        const int n = std::vsnprintf(at, at ? size - len : 0, fmt, ap);
        va_end(ap);
        if (n > 0) len += static_cast<size_t>(n);
    }
    // Stops a list once the text reaches size - reserve.
    bool room(size_t reserve) const { return size > reserve && len < size - reserve; }
};

std::string escaped(const std::string &s) {
    std::vector<char> out(s.size() * 6 + 1);
    json_escape_string(out.data(), out.size(), s.c_str());
    return out.data();
}

} // namespace

extern "C" void text_xlate_reset_captures(void) {
    std::lock_guard<std::mutex> lock(s_x.mtx);
    s_x.inv.clear();
    s_x.diag.calls = 0;
    s_x.diag.hits = 0;
    // The hooks stay as installed; with capture off and nothing armed, the dispatch hook returns
    // at its first test.
    s_x.capture_on = false;
}

extern "C" int text_xlate_captured(uint64_t hash, TextXlateCaptured *out) {
    std::lock_guard<std::mutex> lock(s_x.mtx);
    auto it = s_x.inv.find(hash);
    // A null out gives 0 even for a known hash.
    if (it == s_x.inv.end() || !out) return 0;
    const CapturedText &c = it->second;
    *out = {c.addr, c.pc, c.ra, c.first_frame, c.length, c.count, c.term, c.translated ? 1 : 0};
    return 1;
}

extern "C" int text_xlate_debug_json(const char *query, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    // The buffer holds a valid empty string from here on, whatever is put into it later.
    buf[0] = '\0';
    const std::string q = query ? query : "stats";
    Report o{buf, static_cast<size_t>(size)};
    std::lock_guard<std::mutex> lock(s_x.mtx);
    if (q == "reload") {
        load_tables_locked();
        o.put("{\"reloaded\":true,\"entries\":%zu}", s_x.table.size());
    } else if (q == "stats") {
        size_t glyph_patched = 0, inplace_done = 0;
        unsigned long long vram_applied = 0;
        // Each flag adds 0 or 1.
        for (const GlyphLabel &g : s_x.glyph_labels) glyph_patched += g.patched;
        for (const MsgInplace &m : s_x.msg_inplace) inplace_done += m.done;
        for (const VramPatch &p : s_x.vram_patches) vram_applied += p.applied;
        o.put("{\"lang\":\"%s\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,"
              "\"calls\":%llu,\"hits\":%llu,\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,"
              "\"vram_patches\":%zu,\"vram_applied\":%llu,\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,"
              "\"msg_inplace_pending\":%d}",
              escaped(s_x.lang).c_str(), s_x.apply_armed ? "true" : "false", s_x.capture_on ? "true" : "false",
              s_x.table.size(), s_x.inv.size(), static_cast<unsigned long long>(s_x.diag.calls.load()),
              static_cast<unsigned long long>(s_x.diag.hits.load()), s_x.glyph_labels.size(), glyph_patched,
              s_x.glyph_pending.load(), s_x.vram_patches.size(), vram_applied, s_x.msg_inplace.size(), inplace_done,
              s_x.msg_inplace_pending.load());
    } else if (q == "vpatch") {
        // The zeros are unused, as all is set: every patch is compared with the VRAM as it stands
        // now.
        const int now = s_x.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
        o.put("{\"applied_now\":%d,\"patches\":[", now);
        bool first = true;
        for (const VramPatch &p : s_x.vram_patches) {
            // Keeps space for one more item and the closing brackets, so a full list ends early
            // but is still valid JSON.
            if (!o.room(159)) break;
            o.put("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
                  static_cast<unsigned long long>(p.applied));
            first = false;
        }
        o.put("]}");
    } else if (q == "glyph") {
        o.put("[");
        bool first = true;
        for (const GlyphLabel &g : s_x.glyph_labels) {
            // A long translation is left out whole rather than cut, so the
            // list stays JSON.
            const std::string text = escaped(g.text);
            // The 80 bytes cover the fixed part of an item, at most 63 characters, with the
            // closing bracket and the zero byte.
            if (!o.room(255) || o.len + text.size() + 80 > o.size) break;
            // The key is "en" whichever language the text was taken from.
            o.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"%s\"}", first ? "" : ",", g.addr,
                  g.width, g.patched ? "true" : "false", text.c_str());
            first = false;
        }
        o.put("]");
    } else {
        const bool todo = q == "todo";
        o.put("[");
        bool first = true;
        for (const auto &kv : s_x.inv) {
            const CapturedText &c = kv.second;
            if (todo && c.translated) continue;
            // An item carries up to 192 hex digits for its 96 stored bytes, hence the larger
            // reserve.
            if (!o.room(511)) break;
            o.put("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,"
                  "\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
                  first ? "" : ",", static_cast<unsigned long long>(kv.first), c.addr, c.pc, c.ra,
                  static_cast<unsigned>(c.length), static_cast<unsigned long long>(c.count),
                  c.term == XLATE_TERM_FFFF ? "ffff" : "nul", c.translated ? "true" : "false");
            for (unsigned i = 0; i < c.stored && o.size - std::min(o.len, o.size) >= 4; i++) o.put("%02x", c.bytes[i]);
            o.put("\"}");
            first = false;
        }
        o.put("]");
    }
    // This is the length the whole text needed, so a result of size or more tells the caller that
    // it was cut.
    return static_cast<int>(std::min<size_t>(o.len, 0x7FFFFFFF));
}
