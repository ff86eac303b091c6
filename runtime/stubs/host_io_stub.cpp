#include "hostio/host_io.h"

// The local mouse holds nothing until it lands.
extern "C" void psx_local_mouse_clear(void) {}
