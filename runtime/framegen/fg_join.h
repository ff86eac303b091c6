/* Frame generation joined to the render thread's capture and plan: the
 * services (GlFgServices) that the render thread's replay calls while
 * frame generation is on. Each list the capture closes is copied into the
 * frame lists with its triangles; the next list to record is chosen so that
 * a pending sequence keeps its two lists; the plan's arithmetic, the
 * breaker, the ceiling, the cost model, the camera fit and the tick are
 * frame generation's own; a planned real frame is kept back at its swap
 * and shown after its generated frames. Installed when frame generation is
 * switched on, removed when it is switched off. */
#ifndef PSX_FG_JOIN_H
#define PSX_FG_JOIN_H

#include "framegen/fg_gen.h"
#include "gl/gl_rt_fg.h"

#ifdef __cplusplus
extern "C" {
#endif

const GlFgServices *fg_join_services(void);
/* Switches the render thread's capture with frame generation: installs the
 * services and the tick's operations on the backend when on, removes both
 * when off. The caller holds the render thread (or it does not run). */
void fg_join_switch(int on);
/* The present step's counters and reasons, as the render thread keeps
 * them, into the record's plan statistics (read for the statistics). */
void fg_join_plan_stats(FgGen *g);
/* Guest VBlanks per real frame as the present step last counted them. */
int fg_join_flip_vblanks(void);

#ifdef __cplusplus
}
#endif

#endif
