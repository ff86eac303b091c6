#include "gpu/gpu_ws_stage.h"

// With widescreen off the stage leaves every command alone.
extern "C" void gpu_ws_stage_prepare(int) {}
extern "C" int gpu_ws_stage_split_shared(int) { return 0; }
