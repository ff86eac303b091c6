/* The present thread: swaps on a context of its own that shares objects
 * with the backend's, fed through presentation slots. The render thread's
 * start creates the shared context and hands it over; its stop ends the
 * thread. */
#ifndef PSX_GL_PRESENT_THREAD_H
#define PSX_GL_PRESENT_THREAD_H

#include <stdint.h>

#include "platform/sdl_seam.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PresentThreadStart {
    QvSdlWindow *window;
    QvSdlGlContext *context; /* shares objects with the backend's */
    int32_t slots;
    int32_t rgba8; /* slot colour format: 1 RGBA8, 0 RGB8 */
} PresentThreadStart;

/* Whether the user asked for it, and with how many slots. */
int pt_wanted(int *slots);
/* 1 when the thread runs (it then owns the context); 0 on failure. */
int pt_start(const PresentThreadStart *start);
/* Stops the thread and destroys its context; the backend's context is
 * current on the window again. */
void pt_end(void);
int pt_running(void);
/* The present thread's JSON members, appended; characters written. */
int gl_renderer_present_thread_json(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
