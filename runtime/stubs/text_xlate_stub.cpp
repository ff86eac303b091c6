#include "xlate/text_xlate.h"

// No translation is loaded: the upload is left as it is.
extern "C" int text_xlate_vram_upload(int, int, int, int) { return 0; }
