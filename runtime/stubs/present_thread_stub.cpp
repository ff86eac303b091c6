#include "gl/gl_present_thread.h"

// The present thread is not built: nobody asks for it, it never starts,
// and it reports nothing.
extern "C" {
int pt_wanted(int *slots) {
    if (slots) *slots = 0;
    return 0;
}
int pt_start(const PresentThreadStart *) { return 0; }
void pt_end(void) {}
int pt_running(void) { return 0; }
int gl_renderer_present_thread_json(char *, int) { return 0; }
}
