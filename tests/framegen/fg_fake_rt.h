// A render thread that frame generation can talk to without one running:
// answers from fields, and records what was asked of it.
#ifndef QV_TESTS_FG_FAKE_RT_H
#define QV_TESTS_FG_FAKE_RT_H

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framegen/fg_gen.h"
#include "gl/gl_rt_fg.h"
#include "gl/gl_rt_internal.h"

// Answers frame generation's calls to the render thread through a table of callbacks, each of
// which finds this object again by the user pointer. A test sets the plain fields to choose the
// answers and afterwards reads what was acquired and sent. The table and the generator are shared
// by the whole program, so one object should exist at a time. It resets the generator at both ends
// of its life.
struct FakeRt {
    int running = 1, on_rt = 0, held = 0, context = 0, depth24 = 0, ahead = 0;
    uint64_t now = 0, bp = 0, swaps = 0;
    int32_t bd[3] = {0, 0, 0};
    std::vector<std::string> acquired;
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> sent;

    FakeRt() {
        FgRtOps o{};
        o.user = this;
        o.running = [](void *u) { return self(u)->running; };
        o.on_render_thread = [](void *u) { return self(u)->on_rt; };
        o.held = [](void *u) { return self(u)->held; };
        o.acquire = [](void *u, const char *why) { self(u)->acquired.push_back(why); };
        o.send = [](void *u, uint16_t op, const void *p, uint32_t n) {
            // The payload is kept as whole 32-bit words, so n must be a multiple of four: 12 bytes
            // become three words.
            std::vector<uint32_t> w(n / 4);
            std::memcpy(w.data(), p, n);
            self(u)->sent.emplace_back(op, std::move(w));
            return 1;
        };
        o.now_ns = [](void *u) { return self(u)->now; };
        o.backpressure_events = [](void *u) { return self(u)->bp; };
        o.frames_ahead = [](void *u) { return self(u)->ahead; };
        o.has_context = [](void *u) { return self(u)->context; };
        o.depth24 = [](void *u) { return self(u)->depth24; };
        o.backdrop_flags = [](void *u, int32_t out[3]) { std::memcpy(out, self(u)->bd, sizeof self(u)->bd); };
        o.swaps = [](void *u) { return self(u)->swaps; };
        fg_set_rt_ops(&o);
        fg_gen_reset(fg_gen());
    }
    ~FakeRt() {
        fg_set_rt_ops(nullptr);
        fg_gen_reset(fg_gen());
        gl_rth_set_fg_services(nullptr); // a switch-on joined the render thread's capture
        // The present step's counters a case may have set.
        glr::gl_rt().fg.flip_vb = 0;
        // These counters live in the global render thread state and would otherwise carry over
        // into the next test.
        glr::gl_rt().fg.np_held = 0;
        glr::gl_rt().fg.real_ema = glr::gl_rt().fg.swap_ema = 0;
        glr::gl_rt().fg.noplan_why = nullptr;
    }
    static FakeRt *self(void *u) { return static_cast<FakeRt *>(u); }
};

#endif
