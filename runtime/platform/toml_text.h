/* Reading a TOML file the user may have damaged. TOML text is UTF-8, and
 * toml11 3.7 reads past the end of its buffer when a literal string holds
 * bytes that are not UTF-8, so the text is checked before it is parsed. */
#ifndef PSX_TOML_TEXT_H
#define PSX_TOML_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

#include <toml.hpp>

/* Offset of the first byte that does not belong to well-formed UTF-8, or
 * npos when the whole text is UTF-8. */
size_t psx_utf8_first_bad_byte(std::string_view text);

/* toml::parse of the file at path, after the UTF-8 check. A file that is
 * not UTF-8 throws std::runtime_error naming the file and the byte; one
 * that cannot be read is left to toml11, which says so in its own words. */
toml::value psx_toml_parse_checked(const std::string &path);

#endif
