/* The field readers of a debug request line. A request is one line: either
 * a JSON object ({"cmd":"gpu_state","id":3,...}) or a bare command word.
 * There is no document model: each reader walks the line's top-level
 * object, so a key matches only where a key stands (never inside a string
 * value or a nested object), and string escapes are decoded. Pure
 * functions, any thread. */
#ifndef PSX_DEBUG_FIELDS_H
#define PSX_DEBUG_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The integer of key, or def when the key is absent or its value is not a
 * number. A value may be quoted; it is read as strtol reads with base 0
 * ("0x" hexadecimal, a leading 0 octal) and saturates to 32 bits. */
int json_get_int(const char *line, const char *key, int def);

/* The text of key copied into out (at most cap-1 bytes and a NUL, never
 * ending inside a UTF-8 sequence); returns out, or null when the key is
 * absent or cap is 0 (out untouched). A quoted value is decoded; an
 * unquoted one runs to the next ',', '}', ']' or blank, and when it is all
 * decimal digits it is given as "0x%llX" of the same number, for readers
 * that take the result as hexadecimal. */
char *json_get_str(const char *line, const char *key, char *out, size_t cap);
/* As json_get_str; *needed (may be null) receives the bytes of the whole
 * value, so that a caller can refuse a value that was cut. */
char *json_get_str_n(const char *line, const char *key, char *out, size_t cap, size_t *needed);

/* 1 when the line can be a request: an object ('{' after leading blanks)
 * or one bare command word of letters, digits and '_' (1..63 characters,
 * trailing blanks and '\r' aside). Anything else, such as the request line
 * of a web page, runs nothing. */
int debug_line_is_request(const char *line);

/* 1 when a request line is whole: a bare command word, or one JSON object
 * whose members are all closed and after which only blanks follow (a cut
 * line such as {"cmd":"ping", is not). Unquoted values are taken as
 * tokens, as the readers take them. */
int debug_line_is_whole(const char *line);

/* 1 when the line is an object whose "cmd" is exactly "ping". */
int debug_line_is_ping(const char *line);

/* The command name of a request: the "cmd" text of an object, else the
 * bare word (trailing blanks and '\r' removed). Returns 1 with the name in
 * out (cap bytes), 0 when the line names none. */
int debug_line_command(const char *line, char *out, size_t cap);

/* Appends ["0x%08X",...] of the words at *pos, advancing *pos and keeping
 * the text NUL-terminated. Words stop when the next would not leave room
 * for the closing bracket; returns the words written (fewer than count
 * means the array was cut), or -1 with nothing written when not even "[]"
 * fits. */
int append_word_array(char *buf, size_t cap, size_t *pos, const uint32_t *words, int count);

#ifdef __cplusplus
}
#endif

#endif
