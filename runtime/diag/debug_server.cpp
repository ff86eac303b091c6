#include "diag/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "diag/crash_trace.h"
#include "diag/debug_fields.h"
#include "diag/debug_server_seam.h"
#include "diag/diag_recorders.h"
#include "diag/fntrace.h"
#include "diag/json_out.h"

extern "C" {
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint32_t g_psx_last_fn_entry;
int32_t g_ram_read_watch_active;
struct CPUState *debug_cpu_ptr;
uint64_t s_frame_count;
}

namespace {

constexpr int kDefaultPort = 4370;
constexpr size_t kLineMax = 8191;
constexpr size_t kRespInitial = 65536;
constexpr size_t kRespMax = size_t(64) << 20;
// Room kept below the reply limit so that a listing can always close.
constexpr size_t kListingTailRoom = 4096;
constexpr size_t kSendPiece = size_t(1) << 20;
constexpr int kSendTimeoutMs = 2000;
constexpr int kSendTotalMs = 15000;

const char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char kTimedOut[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
const char kBusy[] = "{\"ok\":false,\"err\":\"busy: a timed-out command is still running\"}\n";
const char kNotRequest[] = "{\"id\":0,\"ok\":false,\"error\":\"not a debug request\"}\n";

// The request slot. A request gets a sequence number when it is placed;
// a request whose client stopped waiting is cancelled: one still pending
// never runs, and the reply of one already running is thrown away.
enum class Slot { Idle, Pending, Running, Answered, Sending };

struct Server {
    int port = kDefaultPort;
    int listen_fd = -1;
    int wake_fd = -1;
    int listen_err = 0;
    std::atomic<int> io_running{0};
    std::thread *io = nullptr; // never destroyed while running: no join at exit
    std::mutex mu;
    std::condition_variable resp_cv;
    char req[kLineMax + 1] = {};
    Slot slot = Slot::Idle;
    uint64_t slot_seq = 0;
    uint64_t next_seq = 0;
    bool cancelled = false;
    std::atomic<int> pending{0};         // a hint for the poll's fast path
    std::atomic<uint64_t> delivered{0};  // sequence of the last reply sent and closed
    std::atomic<uint64_t> stall_ms{0};
    int read_ms = 5000;
    int reply_ms = 30000;
    void (*end_process)(const char *) = nullptr;
};

// Never destroyed: the I/O thread may still use it while the process exits.
Server &s = *new Server;

// The I/O objects exist: the poll's first test, kept outside the heap
// record so that a poll with the server off costs one load.
bool s_on;
// Emulation-thread state of the running command and its reply.
char *s_resp_buf;
size_t s_resp_len;
size_t s_resp_cap;
int s_in_command;
bool s_resp_too_large;
bool s_resp_bad_format;
uint64_t s_running_seq;
uint64_t s_quit_seq; // the quit request whose delivery ends the process
char s_line[kLineMax + 1]; // the request being run (handlers may be deep in the guest's stack)
// What runs around each command (debug_server_set_command_bracket).
void (*s_command_begin)(void);
void (*s_command_end)(void);
// The command table above the machine (debug_server_set_command_runner).
void (*s_run_command)(const char *line);

uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Room for extra more bytes and a NUL; false marks the reply too large.
bool resp_reserve(size_t extra) {
    if (s_resp_too_large || s_resp_bad_format) return false;
    const size_t need = s_resp_len + extra + 1;
    if (need <= s_resp_cap) return true;
    size_t cap = s_resp_cap ? s_resp_cap : kRespInitial;
    while (cap < need && cap <= kRespMax) cap *= 2;
    if (cap > kRespMax || need > kRespMax) {
        s_resp_too_large = true;
        return false;
    }
    char *grown = static_cast<char *>(std::realloc(s_resp_buf, cap));
    if (!grown) {
        s_resp_too_large = true;
        return false;
    }
    s_resp_buf = grown;
    s_resp_cap = cap;
    return true;
}

bool resp_append(const char *text, size_t n) {
    if (!s_in_command || !resp_reserve(n)) return false;
    std::memcpy(s_resp_buf + s_resp_len, text, n);
    s_resp_len += n;
    s_resp_buf[s_resp_len] = '\0';
    return true;
}

// Formats at the end of the reply; a formatting error voids the reply.
bool resp_vformat(const char *fmt, va_list ap) {
    if (!s_in_command) return false;
    va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n < 0) {
        s_resp_bad_format = true;
        return false;
    }
    if (!resp_reserve(static_cast<size_t>(n))) return false;
    std::vsnprintf(s_resp_buf + s_resp_len, static_cast<size_t>(n) + 1, fmt, ap);
    s_resp_len += static_cast<size_t>(n);
    return true;
}

// The reply of a command that could not be sent whole.
void resp_replace_with_error(int id) {
    const char *why = s_resp_bad_format ? "reply format failed" : "reply too large";
    s_resp_too_large = s_resp_bad_format = false;
    s_resp_len = 0;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}\n", id, why);
    resp_append(line, static_cast<size_t>(n));
}

// Sends everything, or as much as the peer takes within the time limits.
void send_all_blocking(int fd, const char *data, size_t len) {
    const uint64_t start = now_ms();
    timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (len > 0 && now_ms() - start <= static_cast<uint64_t>(kSendTotalMs)) {
        const ssize_t n = ::send(fd, data, len < kSendPiece ? len : kSendPiece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        len -= static_cast<size_t>(n);
    }
    s.stall_ms.fetch_add(now_ms() - start, std::memory_order_relaxed);
}

// Reads the request line of a connection into buf (kLineMax + 1 bytes):
// up to the first newline (one '\r' before it dropped), or the first
// kLineMax bytes. False when the peer closed, failed, the server stops or
// the read deadline passed first.
bool read_line(int fd, char *buf) {
    const uint64_t deadline = now_ms() + static_cast<uint64_t>(s.read_ms);
    size_t have = 0;
    while (s.io_running.load()) {
        const uint64_t t = now_ms();
        if (t >= deadline) return false;
        pollfd p[2] = {{fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
        const int r = ::poll(p, 2, static_cast<int>(deadline - t));
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0 || p[1].revents) continue;
        const ssize_t n = ::recv(fd, buf + have, kLineMax - have, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        char *nl = static_cast<char *>(std::memchr(buf + have, '\n', static_cast<size_t>(n)));
        have += static_cast<size_t>(n);
        if (nl || have == kLineMax) {
            size_t end = nl ? static_cast<size_t>(nl - buf) : have;
            if (end > 0 && buf[end - 1] == '\r') end--;
            buf[end] = '\0';
            return true;
        }
    }
    return false;
}

// The "cmd" of an object line is exactly "ping".
bool is_ping(const char *line) {
    char name[8];
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    return *p == '{' && json_get_str(line, "cmd", name, sizeof name) && std::strcmp(name, "ping") == 0;
}

// Hands the line to the emulation thread and sends what comes back.
// Returns the sequence of the request whose reply was sent, 0 otherwise.
uint64_t serve_request(int fd, const char *line) {
    std::unique_lock<std::mutex> lock(s.mu);
    if (s.slot != Slot::Idle) {
        lock.unlock();
        send_all_blocking(fd, kBusy, sizeof kBusy - 1);
        return 0;
    }
    std::memcpy(s.req, line, std::strlen(line) + 1);
    const uint64_t seq = ++s.next_seq;
    s.slot_seq = seq;
    s.slot = Slot::Pending;
    s.cancelled = false;
    s.pending.store(1, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.reply_ms);
    s.resp_cv.wait_until(lock, deadline, [&] { return s.slot == Slot::Answered || !s.io_running.load(); });
    if (s.slot == Slot::Answered) {
        // The reply buffer is the I/O thread's until the slot is idle again:
        // no command runs meanwhile, so it is sent without the lock.
        s.slot = Slot::Sending;
        lock.unlock();
        send_all_blocking(fd, s_resp_buf, s_resp_len);
        lock.lock();
        s.slot = Slot::Idle;
        return seq;
    }
    if (s.slot == Slot::Pending) {
        s.slot = Slot::Idle; // never runs
        s.pending.store(0, std::memory_order_relaxed);
    } else {
        s.cancelled = true; // running: its reply is discarded
    }
    lock.unlock();
    send_all_blocking(fd, kTimedOut, sizeof kTimedOut - 1);
    return 0;
}

void serve_connection(int fd) {
    char line[kLineMax + 1];
    if (!read_line(fd, line)) {
        ::close(fd);
        return;
    }
    uint64_t delivered = 0;
    if (!debug_line_is_request(line))
        send_all_blocking(fd, kNotRequest, sizeof kNotRequest - 1);
    else if (is_ping(line))
        send_all_blocking(fd, kPong, sizeof kPong - 1);
    else
        delivered = serve_request(fd, line);
    ::close(fd);
    // Published after the close, so that a quit only ends the process once
    // its client has the whole reply.
    if (delivered) s.delivered.store(delivered, std::memory_order_release);
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    while (s.io_running.load()) {
        pollfd p[2] = {{s.listen_fd, POLLIN, 0}, {s.wake_fd, POLLIN, 0}};
        const int r = ::poll(p, 2, 200);
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r <= 0 || p[1].revents || !(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        serve_connection(fd);
    }
}

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A set-up step failed: the server stays off.
void setup_failed(int err, const char *message) {
    s.listen_err = err;
    if (message) std::printf("%s", message);
    std::fflush(stdout);
    close_fd(s.listen_fd);
}

bool open_listener() {
    s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.listen_fd < 0) {
        setup_failed(errno, "quorvalen: debug server socket() FAILED\n");
        return false;
    }
    // A port left in TIME_WAIT by the last run is taken again; another
    // listener on it is not (no SO_REUSEPORT).
    const int one = 1;
    if (::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server socket option FAILED (%d)\n", e);
        setup_failed(e, m);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server bind(%d) FAILED\n", s.port);
        setup_failed(e, m);
        return false;
    }
    if (::listen(s.listen_fd, 16) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server listen(%d) FAILED\n", s.port);
        setup_failed(e, m);
        return false;
    }
    std::printf("quorvalen: debug server LISTENING on 127.0.0.1:%d\n", s.port);
    std::fflush(stdout);
    return true;
}

// Start-up switches whose recorders are not part of this build: a run
// that sets one is told so instead of seeing nothing happen.
void report_unavailable_switches() {
    static const char *const names[] = {"PSX_DEBUG_INITIAL_PAD_TYPE", "PSX_RECORD_FRAME", "PSX_READ_WATCH",
                                        "PSX_VQ_INTRO_PROBE",         "PSX_PC_PROBE",     "PSX_CYC_WATCH",
                                        "PSX_CYC_WATCH_N",            "PSX_FN_FILTER",
                                        "PSX_WTRACE_BOOT_RANGES"};
    for (const char *name : names) {
        const char *v = std::getenv(name);
        if (v && *v) std::printf("quorvalen: debug server: %s is unavailable in this build; ignored\n", name);
    }
    std::fflush(stdout);
}

void end_process_by_quit() {
    if (s.end_process) {
        s.end_process("tcp_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    std::exit(0);
}

} // namespace

extern "C" {

void debug_server_init(int port) {
    if (s_on) return;
    if (port > 0) s.port = port;
    report_unavailable_switches();
    // Armed whether or not the server comes up: the trace does not need it.
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s.listen_err = 0;
    if (!open_listener()) return;
    s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake_fd < 0) {
        setup_failed(errno, "quorvalen: debug server eventfd() FAILED\n");
        return;
    }
    if (!s_resp_buf) {
        s_resp_buf = static_cast<char *>(std::malloc(kRespInitial));
        s_resp_cap = s_resp_buf ? kRespInitial : 0;
    }
    s.io_running.store(1);
    try {
        s.io = new std::thread(io_thread_main);
    } catch (...) {
        s.io_running.store(0);
        setup_failed(EAGAIN, "quorvalen: debug server I/O thread FAILED\n");
        close_fd(s.wake_fd);
        return;
    }
    s_on = true;
    // The recorders' only readers are the commands: they run with the server.
    diag_recorders_start();
}

void debug_server_poll(void) {
    if (!s_on || s_in_command) return;
    if (s_quit_seq && s.delivered.load(std::memory_order_acquire) == s_quit_seq) {
        s_quit_seq = 0;
        end_process_by_quit();
        return;
    }
    if (!s.pending.load(std::memory_order_acquire)) return;
    char *line = s_line;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.pending.store(0, std::memory_order_relaxed);
        if (s.slot != Slot::Pending) return;
        std::memcpy(line, s.req, sizeof s_line);
        s.slot = Slot::Running;
        s_running_seq = s.slot_seq;
    }
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_resp_too_large = s_resp_bad_format = false;
    s_in_command = 1;
    if (line[0]) {
        if (s_command_begin) s_command_begin();
        if (s_run_command)
            s_run_command(line);
        else
            debug_server_send_error(json_get_int(line, "id", 0), "unknown command");
        if (s_command_end) s_command_end();
    }
    if (s_resp_too_large || s_resp_bad_format) resp_replace_with_error(json_get_int(line, "id", 0));
    s_in_command = 0;
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.cancelled) {
        // The client was told this request failed: its reply and its quit
        // are dropped.
        s.cancelled = false;
        s.slot = Slot::Idle;
        if (s_quit_seq == s_running_seq) s_quit_seq = 0;
        return;
    }
    s.slot = Slot::Answered;
    s.resp_cv.notify_all();
}

void debug_server_shutdown(void) {
    if (s.io) {
        s.io_running.store(0);
        const uint64_t one = 1;
        if (::write(s.wake_fd, &one, sizeof one) < 0) {
            // The thread still sees the flag within one poll period.
        }
        {
            std::lock_guard<std::mutex> lock(s.mu);
            s.resp_cv.notify_all();
        }
        s.io->join();
        delete s.io;
        s.io = nullptr;
    }
    s_on = false;
    diag_recorders_stop();
    close_fd(s.listen_fd);
    close_fd(s.wake_fd);
}

void debug_server_get_status(int *listening, unsigned *port, int *listen_err) {
    if (listening) *listening = s.listen_fd >= 0 ? 1 : 0;
    if (port) *port = static_cast<unsigned>(s.port);
    if (listen_err) *listen_err = s.listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s.stall_ms.load(std::memory_order_relaxed); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_set_quit_handler(void (*end_process)(const char *origin)) { s.end_process = end_process; }
void debug_server_set_command_bracket(void (*begin)(void), void (*end)(void)) {
    s_command_begin = begin;
    s_command_end = end;
}

void debug_server_set_command_runner(void (*run)(const char *line)) { s_run_command = run; }

void debug_server_request_quit(void) {
    if (s_in_command) s_quit_seq = s_running_seq;
}

void debug_server_send_line(const char *text) {
    if (!s_in_command || !text) return;
    const size_t n = std::strlen(text);
    if (!resp_reserve(n + 1)) return;
    resp_append(text, n);
    resp_append("\n", 1);
}

void debug_server_send_fmt(const char *fmt, ...) {
    if (!s_in_command) return;
    va_list ap;
    va_start(ap, fmt);
    const bool ok = resp_vformat(fmt, ap);
    va_end(ap);
    if (ok) resp_append("\n", 1);
}

void debug_server_send_error(int id, const char *message) {
    char text[512];
    json_escape_string(text, sizeof text, message);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

void debug_listing_begin(DebugListing *l, size_t max_bytes, const char *head_fmt, ...) {
    l->line_start = s_resp_len;
    l->items = 0;
    l->cut = 0;
    l->item_start = s_resp_len;
    const size_t room = kRespMax - kListingTailRoom;
    l->limit = max_bytes && max_bytes < room ? max_bytes : room;
    va_list ap;
    va_start(ap, head_fmt);
    resp_vformat(head_fmt, ap);
    va_end(ap);
}

int debug_listing_item(DebugListing *l, const char *item_fmt, ...) {
    if (l->cut || !s_in_command || s_resp_too_large || s_resp_bad_format) return 0;
    const size_t before = s_resp_len;
    if (l->items) resp_append(",", 1);
    va_list ap;
    va_start(ap, item_fmt);
    const bool ok = resp_vformat(item_fmt, ap);
    va_end(ap);
    if (!ok || s_resp_len - l->line_start > l->limit) {
        // The item does not fit: the listing ends before it.
        if (s_resp_bad_format) return 0;
        s_resp_too_large = false;
        s_resp_len = before;
        if (s_resp_buf) s_resp_buf[s_resp_len] = '\0';
        l->cut = 1;
        return 0;
    }
    l->items++;
    l->item_start = before;
    return 1;
}

void debug_listing_take_back(DebugListing *l) {
    if (!l->items || !s_in_command || l->item_start > s_resp_len) return;
    s_resp_len = l->item_start;
    if (s_resp_buf) s_resp_buf[s_resp_len] = '\0';
    l->items--;
}

void debug_listing_end(DebugListing *l, const char *tail_fmt, ...) {
    resp_append(l->cut ? "],\"truncated\":true" : "]", l->cut ? 18 : 1);
    va_list ap;
    va_start(ap, tail_fmt);
    const bool ok = resp_vformat(tail_fmt, ap);
    va_end(ap);
    if (ok) resp_append("\n", 1);
}

void debug_server_test_set_deadlines(int read_ms, int reply_ms) {
    if (read_ms > 0) s.read_ms = read_ms;
    if (reply_ms > 0) s.reply_ms = reply_ms;
}

} // extern "C"
