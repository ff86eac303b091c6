// A BIOS backend without routines: every PC goes through the dispatch loop
// to the dirty-RAM dispatch, so an interpreted run passes the same loop as
// a run of a translated backend. For the native-against-interpreted tests
// and benchmark.
#pragma once

#include "exec/psx_bios_backend.h"

extern const psx_bios_backend qv_interpreted_backend;
