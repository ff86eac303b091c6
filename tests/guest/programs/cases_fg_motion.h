/* The moving picture of fg_motion.c: a game at 30 frames a second that
 * draws each frame into the display buffer not on show and flips to it
 * every second VBlank, a square moving across a filled background. */
#ifndef QV_CASES_FG_MOTION_H
#define QV_CASES_FG_MOTION_H

#include <stdint.h>

#define QV_FGM_W 320u
#define QV_FGM_H 240u
#define QV_FGM_BUFFER_Y(b) ((b) ? 256u : 0u) /* the two display buffers */
#define QV_FGM_BACKGROUND 0x402010u          /* GP0 colours are 0xBBGGRR */
#define QV_FGM_SQUARE 0x00F8F8u
#define QV_FGM_SIDE 32u
#define QV_FGM_Y 100u
/* The square's left edge in frame f. */
#define QV_FGM_X(f) (16u + 4u * (f))
/* Frames drawn, and VBlanks each is on show. */
#define QV_FGM_FRAMES 45u
#define QV_FGM_VBLANKS_PER_FRAME 2u

#endif
