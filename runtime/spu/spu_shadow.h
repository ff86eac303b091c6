/* Optional float shadow mix of the voices, compared against the canonical
 * mix and allowed to replace it only while the two agree. The mixer hands
 * it every rendered batch. */
#ifndef PSX_SPU_SHADOW_H
#define PSX_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int spu_shadow_enabled(void);
void spu_shadow_reset(void);
/* May replace the samples of the batch in place. */
void spu_shadow_process(int16_t *block, int n);

#ifdef __cplusplus
}
#endif

#endif
