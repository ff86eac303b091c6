// Opening an HD texture pack: the two folder layouts, the key grammar of
// image names and "Hashes.ini", the entries and their ambiguity, the pack
// identity; and the two CRC-32 hashes that turn VRAM data into keys.
#include "hdtex/hd_texture_pack_record.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "cdrom/checksum.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

static_assert(std::endian::native == std::endian::little, "VRAM words are hashed as their in-memory bytes");

namespace {

// At most eight digits are accepted, so the shift cannot push bits out of 32. Leading zeros are
// optional, and *out is written only on success.
bool parse_hex32(const std::string &text, uint32_t *out) {
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        const int d = hd_texture_hex_digit(c);
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    *out = v;
    return true;
}

// The casts matter: std::tolower is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool equals_ignoring_case(const std::string &a, const char *b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string lower(std::string text) {
    for (char &c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

// "<1..8 hex>-<1..8 hex | index>", exactly one dash.
bool parse_key_text(const std::string &text, uint64_t *key) {
    // "1a2b-ff" becomes the key 0x00001A2B000000FF. Different spellings can meet in one key: "1-2"
    // equals "00000001-2", and a tail of "ffffffff" equals "index".
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    uint32_t texture = 0, clut = 0;
    if (!parse_hex32(text.substr(0, dash), &texture)) return false;
    const std::string tail = text.substr(dash + 1);
    if (equals_ignoring_case(tail, "index")) clut = HD_TEXTURE_CLUT_INDEX;
    else if (!parse_hex32(tail, &clut)) return false;
    *key = hdtex::make_key(texture, clut);
    return true;
}

// The length test comes first because the substr start would otherwise underflow for names shorter
// than the extension. The extension may be in either case.
bool parse_png_filename(const fs::path &name, uint64_t *key) {
    const std::string text = name.string();
    if (text.size() < 4 || lower(text.substr(text.size() - 4)) != ".png") return false;
    return parse_key_text(text.substr(0, text.size() - 4), key);
}

// Text made only of white space gives an empty string, which the callers treat as a missing line
// or value.
std::string trim(const std::string &text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b])) b++;
    while (e > b && std::isspace((unsigned char)text[e - 1])) e--;
    return text.substr(b, e - b);
}

// Key -> name from the hash list, read line by line; later lines win and
// malformed lines are skipped. Opened only as a regular file (the open
// never blocks, so a FIFO in its place stalls nothing); a file that cannot
// be opened gives no names.
std::map<uint64_t, std::string> read_hash_list(const fs::path &path) {
    std::map<uint64_t, std::string> names;
    FILE *f = nullptr;
    if (psx_fopen_regular(path.c_str(), &f) != PSX_REGULAR_OK) return names;
    char *raw = nullptr;
    size_t cap = 0;
    ssize_t n;
    try {
        // getline allocates and grows raw, and reuses it from line to line, so it is freed once
        // after the loop and not per line.
        while ((n = getline(&raw, &cap, f)) >= 0) {
            std::string line(raw, (size_t)n);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            line = trim(line);
            if (line.empty() || line[0] == '#' || line[0] == '[') continue;
            // Splits at the first '=', so a name may itself contain that character.
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string value = trim(line.substr(eq + 1));
            uint64_t key = 0;
            if (value.empty() || !parse_key_text(trim(line.substr(0, eq)), &key)) continue;
            names[key] = value;
        }
    } catch (...) {
        // The strings and the map can throw on allocation, and neither raw nor f has an owning
        // object, so both are released by hand before the exception goes on.
        std::free(raw);
        std::fclose(f);
        throw;
    }
    std::free(raw);
    std::fclose(f);
    return names;
}

// The error_code form does not throw on a file system error; a path that cannot be queried simply
// counts as not regular.
bool is_regular(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Hashes the keys only, so renaming an entry in the hash list or editing an image leaves the
// identity unchanged.
uint32_t identity_of(const std::unordered_map<uint64_t, hdtex::EntryRecord> &entries) {
    std::vector<uint64_t> keys;
    keys.reserve(entries.size());
    for (const auto &e : entries) keys.push_back(e.first);
    // An unordered_map has no dependable iteration order; without the sort the same pack could
    // give different identities.
    std::sort(keys.begin(), keys.end());
    uint32_t h = 0x811C9DC5u;
    // Each key is fed in as eight bytes, lowest first. A result of 0 is turned into 1, since 0 is
    // what a null pack reports.
    for (uint64_t key : keys)
        for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(key >> (8 * i))) * 16777619u;
    return h ? h : 1;
}

// Carries a load failure up to hd_texture_pack_create, which turns its text into the caller's
// message.
struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Picks the layout: the replacement directory and the hash list path.
void find_layout(const fs::path &root, fs::path *replacements, fs::path *hash_list) {
    std::error_code ec;
    // One image with a valid key directly in root settles the flat layout, even if a replacement
    // directory lies beside it. The hash list then comes from root or else from its parent, and
    // may be absent, which only leaves the entries without names.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t key = 0;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && parse_png_filename(it->path().filename(), &key)) {
            *replacements = root;
            *hash_list = is_regular(root / "Hashes.ini") ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
            return;
        }
    }
    // In the nested layout the hash list is required, unlike in the flat one.
    if (!is_regular(root / "Hashes.ini")) throw CreateError("no numeric PNGs or Hashes.ini + replacement directory found");
    std::vector<fs::path> candidates;
    ec.clear();
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // is_directory on the entry follows links and queries the type when
        // the listing does not give it.
        if (!it->is_directory(type_ec)) continue;
        const std::string name = lower(it->path().filename().string());
        static const std::string suffix = "-texture-replacements";
        // The name was lowered before the comparison, so the suffix matches in either case; the
        // length test keeps the start position from underflowing.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            candidates.push_back(it->path());
    }
    std::sort(candidates.begin(), candidates.end());
    if (candidates.size() != 1) throw CreateError("pack root must contain exactly one *-texture-replacements directory");
    *replacements = candidates[0].lexically_normal();
    *hash_list = root / "Hashes.ini";
}

// Fills a fresh pack and throws CreateError if it cannot be used. The names are read before the
// images, because each entry takes its name when it is created.
void load_pack(HdTexturePack &pack, const fs::path &root) {
    fs::path replacements, hash_list;
    find_layout(root, &replacements, &hash_list);
    pack.root = root.string();
    pack.replacement_dir = replacements.string();

    const std::map<uint64_t, std::string> names = read_hash_list(hash_list);
    pack.hash_list_entries = names.size();

    std::vector<fs::path> images;
    std::error_code ec;
    fs::directory_iterator it(replacements, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        uint64_t key = 0;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && parse_png_filename(it->path().filename(), &key))
            images.push_back(it->path().lexically_normal());
    }
    // A listing that breaks off midway rejects the pack; otherwise it would load with some of its
    // images silently absent and a different identity.
    if (ec) throw CreateError("failed to scan replacement directory");
    if (images.empty()) throw CreateError("replacement directory has no numeric PNGs");

    // Directory order is unspecified. Sorting makes the first path in order the one kept for a key
    // that several images share.
    std::sort(images.begin(), images.end());
    for (const fs::path &path : images) {
        pack.numeric_images++;
        uint64_t key = 0;
        // The result needs no check: only names that already parsed were put in the list.
        parse_png_filename(path.filename(), &key);
        auto found = pack.entries.find(key);
        if (found == pack.entries.end()) {
            hdtex::EntryRecord entry;
            entry.texture_hash = (uint32_t)(key >> 32);
            entry.clut_hash = (uint32_t)key;
            entry.image_path = path.string();
            auto name = names.find(key);
            if (name != names.end()) entry.name = name->second;
            pack.entries.emplace(key, std::move(entry));
            pack.texture_hashes.insert((uint32_t)(key >> 32));
        } else if (!found->second.ambiguous) {
            // The flag keeps a key from being counted twice. Three images for one key give
            // numeric_images 3, one entry and ambiguous 1, so replacements, computed as entries
            // minus ambiguous, is 0.
            found->second.ambiguous = true;
            pack.ambiguous++;
        }
    }
    pack.identity = identity_of(pack.entries);
}

// Text longer than the buffer is cut and still terminated; a null or zero-sized buffer drops it.
void write_message(char *msg, size_t size, const char *text) {
    if (msg && size) std::snprintf(msg, size, "%s", text);
}

} // namespace

HdTexturePack::~HdTexturePack() {
    {
        // stop is set under the lock so that a worker about to wait cannot miss it. The lock must
        // be released before the join, because a worker woken from its wait has to take it again.
        // Destroying a thread that is still joinable would end the process.
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.stop = true;
    }
    cache.wake.notify_all();
    if (cache.worker.joinable()) cache.worker.join();
}

// The C boundary: failures inside arrive as exceptions and leave as 0 with a message. The pack
// stays in a unique_ptr until loading has succeeded, so a half-filled one is freed and never
// reaches the caller.
extern "C" int hd_texture_pack_create(const char *root, HdTexturePack **out, char *msg, size_t msg_size) {
    if (msg && msg_size) msg[0] = '\0';
    if (!out) {
        write_message(msg, msg_size, "out_pack is null");
        return 0;
    }
    *out = nullptr;
    try {
        std::string root_text = root ? root : "";
        // The environment variable is read only when no root is passed, so an explicit root takes
        // precedence.
        if (root_text.empty()) {
            const char *env = std::getenv("QUORVALEN_HD_TEXTURE_ROOT");
            if (!env || !*env) throw CreateError("HD asset root is unset (QUORVALEN_HD_TEXTURE_ROOT)");
            root_text = env;
        }
        std::error_code ec;
        // An absolute path is needed because find_layout may look in the parent of root, and a
        // bare relative name such as "pack" has an empty parent.
        fs::path path = fs::absolute(fs::path(root_text), ec);
        if (!ec) {
            path = path.lexically_normal();
            // "/a/b/" names the folder b: drop the empty last component so
            // the parent is "/a".
            if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
        }
        if (ec || !fs::is_directory(path, ec)) throw CreateError("HD asset root is not a directory");
        auto pack = std::make_unique<HdTexturePack>();
        load_pack(*pack, path);
        *out = pack.release();
        return 1;
    } catch (const std::exception &e) {
        write_message(msg, msg_size, e.what());
        return 0;
    }
}

extern "C" void hd_texture_pack_destroy(HdTexturePack *pack) { delete pack; }

// A null pack still clears info, leaving null strings and zero counts.
extern "C" void hd_texture_pack_get_info(const HdTexturePack *pack, HdTexturePackInfo *info) {
    if (!info) return;
    *info = HdTexturePackInfo{};
    if (!pack) return;
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->numeric_images = pack->numeric_images;
    info->replacements = pack->entries.size() - pack->ambiguous;
    info->ambiguous = pack->ambiguous;
    info->hash_list_entries = pack->hash_list_entries;
}

extern "C" uint32_t hd_texture_pack_identity(const HdTexturePack *pack) { return pack ? pack->identity : 0; }

extern "C" uint32_t hd_texture_crc32_words_le(const uint16_t *words, uint64_t count) {
    if (!words || !count) return 0;
    return crc32_compute(words, count * 2);
}

// Rows are masked to 0..511 and columns to 0..1023, so no coordinate reads outside VRAM.
extern "C" uint32_t hd_texture_hash_clut(const uint16_t *vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                                         uint8_t mode) {
    if (mode >= 2 || !vram || vram_words < HD_TEXTURE_VRAM_WORDS) return 0;
    const uint32_t count = mode == 0 ? 16 : 256;
    uint16_t clut[256];
    const uint16_t *row = vram + (size_t)(clut_y & 0x1FF) * hdtex::kVramWidth;
    // The words are copied because a wrapped CLUT is not contiguous. In mode 0 with clut_x 1016,
    // the first eight come from columns 1016 to 1023 and the other eight from columns 0 to 7 of
    // the same row.
    for (uint32_t i = 0; i < count; i++) clut[i] = row[(clut_x + i) & 0x3FF];
    return crc32_compute(clut, count * 2);
}
