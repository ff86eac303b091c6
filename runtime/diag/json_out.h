/* Bounded JSON text for the diagnostic reports: the reports are written
 * into caller buffers of fixed size (debug server replies, the last-run
 * report), possibly while the program is being stopped, so they allocate
 * nothing. The opening of a report either fits whole or the report is
 * empty; records are added while room remains; a reserved tail always
 * holds the closing text. */
#ifndef PSX_JSON_OUT_H
#define PSX_JSON_OUT_H

#include <stddef.h>
#include <stdint.h>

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

/* What json_escape_text writes otherwise than json_escape_string. */
enum {
    PSX_JSON_LOWER_HEX = 1u,     /* \u00xx in lower case */
    PSX_JSON_SHORT_ESCAPES = 2u, /* line feed and tab as \n and \t */
    PSX_JSON_DROP_CR = 4u,       /* carriage returns left out */
    PSX_JSON_CONTROL_SPACE = 8u, /* other bytes 0..31 as one space each */
    /* Every byte of 0x80 and up as \u00xx: for the output of another
     * program, which may be cut inside a character. */
    PSX_JSON_HIGH_CODED = 16u,
    PSX_JSON_HIGH_RAW = 32u,     /* bytes of 0x80 and up copied as they are */
    PSX_JSON_CONTROL_DROP = 64u  /* bytes 0..31 left out */
};
/* json_escape_string over the len bytes at in, under those flags. Both
 * are safe in a signal handler (no allocation, locale or stdio): the crash
 * report escapes through them. */
size_t json_escape_text(char *out, size_t cap, const char *in, size_t len, unsigned flags);

/* The name of general register r ("zero", "at", "v0" .. "ra"; r is taken
 * modulo 32). */
const char *psx_gpr_name(unsigned r);
/* The members of a register object, "zero":"0x%08X" through "ra", without
 * the braces; null gpr writes every register as 0. Returns the length. */
size_t json_gpr_members(char *out, size_t cap, const uint32_t *gpr);
/* Room json_gpr_members needs, terminator included. */
#define PSX_JSON_GPR_MEMBERS_BYTES (32 * 20)

#ifdef __cplusplus
}
#endif

#endif
