/* Game-mode detection: whether the host runs as a console-like front end.
 * main fills the input from the command line and the environment. */
#ifndef PSX_GAME_MODE_H
#define PSX_GAME_MODE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_game_mode_input {
    const char *game_mode_env;      /* PSX_GAME_MODE, or null */
    const char *desktop_session;    /* desktop-session text, or null */
    const char *gamescope_marker;   /* non-empty inside a gamescope session */
    const char *gamepad_session;    /* "1" in a gamepad-session UI */
    int cli_choice;                 /* -1 none, 0 --no-game-mode, 1 --game-mode */
} psx_game_mode_input;

/* Returns 1 for game mode, 0 otherwise; *reason (when non-null) names
 * what decided it. */
int psx_game_mode_detect(const psx_game_mode_input *in, const char **reason);

#ifdef __cplusplus
}
#endif

#endif
