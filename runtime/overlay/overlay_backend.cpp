/*
 * Turns the backend name from the environment or from the caller into the compiler to use and
 * keeps the result in one static record. The record starts as 0 with an empty message, which the
 * two getters return until overlay_backend_resolve has run; a new resolve overwrites both.
 */
#include "overlay/overlay_backend.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The backend the last resolution chose and what it said.
struct Backend {
    int active = 0;
    char last_msg[256] = {};
};
Backend s_bk;

// The backend a name asks for; -1 for an unrecognised one.
int parse_wish(const char *name) {
    if (!name || !*name || strcmp(name, "auto") == 0) return OVERLAY_BACKEND_AUTO;
    if (strcmp(name, "gcc") == 0) return OVERLAY_BACKEND_GCC;
    if (strcmp(name, "tcc") == 0) return OVERLAY_BACKEND_TCC;
    if (strcmp(name, "auto-no-gcc") == 0) return OVERLAY_BACKEND_AUTO_NO_GCC;
    return -1;
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char *wanted, int gcc_available) {
    int wish = parse_wish(getenv("PSX_OVERLAY_BACKEND"));
    if (wish <= OVERLAY_BACKEND_AUTO) {
        // An unset, empty, "auto" or unknown environment value leaves the
        // configuration's wish in force.
        const char *env = getenv("PSX_OVERLAY_BACKEND");
        if (wish < 0 || !env || !*env) wish = parse_wish(wanted);
    }
    // Neither name was recognised: fall back to auto, so that the switch and the message work on a
    // known value.
    if (wish < 0) wish = OVERLAY_BACKEND_AUTO;
    int effective;
    switch (wish) {
    // An explicit gcc wish stands even when gcc_available is 0; only auto looks at the flag.
    case OVERLAY_BACKEND_GCC: effective = OVERLAY_BACKEND_GCC; break;
    case OVERLAY_BACKEND_TCC:
    case OVERLAY_BACKEND_AUTO_NO_GCC: effective = OVERLAY_BACKEND_TCC; break;
    default: effective = gcc_available ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC; break;
    }
    s_bk.active = effective;
    // For example, a null wanted with no environment value and no toolchain gives want=auto
    // effective=tcc (gcc_toolchain=0).
    snprintf(s_bk.last_msg, sizeof s_bk.last_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)",
             overlay_backend_name(wish), overlay_backend_name(effective), gcc_available ? 1 : 0);
    return effective;
}

const char *overlay_backend_name(int backend) {
    switch (backend) {
    case OVERLAY_BACKEND_TCC: return "tcc";
    case OVERLAY_BACKEND_AUTO_NO_GCC: return "auto-no-gcc";
    case OVERLAY_BACKEND_GCC: return "gcc";
    default: return "auto";
    }
}

int overlay_backend_active(void) { return s_bk.active; }
const char *overlay_backend_last_msg(void) { return s_bk.last_msg; }

}  // extern "C"
