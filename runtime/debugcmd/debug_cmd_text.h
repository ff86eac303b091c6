// Small text builders the command families share.
#ifndef PSX_DEBUG_CMD_TEXT_H
#define PSX_DEBUG_CMD_TEXT_H

#include <stdint.h>

#include <string>

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string hex_lower(const uint8_t *bytes, unsigned n);
// The same with upper-case digits.
std::string hex_upper(const uint8_t *bytes, unsigned n);

#endif
