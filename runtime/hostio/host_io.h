/* Host video, input and audio: the pieces the session shell tears down. */
#ifndef PSX_HOST_IO_H
#define PSX_HOST_IO_H

#ifdef __cplusplus
extern "C" {
#endif

void psx_local_mouse_clear(void);
/* Clears and closes the SDL audio device and frees the rate-controlled
 * ring when they exist; the output's state then starts over as at process
 * start. */
void host_audio_shutdown(void);
/* Closes player 1's devices. */
void host_players_close(void);

#ifdef __cplusplus
}
#endif

#endif
