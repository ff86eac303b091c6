#include "present/host_overlay.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <sched.h>

namespace {

struct DrawPair {
    psx_host_draw_fn fn;
    void *ctx;
    DrawPair *retired_next;
};

std::atomic<DrawPair *> s_draw{nullptr};
// Pairs replaced from inside a draw: they may still be in use by that very
// draw, so they are freed by the next setter that can wait for the draws.
DrawPair *s_draw_retired;
std::mutex s_draw_retired_lock;
std::atomic<int32_t> s_draw_inflight{0};
thread_local int32_t s_in_draw;

psx_host_draw_fn s_hud_fn;
void *s_hud_ctx;
std::atomic<uint8_t> s_hud_lock{0};
std::atomic<int32_t> s_hud_inflight{0};
thread_local int32_t s_in_hud;

void hud_lock() {
    while (s_hud_lock.exchange(1, std::memory_order_acquire) != 0) sched_yield();
}
void hud_unlock() { s_hud_lock.store(0, std::memory_order_release); }

} // namespace

extern "C" {

void psx_host_overlay_set_draw_cb(psx_host_draw_fn fn, void *ctx) {
    DrawPair *fresh = nullptr;
    if (fn) {
        fresh = new (std::nothrow) DrawPair{fn, ctx, nullptr};
        if (!fresh) return;
    }
    DrawPair *old = s_draw.exchange(fresh, std::memory_order_acq_rel);
    // A callback replacing itself cannot wait for its own draw.
    if (s_in_draw) {
        if (old) {
            std::lock_guard<std::mutex> hold(s_draw_retired_lock);
            old->retired_next = s_draw_retired;
            s_draw_retired = old;
        }
        return;
    }
    while (s_draw_inflight.load(std::memory_order_acquire) > 0) sched_yield();
    delete old;
    std::lock_guard<std::mutex> hold(s_draw_retired_lock);
    while (s_draw_retired) {
        DrawPair *next = s_draw_retired->retired_next;
        delete s_draw_retired;
        s_draw_retired = next;
    }
}

int psx_host_overlay_has_draw(void) { return s_draw.load(std::memory_order_acquire) != nullptr; }

void psx_host_overlay_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Counted before the pointer is read, so a setter waits for any draw
    // that may still hold the old pair.
    s_draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    DrawPair *pair = s_draw.load(std::memory_order_acquire);
    if (pair && pair->fn) {
        s_in_draw = 1;
        pair->fn(width, height, pair->ctx);
        s_in_draw = 0;
    }
    s_draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_hud_draw_cb(psx_host_draw_fn fn, void *ctx) {
    hud_lock();
    s_hud_ctx = ctx;
    s_hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return;
    while (s_hud_inflight.load(std::memory_order_acquire) > 0) sched_yield();
}

void psx_host_hud_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    hud_lock();
    psx_host_draw_fn fn = s_hud_fn;
    void *ctx = s_hud_ctx;
    s_hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

} // extern "C"
