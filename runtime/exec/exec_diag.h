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

/* 1 when native code may run for pc in the game's text (none here). */
int psx_game_text_native_ok(uint32_t pc);
struct CPUState;
/* A guest call from native code crossed to target (kind 0 call, 1 return). */
void dirty_ram_xprobe_call_note(struct CPUState *ctx, uint32_t target, uint32_t source, int kind);

#ifdef __cplusplus
}
#endif

#endif
