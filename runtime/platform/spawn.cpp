#include "platform/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/copy_fitting.h"

extern char **environ;

namespace {

void set_err(char *err, size_t cap, const char *fmt, const char *a, int e) {
    if (!err || !cap) return;
    std::snprintf(err, cap, fmt, a ? a : "", std::strerror(e));
}

// A growing null-terminated vector of malloc'ed strings.
struct Vec {
    char **items;
    size_t count, cap;
};

bool vec_push(Vec *v, char *s) {
    if (!s) return false;
    if (v->count + 2 > v->cap) {
        size_t cap = v->cap ? v->cap * 2 : 8;
        char **n = static_cast<char **>(std::realloc(v->items, cap * sizeof(char *)));
        if (!n) {
            std::free(s);
            return false;
        }
        v->items = n;
        v->cap = cap;
    }
    v->items[v->count++] = s;
    v->items[v->count] = nullptr;
    return true;
}

void vec_free(Vec *v) {
    psx_spawn_free_vector(v->items);
    v->items = nullptr;
    v->count = v->cap = 0;
}

// Default signal handling and an empty mask in the child, whatever this
// thread's are; extra_flags joins the attribute's other settings.
void default_signals(posix_spawnattr_t *attr, short extra_flags) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(attr, &none);
    posix_spawnattr_setsigdefault(attr, &all);
    posix_spawnattr_setflags(attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Where a child's standard output and error go.
enum class Output {
    Pipe,       // both onto one close-on-exec pipe
    PipeStdout, // output onto the pipe, errors to this process's stderr
    Inherit,    // this process's stdout and stderr
    Null,       // the null device
};

// The one start of every waited-for child: stdin from /dev/null, output as
// asked, its own process group, signals at their defaults.
int start_child(char *const argv[], char *const envp[], const char *cwd, int nice_inc, Output output,
                psx_child *out, char *err, size_t err_cap) {
    out->pid = 0;
    out->out_fd = -1;
    if (!argv || !argv[0] || !*argv[0]) {
        if (err && err_cap) std::snprintf(err, err_cap, "empty command");
        return 0;
    }
    const bool piped = output == Output::Pipe || output == Output::PipeStdout;
    int fds[2] = {-1, -1};
    if (piped && ::pipe2(fds, O_CLOEXEC) != 0) {
        set_err(err, err_cap, "cannot create the output pipe%s: %s", "", errno);
        return 0;
    }
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    // The pipe's write end becomes the child's stdout (and stderr); dup2
    // clears close-on-exec on the copies, everything else stays closed.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (piped) {
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        if (output == Output::Pipe) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    } else if (output == Output::Null) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    }
    // Descriptors this process opened without close-on-exec stay out of
    // the child.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd);
    // Its own process group, so the whole tree it starts can be ended at
    // once.
    posix_spawnattr_setpgroup(&attr, 0);
    default_signals(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv, envp ? envp : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (piped) ::close(fds[1]);
    if (rc != 0) {
        if (piped) ::close(fds[0]);
        set_err(err, err_cap, "cannot start %s: %s", argv[0], rc);
        return 0;
    }
    if (nice_inc > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice_inc);
    out->pid = pid;
    out->out_fd = fds[0];
    return 1;
}

int64_t now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Hands what the child writes to take, a piece at a time, until take says
// it has enough, the pipe ends or the deadline passes. Once the program
// has ended, only what it already wrote counts: a child it left behind may
// hold the pipe open for ever.
template <class Take> void pump_output(psx_child &child, int64_t deadline, Take take) {
    char buf[4096];
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) return;
        const bool ended = psx_spawn_leader_exited(&child, 0);
        struct pollfd p{child.out_fd, POLLIN, 0};
        int r = ::poll(&p, 1, ended ? 0 : static_cast<int>(left < 20 ? left : 20));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (r == 0 && ended)) return;
        if (r == 0) continue;
        ssize_t n = ::read(child.out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !take(buf, static_cast<size_t>(n))) return;
    }
}

} // namespace

extern "C" {

void psx_spawn_free_vector(char **vec) {
    if (!vec) return;
    for (char **p = vec; *p; p++) std::free(*p);
    std::free(vec);
}

int psx_spawn_split(const char *cmd, char ***argv_out, char *err, size_t err_cap) {
    *argv_out = nullptr;
    Vec v{nullptr, 0, 0};
    size_t len = cmd ? std::strlen(cmd) : 0;
    char *word = static_cast<char *>(std::malloc(len + 1));
    if (!word) {
        set_err(err, err_cap, "%sout of memory: %s", "", ENOMEM);
        return -1;
    }
    size_t i = 0;
    while (i < len) {
        while (i < len && is_blank(cmd[i])) i++;
        if (i >= len) break;
        size_t w = 0;
        char quote = 0;
        for (; i < len; i++) {
            char c = cmd[i];
            if (quote == '\'') {
                if (c == '\'') quote = 0;
                else word[w++] = c;
            } else if (c == '\\' && i + 1 < len && (!quote || cmd[i + 1] == '"' || cmd[i + 1] == '\\')) {
                word[w++] = cmd[++i];
            } else if (quote == '"') {
                if (c == '"') quote = 0;
                else word[w++] = c;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (is_blank(c)) {
                break;
            } else {
                word[w++] = c;
            }
        }
        if (quote) {
            std::free(word);
            vec_free(&v);
            if (err && err_cap) std::snprintf(err, err_cap, "unterminated %c quote in the command", quote);
            return -1;
        }
        word[w] = '\0';
        if (!vec_push(&v, strdup(word))) {
            std::free(word);
            vec_free(&v);
            set_err(err, err_cap, "%sout of memory: %s", "", ENOMEM);
            return -1;
        }
    }
    std::free(word);
    if (!v.items) {
        v.items = static_cast<char **>(std::calloc(1, sizeof(char *)));
        if (!v.items) {
            set_err(err, err_cap, "%sout of memory: %s", "", ENOMEM);
            return -1;
        }
    }
    *argv_out = v.items;
    return static_cast<int>(v.count);
}

int psx_spawn_executable_file(const char *path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

int psx_spawn_resolve(const char *name, const char *cwd, char *out, size_t out_cap) {
    if (!name || !*name || !out || !out_cap) return 0;
    if (std::strchr(name, '/')) {
        char joined[4096];
        const char *path = name;
        if (name[0] != '/' && cwd && *cwd) {
            if (std::snprintf(joined, sizeof joined, "%s/%s", cwd, name) >= static_cast<int>(sizeof joined)) return 0;
            path = joined;
        }
        return psx_spawn_executable_file(path) && psx_copy_fitting(out, out_cap, path);
    }
    const char *path_env = std::getenv("PATH");
    if (!path_env) return 0;
    const char *p = path_env;
    while (true) {
        const char *end = std::strchr(p, ':');
        size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        char candidate[4096];
        // An empty entry means the current folder, as exec's search has it.
        int w = n ? std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(n), p, name)
                  : std::snprintf(candidate, sizeof candidate, "./%s", name);
        if (w > 0 && w < static_cast<int>(sizeof candidate) && psx_spawn_executable_file(candidate))
            return psx_copy_fitting(out, out_cap, candidate);
        if (!end) break;
        p = end + 1;
    }
    return 0;
}

char **psx_spawn_env_block(const char *const *overrides, size_t count) {
    Vec v{nullptr, 0, 0};
    for (char **e = environ; e && *e; e++) {
        const char *eq = std::strchr(*e, '=');
        size_t name_len = eq ? static_cast<size_t>(eq - *e) : std::strlen(*e);
        bool replaced = false;
        for (size_t i = 0; i < count && !replaced; i++) {
            const char *o = overrides[i];
            replaced = std::strncmp(o, *e, name_len) == 0 && o[name_len] == '=';
        }
        if (replaced) continue;
        if (!vec_push(&v, strdup(*e))) {
            vec_free(&v);
            return nullptr;
        }
    }
    for (size_t i = 0; i < count; i++) {
        if (!vec_push(&v, strdup(overrides[i]))) {
            vec_free(&v);
            return nullptr;
        }
    }
    if (!v.items) v.items = static_cast<char **>(std::calloc(1, sizeof(char *)));
    return v.items;
}

int psx_spawn_start(char *const argv[], char *const envp[], const char *cwd, int nice_inc, psx_child *out,
                    char *err, size_t err_cap) {
    return start_child(argv, envp, cwd, nice_inc, Output::Pipe, out, err, err_cap);
}

namespace {

int run_to_end(char *const argv[], const char *cwd, Output output,
               void (*sink)(void *ctx, const char *data, size_t size), void *ctx, char *err, size_t err_cap) {
    psx_child child{};
    if (!start_child(argv, environ, cwd, 0, output, &child, err, err_cap)) return -1;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(child.out_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (sink) sink(ctx, buf, static_cast<size_t>(n));
    }
    ::close(child.out_fd);
    child.out_fd = -1;
    return psx_spawn_reap(&child);
}

} // namespace

int psx_spawn_run(char *const argv[], const char *cwd, void (*sink)(void *ctx, const char *data, size_t size),
                  void *ctx, char *err, size_t err_cap) {
    return run_to_end(argv, cwd, Output::Pipe, sink, ctx, err, err_cap);
}

int psx_spawn_run_stdout(char *const argv[], const char *cwd,
                         void (*sink)(void *ctx, const char *data, size_t size), void *ctx, char *err,
                         size_t err_cap) {
    return run_to_end(argv, cwd, Output::PipeStdout, sink, ctx, err, err_cap);
}

int psx_spawn_run_while(char *const argv[], char *const envp[], const char *cwd,
                        void (*sink)(void *ctx, const char *data, size_t size), int (*keep_going)(void *ctx),
                        void *ctx, int *stopped, char *err, size_t err_cap) {
    if (stopped) *stopped = 0;
    psx_child child{};
    if (!start_child(argv, envp, cwd, 0, Output::Pipe, &child, err, err_cap)) return -1;
    char buf[4096];
    bool stop = false;
    while (!stop) {
        const bool ended = psx_spawn_leader_exited(&child, 0);
        if (child.out_fd >= 0) {
            // Once the program has ended only what it already wrote is
            // read: a child it left behind may hold the pipe open.
            struct pollfd p{child.out_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, ended ? 0 : 50);
            if (r < 0 && errno == EINTR) continue;
            if (r > 0) {
                const ssize_t n = ::read(child.out_fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    if (sink) sink(ctx, buf, static_cast<size_t>(n));
                    if (ended) continue;
                } else {
                    ::close(child.out_fd);
                    child.out_fd = -1;
                }
            }
        } else if (!ended) {
            ::usleep(50 * 1000);
        }
        if (ended) break;
        stop = keep_going && !keep_going(ctx);
    }
    if (child.out_fd >= 0) ::close(child.out_fd);
    child.out_fd = -1;
    // The leader is not reaped before the kill, so the group id cannot
    // have passed to anyone else.
    if (stop) psx_spawn_kill_group(&child);
    if (stopped) *stopped = stop ? 1 : 0;
    return psx_spawn_reap(&child);
}

int psx_spawn_detached(char *const argv[], char *const envp[], pid_t *pid_out, char *err, size_t err_cap) {
    return psx_spawn_detached_in(argv, envp, nullptr, pid_out, err, err_cap);
}

int psx_spawn_detached_in(char *const argv[], char *const envp[], const char *cwd, pid_t *pid_out, char *err,
                          size_t err_cap) {
    if (pid_out) *pid_out = 0;
    if (!argv || !argv[0] || !*argv[0]) {
        if (err && err_cap) std::snprintf(err, err_cap, "empty command");
        return 0;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    if (cwd && *cwd) posix_spawn_file_actions_addchdir_np(&fa, cwd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    default_signals(&attr, 0);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv, envp ? envp : environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        set_err(err, err_cap, "cannot start %s: %s", argv[0], rc);
        return 0;
    }
    if (pid_out) *pid_out = pid;
    return 1;
}

int psx_spawn_wait(char *const argv[], char *const envp[], const char *cwd, int *exit_code, char *err,
                   size_t err_cap) {
    psx_child child{};
    if (!start_child(argv, envp, cwd, 0, Output::Inherit, &child, err, err_cap)) return 0;
    int code = psx_spawn_reap(&child);
    if (exit_code) *exit_code = code < 0 ? 1 : code;
    return 1;
}

int psx_spawn_probe(char *const argv[], char *const envp[], const char *cwd) {
    psx_child child{};
    if (!start_child(argv, envp, cwd, 0, Output::Null, &child, nullptr, 0)) return -1;
    return psx_spawn_reap(&child);
}

int psx_spawn_first_line(char *const argv[], char *const envp[], const char *cwd, int deadline_ms, char *line,
                         size_t line_cap, char *err, size_t err_cap) {
    if (line && line_cap) line[0] = '\0';
    psx_child child{};
    if (!start_child(argv, envp, cwd, 0, Output::PipeStdout, &child, err, err_cap)) return 0;
    const int64_t deadline = now_ms() + (deadline_ms > 0 ? deadline_ms : 0);
    size_t len = 0;
    bool full = false;
    pump_output(child, deadline, [&](const char *data, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const char c = data[i];
            if (c == '\n') return false;
            if (c == '\r') continue;
            if (line && len + 1 < line_cap) line[len++] = c;
            else full = true;
        }
        return true;
    });
    // A line longer than the buffer is not cut: it counts as none.
    if (line && line_cap) line[full ? 0 : len] = '\0';
    ::close(child.out_fd);
    child.out_fd = -1;
    // The rest of the deadline for the program to end; then its whole
    // group goes, whatever it started. The leader is not reaped before
    // that, so the group id cannot have passed to anyone else.
    while (!psx_spawn_leader_exited(&child, 0) && now_ms() < deadline) {
        struct timespec nap{0, 5 * 1000 * 1000};
        ::nanosleep(&nap, nullptr);
    }
    psx_spawn_kill_group(&child);
    psx_spawn_reap(&child);
    return 1;
}

int psx_spawn_capture(char *const argv[], char *const envp[], const char *cwd, int deadline_ms, char *out,
                      size_t cap, size_t *out_len, int *overflow, int *exit_code, char *err, size_t err_cap) {
    if (out_len) *out_len = 0;
    if (overflow) *overflow = 0;
    psx_child child{};
    if (!start_child(argv, envp, cwd, 0, Output::PipeStdout, &child, err, err_cap)) return 0;
    const int64_t deadline = now_ms() + (deadline_ms > 0 ? deadline_ms : 0);
    size_t len = 0;
    bool over = false;
    pump_output(child, deadline, [&](const char *data, size_t n) {
        const size_t take = n <= cap - len ? n : cap - len;
        if (out && take) std::memcpy(out + len, data, take);
        len += take;
        over = take < n;
        return !over;
    });
    ::close(child.out_fd);
    child.out_fd = -1;
    // Whatever is still running of it goes; the leader is not reaped before
    // that, so the group id cannot have passed to anyone else.
    psx_spawn_kill_group(&child);
    const int code = psx_spawn_reap(&child);
    if (out_len) *out_len = len;
    if (overflow) *overflow = over;
    if (exit_code) *exit_code = code;
    return 1;
}

int psx_spawn_leader_exited(const psx_child *c, int block) {
    if (!c || c->pid <= 0) return 1;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (true) {
        int rc = ::waitid(P_PID, static_cast<id_t>(c->pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        if (rc == 0) return info.si_pid == c->pid;
        if (errno != EINTR) return 1;
    }
}

void psx_spawn_kill_group(const psx_child *c) {
    if (c && c->pid > 0) ::kill(-c->pid, SIGKILL);
}

int psx_spawn_reap(psx_child *c) {
    if (!c || c->pid <= 0) return -1;
    int status = 0;
    pid_t r;
    do r = ::waitpid(c->pid, &status, 0);
    while (r < 0 && errno == EINTR);
    c->pid = 0;
    if (r <= 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // extern "C"
