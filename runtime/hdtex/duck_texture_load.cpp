// Loading a config.yaml pack: the replacements folder scanned within fixed
// bounds, names parsed and entered once each (a second file of a name makes
// it ambiguous), then config.yaml's settings and aliases. Links are followed
// only while they stay inside the pack, so a downloaded pack cannot make the
// program read files elsewhere. Also the pack's accessors and the built-in
// calls of the front end's table.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "hdtex/duck_texture_pack_record.h"
#include "hdtex/texture_image.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace duck {
namespace {

// create() builds a pack and hands it to load(), which resolves the root, scans and sorts the
// replacement files, enters each name that parses, and reads config.yaml last so that a file in
// the folder takes precedence over an alias for the same key. Broken limits and unreadable folders
// throw LoadError, which create() turns into its message after deleting the half-built pack;
// smaller problems become notes and loading goes on. The names, pages and upload_entries tables
// refer to entries by index, so loading only appends to pack.entries. The remaining functions
// adapt the pack's calls to the table kOps.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void pack_note(DuckTexturePack &pack, const std::string &text) { note(pack.notes, text); }

// Text that is safe to show: bytes of a name that is not UTF-8 become "?".
std::string shown(const std::string &text) {
    std::u16string units;
    if (utf16_units(text, units)) return text;
    std::string out = text;
    for (char &c : out)
        if ((unsigned char)c >= 0x80) c = '?';
    return out;
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// True when path lies inside folder; both canonical.
bool inside(const fs::path &path, const fs::path &folder) {
    // An empty folder has no components, so the loop below would accept every path; this refuses
    // instead, which also covers a root that could not be resolved.
    if (folder.empty()) return false;
    // Whole components are compared, not characters, so /packs/ab is not taken to lie inside
    // /packs/a. The folder itself counts as inside.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

// What a link in the pack stands for: its canonical target when that is a
// regular file inside the pack, else empty.
fs::path contained_file(const fs::path &link, const fs::path &canonical_root) {
    std::error_code ec;
    // canonical() resolves every link on the way and fails when the target does not exist, so a
    // dangling link ends up refused like one that leads outside.
    const fs::path target = fs::canonical(link, ec);
    if (ec || !inside(target, canonical_root) || !fs::is_regular_file(fs::status(target, ec)) || ec) return {};
    return target;
}

// The key is formatted again instead of using the file's own name, so one name with two different
// extensions falls on the same entry. The first file keeps the entry; a later one is not stored
// and only marks it ambiguous.
void add_entry(DuckTexturePack &pack, const DuckTextureKey &key, const std::string &path) {
    char buf[kNameMax];
    const std::string name = duck_texture_format_name(&key, buf, sizeof buf) ? buf : "";
    auto found = pack.names.find(name);
    if (found != pack.names.end()) {
        Entry &first = pack.entries[found->second];
        // Counts names, not files: three files of one name raise the count by one.
        if (!first.ambiguous) pack.ambiguous_count++;
        first.ambiguous = true;
        return;
    }
    if (pack.entries.size() >= kMaxEntries) throw LoadError("texture replacement entry limit (262144) exceeded");
    // The index is the position the push_back at the end will fill, so nothing may be appended to
    // pack.entries in between.
    const uint32_t index = (uint32_t)pack.entries.size();
    pack.names.emplace(name, index);
    if (key.kind == 1) {
        // Four 16-bit fields side by side make one map key per page geometry: offset 64,0 with
        // size 32x16 gives 0x0040000000200010. Entries of equal geometry share a PageRecord, so a
        // draw hashes that rectangle once for all of them.
        const uint64_t packed = (uint64_t)key.offset_x << 48 | (uint64_t)key.offset_y << 32 |
                                (uint64_t)key.width << 16 | key.height;
        PageRecord &page = pack.pages[key.format][packed];
        page.offset_x = key.offset_x;
        page.offset_y = key.offset_y;
        page.width = key.width;
        page.height = key.height;
        page.by_hash[key.texture_hash].push_back(index);
    } else {
        // Upload entries are filed by hash alone, because their place in VRAM is known only from
        // the tracked upload that carries the hash.
        pack.upload_entries[key.format][key.texture_hash].push_back(index);
    }
    pack.entries.push_back(Entry{key, path, false});
}

struct Found {
    std::vector<std::u16string> order; // components as UTF-16 code units
    std::string name;                  // the directory entry's own name
    std::string path;                  // what is read: the file, or a link's target
    std::string shown;                 // relative to the replacements folder
};

// Ordering by components keeps a folder's files together: a/z comes before a-b/c, although "-"
// sorts before "/" in plain text. The order decides the entry indices and which of two files with
// one name is kept, so it must not depend on how the file system lists them.
bool before(const Found &a, const Found &b) { return a.order < b.order; }

// Collects candidate files without parsing their names. Passing a limit throws and ends the load,
// while an unsuitable file is skipped, in some cases with a note.
std::vector<Found> scan(DuckTexturePack &pack, const fs::path &canonical_root) {
    std::vector<Found> found;
    std::error_code ec;
    // Links to folders are not entered, since follow_directory_symlink is not among the options;
    // this also keeps a link cycle from trapping the scan.
    fs::recursive_directory_iterator it(pack.replacements_dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw LoadError("cannot scan replacement directory: " + ec.message());
    uint64_t visited = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) throw LoadError("cannot scan replacement directory: " + ec.message());
        // Counts folders and unrelated files too, so a huge tree holding few replacements is still
        // bounded.
        if (++visited > kMaxScanEntries) throw LoadError("texture replacement directory scan limit exceeded");
        const fs::directory_entry &de = *it;
        std::error_code sec;
        // symlink_status describes the entry itself. Following the link here would make it look
        // like a plain file and pass by the containment check below.
        const fs::file_status own = de.symlink_status(sec);
        const std::string rel = de.path().lexically_relative(pack.replacements_dir).string();
        // depth() is 0 for entries directly in the replacements folder. A folder at the limit is
        // not descended into, so nothing below it is visited.
        if (it.depth() >= kMaxNesting) {
            pack_note(pack, "replacement nesting exceeds 16 levels: " + shown(rel));
            if (fs::is_directory(own)) it.disable_recursion_pending();
        }
        const std::string name = de.path().filename().string();
        // Other files are passed over silently. The vram-write- prefix is let through although the
        // name parser knows only texupload and texpage, so such an image is reported as
        // unsupported in load() instead of vanishing without a word.
        if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
            continue;
        std::string path = de.path().string();
        if (fs::is_symlink(own)) {
            const fs::path target = contained_file(de.path(), canonical_root);
            if (target.empty()) {
                // de.status() follows the link: a link to a folder is skipped quietly, and any
                // other refused link is noted.
                if (!fs::is_directory(de.status(sec)))
                    pack_note(pack, "replacement link leaves the pack: " + shown(rel));
                continue;
            }
            path = target.string();
        } else if (!fs::is_regular_file(own)) {
            continue;
        }
        // For a link this tests the link's own name, not the name of its target.
        if (!image_extension(name)) {
            pack_note(pack, "unsupported replacement image format: " + shown(rel));
            continue;
        }
        if (found.size() >= kMaxFiles) throw LoadError("texture replacement file limit (262144) exceeded");
        Found f;
        for (const fs::path &part : de.path().lexically_relative(pack.replacements_dir)) {
            f.order.emplace_back();
            // The result is ignored on purpose: bytes that are not UTF-8 still yield units, so
            // such names have a fixed place in the order.
            utf16_units(part.string(), f.order.back());
        }
        f.name = name;
        f.path = std::move(path);
        f.shown = shown(rel);
        found.push_back(std::move(f));
    }
    return found;
}

// An alias target as written, checked and resolved; empty with a note
// when it is refused.
fs::path alias_target(DuckTexturePack &pack, std::string text, const fs::path &canonical_root) {
    // Lets a config written with Windows separators work elsewhere: sub\a.png becomes sub/a.png.
    std::replace(text.begin(), text.end(), '\\', '/');
    // Tested by hand because outside Windows fs::path takes C:/a.png for an ordinary relative path
    // with no root name.
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    std::u16string units;
    const fs::path rel(text);
    bool ok = !text.empty() && !drive && utf16_units(text, units) && !rel.has_root_name() && !rel.has_root_directory();
    // Any ".." is refused, even one that would stay inside the pack.
    for (const fs::path &part : rel)
        if (part == "..") ok = false;
    if (!ok || !image_extension(text)) {
        pack_note(pack, "unsupported alias path");
        return {};
    }
    const fs::path full = pack.replacements_dir / rel;
    std::error_code ec;
    // symlink_status lets a dangling link count as present here; contained_file then refuses it
    // and the last branch reports it as missing.
    if (!fs::exists(fs::symlink_status(full, ec))) {
        pack_note(pack, "alias target missing");
        return {};
    }
    const fs::path target = contained_file(full, canonical_root);
    if (target.empty()) {
        // status() follows links, so a regular file at this point must lie outside the pack. A
        // folder or a dangling link gets the other note.
        if (fs::is_regular_file(fs::status(full, ec))) pack_note(pack, "alias target leaves the pack: " + shown(text));
        else pack_note(pack, "alias target missing");
        return {};
    }
    return target;
}

// Runs after the folder's files are entered. Without a config.yaml the pack keeps the settings it
// has.
void read_config(DuckTexturePack &pack, const fs::path &canonical_root) {
    const fs::path file = fs::path(pack.root) / "config.yaml";
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(file, ec);
    if (ec || !fs::exists(own)) return;
    fs::path read = file;
    if (fs::is_symlink(own)) {
        // canonical_root is empty when the pack has no replacements folder, so the root is
        // resolved here. Should that fail, canonical() returns an empty path and contained_file
        // refuses the link.
        read = contained_file(file, canonical_root.empty() ? fs::canonical(pack.root, ec) : canonical_root);
        if (read.empty()) return pack_note(pack, "config.yaml link leaves the pack");
    }
    const uintmax_t size = fs::file_size(read, ec);
    if (ec || size > kMaxConfigBytes) return pack_note(pack, "config.yaml exceeds 1 MiB");
    const std::vector<uint8_t> bytes = psx_read_regular_file(read.string(), kMaxConfigBytes);
    // io starts from the pack's present values, so whatever read_config_yaml leaves alone is
    // copied back unchanged.
    ConfigFile io;
    io.config = pack.config;
    io.match_cache_capacity = pack.match_cache_capacity;
    io.snapshot_budget = pack.snapshot_budget;
    io.decode_budget = pack.worker.cache.budget;
    read_config_yaml(reinterpret_cast<const char *>(bytes.data()), bytes.size(), io);
    pack.config = io.config;
    pack.match_cache_capacity = io.match_cache_capacity;
    pack.snapshot_budget = io.snapshot_budget;
    pack.worker.cache.budget = io.decode_budget;
    fs::path canonical = canonical_root;
    for (const ConfigItem &item : io.items) {
        if (!item.alias) {
            pack_note(pack, item.text);
            continue;
        }
        DuckTextureKey key{};
        if (!duck_texture_parse_name(item.text.c_str(), &key)) {
            pack_note(pack, "invalid alias key");
            continue;
        }
        // Resolved at the first valid alias when load() had no replacements folder to resolve it
        // for; later aliases reuse it.
        if (canonical.empty()) canonical = fs::canonical(pack.root, ec);
        const fs::path target = alias_target(pack, item.target, canonical);
        if (target.empty()) continue;
        // stem() spells the key as add_entry does, so this finds files from the folder and earlier
        // aliases alike. Without the check, add_entry would mark the existing entry ambiguous
        // instead of letting it win.
        if (pack.names.count(stem(key))) continue;
        add_entry(pack, key, target.string());
    }
}

// A root that does not exist is accepted and gives a pack without entries; only an existing root
// that is not a folder is refused.
void load(DuckTexturePack &pack, const char *root) {
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(root), ec);
    if (ec) throw LoadError("texture pack root is not a directory");
    path = path.lexically_normal();
    // A trailing slash leaves an empty last component, which would hide the folder's name from the
    // test below: /packs/duck/ becomes /packs/duck. The file system root is left as it is.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    const fs::file_status st = fs::status(path, ec);
    if (fs::exists(st) && !fs::is_directory(st)) throw LoadError("texture pack root is not a directory");
    std::string last = path.filename().string();
    for (char &c : last)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    // The caller may name the replacements folder itself, in any ASCII case; the pack's root is
    // then its parent, where config.yaml and dumps are looked for.
    if (last == "replacements") {
        pack.replacements_dir = path;
        path = path.parent_path();
    } else {
        pack.replacements_dir = path / "replacements";
    }
    pack.root = path.string();
    pack.dumps_dir = path / "dumps";

    std::vector<Found> found;
    fs::path canonical_root;
    std::error_code dec;
    const fs::file_status rst = fs::status(pack.replacements_dir, dec);
    if (fs::is_directory(rst)) {
        canonical_root = fs::canonical(path, ec);
        if (ec) throw LoadError("cannot inspect replacement directory: " + ec.message());
        const fs::path real = fs::canonical(pack.replacements_dir, ec);
        if (ec) throw LoadError("cannot inspect replacement directory: " + ec.message());
        // The replacements folder may itself be a link, so its real location is checked before
        // anything in it is listed.
        if (!inside(real, canonical_root)) pack_note(pack, "replacement link leaves the pack: replacements");
        else found = scan(pack, canonical_root);
    } else if (dec && dec != std::errc::no_such_file_or_directory) {
        throw LoadError("cannot inspect replacement directory: " + dec.message());
    }
    std::sort(found.begin(), found.end(), before);
    for (const Found &f : found) {
        DuckTextureKey key{};
        if (duck_texture_parse_name(f.name.c_str(), &key)) add_entry(pack, key, f.path);
        else pack_note(pack, "invalid or unsupported replacement filename: " + f.shown);
    }
    read_config(pack, canonical_root);
}

// ---- the front end's table ------------------------------------------------

int create(const char *root, DuckTexturePack **out, char *msg, size_t msg_size) {
    // Every failure returns 0 with *out null. The message is cut to fit msg_size and left out when
    // there is no buffer.
    auto fail = [&](const char *text) {
        if (msg && msg_size) std::snprintf(msg, msg_size, "%s", text);
        return 0;
    };
    if (out) *out = nullptr;
    if (!out || !root || !*root) return fail("texture pack root is unset");
    DuckTexturePack *pack = nullptr;
    try {
        pack = new DuckTexturePack;
        load(*pack, root);
    } catch (const std::exception &e) {
        // pack is still null when the allocation itself threw, and deleting null does nothing.
        delete pack;
        return fail(*e.what() ? e.what() : "texture pack allocation failed");
    } catch (...) {
        delete pack;
        return fail("texture pack allocation failed");
    }
    *out = pack;
    return 1;
}

// What was recorded for dumping is written before the pack goes.
void destroy(DuckTexturePack *pack) {
    // No message buffer is passed and the result is dropped, so a failed write does not keep the
    // pack from being deleted.
    if (pack) duck_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

// info->text points into pack->diagnostic, so it lasts only until the next get_info call on this
// pack or until the pack is destroyed. That stored copy is why the const is cast away.
void get_info(const DuckTexturePack *pack, DuckTexturePackInfo *info) {
    if (!info) return;
    *info = DuckTexturePackInfo{};
    if (!pack) return;
    auto *p = const_cast<DuckTexturePack *>(pack);
    p->diagnostic = p->notes.text;
    info->replacements = p->entries.size();
    info->ambiguous = p->ambiguous_count;
    info->ignored = p->notes.ignored;
    info->text = p->diagnostic.c_str();
    // Taken only for the decoder's figures; the entries and notes above are read without it.
    std::lock_guard<std::mutex> guard(p->worker.cache.lock);
    info->decoded_images = p->worker.completed;
    info->decode_evictions = p->worker.evictions;
    info->decoded_bytes = p->worker.cache.used;
    info->dumped_textures = p->worker.dumped;
    // The dump now being written is counted on top of those in the queue.
    info->pending_dumps = p->worker.dumps.size() + (p->worker.writing ? 1 : 0);
}

// Reports the size in texels that the name gives for the replaced area, not the image's size. The
// outputs stay untouched when the name is refused.
int parse_name(const char *file_name, uint32_t *width, uint32_t *height) {
    DuckTextureKey key{};
    if (!duck_texture_parse_name(file_name, &key)) return 0;
    if (width) *width = key.width;
    if (height) *height = key.height;
    return 1;
}

// Reports only the image's size; the decoded pixels are dropped on return.
int image_decode(const uint8_t *bytes, size_t size, uint64_t budget, uint32_t *width, uint32_t *height, char *msg,
                 size_t msg_size) {
    DecodedTextureImage image;
    std::string error;
    // The budget is clamped, not cast, because with a 32-bit size_t a budget of 4 GiB would wrap
    // to 0.
    if (!texture_image_decode(bytes, size, (size_t)std::min<uint64_t>(budget, SIZE_MAX), image, error)) {
        if (msg && msg_size) std::snprintf(msg, msg_size, "%s", error.c_str());
        return 0;
    }
    if (width) *width = image.width;
    if (height) *height = image.height;
    return 1;
}

int linear_filter(const DuckTexturePack *pack) { return pack && pack->config.replacement_scale_linear_filter ? 1 : 0; }

// The session calls as the front end's table has them.
int flush_dumps(DuckTexturePack *pack, char *msg, size_t msg_size) {
    return duck_texture_pack_flush_dumps(pack, msg, msg_size);
}
int copy_tracking(DuckTexturePack *to, const DuckTexturePack *from) {
    return duck_texture_pack_copy_tracking(to, from);
}
void reset_tracking(DuckTexturePack *pack) { duck_texture_pack_reset_tracking(pack); }
// A negative coordinate turns into a large unsigned value, -1 becoming 4294967295, so range checks
// are left to the called function. The same holds for invalidate and begin_copy.
void track_upload(DuckTexturePack *pack, int x, int y, int w, int h, const uint16_t *vram, uint64_t vram_words) {
    duck_texture_pack_track_upload(pack, (unsigned)x, (unsigned)y, (unsigned)w, (unsigned)h, vram, vram_words);
}
void invalidate(DuckTexturePack *pack, int x, int y, int w, int h) {
    duck_texture_pack_invalidate(pack, (unsigned)x, (unsigned)y, (unsigned)w, (unsigned)h);
}
int begin_copy(DuckTexturePack *pack, int sx, int sy, int dx, int dy, int w, int h, const uint16_t *vram,
               uint64_t vram_words) {
    return duck_texture_pack_begin_copy(pack, (unsigned)sx, (unsigned)sy, (unsigned)dx, (unsigned)dy, (unsigned)w,
                                        (unsigned)h, vram, vram_words);
}
int end_copy(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words) {
    return duck_texture_pack_end_copy(pack, vram, vram_words);
}
int dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *q, int semi, char *msg, size_t msg_size) {
    return duck_texture_pack_dump_draw(pack, q, semi, msg, msg_size);
}
int match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *q, int semi, DuckTextureMatch *out,
                size_t capacity, size_t *count) {
    return duck_texture_pack_match_parts(pack, q, semi, out, capacity, count);
}

} // namespace

// Declared outside the unnamed namespace because they are defined elsewhere; inside it they would
// be local to this file and the table could not link to them.
int preload(DuckTexturePack *pack, uint64_t cap, int threads, HdTexturePreloadStats *stats);
int request_decode(DuckTexturePack *pack, uint64_t number);
int acquire_decoded(DuckTexturePack *pack, uint64_t number, HdTexturePixels *out);

namespace {
// Filled by position, so the order must follow DuckTexturePackOps. destroy and reset_tracking have
// the same signature, and swapping them would compile without complaint.
const DuckTexturePackOps kOps = {create,        destroy,   get_info,     parse_name,     image_decode,
                                 preload,       flush_dumps, copy_tracking, reset_tracking, track_upload,
                                 invalidate,    begin_copy,  end_copy,      dump_draw,      match_parts,
                                 request_decode, acquire_decoded, linear_filter};
} // namespace
} // namespace duck

// The table is static, so the pointer stays valid for the whole run and the caller does not free
// it.
extern "C" const DuckTexturePackOps *duck_texture_pack_builtin_ops(void) { return &duck::kOps; }

// Copies the settings; a null pack gives the defaults.
extern "C" void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *out) {
    if (!out) return;
    *out = pack ? pack->config : DuckTexturePackConfig{};
}

extern "C" uint64_t duck_texture_pack_revision(const DuckTexturePack *pack) { return pack ? pack->revision : 0; }
