#include "diag/fntrace.h"

// Until the function trace lands, the game counts as started only when a
// restored state says so; nothing marks it from dispatches.
namespace {
int s_game_started;
}

extern "C" {
int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_restore_game_started(int started) { s_game_started = started ? 1 : 0; }
}
