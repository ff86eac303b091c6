/* A mod's pad transform: rewrites player 1's resolved pad (remapping,
 * assists, another pad type). Every output is checked against the
 * registration; a bad one gives the neutral pad. Removing the transform
 * owes one neutral release frame. Run by the pad resolution on the main
 * thread. */
#ifndef PSX_MOD_PAD_TRANSFORM_H
#define PSX_MOD_PAD_TRANSFORM_H

#include <stdint.h>

#include "hostio/pad_external.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the output and returns non-zero when it produced one. */
typedef int32_t (*ModPadTransformFn)(const ZUVUraPadFrame *frame, ZUVUraPadOutput *out);

typedef struct ZUVUraPadTransform {
    uint32_t struct_size;   /* 24 */
    uint32_t allowed_types; /* bit mask over types 0..3 */
    uint32_t initial_type;
    uint32_t reserved;
    ModPadTransformFn transform;
} ZUVUraPadTransform;

int32_t psx_mod_set_pad_transform(int player, const ZUVUraPadTransform *transform);
/* The type the active transform starts the pad as; -1 without one. */
int mod_pad_transform_initial_type(int player);
/* 1 with out filled, 0 when the caller keeps its own pad. */
int32_t mod_pad_transform_run(int player, const ZUVUraPadFrame *frame, const ZUVUraPadOutput *proposal,
                              ZUVUraPadOutput *out);
void mod_pad_transform_reset(void);

#ifdef __cplusplus
}
#endif

#endif
