// The mod runtime's record the machine core asks; null while none is
// installed.
#include "core/mod_seam.h"

namespace {
const PsxModSeam *s_seam;
} // namespace

extern "C" {
void psx_mod_seam_set(const PsxModSeam *seam) { s_seam = seam; }
const PsxModSeam *psx_mod_seam(void) { return s_seam; }
}
