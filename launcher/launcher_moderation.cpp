#include "launcher/launcher_moderation.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_util.h"
#include "platform/publish_file.h"

namespace {

struct Entry {
    char id[RECOMP_MODERATION_ID_MAX + 1];
    char name[RECOMP_MODERATION_NAME_MAX + 1];
    int level;
};

constexpr size_t kPathCap = 1024;
constexpr size_t kLineMax = 511;

// The file's lines as read, so that a save keeps what the user wrote:
// comments, blank lines, unknown sections and lines the list does not take
// stay as they are; the line of an entry is rewritten from the list (or
// left out once the entry is gone or has moved to the other section).
struct Line {
    std::string text;
    int level;            // the section the line is in (-1 before any, 0 unknown)
    bool header;          // "[ignored]" or "[blocked]" itself
    std::string entry_id; // the id whose entry this line gave, else empty
    std::string name;     // and the name it gave
};
// What of a file is kept for its next save; lines beyond it are dropped
// (and said at load).
constexpr size_t kKeptMax = 1u << 20;

// The list, the file's lines kept for the next save, the file's path once
// a load gave one, and the reason of the last failure.
struct Moderation {
    Entry entries[RECOMP_MODERATION_MAX_ENTRIES] = {};
    int count = 0;
    std::vector<Line> lines;
    size_t kept_bytes = 0;
    char path[kPathCap] = {};
    bool loaded = false;
    std::string error;
    const char *no_path = "";
};
Moderation s_mod;

constexpr const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof kHeader - 1 == 561, "the header's 13 lines");

bool blank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks and tabs; trailing blanks, tabs, carriage returns and
// newlines. Returns the start; the end is written in place.
char *trim(char *s) {
    while (blank(*s)) s++;
    size_t n = std::strlen(s);
    while (n > 0 && (blank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
    return s;
}

int find(const char *id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < s_mod.count; i++)
        if (std::strcmp(s_mod.entries[i].id, id) == 0) return i;
    return -1;
}

void copy_cut(char *dst, size_t cap, const char *src) {
    const size_t n = strnlen(src, cap - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// A new entry at the end of the list (the caller has made sure there is
// room), its name empty.
Entry &append(const char *id, int level) {
    Entry &e = s_mod.entries[s_mod.count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.id, sizeof e.id, id);
    e.level = level;
    return e;
}

// Names are cut without splitting a UTF-8 character, so a cut label never
// ends in a broken one.
void copy_name(char *dst, size_t cap, const char *src) {
    const size_t n = launcher_util::utf8_fit(src, cap - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// A name from outside the file loses its control bytes (a newline would
// start a line of its own in the file, as if it were an entry).
void copy_label(char *dst, size_t cap, const char *src) {
    copy_name(dst, cap, src);
    for (char *p = dst; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = ' ';
}

// Why an id from outside cannot be kept, or null when it can: the file
// must read it back as the same key, so it holds no control byte and no
// "=", does not start like a comment or a section, is not trimmed, and
// fits the key length (a cut id would name another account, or none).
const char *unstorable(const char *id) {
    const size_t n = std::strlen(id);
    if (n > RECOMP_MODERATION_ID_MAX) return "is longer than 39 characters";
    if (id[0] == '#' || id[0] == ';' || id[0] == '[') return "starts like a comment or a section";
    if (blank(id[0]) || blank(id[n - 1])) return "starts or ends with a blank";
    for (const char *p = id; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F || *p == '=') return "holds a control byte or \"=\"";
    return nullptr;
}

// Reading state of one load: the section's level (-1 before any section,
// 0 in a section whose entries are skipped) and what the one summary line
// reports.
struct Reader {
    int level = -1;
    int bad_lines = 0;
    int dropped = 0;
    int not_kept = 0;
};

void keep(Reader &r, const char *raw, bool header, const Entry *entry) {
    const size_t n = std::strlen(raw);
    if (s_mod.kept_bytes + n + 1 > kKeptMax) {
        r.not_kept++;
        return;
    }
    s_mod.kept_bytes += n + 1;
    s_mod.lines.push_back(Line{raw, r.level, header, entry ? entry->id : "", entry ? entry->name : ""});
}

void read_line(Reader &r, char *raw) {
    const std::string as_read(raw);
    char *line = trim(raw);
    if (!*line || *line == '#' || *line == ';') return keep(r, as_read.c_str(), false, nullptr);
    if (*line == '[') {
        r.level = std::strcmp(line, "[ignored]") == 0 ? RECOMP_MODERATION_IGNORED
                  : std::strcmp(line, "[blocked]") == 0 ? RECOMP_MODERATION_BLOCKED
                                                        : 0;
        return keep(r, as_read.c_str(), r.level > 0, nullptr);
    }
    if (r.level <= 0) return keep(r, as_read.c_str(), false, nullptr);
    char *eq = std::strchr(line, '=');
    const char *value = "";
    if (eq) {
        *eq = '\0';
        value = trim(eq + 1);
    }
    const char *key = trim(line);
    if (!*key || std::strlen(key) > RECOMP_MODERATION_ID_MAX) return keep(r, as_read.c_str(), false, nullptr);
    // An id met again keeps its first entry, so removing an id always
    // removes it: the later line is not kept either.
    if (find(key) >= 0) return;
    if (s_mod.count >= RECOMP_MODERATION_MAX_ENTRIES) {
        r.dropped++;
        return keep(r, as_read.c_str(), false, nullptr);
    }
    Entry &e = append(key, r.level);
    copy_name(e.name, sizeof e.name, value);
    keep(r, as_read.c_str(), false, &e);
}

void read_file(std::FILE *f) {
    Reader r;
    char line[kLineMax + 1];
    size_t n = 0;
    bool too_long = false, has_nul = false;
    // Lines are read a byte at a time into a fixed buffer, so a file of
    // any size or content is read in bounded memory; a line that is too
    // long or holds a NUL is dropped whole (never read as pieces).
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF || c == '\n') {
            if (too_long || has_nul) {
                r.bad_lines++;
            } else if (n > 0 || c == '\n') {
                line[n] = '\0';
                read_line(r, line);
            }
            if (c == EOF) break;
            n = 0;
            too_long = has_nul = false;
            continue;
        }
        if (c == 0) has_nul = true;
        if (n < kLineMax) line[n++] = char(c);
        else too_long = true;
    }
    if (r.bad_lines || r.dropped)
        std::fprintf(stderr,
                     "[rui] %s: %d line(s) over %zu characters or holding NUL bytes skipped, %d entr%s beyond the "
                     "first %d dropped\n",
                     s_mod.path, r.bad_lines, kLineMax, r.dropped, r.dropped == 1 ? "y" : "ies",
                     RECOMP_MODERATION_MAX_ENTRIES);
    if (r.not_kept)
        std::fprintf(stderr, "[rui] %s: %d line(s) past its first MiB are not kept when the list is saved\n", s_mod.path,
                     r.not_kept);
}

std::string entry_line(const Entry &e) { return std::string(e.id) + " = " + e.name; }

// The file's text from its lines as read and the list now: an entry's line
// where it was while it stays in that section, entries new to a section at
// the end of its last occurrence (a section of its own at the end when the
// file has none), every other line unchanged.
std::string file_text() {
    std::string out = s_mod.lines.empty() ? kHeader : "";
    std::vector<bool> placed(size_t(s_mod.count), false);
    for (const Line &l : s_mod.lines) {
        if (l.entry_id.empty()) continue;
        const int i = find(l.entry_id.c_str());
        if (i >= 0 && s_mod.entries[i].level == l.level) placed[size_t(i)] = true;
    }
    auto rest = [&](int level) {
        std::string text;
        for (int i = 0; i < s_mod.count; i++)
            if (s_mod.entries[i].level == level && !placed[size_t(i)]) text += entry_line(s_mod.entries[i]) + "\n";
        return text;
    };
    // The line after which each level's new entries go: the last line of
    // its last section.
    size_t last_of[3] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    for (size_t k = 0; k < s_mod.lines.size(); k++) {
        const Line &l = s_mod.lines[k];
        if (l.level > 0 && (l.header || l.text.find_first_not_of(" \t\r") != std::string::npos))
            last_of[l.level] = k;
    }
    for (size_t k = 0; k < s_mod.lines.size(); k++) {
        const Line &l = s_mod.lines[k];
        if (l.entry_id.empty()) {
            out += l.text + "\n";
        } else {
            // As written while the entry is unchanged; left out once gone
            // or moved to the other section.
            const int i = find(l.entry_id.c_str());
            if (i >= 0 && s_mod.entries[i].level == l.level)
                out += (l.name == s_mod.entries[i].name ? l.text : entry_line(s_mod.entries[i])) + "\n";
        }
        for (int level : {RECOMP_MODERATION_IGNORED, RECOMP_MODERATION_BLOCKED})
            if (last_of[level] == k) out += rest(level);
    }
    for (int level : {RECOMP_MODERATION_IGNORED, RECOMP_MODERATION_BLOCKED}) {
        if (last_of[level] != SIZE_MAX) continue;
        const std::string entries = rest(level);
        if (!entries.empty())
            out += std::string("\n") + (level == RECOMP_MODERATION_IGNORED ? "[ignored]" : "[blocked]") + "\n" + entries;
    }
    return out;
}

} // namespace

extern "C" {

void recomp_moderation_load(const char *directory) {
    s_mod.count = 0;
    s_mod.lines.clear();
    s_mod.kept_bytes = 0;
    s_mod.loaded = true;
    s_mod.error.clear();
    s_mod.path[0] = '\0';
    s_mod.no_path = "there is no per-user folder (neither XDG_CONFIG_HOME nor HOME is set)";
    // Without a folder there is no file: the list lives for this run, and
    // a save says why instead of writing somewhere else.
    if (!directory || !*directory) return;
    const int n = std::snprintf(s_mod.path, sizeof s_mod.path, "%s/moderation.ini", directory);
    if (n < 0 || size_t(n) >= sizeof s_mod.path) {
        s_mod.path[0] = '\0';
        s_mod.no_path = "the moderation list's folder path is too long";
        return;
    }
    std::FILE *f = std::fopen(s_mod.path, "rb");
    if (!f) return;
    read_file(f);
    std::fclose(f);
}

int recomp_moderation_save(void) {
    if (!s_mod.loaded) return -1;
    if (!s_mod.path[0]) {
        s_mod.error = s_mod.no_path;
        std::fprintf(stderr, "[rui] moderation list not saved: %s\n", s_mod.error.c_str());
        return -1;
    }
    const std::string text = file_text();
    const std::filesystem::path folder = std::filesystem::path(s_mod.path).parent_path();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    char why[256] = {};
    if (!psx_publish_file(s_mod.path, text.data(), text.size(), why, sizeof why)) {
        s_mod.error = std::string("could not save ") + s_mod.path + ": " + why;
        std::fprintf(stderr, "[rui] moderation list not saved: %s: %s\n", s_mod.path, why);
        return -1;
    }
    s_mod.error.clear();
    return 0;
}

int recomp_moderation_level(const char *id) {
    const int i = find(id);
    return i < 0 ? 0 : s_mod.entries[i].level;
}

int recomp_moderation_is_ignored(const char *id) { return recomp_moderation_level(id) != 0; }

int recomp_moderation_is_blocked(const char *id) { return recomp_moderation_level(id) == RECOMP_MODERATION_BLOCKED; }

void recomp_moderation_set(const char *id, const char *name, int level) {
    if (!id || !*id) return;
    const int i = find(id);
    if (i < 0 && level != 0) {
        if (const char *why = unstorable(id)) {
            s_mod.error = std::string("account id not kept: it ") + why;
            std::fprintf(stderr, "[rui] moderation list: %s\n", s_mod.error.c_str());
            return;
        }
    }
    if (i >= 0) {
        if (level == 0) {
            s_mod.entries[i] = s_mod.entries[s_mod.count - 1];
            s_mod.count--;
        } else {
            s_mod.entries[i].level = level;
            if (name && *name) copy_label(s_mod.entries[i].name, sizeof s_mod.entries[i].name, name);
        }
        recomp_moderation_save();
        return;
    }
    if (level == 0 || s_mod.count >= RECOMP_MODERATION_MAX_ENTRIES) return;
    Entry &e = append(id, level);
    if (name && *name) copy_label(e.name, sizeof e.name, name);
    recomp_moderation_save();
}

int recomp_moderation_count(void) { return s_mod.count; }

void recomp_moderation_reset_for_tests(void) { s_mod = Moderation{}; }

int recomp_moderation_get(int index, char *id, size_t id_cap, char *name, size_t name_cap, int *level) {
    if (index < 0 || index >= s_mod.count) return 0;
    const Entry &e = s_mod.entries[index];
    if (id && id_cap) copy_cut(id, id_cap, e.id);
    if (name && name_cap) copy_cut(name, name_cap, e.name);
    if (level) *level = e.level;
    return 1;
}

unsigned recomp_moderation_blocked_list(char *buffer, size_t capacity) {
    const bool write = buffer && capacity;
    size_t total = 0, written = 0;
    bool stopped = false;
    if (write) buffer[0] = '\0';
    for (int i = 0; i < s_mod.count; i++) {
        if (s_mod.entries[i].level != RECOMP_MODERATION_BLOCKED) continue;
        const size_t sep = total ? 1 : 0;
        const size_t len = std::strlen(s_mod.entries[i].id);
        total += sep + len;
        if (!write || stopped) continue;
        if (written + sep + len + 1 > capacity) {
            stopped = true;
            continue;
        }
        if (sep) buffer[written++] = ';';
        std::memcpy(buffer + written, s_mod.entries[i].id, len);
        written += len;
        buffer[written] = '\0';
    }
    return unsigned(total);
}

int recomp_moderation_take_error(char *out, size_t capacity) {
    if (s_mod.error.empty()) return 0;
    if (out && capacity) copy_cut(out, capacity, s_mod.error.c_str());
    s_mod.error.clear();
    return 1;
}

} // extern "C"
