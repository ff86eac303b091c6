/* Save states, rewind and game options: the pieces the session shell
 * calls at teardown and exit. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_rewind_shutdown(void);
/* Saves the persistent game options now (run at process exit). */
void game_options_save_now(void);

#ifdef __cplusplus
}
#endif

#endif
