/* Characters the guest prints to its console: kept in a ring for the
 * diagnostics and echoed line by line as "tty: ..." on standard error. */
#ifndef PSX_GUEST_TTY_H
#define PSX_GUEST_TTY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GUEST_TTY_RING 65536u
#define PSX_GUEST_TTY_LINE 256u

void psx_guest_tty_putchar(int c);
size_t psx_guest_tty_snapshot(char *dst, size_t cap, uint64_t *total);
void psx_guest_tty_reset(void);

#ifdef __cplusplus
}
#endif

#endif
