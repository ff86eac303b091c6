#include "host/host_frame_steps.h"

// Neutral host-frame steps: nothing to do, nothing held, nothing consumed.
uint32_t g_direct_shortcut_allowed = 0;
int g_fullscreen = 0;
