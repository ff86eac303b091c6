#include "widescreen/widescreen.h"

// Until the widescreen engine lands no primitive is classified as
// backdrop, so the rasteriser never stretches; the settings keep their
// start values.
extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
int psx_ws_prim_in_backdrop(void) { return 0; }
}
