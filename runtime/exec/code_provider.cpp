/*
 * Hands the host a fixed table of the autocompile functions; init resolves the overlay backend and
 * selects that same table again, so the active provider is valid even before init runs.
 */
#include "exec/code_provider.h"

#include "overlay/overlay_backend.h"
#include "overlay/overlay_capture.h"

namespace {

const CodeProvider kRuntimeCompiler = {"gcc",          autocompile_configured, autocompile_request,
                                       autocompile_busy, autocompile_poll_main,  autocompile_failing};
const CodeProvider *s_active = &kRuntimeCompiler;

}  // namespace

extern "C" {

void code_provider_init(const char *wanted_backend, int gcc_available) {
    overlay_backend_resolve(wanted_backend, gcc_available);
    s_active = &kRuntimeCompiler;
}

const CodeProvider *code_provider_active(void) { return s_active; }

}  // extern "C"
