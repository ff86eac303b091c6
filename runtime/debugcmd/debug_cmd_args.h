// Argument readers the command families share, over the field readers of
// diag/debug_fields.h: guest addresses in hexadecimal, sequence numbers and
// bounds with a base prefix, and clamped counts. A value that is present
// but is not a number of its kind is refused with a reply naming the key,
// so a mistyped bound never turns into a silent 0.
#ifndef PSX_DEBUG_CMD_ARGS_H
#define PSX_DEBUG_CMD_ARGS_H

#include <stddef.h>
#include <stdint.h>

enum { ARG_BAD = -1, ARG_ABSENT = 0, ARG_OK = 1 };

// Hexadecimal after an optional 0x or 0X, at most 32 bits. An unquoted
// decimal number reaches this as hex text of the same value, so it reads
// as the number the client wrote.
int arg_hex(const char *line, const char *key, uint32_t *out);
// arg_hex for a quoted text of at most max_len bytes (longer is ARG_BAD).
int arg_hex_text(const char *line, const char *key, size_t max_len, uint32_t *out);
// A finite decimal (or 0x hexadecimal) number; the whole text must be it.
int arg_double(const char *line, const char *key, double *out);
// An unsigned number with base-0 rules (0x hexadecimal, a leading 0
// octal, else decimal), at most 64 bits.
int arg_u64(const char *line, const char *key, uint64_t *out);
// The same, at most 32 bits.
int arg_u32(const char *line, const char *key, uint32_t *out);

int clamp_int(int v, int lo, int hi);

// Sends "<key> is not a hexadecimal address" (hex) or "<key> is not an
// unsigned number" and returns 1 when r is ARG_BAD; 0 otherwise.
int arg_refuse_hex(int id, int r, const char *key);
int arg_refuse_num(int id, int r, const char *key);

// "0x%08X" of v into a small text (for members built apart).
const char *hex32(char out[11], uint32_t v);

#endif
