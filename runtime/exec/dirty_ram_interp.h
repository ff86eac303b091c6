/* The fallback interpreter of RAM code: what the cycle accounting asks of
 * it after a state restore. */
#ifndef PSX_DIRTY_RAM_INTERP_H
#define PSX_DIRTY_RAM_INTERP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Drops the interpreter's pending load delay. */
void dirty_ram_ld_delay_discard(void);
/* Zeroes the entry-poll counter and re-marks the last pump. */
void dirty_ram_irq_ambient_resync_after_restore(void);

#ifdef __cplusplus
}
#endif

#endif
