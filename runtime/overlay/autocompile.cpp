// The runtime overlay compiler. Three threads meet here: the emulation
// thread (request, poll, status, shutdown), the watcher that reads the
// child's output, and the publish-prepare thread that maps published
// modules. One lock guards the queues, the output and every counter more
// than one of them writes; the state is an atomic read without it. Plain
// pthread objects, so nothing needs a destructor at exit.
#include "overlay/autocompile.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag/host_span.h"
#include "diag/json_out.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_capture_deps.h"
#include "platform/host_time.h"
#include "platform/spawn.h"

namespace {

// The tail keeps the newest 8192 bytes of the child's output for warnings and status. Older bytes
// are pushed out by feed_locked.
constexpr size_t kOutCap = 8192;
// One byte goes to the terminator, so a line of 1023 characters is kept whole and a longer one is
// marked as overflowed.
constexpr size_t kLineCap = 1024;
constexpr size_t kPublishPathCap = 768;
constexpr size_t kDegradedCap = 600;
// Five minutes, the ceiling of the doubling delay in failed_run.
constexpr uint64_t kRetryMaxMs = 300000;
constexpr int kChildNice = 10;
constexpr int kPrepareAttempts = 3;
constexpr uint32_t kPrepareRetryMs = 100;

enum {
    SPAN_AC_REQUEST = 9,
    SPAN_AC_DONE_JOIN = 10,
    SPAN_AC_PREPARE_IMAGE = 11,
    SPAN_AC_CHILD = 12
};

// A module on its way from the child's output to the game. The watcher allocates it with only the
// path filled in, the prepare thread adds the mapped module, and the emulation thread frees it
// after the commit. It sits in one queue at a time; a thread that has taken it off a queue owns it
// and must free it.
struct PublishNode {
    PublishNode *next;
    overlay_prepared *prepared;
    char path[kPublishPathCap];
};

// The module's state, re-initialised whole by autocompile_reset once the
// threads are joined and the command reaped. The run's state word, the
// lock and the condition stay apart: the threads wait on them.
struct Autocompile {
    char cmd[AUTOCOMPILE_CMD_MAX + 1];
    char cwd[512];
    char cache_dir[512];
    char captures[512];

    uint32_t runs, fails, rescans, consecutive_fails;
    // On the scale of now_ms; 0 means that the next request need not wait.
    uint64_t retry_not_before_ms;
    // Stays -1 from a request until the child is reaped, so a run that never started is not
    // mistaken for one that ended with 0.
    int32_t exit_code = -1;

    // The first four describe the current run and are cleared by autocompile_request;
    // shard_fail_total keeps adding up over runs until autocompile_reset.
    uint32_t shard_result_seen, shard_ok, shard_fail, shard_skipped, shard_fail_total;

    char out[kOutCap];
    size_t out_len;
    char child_line[kLineCap];
    size_t child_line_len;
    uint32_t child_line_overflow;

    // Raw nodes hold paths still to be mapped, in the order the child printed them; ready nodes
    // hold a mapped module waiting for the emulation thread.
    PublishNode *publish_raw_head, *publish_raw_tail;
    PublishNode *publish_ready_head, *publish_ready_tail;
    // The ready queue never holds more than one module, so the count and its high-water mark are 0
    // or 1.
    uint32_t publish_ready_count, publish_ready_highwater;
    // These count modules that are in neither queue because a thread is working on them with the
    // lock released. Without them a half-handled module would look like an empty pipeline.
    uint32_t publish_preparing, publish_commit_active;
    // publish_stop tells the prepare thread to give up; publish_input_done says that the watcher
    // will queue no more paths. Both are changed under the lock, with a broadcast when set, or a
    // sleeping thread would miss them.
    uint32_t publish_stop, publish_input_done;
    // A single count in any of these three makes the whole run a failure in autocompile_poll_main,
    // even when the child exits with 0.
    uint32_t publish_parse_fail_run, publish_load_fail_run, publish_drops_run;
    uint32_t publish_prepare_count, publish_prepare_fail, publish_prepare_retry, publish_prepare_giveup;
    uint64_t publish_prepare_total_us, publish_prepare_max_us, publish_prepare_last_us;

    char degraded[kDegradedCap];
    // Set with the first printed failure warning and cleared only by autocompile_reset, so a
    // command that keeps failing does not fill the console.
    uint32_t reported_broken;

    // The initial pid of 0 keeps autocompile_shutdown from signalling a group when no run was ever
    // started.
    psx_child child{0, -1};
    uint64_t child_span;
    pthread_t watch_thread, prepare_thread;
    bool watch_started, prepare_started;
    // Set by autocompile_configure once a command of acceptable length was given. Until then
    // autocompile_poll_main and autocompile_shutdown return at once; the lock itself is
    // initialised statically and does not depend on it.
    bool out_lock_init;

    uint64_t (*clock)(void);
    // -1 until the first search of PATH, then 0 or 1.
    int toolchain_cached = -1;
};
Autocompile s_ac;

// The job's state, the output lock and the publish condition: the watch
// and prepare threads wait on and store them, so they are never
// re-initialised.
struct AutocompileSync {
    std::atomic<int> state{AUTOCOMPILE_IDLE};
    pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t publish_cv = PTHREAD_COND_INITIALIZER;
};
AutocompileSync s_sync;

// The installed clock replaces the host's for the retry delay and its status figure only. The
// timings of module preparation and the wait between attempts keep using real time.
uint64_t now_ms() { return s_ac.clock ? s_ac.clock() : psx_host_mono_ms(); }

void copy_text(char *dst, size_t cap, const char *src) { std::snprintf(dst, cap, "%s", src ? src : ""); }

// The first reason stays: it is the root cause the later ones follow from.
__attribute__((format(printf, 1, 2))) void set_degraded(const char *fmt, ...) {
    if (s_ac.degraded[0]) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_ac.degraded, sizeof s_ac.degraded, fmt, ap);
    va_end(ap);
}

// --- Result line. ---

bool parse_u32(const char **p, uint32_t *out) {
    const char *s = *p;
    uint64_t v = 0;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + uint64_t(*s - '0');
        if (v > 0xFFFFFFFFull) return false;
        s++;
    }
    *out = static_cast<uint32_t>(v);
    *p = s;
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// "PSX_SHARD_RESULT ok=N failed=N skipped=N" with optional further
// key=number tokens.
bool parse_result_line(const char *line, uint32_t *ok, uint32_t *failed, uint32_t *skipped) {
    // The three keys must come first and in this order. The outputs are filled as the parse goes,
    // so a line refused halfway may have written some of them; callers must look at the return
    // value first.
    static const char *const kKeys[3] = {"ok=", "failed=", "skipped="};
    uint32_t *vals[3] = {ok, failed, skipped};
    const char *p = line;
    if (std::strncmp(p, "PSX_SHARD_RESULT", 16) != 0) return false;
    p += 16;
    for (int i = 0; i < 3; i++) {
        if (!is_space(*p)) return false;
        while (is_space(*p)) p++;
        size_t kl = std::strlen(kKeys[i]);
        if (std::strncmp(p, kKeys[i], kl) != 0) return false;
        p += kl;
        if (!parse_u32(&p, vals[i])) return false;
    }
    // Further tokens are checked for form and their values dropped, so " ms=1200" is accepted
    // while " note=fast" refuses the whole line. A number with something stuck to it, as in
    // "skipped=1x", fails the space test here.
    while (*p) {
        if (!is_space(*p)) return false;
        while (is_space(*p)) p++;
        // Trailing blanks end the line without being taken for an empty token.
        if (!*p) break;
        const char *k = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') p++;
        uint32_t ignored;
        if (p == k || *p != '=') return false;
        p++;
        if (!parse_u32(&p, &ignored)) return false;
    }
    return true;
}

// --- Watcher (lock held while lines are taken apart). ---

void end_line_locked() {
    s_ac.child_line[s_ac.child_line_len] = '\0';
    uint32_t ok, failed, skipped;
    static const char kPublished[] = "PSX_SHARD_PUBLISHED ";
    // Tested first because a cut line could still look valid: a shortened path would name another
    // file, and a shortened number another count.
    if (s_ac.child_line_overflow) {
        s_ac.publish_parse_fail_run++;
    } else if (parse_result_line(s_ac.child_line, &ok, &failed, &skipped)) {
        // Copied only after the whole line has parsed, so a malformed result leaves the earlier
        // numbers alone. If the child prints several results, the last one counts.
        s_ac.shard_ok = ok;
        s_ac.shard_fail = failed;
        s_ac.shard_skipped = skipped;
        s_ac.shard_result_seen = 1;
    } else if (std::strncmp(s_ac.child_line, kPublished, sizeof kPublished - 1) == 0 &&
               s_ac.child_line[sizeof kPublished - 1]) {
        const char *path = s_ac.child_line + sizeof kPublished - 1;
        size_t n = std::strlen(path);
        // A path may have at most 767 characters. The line buffer lets longer ones through (1023
        // less the 20 of the prefix), so the length is tested here too. calloc leaves next and
        // prepared null, which the queue code relies on.
        PublishNode *node = n >= kPublishPathCap ? nullptr : static_cast<PublishNode *>(std::calloc(1, sizeof(PublishNode)));
        if (n >= kPublishPathCap) {
            s_ac.publish_parse_fail_run++;
        } else if (!node) {
            // Out of memory: the path is lost, and counting it makes the run fail so that the
            // compile is tried again later.
            s_ac.publish_drops_run++;
        } else {
            std::memcpy(node->path, path, n + 1);
            if (s_ac.publish_raw_tail) s_ac.publish_raw_tail->next = node;
            else s_ac.publish_raw_head = node;
            s_ac.publish_raw_tail = node;
            // The prepare thread may be asleep with an empty raw queue.
            pthread_cond_broadcast(&s_sync.publish_cv);
        }
    }
    s_ac.child_line_len = 0;
    s_ac.child_line_overflow = 0;
}

// Takes a block apart byte by byte, because a read can end in the middle of a line: the unfinished
// part waits in child_line for the next block. Carriage returns are left out of the lines but stay
// in the tail.
void feed_locked(const char *block, size_t n) {
    static_assert(kOutCap >= 1024, "the tail holds a whole read block");
    for (size_t i = 0; i < n; i++) {
        char c = block[i];
        if (c == '\r') continue;
        if (c == '\n') {
            end_line_locked();
        } else if (s_ac.child_line_len < kLineCap - 1) {
            s_ac.child_line[s_ac.child_line_len++] = c;
        } else {
            s_ac.child_line_overflow = 1;
        }
    }
    // Blocks are never longer than the tail, so the tail keeps whole ones.
    if (s_ac.out_len + n > kOutCap) {
        // Drops just enough old bytes to fit the block. With 8000 bytes held and 1024 arriving,
        // 832 go, 7168 move to the front and the tail is full at 8192.
        size_t drop = s_ac.out_len + n - kOutCap;
        std::memmove(s_ac.out, s_ac.out + drop, s_ac.out_len - drop);
        s_ac.out_len -= drop;
    }
    std::memcpy(s_ac.out + s_ac.out_len, block, n);
    s_ac.out_len += n;
}

// Reads the child's pipe until it closes, then reaps the child and announces the end of input. It
// works on its own copy of the child record so that it can poll and read without the lock; only
// the reap touches the shared one.
void *watch_thread_main(void *) {
    pthread_mutex_lock(&s_sync.out_lock);
    psx_child child = s_ac.child;
    pthread_mutex_unlock(&s_sync.out_lock);
    char block[1024];
    bool leader_gone = false;
    while (true) {
        struct pollfd p = {child.out_fd, POLLIN, 0};
        // The 200 ms limit lets the loop notice that the command has ended even when the pipe
        // stays open and silent. Once that has been seen and the group killed, only the pipe's
        // closing matters, so the wait has no limit.
        int r = ::poll(&p, 1, leader_gone ? -1 : 200);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            ssize_t n = ::read(child.out_fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            // 0 is the end of the pipe, reached when its last writer is gone; a read error ends
            // the loop the same way.
            if (n <= 0) break;
            pthread_mutex_lock(&s_sync.out_lock);
            feed_locked(block, static_cast<size_t>(n));
            pthread_mutex_unlock(&s_sync.out_lock);
        }
        // Once the command itself has ended, what it left running in its
        // group is ended too (the group id stays reserved until the reap
        // below), so a stray holding the pipe cannot keep the run open.
        if (!leader_gone && psx_spawn_leader_exited(&child, 0)) {
            leader_gone = true;
            psx_spawn_kill_group(&child);
        }
    }
    ::close(child.out_fd);
    if (!leader_gone) psx_spawn_leader_exited(&child, 1);
    psx_spawn_kill_group(&child);
    pthread_mutex_lock(&s_sync.out_lock);
    // Reaped under the lock because autocompile_shutdown tests the pid and kills the group under
    // the same lock. Otherwise it could signal a group id that had just been released.
    int code = psx_spawn_reap(&s_ac.child);
    s_ac.child.out_fd = -1;
    host_span_end(SPAN_AC_CHILD, s_ac.child_span, code);
    // A last line without its newline may have been cut short, so it is not interpreted but
    // counted as a parse failure.
    if (s_ac.child_line_len || s_ac.child_line_overflow) {
        s_ac.publish_parse_fail_run++;
        s_ac.child_line_len = 0;
        s_ac.child_line_overflow = 0;
    }
    s_ac.exit_code = code;
    // Set after the exit code and the last parse count, all under one lock. The prepare thread can
    // report the run as done only after this, so autocompile_poll_main finds these values final.
    s_ac.publish_input_done = 1;
    pthread_cond_broadcast(&s_sync.publish_cv);
    pthread_mutex_unlock(&s_sync.out_lock);
    return nullptr;
}

// --- Publish-prepare thread. ---

void wait_ms_locked(uint32_t ms) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Carries whole seconds out of the nanoseconds, which must stay below one thousand million:
    // 950000000 plus 100 ms gives 1050000000, that is one more second and 50000000.
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    ts.tv_sec += ms / 1000 + ts.tv_nsec / 1000000000L;
    ts.tv_nsec %= 1000000000L;
    while (!s_ac.publish_stop && pthread_cond_timedwait(&s_sync.publish_cv, &s_sync.out_lock, &ts) == 0) {
    }
}

// Maps published modules one by one and hands them over through the ready queue. The lock is held
// except while waiting and while a module is being mapped. The thread ends either by storing
// AUTOCOMPILE_DONE or, when stopped, without touching the state.
void *prepare_thread_main(void *) {
    pthread_mutex_lock(&s_sync.out_lock);
    while (true) {
        // There are three reasons to wake: a stop, a path to map while no module is ready or being
        // committed, or the end of input with no paths left. The second keeps mapping in step with
        // the emulation thread instead of piling up mapped modules.
        while (!s_ac.publish_stop && !(s_ac.publish_raw_head && !s_ac.publish_ready_count && !s_ac.publish_commit_active) &&
               !(s_ac.publish_input_done && !s_ac.publish_raw_head))
            pthread_cond_wait(&s_sync.publish_cv, &s_sync.out_lock);
        if (s_ac.publish_stop) break;
        if (!s_ac.publish_raw_head) {
            // The last module may still be in the ready queue at this point; DONE says only that
            // this thread has nothing more to add. autocompile_poll_main therefore checks the
            // queues as well.
            s_sync.state.store(AUTOCOMPILE_DONE);
            break;
        }
        PublishNode *node = s_ac.publish_raw_head;
        s_ac.publish_raw_head = node->next;
        if (!s_ac.publish_raw_head) s_ac.publish_raw_tail = nullptr;
        node->next = nullptr;
        s_ac.publish_preparing++;
        overlay_prepared *rec = nullptr;
        uint64_t took = 0;
        // Up to three attempts, 100 ms apart. Four conditions can end the loop early: a module was
        // mapped, or a stop arrived during the pause; in the latter case the null record takes the
        // failure path below and the outer loop then sees the stop.
        for (int attempt = 0; attempt < kPrepareAttempts && !rec; attempt++) {
            if (attempt) {
                s_ac.publish_prepare_retry++;
                wait_ms_locked(kPrepareRetryMs);
                if (s_ac.publish_stop) break;
            }
            // Mapping can be slow, so the watcher must be able to go on queueing lines and the
            // emulation thread to poll meanwhile. The node is already off the queue, so nobody
            // else can free it.
            pthread_mutex_unlock(&s_sync.out_lock);
            uint64_t t0 = psx_host_mono_us();
            uint64_t span = host_span_begin();
            rec = overlay_loader_prepare_published(node->path);
            host_span_end(SPAN_AC_PREPARE_IMAGE, span, attempt);
            // Overwritten by each attempt, so the statistics hold the time of the last attempt and
            // not the pauses or earlier tries.
            took = psx_host_mono_us() - t0;
            pthread_mutex_lock(&s_sync.out_lock);
        }
        s_ac.publish_prepare_count++;
        s_ac.publish_prepare_total_us += took;
        if (took > s_ac.publish_prepare_max_us) s_ac.publish_prepare_max_us = took;
        s_ac.publish_prepare_last_us = took;
        s_ac.publish_preparing--;
        if (!rec) {
            s_ac.publish_prepare_fail++;
            s_ac.publish_prepare_giveup++;
            s_ac.publish_load_fail_run++;
            std::free(node);
            continue;
        }
        while (!s_ac.publish_stop && s_ac.publish_ready_count) pthread_cond_wait(&s_sync.publish_cv, &s_sync.out_lock);
        // The record is in neither queue yet, so empty_pipeline_locked would not find it; it has
        // to be discarded here.
        if (s_ac.publish_stop) {
            overlay_loader_discard_prepared(rec);
            std::free(node);
            break;
        }
        node->prepared = rec;
        // Head and tail can simply be replaced because the ready queue is known to be empty here.
        s_ac.publish_ready_head = s_ac.publish_ready_tail = node;
        s_ac.publish_ready_count = 1;
        if (s_ac.publish_ready_highwater < 1) s_ac.publish_ready_highwater = 1;
    }
    pthread_cond_broadcast(&s_sync.publish_cv);
    pthread_mutex_unlock(&s_sync.out_lock);
    return nullptr;
}

// Frees queued paths and discards a prepared module. Lock held.
void empty_pipeline_locked() {
    for (PublishNode *n = s_ac.publish_raw_head; n;) {
        PublishNode *next = n->next;
        std::free(n);
        n = next;
    }
    s_ac.publish_raw_head = s_ac.publish_raw_tail = nullptr;
    for (PublishNode *n = s_ac.publish_ready_head; n;) {
        PublishNode *next = n->next;
        if (n->prepared) overlay_loader_discard_prepared(n->prepared);
        std::free(n);
        n = next;
    }
    s_ac.publish_ready_head = s_ac.publish_ready_tail = nullptr;
    s_ac.publish_ready_count = 0;
}

// Must be called without the lock, since both threads need it to finish. Clearing the flags makes
// a second call harmless, which matters when a shutdown follows a finished run.
void join_threads() {
    if (s_ac.prepare_started) pthread_join(s_ac.prepare_thread, nullptr);
    if (s_ac.watch_started) pthread_join(s_ac.watch_thread, nullptr);
    s_ac.prepare_started = s_ac.watch_started = false;
}

// Appends the last bytes of the output (at most max) to stdout's warning.
void print_tail(size_t max) {
    pthread_mutex_lock(&s_sync.out_lock);
    size_t n = s_ac.out_len < max ? s_ac.out_len : max;
    if (!n) {
        std::fputs("    (no output captured)\n", stdout);
    } else {
        std::fwrite(s_ac.out + s_ac.out_len - n, 1, n, stdout);
        if (s_ac.out[s_ac.out_len - 1] != '\n') std::fputc('\n', stdout);
    }
    pthread_mutex_unlock(&s_sync.out_lock);
}

// Counts a failed run and sets the earliest time of the next one. The delay doubles from one
// second: 1000, 2000, 4000 ms and so on up to 256000 at the ninth failure in a row, then 300000
// from the tenth.
void failed_run() {
    s_ac.fails++;
    uint32_t c = s_ac.consecutive_fails;
    uint64_t delay;
    // The count stops at 31, which is enough for the longest delay and keeps it from ever
    // wrapping.
    if (c > 30) {
        delay = kRetryMaxMs;
    } else {
        s_ac.consecutive_fails = c + 1;
        if (c == 0) delay = 1000;
        else if (c <= 18) delay = 1000ull << c < kRetryMaxMs ? 1000ull << c : kRetryMaxMs;
        else delay = kRetryMaxMs;
    }
    s_ac.retry_not_before_ms = now_ms() + delay;
    // The first two failures in a row stay quiet, as they may pass by themselves; the third prints
    // the warning.
    if (s_ac.reported_broken || s_ac.consecutive_fails <= 2) return;
    s_ac.reported_broken = 1;
    set_degraded("overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
                 "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
                 "game.toml: every path in it must resolve from the process working directory.",
                 s_ac.consecutive_fails, s_ac.exit_code);
    std::printf("quorvalen: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
                "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
                "  frame times will be far worse than this build is capable of.\n"
                "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
                "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
                "  Last compiler output:\n",
                s_ac.consecutive_fails, s_ac.exit_code);
    print_tail(8191);
    std::fflush(stdout);
}

bool is_absolute(const char *p) { return p[0] == '/'; }

// Looks in the split command for the two options whose paths must exist, written as "--recompiler
// X" or "--recompiler=X". It only warns: the command stays configured and requests still try it.
void check_paths(char **argv, int argc) {
    static const char *const kFlags[2] = {"--recompiler", "--runtime-include"};
    for (int i = 0; i < argc; i++) {
        for (const char *flag : kFlags) {
            size_t fl = std::strlen(flag);
            const char *value = nullptr;
            if (std::strcmp(argv[i], flag) == 0 && i + 1 < argc) value = argv[i + 1];
            else if (std::strncmp(argv[i], flag, fl) == 0 && argv[i][fl] == '=') value = argv[i] + fl + 1;
            // The option may be absent from this argument, or present with an empty value; neither
            // gives a path to test.
            if (!value || !*value) continue;
            char resolved[1024];
            if (!is_absolute(value) && s_ac.cwd[0]) std::snprintf(resolved, sizeof resolved, "%s/%s", s_ac.cwd, value);
            else copy_text(resolved, sizeof resolved, value);
            struct stat st;
            if (::stat(resolved, &st) == 0) continue;
            set_degraded("overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every "
                         "compile will fail and overlay execution will stay in the interpreter. Fix the path in "
                         "[runtime] overlay_autocompile_cmd, or build the recompiler where it points.",
                         flag, value, resolved);
            std::printf("quorvalen: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
                        "  Every overlay compile will fail and execution will stay in the interpreter.\n"
                        "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a "
                        "console.\n",
                        flag, value, resolved);
        }
    }
}

// Tries at configuration time what a run would need, so that a bad command is reported before the
// first compile. Nothing is started, and a failed test does not disable the command.
void startup_diagnostics() {
    char **argv = nullptr;
    char err[256];
    // A negative count means that the text could not be split and err holds the reason; 0 means
    // that it was empty of words, and err is then not used.
    int argc = psx_spawn_split(s_ac.cmd, &argv, err, sizeof err);
    if (argc <= 0) {
        set_degraded("overlay autocompile command cannot be read (%s); every compile run will fail and overlay "
                     "execution will stay in the interpreter.",
                     argc < 0 ? err : "no program named");
        std::printf("quorvalen: overlay autocompile command cannot be read (%s) — every compile run will fail.\n",
                    argc < 0 ? err : "no program named");
        psx_spawn_free_vector(argv);
        return;
    }
    char resolved[1024];
    if (psx_spawn_resolve(argv[0], s_ac.cwd, resolved, sizeof resolved)) {
        std::printf("quorvalen: overlay autocompile interpreter: %s\n", resolved);
    } else {
        set_degraded("overlay autocompile interpreter \"%.259s\" does not resolve on PATH; every compile run will fail "
                     "and overlay execution will stay in the interpreter.",
                     argv[0]);
        std::printf("quorvalen: overlay autocompile interpreter '%.259s' does not resolve on PATH — every compile run "
                    "will fail.\n",
                    argv[0]);
    }
    check_paths(argv, argc);
    psx_spawn_free_vector(argv);
}

// Starts the child and both threads; false when anything failed (nothing
// is left running then).
bool start_run() {
    char err[512];
    char **argv = nullptr;
    if (psx_spawn_split(s_ac.cmd, &argv, err, sizeof err) <= 0) {
        psx_spawn_free_vector(argv);
        return false;
    }
    char cache_env[600], captures_env[600], tmp_dir[560], tmpdir_env[600], temp_env[600], tmp_env[600];
    // Eight slots are exactly enough: one for the cache folder, one for the captures, three fixed
    // settings and three names for the temporary folder.
    const char *over[8];
    size_t n = 0;
    if (s_ac.cache_dir[0]) {
        std::snprintf(cache_env, sizeof cache_env, "PSX_OVERLAY_CACHE_DIR=%s", s_ac.cache_dir);
        over[n++] = cache_env;
    }
    if (s_ac.captures[0]) {
        std::snprintf(captures_env, sizeof captures_env, "PSX_OVERLAY_CAPTURES=%s", s_ac.captures);
        over[n++] = captures_env;
    }
    over[n++] = "PSX_OVERLAY_LIVE_AUTOCOMPILE=1";
    over[n++] = "PSX_OVERLAY_FLAVOR=0";
    over[n++] = "PSX_OVERLAY_ARCH_ABI=linux-x64";
    if (s_ac.cache_dir[0]) {
        // A temporary folder of the run's own, inside the cache, so the
        // compiler's scratch files land where the modules land.
        std::snprintf(tmp_dir, sizeof tmp_dir, "%s/tmp", s_ac.cache_dir);
        // The folder normally exists from an earlier run, so EEXIST is no error.
        if (::mkdir(tmp_dir, 0700) != 0 && errno != EEXIST) {
            psx_spawn_free_vector(argv);
            return false;
        }
        std::snprintf(tmpdir_env, sizeof tmpdir_env, "TMPDIR=%s", tmp_dir);
        std::snprintf(temp_env, sizeof temp_env, "TEMP=%s", tmp_dir);
        std::snprintf(tmp_env, sizeof tmp_env, "TMP=%s", tmp_dir);
        over[n++] = tmpdir_env;
        over[n++] = temp_env;
        over[n++] = tmp_env;
    }
    char **envp = psx_spawn_env_block(over, n);
    if (!envp) {
        psx_spawn_free_vector(argv);
        return false;
    }
    psx_child child;
    uint64_t span = host_span_begin();
    int started = psx_spawn_start(argv, envp, s_ac.cwd, kChildNice, &child, err, sizeof err);
    psx_spawn_free_vector(argv);
    psx_spawn_free_vector(envp);
    if (!started) {
        // The reason takes the place of the compiler output, so that the warning and the status
        // show why nothing started. No thread is running yet; the lock is taken because the output
        // belongs to it.
        pthread_mutex_lock(&s_sync.out_lock);
        size_t len = std::strlen(err);
        if (len > kOutCap - 1) len = kOutCap - 1;
        std::memcpy(s_ac.out, err, len);
        s_ac.out[len] = '\n';
        s_ac.out_len = len + 1;
        pthread_mutex_unlock(&s_sync.out_lock);
        return false;
    }
    pthread_mutex_lock(&s_sync.out_lock);
    // Stored before the watcher is created, because its first act is to copy this record.
    s_ac.child = child;
    s_ac.child_span = span;
    pthread_mutex_unlock(&s_sync.out_lock);
    // Must come before the threads are created. A very short run could otherwise store DONE first
    // and have it overwritten with RUNNING, and autocompile_poll_main would never finish it.
    s_sync.state.store(AUTOCOMPILE_RUNNING);
    s_ac.runs++;
    // The watcher is created only if the prepare thread exists, so watch_started alone tells
    // whether both are running.
    s_ac.prepare_started = pthread_create(&s_ac.prepare_thread, nullptr, prepare_thread_main, nullptr) == 0;
    s_ac.watch_started = s_ac.prepare_started && pthread_create(&s_ac.watch_thread, nullptr, watch_thread_main, nullptr) == 0;
    if (s_ac.watch_started) return true;
    pthread_mutex_lock(&s_sync.out_lock);
    // Without a watcher nobody would read the pipe, close it or reap the child, so that is done
    // here. The prepare thread, if it was created, is stopped and joined first.
    s_ac.publish_stop = 1;
    pthread_cond_broadcast(&s_sync.publish_cv);
    psx_spawn_kill_group(&s_ac.child);
    pthread_mutex_unlock(&s_sync.out_lock);
    join_threads();
    ::close(s_ac.child.out_fd);
    s_ac.exit_code = psx_spawn_reap(&s_ac.child);
    s_ac.child.out_fd = -1;
    pthread_mutex_lock(&s_sync.out_lock);
    empty_pipeline_locked();
    pthread_mutex_unlock(&s_sync.out_lock);
    s_sync.state.store(AUTOCOMPILE_IDLE);
    return false;
}

const char *state_name(int s) {
    return s == AUTOCOMPILE_RUNNING ? "running" : s == AUTOCOMPILE_DONE ? "done" : "idle";
}

} // namespace

extern "C" {

// A null or empty path is kept as empty text, and start_run then leaves the matching variables out
// of the child's environment.
void autocompile_set_cache_paths(const char *cache_dir, const char *captures) {
    copy_text(s_ac.cache_dir, sizeof s_ac.cache_dir, cache_dir);
    copy_text(s_ac.captures, sizeof s_ac.captures, captures);
}

void autocompile_configure(const char *cmd, const char *cwd) {
    size_t n = cmd ? std::strlen(cmd) : 0;
    // An overlong command is refused whole, because a truncated one could still run and do
    // something else. The emptied text makes autocompile_configured return 0 and requests do
    // nothing.
    if (n > AUTOCOMPILE_CMD_MAX) {
        std::fprintf(stderr,
                     "quorvalen: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
                     "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     n, static_cast<size_t>(AUTOCOMPILE_CMD_MAX));
        s_ac.cmd[0] = '\0';
        copy_text(s_ac.cwd, sizeof s_ac.cwd, cwd);
        return;
    }
    copy_text(s_ac.cmd, sizeof s_ac.cmd, cmd);
    copy_text(s_ac.cwd, sizeof s_ac.cwd, cwd);
    s_ac.out_lock_init = true;
    if (n) startup_diagnostics();
    std::fflush(stdout);
}

// Returns 0 only when the header names a number different from hash. A missing folder, file, name
// or number, or a hash of 0, gives 1, since none of them proves a mismatch.
int autocompile_check_toolchain_hash(const char *include_dir, uint32_t hash) {
    if (!include_dir || !*include_dir || !hash) return 1;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/overlay_codegen_hash.h", include_dir);
    FILE *f = std::fopen(path, "rb");
    if (!f) return 1;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char *at = std::strstr(text, "PSX_OVERLAY_CODEGEN_HASH");
    if (!at) return 1;
    at += std::strlen("PSX_OVERLAY_CODEGEN_HASH");
    char *end = nullptr;
    // Base 0 accepts both hexadecimal with 0x and decimal.
    unsigned long v = std::strtoul(at, &end, 0);
    if (end == at || v == hash) return 1;
    set_degraded("stale overlay toolchain: %s names codegen hash 0x%08lx but this runtime was built with 0x%08x, so "
                 "compiled shards would land in a cache directory the runtime never reads and every overlay would "
                 "stay interpreted. Restage overlay_toolchain/ from the framework this runtime was built against "
                 "(quorvalen_cli.py rebuild, or tools/release_stage.py).",
                 path, v, hash);
    return 0;
}

// Walks PATH for an executable gcc, cc or clang. The answer is kept until autocompile_reset, so a
// compiler installed while the game runs is not noticed before then.
int autocompile_toolchain_available(void) {
    if (s_ac.toolchain_cached >= 0) return s_ac.toolchain_cached;
    s_ac.toolchain_cached = 0;
    const char *path = std::getenv("PATH");
    static const char *const kCompilers[3] = {"gcc", "cc", "clang"};
    while (path && *path && !s_ac.toolchain_cached) {
        const char *end = std::strchr(path, ':');
        size_t n = end ? static_cast<size_t>(end - path) : std::strlen(path);
        // Empty entries are skipped, and so are entries of 480 characters or more, which keeps the
        // candidate within its buffer.
        if (n && n < 480) {
            for (const char *cc : kCompilers) {
                char candidate[600];
                std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(n), path, cc);
                if (::access(candidate, X_OK) == 0) {
                    s_ac.toolchain_cached = 1;
                    break;
                }
            }
        }
        if (!end) break;
        path = end + 1;
    }
    return s_ac.toolchain_cached;
}

int autocompile_configured(void) { return s_ac.cmd[0] != '\0'; }

// Also true in the DONE state: a run counts as busy until autocompile_poll_main has committed its
// modules and joined the threads.
int autocompile_busy(void) { return s_sync.state.load() != AUTOCOMPILE_IDLE; }

int autocompile_failing(void) { return s_ac.consecutive_fails > 0 ? 1 : 0; }

int autocompile_state(void) { return s_sync.state.load(); }

// Starts a run and returns 1, or returns 0 when there is no command, a run is still open, the
// retry delay has not passed or the start failed. A failed start counts as a failed run, so it
// lengthens the delay too.
int autocompile_request(void) {
    if (!s_ac.cmd[0] || s_sync.state.load() != AUTOCOMPILE_IDLE) return 0;
    if (s_ac.retry_not_before_ms && now_ms() < s_ac.retry_not_before_ms) return 0;
    pthread_mutex_lock(&s_sync.out_lock);
    if (s_ac.publish_preparing || s_ac.publish_commit_active) {
        pthread_mutex_unlock(&s_sync.out_lock);
        return 0;
    }
    // A run that was shut down or cut off may have left nodes behind; the per-run counters and
    // flags below start afresh with them. publish_stop in particular must be cleared before the
    // new prepare thread looks at it.
    empty_pipeline_locked();
    s_ac.publish_parse_fail_run = s_ac.publish_load_fail_run = s_ac.publish_drops_run = 0;
    s_ac.publish_prepare_count = s_ac.publish_prepare_fail = s_ac.publish_prepare_retry = s_ac.publish_prepare_giveup = 0;
    s_ac.publish_prepare_total_us = s_ac.publish_prepare_max_us = s_ac.publish_prepare_last_us = 0;
    s_ac.publish_ready_highwater = 0;
    s_ac.publish_stop = s_ac.publish_input_done = 0;
    s_ac.child_line_len = 0;
    s_ac.child_line_overflow = 0;
    s_ac.out_len = 0;
    s_ac.shard_result_seen = s_ac.shard_ok = s_ac.shard_fail = s_ac.shard_skipped = 0;
    s_ac.exit_code = -1;
    pthread_mutex_unlock(&s_sync.out_lock);
    uint64_t span = host_span_begin();
    if (!start_run()) {
        failed_run();
        return 0;
    }
    host_span_end(SPAN_AC_REQUEST, span, static_cast<int>(s_ac.runs));
    return 1;
}

// Has to be called regularly from the emulation thread: it commits at most one module per call,
// and it alone brings a finished run back to IDLE. As long as it is not called, the prepare thread
// holds back further modules.
void autocompile_poll_main(void) {
    if (!s_ac.out_lock_init) return;
    pthread_mutex_lock(&s_sync.out_lock);
    if (s_ac.publish_ready_head) {
        PublishNode *node = s_ac.publish_ready_head;
        s_ac.publish_ready_head = s_ac.publish_ready_tail = nullptr;
        s_ac.publish_ready_count = 0;
        // Raised before the lock is released for the commit, so the prepare thread does not start
        // on the next module until this one is installed.
        s_ac.publish_commit_active++;
        pthread_mutex_unlock(&s_sync.out_lock);
        int r = overlay_loader_commit_published(node->prepared);
        // Only the node is freed here; the record was handed to the loader by the commit call.
        std::free(node);
        pthread_mutex_lock(&s_sync.out_lock);
        if (r <= 0) s_ac.publish_load_fail_run++;
        s_ac.publish_commit_active--;
        s_ac.rescans++;
        // Wakes the prepare thread, which may be waiting for the ready queue and the commit to
        // clear.
        pthread_cond_broadcast(&s_sync.publish_cv);
    }
    bool finished = s_sync.state.load() == AUTOCOMPILE_DONE && !s_ac.publish_raw_head && !s_ac.publish_ready_head &&
                    !s_ac.publish_preparing && !s_ac.publish_commit_active;
    pthread_mutex_unlock(&s_sync.out_lock);
    if (!finished) return;
    uint64_t span = host_span_begin();
    // Both threads are past their work, since DONE is stored only after the watcher announced the
    // end of input; the join does not wait for the compiler.
    join_threads();
    host_span_end(SPAN_AC_DONE_JOIN, span, 0);
    pthread_mutex_lock(&s_sync.out_lock);
    if (!s_ac.shard_result_seen) {
        // The result line may have come inside a line the reader could not
        // take apart; the tail still holds it.
        const char *last = nullptr;
        // Searches at any offset and keeps the last match. A line "[3/3] PSX_SHARD_RESULT ok=3
        // failed=0 skipped=1" is not recognised by the watcher, which wants the word at the start;
        // here it is found at offset 6 and read from there.
        for (size_t i = 0; i + 16 <= s_ac.out_len; i++)
            if (std::memcmp(s_ac.out + i, "PSX_SHARD_RESULT", 16) == 0) last = s_ac.out + i;
        if (last) {
            char line[256];
            size_t n = 0;
            // The tail has no terminator, so the copy is bounded by its length as well as by the
            // line end and the buffer.
            while (last + n < s_ac.out + s_ac.out_len && last[n] != '\n' && last[n] != '\r' && n < sizeof line - 1) {
                line[n] = last[n];
                n++;
            }
            line[n] = '\0';
            if (parse_result_line(line, &s_ac.shard_ok, &s_ac.shard_fail, &s_ac.shard_skipped)) s_ac.shard_result_seen = 1;
        }
    }
    s_ac.shard_fail_total += s_ac.shard_fail;
    // An exit code of 0 is not enough: the child must also have given a result without failures,
    // and no published path may have been lost, misread or refused by the loader. Anything else
    // leads to the retry delay.
    bool ok = s_ac.shard_result_seen && s_ac.shard_fail == 0 && !s_ac.publish_drops_run && !s_ac.publish_load_fail_run &&
              !s_ac.publish_parse_fail_run && s_ac.exit_code == 0;
    s_sync.state.store(AUTOCOMPILE_IDLE);
    pthread_mutex_unlock(&s_sync.out_lock);
    overlay_loader_rescan();
    s_ac.rescans++;
    if (ok) {
        // One good run clears the delay, so the next failure starts again at one second.
        s_ac.consecutive_fails = 0;
        s_ac.retry_not_before_ms = 0;
    } else {
        failed_run();
    }
}

// Ends a run at whatever point it has reached and leaves the state IDLE. The stop flag releases
// the prepare thread, and killing the group closes the pipe that the watcher reads. The lock is
// released before the join because both threads need it on their way out.
void autocompile_shutdown(void) {
    if (!s_ac.out_lock_init) return;
    pthread_mutex_lock(&s_sync.out_lock);
    s_ac.publish_stop = 1;
    pthread_cond_broadcast(&s_sync.publish_cv);
    // Only while the command is unreaped: its group id cannot have been
    // given to anyone else yet.
    if (s_ac.child.pid > 0) psx_spawn_kill_group(&s_ac.child);
    pthread_mutex_unlock(&s_sync.out_lock);
    join_threads();
    pthread_mutex_lock(&s_sync.out_lock);
    empty_pipeline_locked();
    pthread_mutex_unlock(&s_sync.out_lock);
    s_sync.state.store(AUTOCOMPILE_IDLE);
}

const char *autocompile_degraded_reason(void) { return s_ac.degraded[0] ? s_ac.degraded : nullptr; }

// Writes the status as one JSON object and returns snprintf's count, so a result of size or more
// means that the text was cut. The lock is held while the figures are read, so those shared with
// the threads belong to one moment.
int autocompile_status_json(char *buf, size_t size) {
    char reason[720], tail[2048];
    // The compiler's output may be cut inside a character: each byte is
    // its own code point.
    const unsigned kRawOutput = PSX_JSON_LOWER_HEX | PSX_JSON_SHORT_ESCAPES | PSX_JSON_DROP_CR | PSX_JSON_HIGH_CODED;
    json_escape_text(reason, 713, s_ac.degraded, std::strlen(s_ac.degraded), kRawOutput);
    pthread_mutex_lock(&s_sync.out_lock);
    // At most the last 900 bytes of output are shown.
    size_t tail_n = s_ac.out_len < 900 ? s_ac.out_len : 900;
    json_escape_text(tail, 2041, s_ac.out + s_ac.out_len - tail_n, tail_n, kRawOutput);
    uint64_t now = now_ms();
    // The time left, not the stored moment: with the limit at 5000 and the clock at 3800 it
    // reports 1200, and 0 once the limit has passed.
    unsigned long long retry = s_ac.retry_not_before_ms > now ? s_ac.retry_not_before_ms - now : 0;
    int n = std::snprintf(
        buf, size,
        "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,\"fails\":%u,"
        "\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,\"shard_ok\":%u,"
        "\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,\"shard_result_seen\":%d,"
        "\"publish_ready\":%u,\"publish_ready_highwater\":%u,\"publish_preparing\":%u,"
        "\"publish_prepare_count\":%u,\"publish_prepare_fail\":%u,\"publish_prepare_retry\":%u,"
        "\"publish_prepare_giveup\":%u,\"publish_prepare_total_us\":%llu,\"publish_prepare_max_us\":%llu,"
        "\"publish_prepare_last_us\":%llu,\"output_tail\":\"%s\"}",
        s_ac.degraded[0] != '\0', reason, autocompile_configured(), state_name(s_sync.state.load()), s_ac.runs, s_ac.fails,
        s_ac.rescans, s_ac.exit_code, s_ac.consecutive_fails, retry, s_ac.shard_ok, s_ac.shard_fail, s_ac.shard_skipped,
        s_ac.shard_fail_total, static_cast<int>(s_ac.shard_result_seen), s_ac.publish_ready_count, s_ac.publish_ready_highwater,
        s_ac.publish_preparing, s_ac.publish_prepare_count, s_ac.publish_prepare_fail, s_ac.publish_prepare_retry,
        s_ac.publish_prepare_giveup, static_cast<unsigned long long>(s_ac.publish_prepare_total_us),
        static_cast<unsigned long long>(s_ac.publish_prepare_max_us),
        static_cast<unsigned long long>(s_ac.publish_prepare_last_us), tail);
    pthread_mutex_unlock(&s_sync.out_lock);
    return n;
}

void autocompile_set_clock(uint64_t (*fn)(void)) { s_ac.clock = fn; }

void autocompile_reset(void) {
    // The threads must be gone first, as the next line overwrites their handles, the queues and
    // the child record. The command, the paths and an installed clock are lost too and have to be
    // set again.
    autocompile_shutdown();
    s_ac = Autocompile{};
    s_sync.state.store(AUTOCOMPILE_IDLE);
}

} // extern "C"
