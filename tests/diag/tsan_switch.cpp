// The recorders' switch for the span ring's ThreadSanitizer program, which
// links the span ring alone.
#include "diag/diag_recorders.h"

extern "C" {
uint8_t g_diag_recorders_on;
}
