/* The one check of a SHA-256 written as text: exactly 64 lower-case
 * hexadecimal digits, the form the runtime stores and compares digests in
 * (plan fingerprints, toolchain releases, text catalogues, save-state
 * scopes). */
#ifndef PSX_HEX_DIGEST_H
#define PSX_HEX_DIGEST_H

#include <string_view>

inline bool is_lower_hex_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

#endif
