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

std::mutex s_present_shot_mtx;
bool s_present_shot_pending = false;
char s_present_shot_path[PRESENT_SHOT_PATH_MAX];
int s_shot_next_ticket = 1;   // the ticket the next request gets
int s_shot_pending_ticket = 0; // the pending request's
int s_shot_taken_ticket = 0;   // the request a presenter is writing
struct Outcome {
    int ticket, result;
} s_shot_outcomes[kOutcomes];
std::atomic<uint32_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};
std::atomic<int> s_shot_available{1};

// Caller holds the mutex.
void resolve(int ticket, int result) {
    if (ticket <= 0) return;
    s_shot_outcomes[ticket % kOutcomes] = Outcome{ticket, result};
}

int post(const char *path) {
    if (!path || !*path || !s_shot_available.load()) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    // A replaced request was never taken: its requester learns it failed.
    if (s_present_shot_pending) resolve(s_shot_pending_ticket, 0);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    const int ticket = s_shot_next_ticket;
    s_shot_next_ticket = ticket == 0x7FFFFFFF ? 1 : ticket + 1;
    s_shot_pending_ticket = ticket;
    s_present_shot_pending = true;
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
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    std::snprintf(buf, (size_t)size, "%s", s_present_shot_path);
    s_present_shot_pending = false;
    // A take without its done (a presenter gone mid-write) fails the old one.
    if (s_shot_taken_ticket) resolve(s_shot_taken_ticket, 0);
    s_shot_taken_ticket = s_shot_pending_ticket;
    s_shot_pending_ticket = 0;
    return 1;
}

extern "C" void present_shot_done(int ok) {
    {
        std::lock_guard<std::mutex> lock(s_present_shot_mtx);
        resolve(s_shot_taken_ticket, ok ? 1 : 0);
        s_shot_taken_ticket = 0;
    }
    s_present_shot_ok.store(ok ? 1u : 0u);
    s_present_shot_seq.fetch_add(1);
}

extern "C" uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }
extern "C" uint32_t present_shot_ok(void) { return s_present_shot_ok.load(); }

extern "C" int present_shot_result(int ticket) {
    if (ticket <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    const Outcome &o = s_shot_outcomes[ticket % kOutcomes];
    return o.ticket == ticket ? o.result : 0;
}

extern "C" int present_shot_withdraw(int ticket) {
    if (ticket <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending || s_shot_pending_ticket != ticket) return 0;
    s_present_shot_pending = false;
    s_shot_pending_ticket = 0;
    resolve(ticket, 0);
    return 1;
}

extern "C" void present_shot_set_available(int on) { s_shot_available.store(on ? 1 : 0); }
