#include "widescreen/widescreen.h"

// No widescreen engine: projection counts and screen positions are dropped.
extern "C" {
void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_note_gte_sxy(int32_t, int32_t) {}
}
