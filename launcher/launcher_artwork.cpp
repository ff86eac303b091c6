/*
 * Finds the cover images of one disc: scan() checks the key, lists root/key, keeps the regular
 * image files of usable size and sorts them with before(), which goes by rank() and then by bytes.
 * The helpers may throw, on a path that is not UTF-8 or when memory runs out. rank() and scan()
 * are noexcept, so both catch everything themselves and answer 3 or an empty list. Nothing is kept
 * between calls.
 */
#include "launcher/launcher_artwork.h"

#include <algorithm>
#include <string>
#include <stdexcept>
#include <system_error>

#include "launcher/launcher_util.h"
#include "platform/toml_text.h"

namespace fs = std::filesystem;

namespace launcher_artwork {

namespace {

// The path's UTF-8 bytes; a name that is not UTF-8 cannot be one.
std::string utf8(const fs::path &p) {
    const std::u8string u = p.u8string();
    std::string s(u.begin(), u.end());
    if (psx_utf8_first_bad_byte(s) != std::string::npos) throw std::runtime_error("path is not UTF-8");
    return s;
}

std::string lower(std::string s) {
    for (char &c : s) c = launcher_util::lower(c);
    return s;
}

bool image_extension(const fs::path &name) {
    const std::string ext = lower(utf8(name.extension()));
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".tga";
}

bool before(const fs::path &a, const fs::path &b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    const std::string sa = utf8(a), sb = utf8(b);
    // Bytes are compared as unsigned: where char is signed, a UTF-8 lead byte such as 0xC3 would
    // be negative and sort before 'A' instead of after 'z'.
    return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

bool key_valid(std::string_view key) noexcept {
    // Refusing a leading '.' shuts out "." and "..", which would name root itself or its parent; a
    // dot further on passes.
    if (key.empty() || key.size() > 64 || key.front() == '.') return false;
    for (const char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

int rank(const fs::path &path) noexcept {
    try {
        const std::string name = lower(utf8(path.filename()));
        // The tests run in this order and the first hit wins: "Front_Disc.png" holds two of the
        // words and gives 0.
        if (name.find("front") != std::string::npos) return 0;
        if (name.find("back") != std::string::npos) return 1;
        if (name.find("disc") != std::string::npos) return 2;
    } catch (...) {
    }
    return 3;
}

std::vector<fs::path> scan(const fs::path &root, std::string_view key) noexcept {
    // The key is checked before anything touches the file system, so no
    // key can name a parent folder, an absolute path or a separator.
    if (!key_valid(key)) return {};
    try {
        std::error_code ec;
        const fs::path folder = fs::absolute(root / fs::path(std::string(key)), ec).lexically_normal();
        if (ec) return {};
        // A folder that does not exist sets ec here, so a disc without artwork gives an empty list
        // and no exception.
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) return {};
        std::vector<fs::path> found;
        for (const fs::directory_iterator end; it != end;) {
            const fs::directory_entry &e = *it;
            std::error_code sec;
            // The entry's own status (lstat): a link is never followed.
            const fs::file_status st = e.symlink_status(sec);
            if (!sec && !fs::is_symlink(st) && fs::is_regular_file(st) && image_extension(e.path().filename())) {
                const std::uintmax_t size = e.file_size(sec);
                if (!sec && size <= kMaxImageBytes) {
                    // Called only for its check: a path that is not UTF-8 throws here, and the
                    // catch below answers with an empty list.
                    utf8(e.path());
                    found.push_back(e.path());
                }
            }
            // An error while listing ends the list with what was found.
            it.increment(ec);
            if (ec) break;
        }
        std::sort(found.begin(), found.end(), before);
        return found;
    } catch (...) {
        return {};
    }
}

} // namespace launcher_artwork
