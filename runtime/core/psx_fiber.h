/* Fibers: cooperative contexts on the emulation thread, used for guest
 * threads and for exception escapes across them. Each fiber runs on its
 * own mapped stack with a guard page below it. */
#ifndef PSX_FIBER_H
#define PSX_FIBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_fiber psx_fiber;
typedef void (*psx_fiber_entry)(void *arg);

/* Makes the calling thread a fiber (once; later calls return the same
 * fiber, which lasts as long as the thread). */
psx_fiber *psx_fiber_convert_thread(void);
/* The running fiber, or null before the thread was converted. */
psx_fiber *psx_fiber_current(void);
/* A fiber that will run entry(arg) when first switched to; null on
 * failure. The entry must never return: it switches away instead. */
psx_fiber *psx_fiber_create(size_t stack_size, psx_fiber_entry entry, void *arg);
void psx_fiber_switch(psx_fiber *to);
/* Frees a fiber that is not running; the thread's own fiber is kept. */
void psx_fiber_destroy(psx_fiber *fiber);

#ifdef __cplusplus
}
#endif

#endif
