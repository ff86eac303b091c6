#include "config/game_toml_edit.h"

#include <cmath>
#include <cstring>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/project_paths.h"
#include "platform/publish_file.h"
#include "platform/toml_text.h"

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

// Length of `key` written bare, in double or in single quotes at i, or 0.
size_t key_at(const std::string &line, size_t i, const std::string &key) {
    if (line.compare(i, key.size(), key) == 0) return key.size();
    if (i < line.size() && (line[i] == '"' || line[i] == '\'') && line.compare(i + 1, key.size(), key) == 0 &&
        i + 1 + key.size() < line.size() && line[i + 1 + key.size()] == line[i])
        return key.size() + 2;
    return 0;
}

size_t skip_blanks(const std::string &line, size_t i) {
    while (i < line.size() && blank(line[i])) i++;
    return i;
}

bool is_key_line(const std::string &line, const std::string &key) {
    size_t i = first_non_blank(line);
    const size_t n = key_at(line, i, key);
    if (!n) return false;
    i = skip_blanks(line, i + n);
    return i < line.size() && line[i] == '=';
}

// A line of the root table that starts with the key "controller" and what
// follows it: '.' for a dotted key into the table, '=' for the table given
// inline, 0 for anything else. `rest` is where the text after the dot starts.
char controller_root_key(const std::string &line, size_t &rest) {
    size_t i = first_non_blank(line);
    const size_t n = key_at(line, i, "controller");
    if (!n) return 0;
    i = skip_blanks(line, i + n);
    if (i >= line.size() || (line[i] != '.' && line[i] != '=')) return 0;
    rest = skip_blanks(line, i + 1);
    return line[i];
}

bool all_blank(const std::string &line) { return first_non_blank(line) == line.size(); }

// Which lines start inside a multi-line string: a header or a key written
// there is text of the string, not of the document.
std::vector<bool> lines_inside_strings(const std::vector<std::string> &lines) {
    std::vector<bool> inside(lines.size(), false);
    char open = 0; // the quote of the multi-line string being read
    for (size_t l = 0; l < lines.size(); l++) {
        inside[l] = open != 0;
        const std::string &t = lines[l];
        size_t i = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (open) {
                if (open == '"' && c == '\\') {
                    i += 2;
                    continue;
                }
                if (t.compare(i, 3, std::string(3, open)) == 0) {
                    i += 3;
                    for (int extra = 0; extra < 2 && i < t.size() && t[i] == open; extra++) i++;
                    open = 0;
                    continue;
                }
                i++;
                continue;
            }
            if (c == '#') break;
            if (c == '"' || c == '\'') {
                if (t.compare(i, 3, std::string(3, c)) == 0) {
                    open = c;
                    i += 3;
                    continue;
                }
                for (i++; i < t.size() && t[i] != c; i++)
                    if (c == '"' && t[i] == '\\') i++;
                i++;
                continue;
            }
            i++;
        }
    }
    return inside;
}

// What the edit makes of text: the key's line replaced or added. Empty,
// with the reason in `refusal`, where the table is one the edit cannot
// reach by lines.
std::string edited(const std::string &text, const std::string &key, const std::string &value,
                   std::string &refusal) {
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
    const std::vector<bool> in_string = lines_inside_strings(lines);
    auto header_at = [&](size_t i) { return !in_string[i] && starts_table(lines[i]); };
    auto join = [&] {
        std::string out;
        for (size_t i = 0; i < lines.size(); i++) out += (i ? "\n" : "") + lines[i];
        if (ends_with_newline) out += '\n';
        return out;
    };
    const std::string new_line = key + " = " + value;

    size_t header = 0;
    while (header < lines.size() && !(header_at(header) && is_controller_header(lines[header]))) header++;
    if (header == lines.size()) {
        // No header: the table may still be made in the root table by
        // dotted keys, or given there inline.
        size_t last_dotted = lines.size();
        for (size_t i = 0; i < lines.size() && !header_at(i); i++) {
            size_t rest = 0;
            const char kind = in_string[i] ? 0 : controller_root_key(lines[i], rest);
            if (kind == '=') {
                refusal = "[controller] is an inline table";
                return "";
            }
            if (kind != '.') continue;
            last_dotted = i;
            if (is_key_line(lines[i].substr(rest), key)) {
                lines[i] = "controller." + new_line;
                return join();
            }
        }
        if (last_dotted != lines.size()) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_dotted + 1), "controller." + new_line);
            return join();
        }
        std::string out = text;
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + "\n[controller]\n" + new_line + "\n";
    }
    size_t end = header + 1;
    while (end < lines.size() && !header_at(end)) end++;
    size_t last_content = header;
    bool replaced = false;
    for (size_t i = header + 1; i < end && !replaced; i++) {
        if (all_blank(lines[i])) continue;
        last_content = i;
        if (in_string[i] || lines[i][first_non_blank(lines[i])] == '#') continue;
        if (is_key_line(lines[i], key)) lines[i] = new_line, replaced = true;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content + 1), new_line);
    return join();
}

using Document = toml::basic_value<toml::discard_comments, std::map, std::vector>;

// Equal documents, where a not-a-number float equals another.
bool same(const Document &a, const Document &b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case toml::value_t::floating: {
        const double x = a.as_floating(), y = b.as_floating();
        return x == y || (std::isnan(x) && std::isnan(y) && std::signbit(x) == std::signbit(y));
    }
    case toml::value_t::array: {
        const auto &x = a.as_array(), &y = b.as_array();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); i++)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case toml::value_t::table: {
        const auto &x = a.as_table(), &y = b.as_table();
        if (x.size() != y.size()) return false;
        for (const auto &[k, v] : x) {
            const auto it = y.find(k);
            if (it == y.end() || !same(v, it->second)) return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

bool parse(const std::string &text, const fs::path &file, Document &doc) {
    try {
        doc = psx_toml_parse_text<toml::discard_comments, std::map, std::vector>(text, file.string());
        return true;
    } catch (const std::exception &) {
        return false;
    }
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

bool upsert_game_toml_controller_bool(const fs::path &file, const char *key, bool value, std::string *error) {
    auto refuse = [&](const std::string &reason) {
        if (error) *error = reason.empty() ? "" : file.string() + ": " + reason;
        return false;
    };
    if (!key || !*key) return refuse("");
    std::string text;
    if (!read_whole(file, text)) return refuse("cannot be read in full");
    // The atomic rename would replace even a read-only file: a file the
    // user protected stays as it is, also for a privileged user.
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    const bool existed = !ec && fs::exists(st);
    if (existed && (st.permissions() & kWriteBits) == fs::perms::none) return refuse("is read-only");
    std::string refusal;
    const std::string out = edited(text, key, value ? "true" : "false", refusal);
    const std::string not_written = std::string("; ") + key + " was not written";
    if (!refusal.empty()) return refuse(refusal + not_written);
    // A document that parsed before the edit must parse after it, with the
    // key set and nothing else changed; a text edit that cannot promise so
    // is refused instead of breaking the file.
    Document before, after;
    if (parse(text, file, before)) {
        if (!before.is_table()) return refuse("is not a table" + not_written);
        Document &table = before.as_table()["controller"];
        if (table.is_uninitialized()) table = toml::table{};
        if (!table.is_table()) return refuse("controller is not a table" + not_written);
        table.as_table()[key] = value;
        if (!parse(out, file, after) || !same(before, after))
            return refuse("the edit would change more than [controller] " + std::string(key) + not_written);
    }
    if (!psx::atomic_write_file(file.c_str(), out.data(), out.size(), nullptr))
        return refuse("cannot be written");
    if (existed) fs::permissions(file, st.permissions(),
                                 ec); // the new file keeps the old one's mode
    return true;
}

} // namespace QuorvalenV4
