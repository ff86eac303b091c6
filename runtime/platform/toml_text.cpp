/*
 * Scans TOML text once, without building any tree, and hands it to the parser only when that scan
 * finds nothing to refuse. psx_toml_text_problem first rules out bad UTF-8, then walks the bytes
 * with a stack of open brackets, skipping strings and comments so that brackets, dots and commas
 * inside them do not count. Its result is a reason in words, and an empty string means the text
 * may be parsed. psx_toml_parse_checked reads a file and sends it down that path through
 * psx_toml_parse_text. psx_toml_quote goes the other way and turns text into a quoted string.
 */
#include "platform/toml_text.h"

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

// Steps from lead byte to lead byte. A sequence that is cut short or has a wrong later byte is
// reported at its lead byte, so E2 82 at the very end gives the offset of E2.
size_t psx_utf8_first_bad_byte(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        size_t len;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;   // no overlong forms
            if (c == 0xED) hi = 0x9F;   // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
        } else {
            return i;
        }
        // Must come before the reads of p[i + 1] and beyond, which would otherwise pass the end of
        // the text.
        if (i + len > n) return i;
        if (p[i + 1] < lo || p[i + 1] > hi) return i;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
        i += len;
    }
    return std::string_view::npos;
}

namespace {

bool binary_digit(char c) { return c == '0' || c == '1' || c == '_'; }

bool word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           c == '+' || c == '.';
}

} // namespace

std::string psx_toml_text_problem(std::string_view text, const PsxTomlLimits &limits) {
    const size_t bad = psx_utf8_first_bad_byte(text);
    if (bad != std::string_view::npos) return "not UTF-8 text (byte " + std::to_string(bad) + ")";
    // One open bracket. key_dots keeps what it added to depth beyond its own level, so that
    // closing it takes off the same amount. elements starts at 1 because commas are counted: [1,
    // 2, 3] has two commas and reaches 3.
    struct Open {
        char kind;
        int key_dots;
        bool header;
        size_t elements;
    };
    std::map<std::string, size_t> headers;
    std::vector<Open> open;
    int depth = 0;
    int key_dots = 0;     // dots of the key being read
    int pending_dots = 0; // dots of the key whose value is being read
    bool in_key = true;
    size_t i = 0;
    const size_t n = text.size();
    // Leaves i just past the string. An unclosed one-line string stops at its line feed without
    // consuming it, so the main loop still sees the line end and resets the key state.
    auto skip_string = [&](char quote) {
        bool multi = i + 2 < n && text[i + 1] == quote && text[i + 2] == quote;
        i += multi ? 3 : 1;
        while (i < n) {
            char c = text[i];
            if (quote == '"' && c == '\\') {
                i += 2;
                continue;
            }
            if (c == quote) {
                if (!multi) {
                    i++;
                    return;
                }
                if (i + 2 < n && text[i + 1] == quote && text[i + 2] == quote) {
                    i += 3;
                    while (i < n && text[i] == quote) i++; // up to two quotes may end the body
                    return;
                }
            }
            if (c == '\n' && !multi) return;
            i++;
        }
    };
    while (i < n) {
        char c = text[i];
        if (c == '"' || c == '\'') {
            skip_string(c);
            continue;
        }
        if (c == '#') {
            while (i < n && text[i] != '\n') i++;
            continue;
        }
        if (c == '\n' && open.empty()) {
            in_key = true;
            key_dots = pending_dots = 0;
        } else if (c == '.' && in_key) {
            key_dots++;
        } else if (c == '=') {
            in_key = false;
            // The dots move from the key to its value and count only if that value opens a
            // bracket: a.b = [[1]] reaches depth 2 at the first bracket and 3 at the second.
            pending_dots = key_dots;
            key_dots = 0;
        } else if (c == '0' && !in_key && i + 1 < n && text[i + 1] == 'b' && (i == 0 || !word_char(text[i - 1]))) {
            // The library doubles a signed place value once per digit.
            size_t digits = 0;
            // Underscores are passed over but not counted, so 0b1111_0000 has 8 digits.
            for (size_t k = i + 2; k < n && binary_digit(text[k]); k++) digits += text[k] != '_';
            if (digits > 62) return "a binary integer has more than 62 digits";
        } else if (c == '[' || c == '{') {
            // A bracket read where a key is expected opens a table header,
            // whose dotted name keeps counting as key dots.
            bool header = c == '[' && in_key && (open.empty() || open.back().header);
            // open.empty() limits this to the first of the two brackets, so each [[name]] is
            // counted once. Blanks are dropped from the name, which makes [[ a . b ]] and [[a.b]]
            // share one count.
            if (header && open.empty() && i + 1 < n && text[i + 1] == '[' && limits.max_headers) {
                size_t close = text.find("]]", i + 2);
                std::string name;
                for (size_t k = i + 2; k < close && k < n && text[k] != '\n'; k++)
                    if (text[k] != ' ' && text[k] != '\t') name += text[k];
                const size_t count = ++headers[name];
                const size_t most = limits.max_headers(name);
                if (count > most)
                    return "too many " + name + " entries (at most " + std::to_string(most) + ")";
            }
            Open o{c, header ? 0 : pending_dots, header, 1};
            depth += o.key_dots + 1;
            pending_dots = 0;
            if (!header) key_dots = 0;
            in_key = header || c == '{';
            open.push_back(o);
        } else if (c == ']' || c == '}') {
            if (!open.empty()) {
                depth -= open.back().key_dots + 1;
                open.pop_back();
            }
            // Still a key only between the two closing brackets of [[name]]. After an inline value
            // the next comma or line end decides.
            in_key = !open.empty() && open.back().header;
        } else if (c == ',' && !open.empty()) {
            if (limits.max_inline_entries && ++open.back().elements > limits.max_inline_entries)
                return "an inline array or table holds more than " + std::to_string(limits.max_inline_entries) +
                       " entries";
            // After a comma an inline table expects another key, an array another value.
            in_key = open.back().kind == '{';
            key_dots = pending_dots = 0;
        }
        if (depth + key_dots > limits.max_depth)
            return "nesting is too deep (more than " + std::to_string(limits.max_depth) + " levels)";
        i++;
    }
    return "";
}

toml::value psx_toml_parse_checked(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A failed open or read goes to toml::parse by path, so the caller gets the library's own
    // error.
    if (!in) return toml::parse(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return toml::parse(path);
    return psx_toml_parse_text(text, path);
}

std::string psx_toml_quote(std::string_view text, bool raw_tab) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += raw_tab ? "\t" : "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char digits[] = "0123456789ABCDEF";
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}
