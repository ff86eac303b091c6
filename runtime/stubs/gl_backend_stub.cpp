#include "gl/gl_backend.h"

// No OpenGL context exists until the OpenGL backend lands.
extern "C" const GpuBackendOps *gl_backend_get(void) { return nullptr; }
extern "C" int gl_renderer_select_texture_bank(int) { return 0; }
extern "C" int gl_renderer_texture_banks_supported(void) { return 0; }
