// The active BIOS image's descriptor and kernel tables.
#include "core/bios_image.h"

namespace {
PsxBiosImageState s_active{};
} // namespace

extern "C" PsxBiosImageState *psx_bios_image_state(void) { return &s_active; }
