// The screenshot queue. Tickets are resolved in the order they were
// issued, so a short ring of outcomes answers every recent requester; a
// request whose ticket left the ring reads as unknown (0), never as a
// success.
#include "present/present_shot.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr int kOutcomes = 64;

struct Outcome {
    int ticket, result;
};

// The pending request and its path, the tickets, the ring of outcomes
// (all under mtx), and the last result with its sequence and whether
// screenshots are available (read without the mutex).
struct PresentShotState {
    std::mutex mtx;
    bool pending = false;
    char path[PRESENT_SHOT_PATH_MAX] = {};
    int next_ticket = 1;    // the ticket the next request gets
    int pending_ticket = 0; // the pending request's
    int taken_ticket = 0;   // the request a presenter is writing
    Outcome outcomes[kOutcomes] = {};
    std::atomic<uint32_t> ok{0};
    std::atomic<uint32_t> seq{0};
    std::atomic<int> available{1};
};
PresentShotState s_shot;

// Caller holds the mutex.
void resolve(int ticket, int result) {
    if (ticket <= 0) return;
    s_shot.outcomes[ticket % kOutcomes] = Outcome{ticket, result};
}

int post(const char *path) {
    if (!path || !*path || !s_shot.available.load()) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    // A replaced request was never taken: its requester learns it failed.
    if (s_shot.pending) resolve(s_shot.pending_ticket, 0);
    std::snprintf(s_shot.path, sizeof s_shot.path, "%s", path);
    const int ticket = s_shot.next_ticket;
    s_shot.next_ticket = ticket == 0x7FFFFFFF ? 1 : ticket + 1;
    s_shot.pending_ticket = ticket;
    s_shot.pending = true;
    resolve(ticket, -1);
    return ticket;
}

} // namespace

extern "C" int present_shot_request(const char *path) { return post(path); }

extern "C" int psx_video_telemetry_capture(const char *path) {
    if (path && std::strlen(path) >= PRESENT_SHOT_PATH_MAX) return 0;
    return post(path);
}

extern "C" int present_shot_take(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    if (!s_shot.pending) return 0;
    std::snprintf(buf, (size_t)size, "%s", s_shot.path);
    s_shot.pending = false;
    // A take without its done (a presenter gone mid-write) fails the old one.
    if (s_shot.taken_ticket) resolve(s_shot.taken_ticket, 0);
    s_shot.taken_ticket = s_shot.pending_ticket;
    s_shot.pending_ticket = 0;
    return 1;
}

extern "C" void present_shot_done(int ok) {
    {
        std::lock_guard<std::mutex> lock(s_shot.mtx);
        resolve(s_shot.taken_ticket, ok ? 1 : 0);
        s_shot.taken_ticket = 0;
    }
    s_shot.ok.store(ok ? 1u : 0u);
    s_shot.seq.fetch_add(1);
}

extern "C" uint32_t present_shot_seq(void) { return s_shot.seq.load(); }
extern "C" uint32_t present_shot_ok(void) { return s_shot.ok.load(); }

extern "C" int present_shot_result(int ticket) {
    if (ticket <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    const Outcome &o = s_shot.outcomes[ticket % kOutcomes];
    return o.ticket == ticket ? o.result : 0;
}

extern "C" int present_shot_withdraw(int ticket) {
    if (ticket <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    if (!s_shot.pending || s_shot.pending_ticket != ticket) return 0;
    s_shot.pending = false;
    s_shot.pending_ticket = 0;
    resolve(ticket, 0);
    return 1;
}

extern "C" void present_shot_set_available(int on) { s_shot.available.store(on ? 1 : 0); }
