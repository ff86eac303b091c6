/* Reading a TOML file the user may have damaged, or one that came from a
 * download. Every TOML reader of the runtime goes through here: the text
 * is checked before toml11 3.7 sees it, because that library reads past
 * the end of its buffer when a literal string holds bytes that are not
 * UTF-8, recurses once per level of nesting (a few thousand brackets
 * overflow the stack), and overflows a signed integer while reading a
 * binary literal of 63 or more digits. */
#ifndef PSX_TOML_TEXT_H
#define PSX_TOML_TEXT_H

#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <toml.hpp>

/* Offset of the first byte that does not belong to well-formed UTF-8, or
 * npos when the whole text is UTF-8. */
size_t psx_utf8_first_bad_byte(std::string_view text);

/* What the check before parsing bounds. Nesting counts arrays, inline
 * tables and the dots of keys, outside strings and comments. */
struct PsxTomlLimits {
    int max_depth = 64;
    /* Elements of one inline array or table; 0 leaves them unbounded. */
    size_t max_inline_entries = 0;
    /* Headers of one array of tables by its name, or a null pointer for no
     * bound; a name past its bound is refused as "too many NAME entries". */
    size_t (*max_headers)(const std::string &name) = nullptr;
};

/* Why the text is refused before parsing, or an empty text when the
 * library may have it. */
std::string psx_toml_text_problem(std::string_view text, const PsxTomlLimits &limits = {});

/* toml::parse of text read from `shown`, after the check. A refused text
 * throws std::runtime_error "SHOWN: REASON". */
template <typename Comment = TOML11_DEFAULT_COMMENT_STRATEGY,
          template <typename...> class Table = std::unordered_map,
          template <typename...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> psx_toml_parse_text(const std::string &text, const std::string &shown,
                                                             const PsxTomlLimits &limits = {}) {
    const std::string problem = psx_toml_text_problem(text, limits);
    if (!problem.empty()) throw std::runtime_error(shown + ": " + problem);
    std::istringstream stream(text);
    return toml::parse<Comment, Table, Array>(stream, shown);
}

/* toml::parse of the file at path, after the check. A refused text throws
 * std::runtime_error naming the file and the reason; a file that cannot be
 * read is left to toml11, which says so in its own words. */
toml::value psx_toml_parse_checked(const std::string &path);

/* text as a TOML basic string, quotes included: '"' and '\\' get a
 * backslash; backspace, tab, line feed, form feed and carriage return
 * their short escapes; other bytes 0..31 and 0x7F become \u00XX; every
 * other byte is copied as it is. raw_tab leaves tabs as they are (a basic
 * string may hold them). */
std::string psx_toml_quote(std::string_view text, bool raw_tab = false);

#endif
