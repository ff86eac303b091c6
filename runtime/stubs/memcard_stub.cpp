#include "sio/sio.h"

// No card is open until the memory cards land, so nothing is dirty.
extern "C" void memcard_flush_all(void) {}
