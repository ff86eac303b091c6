/* Execution diagnostics around the interpreter, and the generated
 * game-code interfaces this build does not carry. */
#ifndef PSX_EXEC_DIAG_H
#define PSX_EXEC_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the address lies in the game's native text (none in this build). */
int psx_game_address_in_text(uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
