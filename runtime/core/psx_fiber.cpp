// Fibers over ucontext. Stacks are mmap'ed with an inaccessible guard page
// at their low end so an overflow faults instead of corrupting the heap.
// Under AddressSanitizer every switch is announced so the sanitizer tracks
// which stack is live.
#include "core/psx_fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "psx_fatal.h"

#if defined(__SANITIZE_ADDRESS__)
#define PSX_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PSX_FIBER_ASAN 1
#endif
#endif

#ifdef PSX_FIBER_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom, size_t size);
void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old, size_t *size_old);
}
#endif

struct psx_fiber {
    ucontext_t ctx;
    void *map;          // whole mapping, guard page included (null: thread's fiber)
    size_t map_size;
    const void *stack_bottom;
    size_t stack_size;
    psx_fiber_entry entry;
    void *arg;
    void *fake_stack;   // sanitizer bookkeeping while switched away
};

namespace {

constexpr size_t kMinStack = 64 * 1024;

// Each thread's fibers: the running one, the thread's own (set up by
// psx_fiber_convert_thread in `own`, so it ends with its thread) and the
// one the last switch left.
struct FiberThread {
    psx_fiber *current;
    psx_fiber *thread_fiber;
    psx_fiber *switch_from;
    psx_fiber own;
};
thread_local FiberThread t_fib;

// Runs first on the fiber just switched to.
void finish_switch(psx_fiber *self) {
#ifdef PSX_FIBER_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(self->fake_stack, &bottom, &size);
    // The thread's own stack bounds are only known once it is left.
    psx_fiber *from = t_fib.switch_from;
    if (from && !from->map) {
        from->stack_bottom = bottom;
        from->stack_size = size;
    }
#else
    (void)self;
#endif
}

// getcontext returns twice as far as the compiler knows; keeping it out of
// the caller keeps the caller's locals out of that analysis.
__attribute__((noinline)) int capture_context(ucontext_t *ctx) { return getcontext(ctx); }

// makecontext passes int arguments: the fiber pointer travels in two.
void trampoline(unsigned lo, unsigned hi) {
    auto *self = reinterpret_cast<psx_fiber *>(static_cast<uintptr_t>(lo) | (static_cast<uintptr_t>(hi) << 32));
    finish_switch(self);
    self->entry(self->arg);
    psx_fatal_halt("quorvalen: fiber entry returned");
}

} // namespace

extern "C" {

psx_fiber *psx_fiber_convert_thread(void) {
    if (!t_fib.thread_fiber) {
        t_fib.own = psx_fiber{};
        t_fib.thread_fiber = t_fib.current = &t_fib.own;
    }
    return t_fib.thread_fiber;
}

psx_fiber *psx_fiber_current(void) { return t_fib.current; }

psx_fiber *psx_fiber_create(size_t stack_size, psx_fiber_entry entry, void *arg) {
    if (!entry) return nullptr;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (stack_size < kMinStack) stack_size = kMinStack;
    stack_size = (stack_size + page - 1) / page * page;
    auto *f = static_cast<psx_fiber *>(std::calloc(1, sizeof(psx_fiber)));
    if (!f) return nullptr;
    size_t map_size = stack_size + page;
    void *map = mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) {
        std::free(f);
        return nullptr;
    }
    if (mprotect(map, page, PROT_NONE) != 0 || capture_context(&f->ctx) != 0) {
        munmap(map, map_size);
        std::free(f);
        return nullptr;
    }
    f->map = map;
    f->map_size = map_size;
    f->stack_bottom = static_cast<char *>(map) + page;
    f->stack_size = stack_size;
    f->entry = entry;
    f->arg = arg;
    f->ctx.uc_stack.ss_sp = static_cast<char *>(map) + page;
    f->ctx.uc_stack.ss_size = stack_size;
    f->ctx.uc_link = nullptr;
    auto bits = reinterpret_cast<uintptr_t>(f);
    makecontext(&f->ctx, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<unsigned>(bits & 0xFFFFFFFFu),
                static_cast<unsigned>(bits >> 32));
    return f;
}

void psx_fiber_switch(psx_fiber *to) {
    psx_fiber *from = t_fib.current;
    if (!to || !from || to == from) return;
    t_fib.current = to;
    t_fib.switch_from = from;
#ifdef PSX_FIBER_ASAN
    __sanitizer_start_switch_fiber(&from->fake_stack, to->stack_bottom, to->stack_size);
#endif
    swapcontext(&from->ctx, &to->ctx);
    finish_switch(from);
}

void psx_fiber_destroy(psx_fiber *fiber) {
    if (!fiber || fiber == t_fib.current || fiber == t_fib.thread_fiber) return;
    munmap(fiber->map, fiber->map_size);
    std::free(fiber);
}

} // extern "C"
