/* What the disc-boot tests and their program agree on: the program's
 * text is followed, from BOOTCHECK_PATTERN, by a block the test fills
 * with pattern words (its first word the count of words); the EXE header
 * marks the last BOOTCHECK_BSS bytes of it as BSS, which the kernel must
 * clear. */
#ifndef QV_BOOTCHECK_H
#define QV_BOOTCHECK_H

#define BOOTCHECK_PATTERN 0x80020000u
#define BOOTCHECK_BSS 0x1000u

static inline unsigned bootcheck_word(unsigned i) { return i * 0x9E3779B1u + 0x12345u; }

#endif
