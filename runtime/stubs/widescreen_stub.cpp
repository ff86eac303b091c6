#include "widescreen/widescreen.h"

#include "stubs/widescreen_stub_seam.h"

// The settings are recorded as handed over, so tests can see what the host
// passed; nothing reads them until the engine lands.
WidescreenStubSettings &widescreen_stub_settings() {
    static WidescreenStubSettings s;
    return s;
}

extern "C" {
void gpu_ws_set_adaptive_view_max(int num, int den) {
    widescreen_stub_settings().session_calls.push_back("gpu_ws_set_adaptive_view_max(" + std::to_string(num) + ":" +
                                                       std::to_string(den) + ")");
}
}
