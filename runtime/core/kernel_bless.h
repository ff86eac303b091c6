/* Kernel bless: which kernel routines copied to RAM may run natively. */
#ifndef PSX_KERNEL_BLESS_H
#define PSX_KERNEL_BLESS_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_kernel_bless_reset_for_boot(void);

#ifdef __cplusplus
}
#endif

#endif
