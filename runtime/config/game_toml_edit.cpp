#include "config/game_toml_edit.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/project_paths.h"
#include "platform/publish_file.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

size_t first_non_blank(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && blank(line[i])) i++;
    return i;
}

bool starts_table(const std::string &line) {
    const size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

// "[controller]" with blanks allowed inside the brackets and anything after
// the closing one; "[[controller]]" and "[controller.sub]" do not match.
bool is_controller_header(const std::string &line) {
    if (!starts_table(line)) return false;
    const size_t open = line.find('[');
    const size_t close = line.find(']', open + 1);
    if (close == std::string::npos || close == open + 1) return false;
    size_t a = open + 1, b = close;
    while (a < b && blank(line[a])) a++;
    while (b > a && blank(line[b - 1])) b--;
    return line.compare(a, b - a, "controller") == 0;
}

bool is_key_line(const std::string &line, const std::string &key) {
    size_t i = first_non_blank(line);
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && blank(line[i])) i++;
    return i < line.size() && line[i] == '=';
}

bool all_blank(const std::string &line) { return first_non_blank(line) == line.size(); }

// What the edit makes of text; the key's line replaced or added.
std::string edited(const std::string &text, const std::string &key, const std::string &new_line) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const bool ends_with_newline = !text.empty() && text.back() == '\n';

    size_t header = 0;
    while (header < lines.size() && !is_controller_header(lines[header])) header++;
    if (header == lines.size()) {
        std::string out = text;
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + "\n[controller]\n" + new_line + "\n";
    }
    size_t end = header + 1;
    while (end < lines.size() && !starts_table(lines[end])) end++;
    size_t last_content = header;
    bool replaced = false;
    for (size_t i = header + 1; i < end && !replaced; i++) {
        if (all_blank(lines[i])) continue;
        last_content = i;
        if (lines[i][first_non_blank(lines[i])] == '#') continue;
        if (is_key_line(lines[i], key)) lines[i] = new_line, replaced = true;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content + 1), new_line);

    std::string out;
    for (size_t i = 0; i < lines.size(); i++) out += (i ? "\n" : "") + lines[i];
    if (ends_with_newline) out += '\n';
    return out;
}

// The whole file, or false when it exists but cannot be read in full: such
// a file must never be replaced by the appended table alone.
bool read_whole(const fs::path &file, std::string &text) {
    text.clear();
    if (!path_entry_exists(file)) return true;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

constexpr fs::perms kWriteBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;

} // namespace

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value) {
    if (!key || !*key) return false;
    std::string text;
    if (!read_whole(file, text)) return false;
    // The atomic rename would replace even a read-only file: a file the
    // user protected stays as it is, also for a privileged user.
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    const bool existed = !ec && fs::exists(st);
    if (existed && (st.permissions() & kWriteBits) == fs::perms::none) return false;
    const std::string out = edited(text, key, std::string(key) + " = " + (value ? "true" : "false"));
    if (!psx::atomic_write_file(file.c_str(), out.data(), out.size(), nullptr)) return false;
    if (existed) fs::permissions(file, st.permissions(),
                                 ec); // the new file keeps the old one's mode
    return true;
}

} // namespace QuorvalenV4
