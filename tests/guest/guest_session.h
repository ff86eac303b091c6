// A guest program run as a whole session: a blank BIOS in a scratch
// folder, the session's default operations with the BIOS, audio and run
// steps replaced, and VBlank callbacks of the test's own that each call the
// session's VBlank themselves. One session at a time.
#ifndef QV_GUEST_SESSION_H
#define QV_GUEST_SESSION_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "guest_harness.h"
#include "host/session.h"

struct QvGuestSession {
    const char *program = nullptr;
    uint32_t frames = 60;                      // the run's frame budget
    void (*windowed_vblank)() = nullptr;       // else the session's own
    void (*headless_vblank)() = nullptr;       // else the session's own
    void (*before_run)() = nullptr;            // after the program is loaded
    std::filesystem::path dir;                 // the scratch folder
    QvGuestRun run;                            // how the program ended
};

// Makes the scratch folder (named from tag) and its blank BIOS and turns
// prompts off; false with the reason in err.
bool qv_guest_session_open(QvGuestSession *s, const char *tag, std::string *err);
// A windowed session of 640 pixels' width with its state in the scratch
// folder, no input, through the given renderer.
QuorvalenV4::SessionPlan qv_guest_session_plan(const QvGuestSession *s, const char *title, int renderer);
// Runs the session with the operations that run s->program in it; the
// session's exit code.
int qv_guest_session_run(QvGuestSession *s, const QuorvalenV4::SessionPlan &plan);
// Closes the window and SDL, turns prompts on and removes the folder.
void qv_guest_session_close(QvGuestSession *s);

#endif
