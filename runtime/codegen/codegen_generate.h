/* Codegen host: Generate, the launcher's prepare-disc job. It checks that
 * the project folder is usable, makes sure Python is there, records the
 * disc set, settles the BIOS (adopting a retail SCPH-1001 dump found near
 * the project) and runs the generator's "generate" command as a child of
 * its own process group, reading its JSON progress lines in bounded
 * buffers. The launcher's job thread calls it, one job at a time; the
 * cancel may come from any thread. */
#ifndef PSX_CODEGEN_GENERATE_H
#define PSX_CODEGEN_GENERATE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace QuorvalenV4::codegen {

/* (user data, fraction 0..1 or -1 when there is none, message or null). */
using GenerateProgress = void (*)(void *user, float fraction, const char *message);

/* ---- the generator's output ---- */
/* The last line and the last line holding an error word. */
struct CliTail {
    std::string last_line;
    std::string last_error;
};
/* The value of "key":"..." in a line read as text (a backslash takes the
 * next character), cut to max bytes; false when absent. */
bool json_string_member(const char *line, const char *key, size_t max, std::string &out);
/* The number after "pct": as a fraction 0..1 (a value above 1 is a
 * percentage); -1 when absent or not a number. */
float json_pct_fraction(const char *line);
/* Invalid UTF-8 bytes replaced by '?', so texts shown stay printable. */
std::string utf8_sanitized(const std::string &text);
void handle_progress_line(const char *line, GenerateProgress progress, void *user);
void cli_tail_note(CliTail &tail, const char *line);

/* Reads from fd into buf until size bytes, the end or an error; the count
 * read. */
size_t read_fd_fully(int fd, void *buf, size_t size);
/* text made valid UTF-8 into buf, cut to fit (buf may be null). */
void put_message(char *buf, size_t size, const std::string &text);

/* ---- children read line by line ---- */
constexpr size_t kGeneratorLineCap = 16383;
struct ChildRun {
    bool started = false;
    int exit_code = 1; /* as psx_spawn_reap gives it */
    bool timed_out = false;
    bool cancelled = false;
    std::string why; /* why it did not start */
};
/* Runs argv in cwd with the toolchain's environment, standard input from
 * /dev/null, its output and errors on one pipe handed to on_line a line at
 * a time (carriage returns and NUL bytes dropped, a line cut at
 * kGeneratorLineCap, a last line without a line end included). The whole
 * process group is killed at limit_ms (0: none), on host_generate_cancel,
 * and once the leader has ended, so nothing it started stays behind. A
 * closed pipe does not end the wait for the leader. */
ChildRun run_child_lines(const std::vector<std::string> &argv, const std::string &cwd,
                         const std::function<void(const char *)> &on_line, int limit_ms);
/* Ends the running generator with its whole group. The cancel holds until
 * the next Generate starts, so the child after the current step never
 * starts either. */
void host_generate_cancel();
/* The process group of the running generator, 0 when none (tests). */
int host_generate_running_group();
/* QUORVALEN_GENERATE_TIMEOUT: seconds for one Generate in all, 0 for no
 * limit; 7200 by default. */
int generate_time_limit_ms();

/* ---- BIOS ---- */
constexpr size_t kRetailBiosSize = 524288;
constexpr unsigned kRetailBiosCrc = 0x37157331u;
/* A regular file (not a link, FIFO or device) of exactly the retail size
 * whose CRC-32 is the retail one. */
bool retail_bios_file_matches(const std::string &path);
/* The retail search from the project root and the product's folder up;
 * the first match, or empty. */
std::string find_retail_bios();

/* ---- Generate ---- */
int host_prepare_generate(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                          GenerateProgress progress, void *user);
/* Removes ".quorvalen_last_generate"; 0 when it was removed or absent. */
int host_clear_generate_stamp();
/* The note for a Generate that reported success recently while the
 * sources are still missing; null otherwise. */
const char *host_loop_breaker_note();

} // namespace QuorvalenV4::codegen

#endif
