#include "gte/gte_projection.h"

// No enhancement configured: every ratio is 1:1.
extern "C" {
uint32_t gte_h_scaled(uint32_t h) { return h; }
int64_t gte_ws_scale_x(int64_t x, uint32_t) { return x; }
}
