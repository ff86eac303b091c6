/* Dirty-RAM tracking of the kernel area, the text-image guard and the
 * overlay watch. */
#ifndef PSX_DIRTY_RAM_H
#define PSX_DIRTY_RAM_H

#ifdef __cplusplus
extern "C" {
#endif

void dirty_ram_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
