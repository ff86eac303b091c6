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

// The overlay's draw pair and the HUD's callback, each with the count of
// draws using it, so a setter can wait until the old one is out of use.
struct HostOverlayState {
    std::atomic<DrawPair *> draw{nullptr};
    // Pairs replaced from inside a draw: they may still be in use by that
    // very draw, so they are freed by the next setter that can wait for the
    // draws.
    DrawPair *draw_retired = nullptr;
    std::mutex draw_retired_lock;
    std::atomic<int32_t> draw_inflight{0};
    psx_host_draw_fn hud_fn = nullptr;
    void *hud_ctx = nullptr;
    std::atomic<uint8_t> hud_lock{0};
    std::atomic<int32_t> hud_inflight{0};
};
HostOverlayState s_ho;
// Per thread: whether this thread is inside the draw (or HUD) callback, so
// a callback replacing itself does not wait for its own draw.
thread_local int32_t s_in_draw, s_in_hud;

void hud_lock() {
    while (s_ho.hud_lock.exchange(1, std::memory_order_acquire) != 0) sched_yield();
}
void hud_unlock() { s_ho.hud_lock.store(0, std::memory_order_release); }

} // namespace

extern "C" {

void psx_host_overlay_set_draw_cb(psx_host_draw_fn fn, void *ctx) {
    DrawPair *fresh = nullptr;
    if (fn) {
        fresh = new (std::nothrow) DrawPair{fn, ctx, nullptr};
        if (!fresh) return;
    }
    DrawPair *old = s_ho.draw.exchange(fresh, std::memory_order_acq_rel);
    // A callback replacing itself cannot wait for its own draw.
    if (s_in_draw) {
        if (old) {
            std::lock_guard<std::mutex> hold(s_ho.draw_retired_lock);
            old->retired_next = s_ho.draw_retired;
            s_ho.draw_retired = old;
        }
        return;
    }
    while (s_ho.draw_inflight.load(std::memory_order_acquire) > 0) sched_yield();
    delete old;
    std::lock_guard<std::mutex> hold(s_ho.draw_retired_lock);
    while (s_ho.draw_retired) {
        DrawPair *next = s_ho.draw_retired->retired_next;
        delete s_ho.draw_retired;
        s_ho.draw_retired = next;
    }
}

int psx_host_overlay_has_draw(void) { return s_ho.draw.load(std::memory_order_acquire) != nullptr; }

void psx_host_overlay_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Counted before the pointer is read, so a setter waits for any draw
    // that may still hold the old pair.
    s_ho.draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    DrawPair *pair = s_ho.draw.load(std::memory_order_acquire);
    if (pair && pair->fn) {
        s_in_draw = 1;
        pair->fn(width, height, pair->ctx);
        s_in_draw = 0;
    }
    s_ho.draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_hud_draw_cb(psx_host_draw_fn fn, void *ctx) {
    hud_lock();
    s_ho.hud_ctx = ctx;
    s_ho.hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return;
    while (s_ho.hud_inflight.load(std::memory_order_acquire) > 0) sched_yield();
}

void psx_host_hud_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    hud_lock();
    psx_host_draw_fn fn = s_ho.hud_fn;
    void *ctx = s_ho.hud_ctx;
    s_ho.hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_ho.hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

} // extern "C"
