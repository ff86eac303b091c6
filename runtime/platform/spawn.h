/* Child processes of the runtime: a command line split into an argument
 * vector and started without a shell, with an environment block of its own,
 * standard output and error on one close-on-exec pipe, standard input from
 * /dev/null, leading its own process group so that ending the group ends
 * everything the command started; or, detached, a process started and left
 * to run. Used by the runtime overlay compiler, the regional hand-off and
 * the codegen host; safe on any thread (nothing here touches the process
 * environment). */
#ifndef PSX_SPAWN_H
#define PSX_SPAWN_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Splits a command line into words. Blanks separate words; "..." and '...'
 * group; a backslash takes the next character literally, except inside
 * single quotes. Nothing is expanded. Returns the word count with a
 * malloc'ed, null-terminated vector in *argv_out (free it with
 * psx_spawn_free_vector), or -1 with a reason for an unterminated quote. */
int psx_spawn_split(const char *cmd, char ***argv_out, char *err, size_t err_cap);
void psx_spawn_free_vector(char **vec);

/* Finds a program as the start does: a name holding '/' is taken as it
 * stands (relative to cwd when cwd is non-empty), any other name in the
 * PATH folders split at ':'. 1 with the path in out when an executable
 * file was found, else 0. */
int psx_spawn_resolve(const char *name, const char *cwd, char *out, size_t out_cap);

/* 1 when path names an existing regular file this process may run, else 0. */
int psx_spawn_executable_file(const char *path);

/* A copy of the current environment in which each "NAME=value" of
 * overrides replaces the entry of that name (or is added). Malloc'ed and
 * null-terminated; free with psx_spawn_free_vector. Null when out of
 * memory. */
char **psx_spawn_env_block(const char *const *overrides, size_t count);

typedef struct psx_child {
    pid_t pid;  /* also the process group; 0 = none */
    int out_fd; /* read end of the output pipe; -1 = closed */
} psx_child;

/* Starts argv[0] (searched on PATH when it holds no '/') with argv and
 * envp, in cwd when non-empty, niceness raised by nice_inc. 1 on success;
 * 0 with a reason (nothing left running or open). */
int psx_spawn_start(char *const argv[], char *const envp[], const char *cwd, int nice_inc, psx_child *out,
                    char *err, size_t err_cap);

/* Runs argv as psx_spawn_start does (this process's environment, no
 * niceness change) to its end, handing what it prints to sink (may be null)
 * as it arrives. Its exit code as psx_spawn_reap gives it, or -1 with a
 * reason when it could not be started. */
int psx_spawn_run(char *const argv[], const char *cwd, void (*sink)(void *ctx, const char *data, size_t size),
                  void *ctx, char *err, size_t err_cap);
/* As psx_spawn_run, but only standard output reaches sink; its errors go
 * to this process's stderr (for a program whose answer is its output, such
 * as a dialog that may print toolkit warnings first). */
int psx_spawn_run_stdout(char *const argv[], const char *cwd,
                         void (*sink)(void *ctx, const char *data, size_t size), void *ctx, char *err,
                         size_t err_cap);

/* Runs argv as psx_spawn_start does (with envp) to its end, handing what
 * it prints to sink (may be null) as it arrives and asking keep_going
 * (ctx passed to both) about every 50 ms whether to let it go on; at its
 * first 0 the whole process group is killed and *stopped (may be null) set.
 * Its exit code as psx_spawn_reap gives it, or -1 with a reason when it
 * could not be started. */
int psx_spawn_run_while(char *const argv[], char *const envp[], const char *cwd,
                        void (*sink)(void *ctx, const char *data, size_t size), int (*keep_going)(void *ctx),
                        void *ctx, int *stopped, char *err, size_t err_cap);

/* Runs argv as psx_spawn_start does, but with standard output and error
 * going to this process's own, to its end. 1 with its exit code in
 * *exit_code (as psx_spawn_reap gives it; 1 when unknown) once it ran; 0
 * with a reason when it could not be started. */
int psx_spawn_wait(char *const argv[], char *const envp[], const char *cwd, int *exit_code, char *err,
                   size_t err_cap);

/* Does it run: argv as psx_spawn_start starts it, its output going to the
 * null device, waited for to its end. Its exit code as psx_spawn_reap gives
 * it, or -1 when it could not be started. */
int psx_spawn_probe(char *const argv[], char *const envp[], const char *cwd);

/* The first line argv prints on standard output (its errors go to this
 * process's), carriage returns dropped, the line end not kept; a line that
 * does not fit line_cap counts as none. The pipe is closed once the line is
 * read; whatever the program does, it gets deadline_ms from its start in
 * all, and then its whole process group is killed. 1 once it started (line
 * may be empty), 0 with a reason when it could not be started. */
int psx_spawn_first_line(char *const argv[], char *const envp[], const char *cwd, int deadline_ms, char *line,
                         size_t line_cap, char *err, size_t err_cap);

/* What argv prints on standard output (its errors go to this process's),
 * at most cap bytes, within deadline_ms from its start; at the deadline,
 * or as soon as more than cap bytes arrive, its whole process group is
 * killed. 1 once it ran: the bytes in out and *out_len, *overflow set when
 * more than cap came, its exit code in *exit_code as psx_spawn_reap gives
 * it (128 + 9 when it was killed); 0 with a reason when it could not be
 * started. */
int psx_spawn_capture(char *const argv[], char *const envp[], const char *cwd, int deadline_ms, char *out,
                      size_t cap, size_t *out_len, int *overflow, int *exit_code, char *err, size_t err_cap);

/* Starts argv[0] (searched on PATH when it holds no '/') with argv and
 * envp as a process that may outlive this one: standard streams inherited,
 * signals at their defaults, nothing waited for; in cwd when non-empty. 1
 * with its pid in *pid (may be null); 0 with a reason when it could not be
 * started (a folder it cannot enter included). */
int psx_spawn_detached(char *const argv[], char *const envp[], pid_t *pid, char *err, size_t err_cap);
int psx_spawn_detached_in(char *const argv[], char *const envp[], const char *cwd, pid_t *pid, char *err,
                          size_t err_cap);

/* 1 once the leader has exited; it is not reaped, so its process group id
 * cannot be reused yet. block = 0 asks without waiting. */
int psx_spawn_leader_exited(const psx_child *c, int block);
/* SIGKILL to the whole process group. Only valid until the leader is
 * reaped. */
void psx_spawn_kill_group(const psx_child *c);
/* Reaps the leader: its exit code, 128 + signal when killed, -1 when
 * unknown. Clears pid. */
int psx_spawn_reap(psx_child *c);

#ifdef __cplusplus
}
#endif

#endif
