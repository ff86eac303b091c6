// Texture-pack install validation: finds the config.yaml texture pack for a
// game in the folder the user picked (the folder itself or one folder at
// most four levels below it), opens it privately, and decodes every
// replacement image once to check its name, size and scale. Only reads;
// every outcome is a result and one line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hdtex/duck_texture_pack.h"
#include "hdtex/gpu_hd_textures.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kScanEntries = 4096;
// Iterator depth starts at 0 for the direct children of the root, so depth 3 is the fourth level
// below it.
constexpr int kScanDepth = 3;
constexpr uint64_t kMaxImageBytes = 0x4000000;     // 64 MiB
constexpr uint64_t kMaxTotalBytes = 0x100000000ull; // 4 GiB
constexpr size_t kMaxImages = 0x10000;

// A refusal whose text follows "Not installed - ".
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reduces an ID to its ASCII letters and digits in upper case, so spellings with different
// separators compare equal: "slus_005.94" and "SLUS-00594" both become "SLUS00594".
std::string normalized(const std::string &id) {
    std::string out;
    for (unsigned char c : id)
        if (std::isalnum(c) && c < 0x80) out.push_back(static_cast<char>(std::toupper(c)));
    return out;
}

// toml11 explains itself over several lines; the message is one, so it
// keeps the first, after the file's name.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// Compares the IDs declared in the toml file with the target. A file that cannot be parsed or has
// no usable game_ids list throws, which ends the whole search rather than just passing over this
// folder.
bool target_matches(const fs::path &toml_path, const std::string &target) {
    std::vector<std::string> ids;
    try {
        const toml::value v = psx_toml_parse_checked(toml_path.string());
        ids = toml::find<std::vector<std::string>>(v, "game_ids");
    } catch (const std::exception &e) {
        throw Refusal(toml_path.string() + ": " + first_line(e.what()));
    }
    const std::string want = normalized(target);
    return std::any_of(ids.begin(), ids.end(), [&](const std::string &id) { return normalized(id) == want; });
}

// A folder qualifies when it has a replacements directory and its toml file names the target. The
// folder's own name counts only where no toml file exists; a file that lists other games is not
// overruled by a matching name.
bool candidate(const fs::path &dir, const std::string &target) {
    std::error_code ec;
    if (!fs::is_directory(dir / "replacements", ec)) return false;
    const fs::path toml_path = dir / "texture-pack.toml";
    const fs::file_status st = fs::status(toml_path, ec);
    if (fs::is_regular_file(st)) return target_matches(toml_path, target);
    if (fs::exists(st)) return false;
    return normalized(dir.filename().string()) == normalized(target);
}

std::vector<fs::path> find_packs(const fs::path &root, const std::string &target) {
    // A matching root ends the search at once, so packs nested inside it do not make the choice
    // ambiguous.
    if (candidate(root, target)) return {root};
    std::vector<fs::path> found;
    size_t visited = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Files count towards the limit as well as folders.
        if (++visited > kScanEntries) throw Refusal("Folder scan limit reached; select the pack folder itself.");
        const fs::directory_entry &e = *it;
        if (e.is_symlink() || !e.is_directory()) continue;
        const std::string name = e.path().filename().string();
        // Image folders are not entered, as their many files would use up the scan limit. Folders
        // below the depth limit are neither entered nor tested.
        if (it.depth() > kScanDepth || name == "replacements" || name == "dumps") {
            it.disable_recursion_pending();
            continue;
        }
        // The scan still descends into a match, so a second match inside it is found too and the
        // caller refuses both as several packs.
        if (candidate(e.path(), target)) found.push_back(e.path());
    }
    return found;
}

bool image_extension(const fs::path &p) { return duck::replacement_image_extension(p.extension().string()); }

// Reads exactly size bytes; a file that has become shorter fails. The plain runtime_error is
// turned by the caller into a refusal that names the image.
std::vector<uint8_t> read_whole(const fs::path &p, uint64_t size) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size)))
        throw std::runtime_error("cannot be read");
    return bytes;
}

// The images under replacements/ that pass; throws the first refusal.
size_t check_images(const DuckTexturePackOps &ops, const fs::path &pack_dir) {
    size_t count = 0;
    uint64_t total = 0;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(pack_dir / "replacements")) {
        // Tested before the extension filter, so a link of any kind under replacements/ refuses
        // the pack.
        if (e.is_symlink()) throw Refusal("Linked replacement files are not supported.");
        if (!e.is_regular_file() || !image_extension(e.path())) continue;
        const std::string name = e.path().filename().string();
        uint32_t tw = 0, th = 0;
        // The name must give the texture's original size; the zero test also protects the
        // divisions in the scale check below.
        if (!ops.parse_name(name.c_str(), &tw, &th) || tw == 0 || th == 0)
            throw Refusal("Invalid replacement filename: " + name);
        const uint64_t size = e.file_size();
        count++;
        total += size;
        // Checked from the file size before anything is read, so a file over the limit is never
        // loaded. An empty file is refused with the same text.
        if (size < 1 || size > kMaxImageBytes || total > kMaxTotalBytes || count > kMaxImages)
            throw Refusal("Replacement image exceeds installer limits.");
        char why[256] = "";
        uint32_t w = 0, h = 0;
        try {
            // The buffer lives for one iteration, so no more than one encoded image is held here
            // at a time.
            const std::vector<uint8_t> bytes = read_whole(e.path(), size);
            if (!ops.image_decode(bytes.data(), bytes.size(), kMaxImageBytes, &w, &h, why, sizeof why))
                throw std::runtime_error(why);
        } catch (const std::runtime_error &err) {
            throw Refusal("Invalid image " + name + ": " + err.what());
        }
        // The image must be a whole multiple of the original, the same in both directions. For a
        // 64x32 texture 256x128 gives 4 and 4 and passes, while 128x128 gives 2 and 4 and is
        // refused. The last test catches a width of 0, which leaves no remainder either.
        if (w % tw != 0 || h % th != 0 || w / tw != h / th || w < tw)
            throw Refusal("Replacement image has an incompatible scale: " + name);
    }
    return count;
}

// Lets a unique_ptr close the pack through the operations table, so the refusals thrown after
// opening do not leak it.
struct PackCloser {
    const DuckTexturePackOps *ops;
    void operator()(DuckTexturePack *p) const { ops->destroy(p); }
};

// 1 installed, 0 nothing installed (the message says which); refusals throw.
int validate(const char *folder, const std::string &target, char *out_path, size_t out_path_size, std::string &msg) {
    const std::string text(folder);
    // Checked before the text becomes a path, so that the message can name the offending byte.
    const size_t bad = psx_utf8_first_bad_byte(text);
    if (bad != std::string::npos)
        throw Refusal("the folder's path is not UTF-8 (byte " + std::to_string(bad) + ")");
    // A trailing separator leaves the last path component empty. It is stripped because the name
    // comparisons that follow use the folder's file name.
    fs::path root = fs::absolute(fs::path(text)).lexically_normal();
    while (root.has_relative_path() && root.filename().empty()) root = root.parent_path();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        msg = "No texture pack installed - selected folder is missing.";
        return 0;
    }
    // Picking the image folder itself is accepted and means the pack around it.
    if (root.filename() == "replacements") root = root.parent_path();

    const std::vector<fs::path> packs = find_packs(root, target);
    if (packs.empty())
        throw Refusal("Incompatible or unidentified pack: no target for " + target +
                      ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (packs.size() > 1) throw Refusal("Several compatible packs found; select the desired pack folder.");
    const fs::path &pack_dir = packs[0];

    const DuckTexturePackOps &ops = *duck_texture_pack_ops();
    DuckTexturePack *raw = nullptr;
    char why[1024] = "";
    if (!ops.create(pack_dir.string().c_str(), &raw, why, sizeof why)) {
        // A failed create may still have handed back an object, which has no owner yet at this
        // point.
        if (raw) ops.destroy(raw);
        throw Refusal(why);
    }
    const std::unique_ptr<DuckTexturePack, PackCloser> pack(raw, PackCloser{&ops});
    DuckTexturePackInfo info{};
    ops.get_info(pack.get(), &info);
    const std::string warning = info.text ? info.text : "";
    // Any text from the pack counts as a refusal here, even when no ambiguity is flagged.
    if (info.ambiguous != 0 || !warning.empty())
        throw Refusal(warning.empty() ? "Ambiguous replacement names." : warning);

    const size_t images = check_images(ops, pack_dir);
    if (images == 0) {
        msg = "No texture pack installed";
        return 0;
    }
    // The files counted on disk must equal the replacements the pack itself registered; a
    // difference means that some file did not become an entry of its own.
    if (images != info.replacements) throw Refusal("Incomplete or aliased pack: replacement/image counts differ.");
    const std::string path = pack_dir.string();
    // The extra byte is for the terminator. A path that does not fit is refused instead of cut,
    // since a shortened one would name another folder.
    if (!out_path || path.size() + 1 > out_path_size) throw Refusal("Selected path is too long.");
    std::snprintf(out_path, out_path_size, "%s", path.c_str());
    msg = "Installed - " + std::to_string(images) + " validated images; target " + target +
          ". Asset coverage depends on the pack.";
    return 1;
}

} // namespace

// Entry point for C callers: exceptions from the validation become a "Not installed" message and
// result 0, so none derived from std::exception gets past it.
extern "C" int gpu_hd_textures_validate_install(const char *folder, const char *target, char *out_path,
                                                size_t out_path_size, char *message, size_t message_size) {
    if (out_path && out_path_size) out_path[0] = '\0';
    std::string msg;
    int result = 0;
    if (!folder || !*folder) {
        msg = "No texture pack installed";
    } else {
        try {
            result = validate(folder, target ? target : "", out_path, out_path_size, msg);
        } catch (const std::exception &e) {
            msg = std::string("Not installed - ") + e.what();
            result = 0;
        }
    }
    // Repeated after the validation so that out_path is empty for every result of 0.
    if (result == 0 && out_path && out_path_size) out_path[0] = '\0';
    // A message longer than the buffer is cut but still terminated, and the result does not depend
    // on it.
    if (message && message_size) std::snprintf(message, message_size, "%s", msg.c_str());
    return result;
}
