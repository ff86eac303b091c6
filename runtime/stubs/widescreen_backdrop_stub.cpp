#include "widescreen/widescreen.h"

// Until the widescreen engine lands the backdrop settings keep their start
// values (the backdrop predicate belongs to the stage stand-in, which
// classifies nothing as backdrop unless a test says so).
extern "C" {
int g_ws_bd_stretch_on = 1;
int g_ws_bd_stretch_pct = 0;
}
