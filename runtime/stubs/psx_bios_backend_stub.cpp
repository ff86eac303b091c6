#include "exec/psx_bios_backend.h"

// No backend is active: an all-zero descriptor names no image.
extern "C" {
struct psx_bios_image psx_bios_image = {};
}
