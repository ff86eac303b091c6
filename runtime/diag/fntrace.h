/* The function trace: which guest routines ran, and whether the guest has
 * reached the game's entry yet. */
#ifndef PSX_FNTRACE_H
#define PSX_FNTRACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero once the guest has reached the game's entry. */
int fntrace_is_game_started(void);
/* Save-state loading puts the started flag back. */
void fntrace_restore_game_started(int started);

#ifdef __cplusplus
}
#endif

#endif
