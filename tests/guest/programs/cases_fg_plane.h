/* The 3D scene of fg_plane.c: a tilted plane of flat triangles seen by a
 * camera that pans sideways a step each frame, projected by the GTE, on a
 * double-buffered 320 x 240 display flipped every second VBlank. */
#ifndef QV_CASES_FG_PLANE_H
#define QV_CASES_FG_PLANE_H

#include <stdint.h>

#define QV_FGP_W 320u
#define QV_FGP_H 240u
#define QV_FGP_BUFFER_Y(b) ((b) ? 256u : 0u)
#define QV_FGP_BACKGROUND 0x301008u
#define QV_FGP_OFX (160 << 16)
#define QV_FGP_OFY (120 << 16)
#define QV_FGP_FOCAL 300
/* The plane: a grid of cells, two triangles each; the corner (i, j) at
 * (x0 + i dx, y0 + j dy, z0 + j dz) in camera space before the pan. */
#define QV_FGP_CELLS 6
#define QV_FGP_X0 (-330)
#define QV_FGP_DX 107
#define QV_FGP_Y0 (-250)
#define QV_FGP_DY 83
#define QV_FGP_Z0 900
#define QV_FGP_DZ 37
/* The camera's translation along X in frame f. */
#define QV_FGP_PAN(f) (7 * (int32_t)(f) - 150)
#define QV_FGP_FRAMES 45u
#define QV_FGP_VBLANKS_PER_FRAME 2u

#endif
