/* Persistent game options: guest-RAM fields named by game_options.toml
 * whose values are remembered in a small text file, handed back to the
 * game where it initialises them, and saved at shutdown. Configuration
 * and saving are declared in savestate.h. Main thread only. */
#ifndef PSX_GAME_OPTIONS_PERSIST_H
#define PSX_GAME_OPTIONS_PERSIST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX_FIELDS 32

/* The hook generated game code calls where the game stores a field's
 * initial value: the remembered value for a configured field at addr (low
 * 29 bits compared), else value unchanged. */
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);
/* The status object for the debug server; returns the characters
 * written, or 0 with buf empty when it does not fit in size bytes. */
int game_options_debug_json(char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
