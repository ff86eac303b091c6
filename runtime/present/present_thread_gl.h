/* The present thread's OpenGL side: slot textures and framebuffers the
 * producer draws the window image into, a context shared with the
 * producer's on the present thread, fences both ways, the bind of
 * framebuffer 0 redirected to the current slot, and the copy of each slot
 * to the window. Started and ended by whoever starts and ends the render
 * thread; every function but the callbacks runs on the producer, the thread
 * that owns the render context. */
#ifndef PSX_PRESENT_THREAD_GL_H
#define PSX_PRESENT_THREAD_GL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the present thread when it is wanted (gl_renderer_set_present_thread)
 * and not on; 1 when it runs. Every refusal prints why and leaves swaps on
 * the caller. */
int pt_begin(void);
/* Presents what is queued, stops the thread, frees the slots and the
 * shared context; the render context stays current. */
void pt_end(void);
/* The current slot's framebuffer, sized to the window; 0 when the present
 * thread is off. An incomplete slot framebuffer ends the present thread. */
uint32_t pt_target_fbo(void);
/* The backend's framebuffer bind: framebuffer 0 means the current slot
 * while the present thread is on. */
void gl_bind_fb_redirect(uint32_t target, uint32_t framebuffer);
/* The swap while the present thread is on: hands the drawn slot over and
 * waits (on the GPU) until the next slot is free to draw into. */
void gl_present_swap(void);
/* The swap interval to apply on the present thread's context. */
void pt_note_swap_interval(int interval);
int gl_renderer_present_thread_active(void);
/* Tests see the window image the present thread made, on that thread with
 * the window bound for reading, just before each swap. Set while the
 * present thread is off. */
void pt_set_present_observer(void (*fn)(void *user, int w, int h), void *user);
int gl_renderer_present_thread_json(char *buf, int size);

#ifdef __cplusplus
}
#endif

#endif
