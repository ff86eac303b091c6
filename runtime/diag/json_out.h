/* Bounded JSON text for the diagnostic reports: the reports are written
 * into caller buffers of fixed size (debug server replies, the last-run
 * report), possibly while the program is being stopped, so they allocate
 * nothing. The opening of a report either fits whole or the report is
 * empty; records are added while room remains; a reserved tail always
 * holds the closing text. */
#ifndef PSX_JSON_OUT_H
#define PSX_JSON_OUT_H

#include <stddef.h>

#include "psx_fatal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxJsonOut {
    char *buf;
    size_t cap;     /* bytes of buf, terminator included */
    size_t len;     /* text written so far */
    size_t reserve; /* bytes kept back for the closing text and terminator */
    int failed;     /* a structural piece did not fit: the report is void */
} PsxJsonOut;

/* size <= 0 or a null buffer gives a report that is void from the start. */
void psx_json_begin(PsxJsonOut *o, char *buf, int size, size_t reserve);
/* A structural piece: when it does not fit before the reserve, the whole
 * report becomes void. */
void psx_json_put(PsxJsonOut *o, const char *fmt, ...) PSX_PRINTF(2, 3);
/* One record: appended only when it fits whole before the reserve;
 * returns 1 when it was appended. */
int psx_json_put_item(PsxJsonOut *o, const char *fmt, ...) PSX_PRINTF(2, 3);
/* The closing text, written into the reserve. */
void psx_json_put_tail(PsxJsonOut *o, const char *text);
/* Bytes of the buffer not yet written (the reserve included). */
size_t psx_json_room(const PsxJsonOut *o);
/* The length written; a void report leaves an empty text and returns 0. */
int psx_json_end(PsxJsonOut *o);

/* Copies in as the inside of a JSON string literal: '"' and '\\' get a
 * backslash, bytes 0..31 become \u00XX, everything else is copied. A piece
 * (one escape, or one UTF-8 sequence) is never cut: copying stops where
 * the next piece would leave no room for the NUL, which always follows.
 * Null or empty in gives the empty text. Returns the length written. */
size_t json_escape_string(char *out, size_t cap, const char *in);

#ifdef __cplusplus
}
#endif

#endif
