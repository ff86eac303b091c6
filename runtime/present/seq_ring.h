/* A fixed ring of records written by one thread and read by any, indexed
 * by a sequence number that only grows. Used by the presentation
 * telemetry rings and the render passes' frame trace; header-only so it
 * can be checked on its own under ThreadSanitizer. */
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QuorvalenV4 {

// A fixed ring of records written by one thread and read by any: every
// slot carries a version (2·seq + 1 while record seq is written, 2·seq + 2
// once whole), and its words are atomics, so a reader copies a record that
// no write touched meanwhile or reports it gone.
template <typename Rec, uint64_t N> class SeqRing {
  public:
    uint64_t total() const { return total_.load(std::memory_order_acquire); }

    void commit(const Rec &r) {
        const uint64_t t = total_.load(std::memory_order_relaxed);
        write(t, r);
        total_.store(t + 1, std::memory_order_release);
    }

    // The writer's own copy of its newest record; false when none.
    bool newest(Rec *out) const {
        const uint64_t t = total_.load(std::memory_order_relaxed);
        if (!t) return false;
        uint64_t w[kWords];
        const Slot &s = slots_[(t - 1) & (N - 1)];
        for (size_t i = 0; i < kWords; i++) w[i] = s.words[i].load(std::memory_order_relaxed);
        std::memcpy(out, w, sizeof *out);
        return true;
    }

    void rewrite_newest(const Rec &r) {
        const uint64_t t = total_.load(std::memory_order_relaxed);
        if (t) write(t - 1, r);
    }

    int get(uint64_t seq, Rec *out) const {
        const uint64_t t = total();
        if (!out || seq >= t || t - seq > N) return 0;
        const Slot &s = slots_[seq & (N - 1)];
        const uint64_t whole = 2 * seq + 2, writing = 2 * seq + 1;
        // A record being rewritten in place (a late mark) is waited for
        // briefly; one overwritten by a newer sequence is gone.
        for (int tries = 0; tries < 1000; tries++) {
            const uint64_t v1 = s.version.load(std::memory_order_acquire);
            if (v1 == writing) continue;
            if (v1 != whole) return 0;
            uint64_t w[kWords];
            // Acquire loads keep the second version read after the words.
            for (size_t i = 0; i < kWords; i++) w[i] = s.words[i].load(std::memory_order_acquire);
            const uint64_t v2 = s.version.load(std::memory_order_relaxed);
            if (v2 == whole) {
                std::memcpy(out, w, sizeof *out);
                return 1;
            }
            if (v2 != writing) return 0;
        }
        return 0;
    }

    // Only the slots records were written to are cleared: a ring that was
    // never written keeps its pages out of memory.
    void reset() {
        const uint64_t t = total_.load(std::memory_order_relaxed);
        for (uint64_t seq = t > N ? t - N : 0; seq < t; seq++)
            slots_[seq & (N - 1)].version.store(0, std::memory_order_relaxed);
        total_.store(0, std::memory_order_release);
    }

  private:
    static_assert((N & (N - 1)) == 0, "ring sizes are powers of two");
    static constexpr size_t kWords = (sizeof(Rec) + 7) / 8;
    struct Slot {
        std::atomic<uint64_t> version{0};
        std::atomic<uint64_t> words[kWords] = {};
    };

    void write(uint64_t seq, const Rec &r) {
        Slot &s = slots_[seq & (N - 1)];
        s.version.store(2 * seq + 1, std::memory_order_relaxed);
        uint64_t w[kWords] = {};
        std::memcpy(w, &r, sizeof r);
        // A reader that sees any of these words also sees the odd version
        // before them (release stores), and so knows the record changed.
        for (size_t i = 0; i < kWords; i++) s.words[i].store(w[i], std::memory_order_release);
        s.version.store(2 * seq + 2, std::memory_order_release);
    }

    Slot slots_[N];
    std::atomic<uint64_t> total_{0};
};

} // namespace QuorvalenV4
