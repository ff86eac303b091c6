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
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diag/crash_trace.h"
#include "diag/debug_client_path.h"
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
// A connection is dropped when its peer takes nothing for this long, or
// when its reply is not gone after the total.
constexpr int kSendTimeoutMs = 2000;
constexpr int kSendTotalMs = 15000;
// After the reply, what the peer still sends is read and dropped for up to
// this long, so that closing with unread bytes does not reset the
// connection under the reply.
constexpr int kDrainMs = 500;
// Connections served at once; one more is told so and closed.
constexpr size_t kMaxConnections = 128;
// Reply bytes still waiting to be sent that let another command run: a
// client that reads nothing cannot make the server hold more.
constexpr size_t kHeldReplyMax = size_t(256) << 20;

const char kTimedOut[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
const char kTooMany[] = "{\"id\":0,\"ok\":false,\"error\":\"too many connections (128 at once)\"}\n";

// One request line on its way through the emulation thread. Shared by the
// I/O thread (its connection) and the emulation thread or a file writer
// (its reply), under the server mutex.
struct Request {
    enum class State { Queued, Running, Writing, Answered, Cancelled };
    uint64_t seq = 0;
    int id = 0;
    std::string line;
    State state = State::Queued;
    char *reply = nullptr; // malloc'd; owned by whoever holds the state
    size_t reply_len = 0;
    int writes = 0;        // file writes of the command still running elsewhere
    bool command_done = false;
    std::string write_error;
    bool quit = false;
};

struct Connection {
    enum class Phase { Reading, Waiting, Sending, Draining };
    int fd = -1;
    Phase phase = Phase::Reading;
    char in[kLineMax + 1];
    size_t have = 0;
    uint64_t deadline = 0; // of the phase
    std::shared_ptr<Request> req;
    char *out = nullptr; // malloc'd reply being sent
    size_t out_len = 0, out_off = 0;
    bool out_owned = false;
    uint64_t send_start = 0, last_progress = 0;
    bool quit = false;
};

struct Server {
    int port = kDefaultPort;
    int listen_fd = -1;
    int wake_fd = -1;
    int listen_err = 0;
    std::atomic<int> io_running{0};
    std::thread *io = nullptr; // never destroyed while running: no join at exit
    std::mutex mu;
    std::deque<std::shared_ptr<Request>> queue;
    std::map<uint64_t, std::shared_ptr<Request>> live; // run or running, reply not yet handed over
    uint64_t next_seq = 0;
    std::atomic<int> pending{0};         // a hint for the poll's fast path
    std::atomic<int> quit_delivered{0};  // the quit command's reply is sent and closed
    std::atomic<size_t> held_bytes{0};   // reply bytes not yet sent
    std::atomic<uint64_t> stall_ms{0};
    int read_ms = 5000;
    int reply_ms = 30000;
    void (*end_process)(const char *) = nullptr;
};

// The server's whole state: the I/O part on the heap, never destroyed (the
// I/O thread may still use it while the process exits), and the emulation
// thread's part here, trivially destructible for the same reason.
struct DebugServer {
    // The I/O objects exist: the poll's first test, kept outside the heap
    // part so that a poll with the server off costs one load.
    bool on = false;
    // Emulation-thread state of the running command and its reply.
    char *resp_buf = nullptr;
    size_t resp_len = 0;
    size_t resp_cap = 0;
    int in_command = 0;
    bool resp_too_large = false;
    bool resp_bad_format = false;
    std::shared_ptr<Request> *running = nullptr; // the request being run (heap slot: no destructor at exit)
    // The request being run (handlers may be deep in the guest's stack).
    // No initialiser: the record is initialised at start-up (its heap
    // part), and an initialiser would write these pages there.
    char line[kLineMax + 1];
    // What runs around each command (debug_server_set_command_bracket).
    void (*command_begin)(void) = nullptr;
    void (*command_end)(void) = nullptr;
    // The command table above the machine (debug_server_set_command_runner).
    void (*run_command)(const char *line) = nullptr;
    Server &io = *new Server;
};

DebugServer s_ds;

uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void wake_io() {
    const uint64_t one = 1;
    if (s_ds.io.wake_fd >= 0 && ::write(s_ds.io.wake_fd, &one, sizeof one) < 0) {
        // The I/O thread still looks within one poll period.
    }
}

// Room for extra more bytes and a NUL; false marks the reply too large.
bool resp_reserve(size_t extra) {
    if (s_ds.resp_too_large || s_ds.resp_bad_format) return false;
    const size_t need = s_ds.resp_len + extra + 1;
    if (need <= s_ds.resp_cap) return true;
    size_t cap = s_ds.resp_cap ? s_ds.resp_cap : kRespInitial;
    while (cap < need && cap <= kRespMax) cap *= 2;
    if (cap > kRespMax || need > kRespMax) {
        s_ds.resp_too_large = true;
        return false;
    }
    char *grown = static_cast<char *>(std::realloc(s_ds.resp_buf, cap));
    if (!grown) {
        s_ds.resp_too_large = true;
        return false;
    }
    s_ds.resp_buf = grown;
    s_ds.resp_cap = cap;
    return true;
}

bool resp_append(const char *text, size_t n) {
    if (!s_ds.in_command || !resp_reserve(n)) return false;
    std::memcpy(s_ds.resp_buf + s_ds.resp_len, text, n);
    s_ds.resp_len += n;
    s_ds.resp_buf[s_ds.resp_len] = '\0';
    return true;
}

// Formats at the end of the reply; a formatting error voids the reply.
bool resp_vformat(const char *fmt, va_list ap) {
    if (!s_ds.in_command) return false;
    va_list measure;
    va_copy(measure, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (n < 0) {
        s_ds.resp_bad_format = true;
        return false;
    }
    if (!resp_reserve(static_cast<size_t>(n))) return false;
    std::vsnprintf(s_ds.resp_buf + s_ds.resp_len, static_cast<size_t>(n) + 1, fmt, ap);
    s_ds.resp_len += static_cast<size_t>(n);
    return true;
}

// {"id":id,"ok":false,"error":"<why, escaped>"} without a line feed;
// its length.
size_t format_error(char (&line)[640], int id, const char *why) {
    char esc[512];
    json_escape_string(esc, sizeof esc, why);
    const int n = std::snprintf(line, sizeof line, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
    return n <= 0 ? 0 : static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
}

// A malloc'd reply line: the n bytes of text and the line feed (null, and
// a length of 0, when memory is short).
char *line_copy(const char *text, size_t n, size_t *len) {
    char *out = static_cast<char *>(std::malloc(n + 2));
    *len = out ? n + 1 : 0;
    if (!out) return nullptr;
    std::memcpy(out, text, n);
    out[n] = '\n';
    out[n + 1] = '\0';
    return out;
}

// An error line of the server's own, malloc'd for a request's reply.
char *error_line(int id, const char *why, size_t *len) {
    char line[640];
    return line_copy(line, format_error(line, id, why), len);
}

// A reply is one line: the line feeds a handler put inside or after its
// text become blanks (JSON allows them between tokens, and a string may
// not hold a raw one), and the reply ends in exactly one.
void resp_make_one_line() {
    while (s_ds.resp_len > 0 && (s_ds.resp_buf[s_ds.resp_len - 1] == '\n' || s_ds.resp_buf[s_ds.resp_len - 1] == '\r'))
        s_ds.resp_len--;
    for (size_t i = 0; i < s_ds.resp_len; i++)
        if (s_ds.resp_buf[i] == '\n' || s_ds.resp_buf[i] == '\r') s_ds.resp_buf[i] = ' ';
    if (s_ds.resp_len) {
        s_ds.resp_buf[s_ds.resp_len++] = '\n';
        s_ds.resp_buf[s_ds.resp_len] = '\0';
    }
}

// The line of a connection is complete: what to do with it. Runs on the
// I/O thread; the ping, malformed and oversized answers never wait for the
// emulation thread.
void start_reply(Connection &c, const char *text, size_t len, bool owned);

void take_line(Connection &c, bool too_long) {
    const char *line = c.in;
    const int id = json_get_int(line, "id", 0);
    size_t n = 0;
    char *text = nullptr;
    if (too_long) {
        text = error_line(id, "request line longer than 8191 bytes", &n);
    } else if (!debug_line_is_request(line)) {
        text = error_line(0, "not a debug request", &n);
    } else if (!debug_line_is_whole(line)) {
        text = error_line(id, "malformed request: the line is not one whole JSON object", &n);
    } else if (debug_line_is_ping(line)) {
        char pong[96];
        const int k = std::snprintf(pong, sizeof pong, "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}", id);
        text = line_copy(pong, static_cast<size_t>(k), &n);
    } else {
        auto r = std::make_shared<Request>();
        r->id = id;
        r->line = line;
        {
            std::lock_guard<std::mutex> lock(s_ds.io.mu);
            r->seq = ++s_ds.io.next_seq;
            s_ds.io.queue.push_back(r);
            s_ds.io.pending.store(1, std::memory_order_release);
        }
        c.req = std::move(r);
        c.phase = Connection::Phase::Waiting;
        c.deadline = now_ms() + static_cast<uint64_t>(s_ds.io.reply_ms);
        return;
    }
    if (text) {
        s_ds.io.held_bytes.fetch_add(n, std::memory_order_relaxed);
        start_reply(c, text, n, true);
    } else {
        start_reply(c, kTimedOut, 0, false); // out of memory: close
    }
}

// An owned text is malloc'd and counted in the held bytes; it is freed
// and counted out once sent.
void start_reply(Connection &c, const char *text, size_t len, bool owned) {
    c.phase = Connection::Phase::Sending;
    c.out = const_cast<char *>(text);
    c.out_len = len;
    c.out_off = 0;
    c.out_owned = owned;
    c.send_start = c.last_progress = now_ms();
}

void release_out(Connection &c) {
    if (c.out_owned) {
        s_ds.io.held_bytes.fetch_sub(c.out_len, std::memory_order_relaxed);
        std::free(c.out);
    }
    c.out = nullptr;
    c.out_len = c.out_off = 0;
    c.out_owned = false;
}

// The reply is sent (or given up): the sending side is closed and the
// peer's remaining bytes are drained until it closes too.
void finish_sending(Connection &c) {
    const uint64_t t = now_ms();
    s_ds.io.stall_ms.fetch_add(t - c.send_start, std::memory_order_relaxed);
    release_out(c);
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Draining;
    c.deadline = t + kDrainMs;
    // Published once the client has the whole reply, so that a quit only
    // ends the process after that.
    if (c.quit) s_ds.io.quit_delivered.store(1, std::memory_order_release);
}

// Under the mutex: the request's client no longer waits for it. A reply
// made for it is freed; a command still running drops its own.
void drop_request(Request &r) {
    if (r.reply) {
        s_ds.io.held_bytes.fetch_sub(r.reply_len, std::memory_order_relaxed);
        std::free(r.reply);
        r.reply = nullptr;
    }
    r.state = Request::State::Cancelled;
    s_ds.io.live.erase(r.seq);
}

// Under the mutex: the command and the file writes it handed over are
// done. A failed write's error replaces the reply, which the I/O thread
// then takes.
void answer(Request &r) {
    if (!r.write_error.empty()) {
        s_ds.io.held_bytes.fetch_sub(r.reply_len, std::memory_order_relaxed);
        std::free(r.reply);
        r.reply = error_line(r.id, r.write_error.c_str(), &r.reply_len);
        s_ds.io.held_bytes.fetch_add(r.reply_len, std::memory_order_relaxed);
    }
    r.state = Request::State::Answered;
    wake_io();
}

void close_connection(Connection &c) {
    release_out(c);
    if (c.req) {
        // Its client is gone: a request not yet run never runs, and the
        // reply of one running is thrown away.
        std::lock_guard<std::mutex> lock(s_ds.io.mu);
        drop_request(*c.req);
        c.req.reset();
    }
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

void on_readable(Connection &c) {
    if (c.phase == Connection::Phase::Draining) {
        char sink[4096];
        const ssize_t n = ::recv(c.fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) close_connection(c);
        return;
    }
    if (c.phase != Connection::Phase::Reading) return;
    const ssize_t n = ::recv(c.fd, c.in + c.have, kLineMax - c.have, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        close_connection(c); // closed or failed before a whole line: nothing runs
        return;
    }
    char *nl = static_cast<char *>(std::memchr(c.in + c.have, '\n', static_cast<size_t>(n)));
    c.have += static_cast<size_t>(n);
    if (nl) {
        size_t end = static_cast<size_t>(nl - c.in);
        if (end > 0 && c.in[end - 1] == '\r') end--;
        c.in[end] = '\0';
        take_line(c, false);
    } else if (c.have == kLineMax) {
        c.in[kLineMax] = '\0';
        take_line(c, true);
    }
}

void on_writable(Connection &c) {
    while (c.out_off < c.out_len) {
        const size_t left = c.out_len - c.out_off;
        const ssize_t n = ::send(c.fd, c.out + c.out_off, left < kSendPiece ? left : kSendPiece,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // The peer is gone: the reply counts as delivered as far as
            // it got.
            finish_sending(c);
            return;
        }
        c.out_off += static_cast<size_t>(n);
        c.last_progress = now_ms();
    }
    finish_sending(c);
}

// A waiting connection whose request is answered, or whose time is up.
void check_waiting(Connection &c, uint64_t t) {
    std::unique_lock<std::mutex> lock(s_ds.io.mu);
    Request &r = *c.req;
    if (r.state == Request::State::Answered) {
        char *text = r.reply;
        const size_t len = r.reply_len;
        r.reply = nullptr;
        c.quit = r.quit;
        s_ds.io.live.erase(r.seq);
        lock.unlock();
        c.req.reset();
        if (text && len) {
            start_reply(c, text, len, true);
        } else {
            std::free(text);
            // A command that answers nothing: the client gets no bytes.
            c.send_start = t;
            finish_sending(c);
        }
        return;
    }
    if (t < c.deadline) return;
    drop_request(r);
    lock.unlock();
    c.req.reset();
    start_reply(c, kTimedOut, sizeof kTimedOut - 1, false);
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    std::vector<Connection *> conns;
    std::vector<pollfd> fds;
    while (s_ds.io.io_running.load()) {
        uint64_t t = now_ms();
        // Deadlines first: a connection past its phase's time is done.
        for (Connection *c : conns) {
            if (c->fd < 0) continue;
            if (c->phase == Connection::Phase::Waiting) {
                check_waiting(*c, t);
            } else if (c->phase == Connection::Phase::Reading && t >= c->deadline) {
                close_connection(*c);
            } else if (c->phase == Connection::Phase::Sending &&
                       (t - c->last_progress > static_cast<uint64_t>(kSendTimeoutMs) ||
                        t - c->send_start > static_cast<uint64_t>(kSendTotalMs))) {
                finish_sending(*c);
                close_connection(*c);
            } else if (c->phase == Connection::Phase::Draining && t >= c->deadline) {
                close_connection(*c);
            }
        }
        for (size_t i = 0; i < conns.size();) {
            if (conns[i]->fd < 0) {
                delete conns[i];
                conns[i] = conns.back();
                conns.pop_back();
            } else {
                i++;
            }
        }
        fds.clear();
        fds.push_back({s_ds.io.listen_fd, POLLIN, 0});
        fds.push_back({s_ds.io.wake_fd, POLLIN, 0});
        int timeout = 200;
        for (Connection *c : conns) {
            short ev = 0;
            if (c->phase == Connection::Phase::Reading || c->phase == Connection::Phase::Draining) ev = POLLIN;
            if (c->phase == Connection::Phase::Sending) ev = POLLOUT;
            if (c->phase == Connection::Phase::Waiting) timeout = timeout > 20 ? 20 : timeout;
            fds.push_back({c->fd, ev, 0});
            if (c->phase == Connection::Phase::Reading || c->phase == Connection::Phase::Draining) {
                const uint64_t left = c->deadline > t ? c->deadline - t : 0;
                if (left < static_cast<uint64_t>(timeout)) timeout = static_cast<int>(left);
            }
        }
        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r <= 0) continue;
        if (fds[1].revents) {
            uint64_t v;
            while (::read(s_ds.io.wake_fd, &v, sizeof v) > 0) {
            }
        }
        for (size_t i = 0; i < conns.size(); i++) {
            const short re = fds[i + 2].revents;
            Connection &c = *conns[i];
            if (!re || c.fd < 0) continue;
            if (c.phase == Connection::Phase::Sending && (re & (POLLOUT | POLLERR | POLLHUP)))
                on_writable(c);
            else if (c.phase == Connection::Phase::Waiting && (re & (POLLERR | POLLHUP)))
                close_connection(c); // the client hung up: its request is dropped
            else if (re & (POLLIN | POLLERR | POLLHUP))
                on_readable(c);
        }
        if (fds[0].revents & POLLIN) {
            // Connections whose reply is out are done but for closing: only
            // the others count against the bound.
            size_t serving = 0;
            for (const Connection *c : conns)
                if (c->fd >= 0 && c->phase != Connection::Phase::Draining) serving++;
            for (;;) {
                const int fd = ::accept4(s_ds.io.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    break;
                }
                Connection *c = new Connection;
                c->fd = fd;
                c->deadline = now_ms() + static_cast<uint64_t>(s_ds.io.read_ms);
                if (serving >= kMaxConnections)
                    start_reply(*c, kTooMany, sizeof kTooMany - 1, false);
                else
                    serving++;
                conns.push_back(c);
            }
        }
    }
    for (Connection *c : conns) {
        close_connection(*c);
        delete c;
    }
}

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A set-up step failed: the server stays off.
void setup_failed(int err, const char *message) {
    s_ds.io.listen_err = err;
    if (message) std::printf("%s", message);
    std::fflush(stdout);
    close_fd(s_ds.io.listen_fd);
}

bool open_listener() {
    s_ds.io.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s_ds.io.listen_fd < 0) {
        setup_failed(errno, "quorvalen: debug server socket() FAILED\n");
        return false;
    }
    // A port left in TIME_WAIT by the last run is taken again; another
    // listener on it is not (no SO_REUSEPORT).
    const int one = 1;
    if (::setsockopt(s_ds.io.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server socket option FAILED (%d)\n", e);
        setup_failed(e, m);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s_ds.io.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s_ds.io.listen_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server bind(%d) FAILED\n", s_ds.io.port);
        setup_failed(e, m);
        return false;
    }
    if (::listen(s_ds.io.listen_fd, static_cast<int>(kMaxConnections)) != 0) {
        const int e = errno;
        char m[96];
        std::snprintf(m, sizeof m, "quorvalen: debug server listen(%d) FAILED\n", s_ds.io.port);
        setup_failed(e, m);
        return false;
    }
    std::printf("quorvalen: debug server LISTENING on 127.0.0.1:%d\n", s_ds.io.port);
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
    if (s_ds.io.end_process) {
        s_ds.io.end_process("tcp_quit");
        return;
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    std::exit(0);
}

} // namespace

extern "C" {

void debug_server_init(int port) {
    if (s_ds.on) return;
    if (port > 0) s_ds.io.port = port;
    report_unavailable_switches();
    // Armed whether or not the server comes up: the trace does not need it.
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s_ds.io.listen_err = 0;
    if (!open_listener()) return;
    s_ds.io.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_ds.io.wake_fd < 0) {
        setup_failed(errno, "quorvalen: debug server eventfd() FAILED\n");
        return;
    }
    if (!s_ds.resp_buf) {
        s_ds.resp_buf = static_cast<char *>(std::malloc(kRespInitial));
        s_ds.resp_cap = s_ds.resp_buf ? kRespInitial : 0;
    }
    s_ds.io.io_running.store(1);
    try {
        s_ds.io.io = new std::thread(io_thread_main);
    } catch (...) {
        s_ds.io.io_running.store(0);
        setup_failed(EAGAIN, "quorvalen: debug server I/O thread FAILED\n");
        close_fd(s_ds.io.wake_fd);
        return;
    }
    s_ds.on = true;
    // The recorders' only readers are the commands: they run with the server.
    diag_recorders_start();
}

void debug_server_poll(void) {
    if (!s_ds.on || s_ds.in_command) return;
    if (s_ds.io.quit_delivered.load(std::memory_order_acquire)) {
        s_ds.io.quit_delivered.store(0);
        end_process_by_quit();
        return;
    }
    if (!s_ds.io.pending.load(std::memory_order_acquire)) return;
    // Replies nobody has read yet hold the next command back.
    if (s_ds.io.held_bytes.load(std::memory_order_relaxed) > kHeldReplyMax) return;
    std::shared_ptr<Request> req;
    {
        std::lock_guard<std::mutex> lock(s_ds.io.mu);
        while (!s_ds.io.queue.empty() && !req) {
            req = std::move(s_ds.io.queue.front());
            s_ds.io.queue.pop_front();
            if (req->state != Request::State::Queued) req.reset(); // its client gave up
        }
        s_ds.io.pending.store(s_ds.io.queue.empty() ? 0 : 1, std::memory_order_relaxed);
        if (!req) return;
        req->state = Request::State::Running;
        s_ds.io.live[req->seq] = req;
    }
    if (!s_ds.running) s_ds.running = new std::shared_ptr<Request>;
    *s_ds.running = req;
    const size_t n = req->line.size() < kLineMax ? req->line.size() : kLineMax;
    std::memcpy(s_ds.line, req->line.data(), n);
    s_ds.line[n] = '\0';
    const char *line = s_ds.line;
    s_ds.resp_len = 0;
    if (s_ds.resp_buf) s_ds.resp_buf[0] = '\0';
    s_ds.resp_too_large = s_ds.resp_bad_format = false;
    s_ds.in_command = 1;
    if (line[0]) {
        if (s_ds.command_begin) s_ds.command_begin();
        if (s_ds.run_command)
            s_ds.run_command(line);
        else
            debug_server_send_error(req->id, "unknown command");
        if (s_ds.command_end) s_ds.command_end();
    }
    if (s_ds.resp_too_large || s_ds.resp_bad_format) {
        const char *why = s_ds.resp_bad_format ? "reply format failed" : "reply too large";
        s_ds.resp_too_large = s_ds.resp_bad_format = false;
        s_ds.resp_len = 0;
        debug_server_send_error(req->id, why);
    }
    resp_make_one_line();
    s_ds.in_command = 0;
    s_ds.running->reset();
    std::lock_guard<std::mutex> lock(s_ds.io.mu);
    req->command_done = true;
    if (req->state == Request::State::Cancelled) {
        // The client was told this request failed: its reply and its quit
        // are dropped.
        s_ds.io.live.erase(req->seq);
        return;
    }
    // The reply changes hands: the next command gets a fresh buffer.
    char *fresh = static_cast<char *>(std::malloc(kRespInitial));
    if (fresh) {
        req->reply = s_ds.resp_buf;
        req->reply_len = s_ds.resp_len;
        s_ds.resp_buf = fresh;
        s_ds.resp_cap = kRespInitial;
    } else {
        req->reply = error_line(req->id, "out of memory", &req->reply_len);
    }
    s_ds.resp_len = 0;
    s_ds.io.held_bytes.fetch_add(req->reply_len, std::memory_order_relaxed);
    if (req->writes > 0) {
        req->state = Request::State::Writing;
        return;
    }
    answer(*req);
}

void debug_server_shutdown(void) {
    // The files asked for are whole before the process goes.
    if (s_ds.on) debug_client_path_finish_writes();
    if (s_ds.io.io) {
        s_ds.io.io_running.store(0);
        wake_io();
        s_ds.io.io->join();
        delete s_ds.io.io;
        s_ds.io.io = nullptr;
    }
    s_ds.on = false;
    {
        std::lock_guard<std::mutex> lock(s_ds.io.mu);
        for (auto &r : s_ds.io.queue) r->state = Request::State::Cancelled;
        s_ds.io.queue.clear();
        for (auto &kv : s_ds.io.live) {
            kv.second->state = Request::State::Cancelled;
            std::free(kv.second->reply);
            kv.second->reply = nullptr;
        }
        s_ds.io.live.clear();
        s_ds.io.pending.store(0);
        s_ds.io.quit_delivered.store(0);
        s_ds.io.held_bytes.store(0);
    }
    diag_recorders_stop();
    close_fd(s_ds.io.listen_fd);
    close_fd(s_ds.io.wake_fd);
}

uint64_t debug_server_hold_reply(void) {
    if (!s_ds.in_command || !s_ds.running || !*s_ds.running) return 0;
    std::lock_guard<std::mutex> lock(s_ds.io.mu);
    (*s_ds.running)->writes++;
    return (*s_ds.running)->seq;
}

void debug_server_write_done(uint64_t token, const char *error) {
    if (!token) return;
    std::lock_guard<std::mutex> lock(s_ds.io.mu);
    auto it = s_ds.io.live.find(token);
    if (it == s_ds.io.live.end()) return; // its client is gone
    Request &r = *it->second;
    if (error && *error && r.write_error.empty()) r.write_error = error;
    if (--r.writes > 0 || !r.command_done || r.state != Request::State::Writing) return;
    answer(r);
}

int debug_server_in_command(void) { return s_ds.in_command; }

void debug_server_get_status(int *listening, unsigned *port, int *listen_err) {
    if (listening) *listening = s_ds.io.listen_fd >= 0 ? 1 : 0;
    if (port) *port = static_cast<unsigned>(s_ds.io.port);
    if (listen_err) *listen_err = s_ds.io.listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_ds.io.stall_ms.load(std::memory_order_relaxed); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_set_quit_handler(void (*end_process)(const char *origin)) { s_ds.io.end_process = end_process; }
void debug_server_set_command_bracket(void (*begin)(void), void (*end)(void)) {
    s_ds.command_begin = begin;
    s_ds.command_end = end;
}

void debug_server_set_command_runner(void (*run)(const char *line)) { s_ds.run_command = run; }

void debug_server_request_quit(void) {
    if (!s_ds.in_command || !s_ds.running || !*s_ds.running) return;
    std::lock_guard<std::mutex> lock(s_ds.io.mu);
    (*s_ds.running)->quit = true;
}

void debug_server_send_line(const char *text) {
    if (!s_ds.in_command || !text) return;
    const size_t n = std::strlen(text);
    if (!resp_reserve(n + 1)) return;
    resp_append(text, n);
    resp_append("\n", 1);
}

void debug_server_send_fmt(const char *fmt, ...) {
    if (!s_ds.in_command) return;
    va_list ap;
    va_start(ap, fmt);
    const bool ok = resp_vformat(fmt, ap);
    va_end(ap);
    if (ok) resp_append("\n", 1);
}

void debug_server_send_error(int id, const char *message) {
    char line[640];
    format_error(line, id, message);
    debug_server_send_line(line);
}

void debug_listing_begin(DebugListing *l, size_t max_bytes, const char *head_fmt, ...) {
    l->line_start = s_ds.resp_len;
    l->items = 0;
    l->cut = 0;
    l->item_start = s_ds.resp_len;
    const size_t room = kRespMax - kListingTailRoom;
    l->limit = max_bytes && max_bytes < room ? max_bytes : room;
    va_list ap;
    va_start(ap, head_fmt);
    resp_vformat(head_fmt, ap);
    va_end(ap);
}

int debug_listing_item(DebugListing *l, const char *item_fmt, ...) {
    if (l->cut || !s_ds.in_command || s_ds.resp_too_large || s_ds.resp_bad_format) return 0;
    const size_t before = s_ds.resp_len;
    if (l->items) resp_append(",", 1);
    va_list ap;
    va_start(ap, item_fmt);
    const bool ok = resp_vformat(item_fmt, ap);
    va_end(ap);
    if (!ok || s_ds.resp_len - l->line_start > l->limit) {
        // The item does not fit: the listing ends before it.
        if (s_ds.resp_bad_format) return 0;
        s_ds.resp_too_large = false;
        s_ds.resp_len = before;
        if (s_ds.resp_buf) s_ds.resp_buf[s_ds.resp_len] = '\0';
        l->cut = 1;
        return 0;
    }
    l->items++;
    l->item_start = before;
    return 1;
}

void debug_listing_take_back(DebugListing *l) {
    if (!l->items || !s_ds.in_command || l->item_start > s_ds.resp_len) return;
    s_ds.resp_len = l->item_start;
    if (s_ds.resp_buf) s_ds.resp_buf[s_ds.resp_len] = '\0';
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
    if (read_ms > 0) s_ds.io.read_ms = read_ms;
    if (reply_ms > 0) s_ds.io.reply_ms = reply_ms;
}

} // extern "C"
