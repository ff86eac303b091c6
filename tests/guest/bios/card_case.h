/* What the memory-card program and its test agree on: the files it makes
 * on "bu00:" and the bytes it writes. */
#ifndef QV_CARD_CASE_H
#define QV_CARD_CASE_H

#define CARD_FILE "BESLES-00000TEST"
#define CARD_OTHER "BESLES-00000OTHER"
#define CARD_MOVED "BESLES-00000MOVED"
/* Fourteen of the fifteen blocks of "bu10:". */
#define CARD_BIG "BESLES-00000BIG"
/* A name of the longest a card holds, 20 characters. */
#define CARD_LONG "BESLES-00000LONGNAME"
/* CARD_FILE: two blocks; CARD_HEAD_BYTES at its start, CARD_TAIL_BYTES
 * at CARD_TAIL_AT (the second block). */
#define CARD_BLOCKS 2u
#define CARD_HEAD_BYTES 256u
#define CARD_TAIL_AT 8192u
#define CARD_TAIL_BYTES 128u

static inline unsigned char card_head_byte(unsigned i) { return (unsigned char)(i * 7u + 3u); }
static inline unsigned char card_tail_byte(unsigned i) { return (unsigned char)(i ^ 0x5Au); }

#endif
