/* Codegen host: forwarding to a product build. */
#ifndef PSX_CODEGEN_HOST_H
#define PSX_CODEGEN_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Forwards to the product build when one exists (or answers
 * "--setup-selfcheck") and ends the process; otherwise returns. */
void psx_game_codegen_forward_if_built(int argc, char **argv);
/* Starts the product build at product_path (or the deferred rebuild
 * helper) and ends the process; returns only when neither could start. */
void psx_game_codegen_relaunch_or_exit(const char *product_path);
/* Arms the idle-wait family the build selected for the game's code: the
 * count of its sites, or < 0 when the build selected none. */
int psx_build_idle_wait_configure(void);

#ifdef __cplusplus
}
#endif

#endif
