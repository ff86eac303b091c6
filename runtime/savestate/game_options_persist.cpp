// Persistent game options: "name=value" lines, read once at start-up and
// rewritten whole at shutdown through the publish helper.
#include "savestate/game_options_persist.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "diag/json_out.h"
#include "platform/publish_file.h"
#include "platform/regular_file.h"
#include "savestate/savestate.h"

namespace {

constexpr int kFormatVersion = 1;

// One guest memory location and its accepted range, both ends included. loaded keeps the file's
// value as a 32-bit pattern, so -2 is held as 0xFFFFFFFE, and it counts only while valid is 1.
struct Field {
    uint32_t addr;
    int size; // 1 or 2
    char name[32];
    int32_t min, max;
    uint32_t loaded;
    int valid;
};

// have_file means that at least one value was accepted, not merely that the file opened; fopen_ok
// tells the latter.
struct Options {
    int count = 0;
    Field fields[GAME_OPTIONS_MAX_FIELDS] = {};
    char path[1024] = "";
    int have_file = 0, fopen_ok = 0, matched = 0, rejected = 0, version_rejected = 0;
};
Options g;

// A field whose range reaches below zero holds a signed value.
bool is_signed(const Field &f) { return f.min < 0; }

// The field's value in guest memory, little-endian, sign-extended for a
// signed field.
int64_t field_value(const Field &f) {
    // Bytes 0xFE 0xFF in a two-byte field build 0xFFFE, which is -2 for a signed field and 65534
    // for an unsigned one.
    uint32_t v = 0;
    for (int i = 0; i < f.size; ++i) v |= (psx_read_byte(f.addr + static_cast<uint32_t>(i)) & 0xFFu) << (8 * i);
    if (!is_signed(f)) return v;
    return f.size == 1 ? static_cast<int64_t>(static_cast<int8_t>(v)) : static_cast<int64_t>(static_cast<int16_t>(v));
}

// A whole C integer literal (decimal, 0x hexadecimal, leading-0 octal),
// optionally signed; trailing spaces and line ends are allowed.
bool parse_int(const char *text, long long *out) {
    // strtoll sets errno on overflow but doesn't clear it on success, so a stale ERANGE would make
    // a good number look out of range.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (end == text || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
    if (*end) return false;
    *out = v;
    return true;
}

// Fills loaded and valid for the fields already set up in g, so the path and field table must be
// in place first. Names must match exactly, with no trimming around the key. When a name occurs on
// several lines, the last accepted value holds, a rejected one leaves the earlier value alone, and
// matched counts every accepted line.
void read_file() {
    FILE *f = nullptr;
    if (psx_fopen_regular(g.path, &f) != PSX_REGULAR_OK) return;
    g.fopen_ok = 1;
    int accepted = 0;
    char line[512];
    bool stop = false;
    while (!stop && std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        char *eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        const char *key = line, *value = eq + 1;
        long long v = 0;
        if (std::strcmp(key, "format_version") == 0) {
            // A version that is equal, lower or unreadable is passed over, and reading goes on.
            if (parse_int(value, &v) && v > kFormatVersion) {
                g.version_rejected = 1;
                stop = true;
            }
            continue;
        }
        for (int i = 0; i < g.count; ++i) {
            Field &fd = g.fields[i];
            if (std::strcmp(key, fd.name) != 0) continue;
            // The range is checked on the wide value, before the cast to 32 bits could fold a
            // large number into range.
            if (parse_int(value, &v) && v >= fd.min && v <= fd.max) {
                fd.loaded = static_cast<uint32_t>(v);
                fd.valid = 1;
                g.matched++;
                accepted++;
            } else {
                g.rejected++;
            }
            break;
        }
    }
    std::fclose(f);
    if (g.version_rejected) {
        // Nothing from a file of a later format takes effect.
        for (int i = 0; i < g.count; ++i) g.fields[i].valid = 0;
        g.matched = 0;
        return;
    }
    g.have_file = accepted > 0;
}

// Declared ahead because game_options_save_now uses it before its definition below.
void value_text(const Field &f, int64_t v, char *out, size_t cap);

} // namespace

// Starts from empty state on each call, so even a refused call drops the earlier fields and path.
// addrs needs an entry for each field used; the other arrays may be null. Any size but 2 becomes
// 1, and names are cut to 31 characters. Returns the number of accepted lines.
extern "C" int game_options_configure(const char *path, const uint32_t *addrs, const int32_t *sizes,
                                      const char *const *names, const int32_t *mins, const int32_t *maxs, int count) {
    g = Options{};
    if (!path || !*path || count <= 0 || !addrs) return 0;
    std::snprintf(g.path, sizeof g.path, "%s", path);
    g.count = count < GAME_OPTIONS_MAX_FIELDS ? count : GAME_OPTIONS_MAX_FIELDS;
    for (int i = 0; i < g.count; ++i) {
        Field &f = g.fields[i];
        f.addr = addrs[i];
        f.size = sizes && sizes[i] == 2 ? 2 : 1;
        std::snprintf(f.name, sizeof f.name, "%s", names && names[i] && names[i][0] ? names[i] : "f");
        // Without mins the range reaches below zero, so the field is treated as signed and a byte
        // 0xFF reads as -1.
        f.min = mins ? mins[i] : INT32_MIN;
        f.max = maxs ? maxs[i] : INT32_MAX;
    }
    read_file();
    return g.have_file ? g.matched : 0;
}

// Gives back the value to store: the loaded one for a field with a valid entry, otherwise the
// guest's own. Masking off the top three address bits makes the mirrors of one location match:
// 0x80012344 and 0xA0012344 both become 0x00012344. Nothing is used up, so a later store to the
// address is replaced again.
extern "C" uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g.have_file) return value;
    for (int i = 0; i < g.count; ++i)
        if ((g.fields[i].addr & 0x1FFFFFFFu) == (addr & 0x1FFFFFFFu))
            return g.fields[i].valid ? g.fields[i].loaded : value;
    return value;
}

// Takes the values from guest memory as it is now, not from loaded, so it must run while that
// memory still holds the game's options.
extern "C" void game_options_save_now(void) {
    if (g.count <= 0 || !g.path[0]) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\n";
    char line[96];
    std::snprintf(line, sizeof line, "format_version=%d\n", kFormatVersion);
    text += line;
    bool any = false;
    for (int i = 0; i < g.count; ++i) {
        const Field &f = g.fields[i];
        const int64_t v = field_value(f);
        any = any || v != 0;
        char num[16];
        value_text(f, v, num, sizeof num);
        text += f.name;
        text += '=';
        text += num;
        text += '\n';
    }
    // All zeros with no values loaded suggests options that were never set, so no file is written.
    // Once a file has supplied values, zeros are saved like any other choice.
    if (!any && !g.have_file) return;
    char why[256];
    if (!psx_publish_file(g.path, text.data(), text.size(), why, sizeof why))
        std::fprintf(stderr, "quorvalen: game options not saved to %s: %s\n", g.path, why);
}

namespace {

// Appends to buf at *pos; false once the buffer is full.
__attribute__((format(printf, 4, 5))) bool appendf(char *buf, size_t size, size_t *pos, const char *fmt, ...) {
    // A failed append moves *pos to size, so this test makes later appends fail too and no text
    // can follow a gap.
    if (*pos >= size) return false;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *pos, size - *pos, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted without the terminator, so 10 characters into 10 free
    // bytes count as cut short.
    if (n < 0 || static_cast<size_t>(n) >= size - *pos) {
        *pos = size;
        return false;
    }
    *pos += static_cast<size_t>(n);
    return true;
}

// A field value as the file writes it.
void value_text(const Field &f, int64_t v, char *out, size_t cap) {
    if (is_signed(f))
        std::snprintf(out, cap, "%d", static_cast<int>(v));
    else
        std::snprintf(out, cap, "%u", static_cast<unsigned>(v));
}

} // namespace

// Returns the text length without the terminator, or 0 when there is no buffer or the report
// doesn't fit.
extern "C" int game_options_debug_json(char *buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::string path = g.path;
    for (char &c : path)
        if (c == '\\') c = '/';
    // The path and the names are escaped (a quote or a control byte in a
    // folder name would break the document); each byte can grow to six.
    char path_text[sizeof g.path * 6 + 1];
    json_escape_string(path_text, sizeof path_text, path.c_str());
    size_t pos = 0;
    bool ok = appendf(buf, size, &pos,
                      "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,"
                      "\"version_rejected\":%d,\"format_version\":%d,\"path\":\"%s\",\"fields\":[",
                      g.count, g.have_file, g.fopen_ok, g.matched, g.rejected, g.version_rejected, kFormatVersion,
                      path_text);
    for (int i = 0; ok && i < g.count; ++i) {
        const Field &f = g.fields[i];
        char loaded[16], now[16], name[sizeof f.name * 6 + 1];
        // Going through int32_t restores the sign of the stored pattern, 0xFFFFFFFE back to -2.
        // After a version rejection a number can still show here beside valid 0.
        value_text(f, is_signed(f) ? static_cast<int32_t>(f.loaded) : static_cast<int64_t>(f.loaded), loaded,
                   sizeof loaded);
        value_text(f, field_value(f), now, sizeof now);
        json_escape_string(name, sizeof name, f.name);
        ok = appendf(buf, size, &pos,
                     "%s{\"name\":\"%s\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%s,"
                     "\"valid\":%d,\"cur\":%s}",
                     i ? "," : "", name, f.addr, f.size, f.min, f.max, loaded, f.valid, now);
    }
    // A report cut short would be broken JSON: none at all instead.
    if (!ok || !appendf(buf, size, &pos, "]}")) {
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int>(pos);
}
