/* Guest memory as plugins and generated game code reach it: the reads and
 * writes of the mod C interface. While host-output hooks run in netplay
 * they peek and drop; otherwise they are the bus's guest reads and its
 * host write path. This build's stand-in is always the latter. */
#ifndef PSX_MOD_GUEST_ACCESS_H
#define PSX_MOD_GUEST_ACCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
