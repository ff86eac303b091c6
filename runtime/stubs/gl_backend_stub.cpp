#include "gl/gl_backend.h"

// No OpenGL context exists until the OpenGL backend lands.
extern "C" const GpuBackendOps *gl_backend_get(void) { return nullptr; }
