#include <cstring>

#include "exec/psx_scheduler.h"

// No precise slice has run until interpreted spans and slices land.
extern "C" void psx_scheduler_slice_diag(PsxSliceDiag *out) { std::memset(out, 0, sizeof *out); }
