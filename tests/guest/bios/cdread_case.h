/* What the "cdrom:" read program and its test agree on: the file's size,
 * the pieces it is read in, the seek, and the hash. */
#ifndef QV_CDREAD_CASE_H
#define QV_CDREAD_CASE_H

#define CDREAD_SIZE (1024u * 1024u + 1000u)
#define CDREAD_PIECE 0x6000u
#define CDREAD_SEEK 500000u
#define FNV_OFFSET 0x811C9DC5u

static inline unsigned fnv_byte(unsigned h, unsigned char b) { return (h ^ b) * 0x01000193u; }
static inline unsigned char cdread_byte(unsigned i) { return (unsigned char)((i * 2654435761u) >> 13); }

#endif
