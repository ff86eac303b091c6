/* Codegen host: Rebuild and the profile-guided build, run after this
 * process has ended. The launcher's job writes the build's variables into
 * a private state file in the build folder and reports success; after the
 * launcher has closed with "relaunch", this program starts itself as the
 * deferred rebuild helper (an argument vector, no shell), which waits for
 * the parent to end, runs the generator's ensure-toolchain and rebuild
 * commands, checks the generated game source and the product, and starts
 * the product with --launcher in the project root. A failure leaves a
 * status file beside the state file that the next start shows in the
 * launcher. The jobs run on the launcher's job thread; the relaunch and
 * the helper on the main thread. */
#ifndef PSX_CODEGEN_REBUILD_H
#define PSX_CODEGEN_REBUILD_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "codegen/codegen_generate.h"

namespace QuorvalenV4::codegen {

constexpr const char *kHelperOption = "--codegen-deferred-rebuild";
constexpr const char *kStateFileName = "recomp_deferred_rebuild.state";
constexpr const char *kStatusFileName = "recomp_deferred_rebuild.status";

/* The build's variables in their order: PARENT_PID, PYTHON, CLI, ROOT,
 * CONFIG, BUILD_DIR, TARGET, EXE_BASE, EXE, DISPLAY, then GEN_MARKER (when
 * it fits), DISC (profile-guided mode with a disc) and TC_BIN (when a
 * toolchain bin folder is active). Mode 0 rebuild, 1 profile-guided. */
using BuildVars = std::vector<std::pair<std::string, std::string>>;
BuildVars deferred_rebuild_vars(int mode, const char *disc, long parent_pid = 0);

/* The deferred rebuild script of a Windows build, as text: CRLF line ends,
 * every "%" of a value doubled. Nothing here runs it. */
std::string write_windows_deferred_rebuild_helper(int mode, const BuildVars &vars, const std::string &display);

/* Writes the state file (mode 0600, published whole) for mode and disc;
 * its SHA-256 in digest_hex. The helper waits for parent_pid (0: this
 * process) to end. False with why. */
bool write_deferred_rebuild_state(int mode, const char *disc, std::string &digest_hex, std::string *why,
                                  long parent_pid = 0);
/* The helper: the state file is refused unless it is a regular file of
 * this user, mode 0600, whose SHA-256 is digest_hex and which parses
 * whole. The exit status: 0 once the product started, 1 otherwise (with
 * the status file written when the state was accepted or its folder is
 * known). */
int run_deferred_rebuild_helper(const char *state_path, const char *digest_hex);
/* The status file's message in build_dir, empty when there is none. */
std::string deferred_rebuild_status(const std::string &build_dir);

int host_rebuild_game(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      GenerateProgress progress, void *user);
int host_pgo_optimize(const char *disc, char *out, size_t out_size, char *err, size_t err_size,
                      GenerateProgress progress, void *user);

/* Why the product the launcher names at exe is not relaunched (empty when
 * it may be); a relative exe is first made absolute against cwd, the path
 * then started. */
std::string relaunch_refusal(std::string &exe, const std::string &cwd);
/* After the launcher's "relaunch" (relaunch_exe: the executable the
 * launcher's rebuild left, empty or null for none): records disc.cfg and
 * bios.cfg, then starts the helper (or the rebuilt product) and ends the
 * process with 0. Returns, with the reason on standard error, when a file
 * could not be published or nothing could be started: the caller exits
 * with 1. */
void quorvalen_codegen_host_relaunch_or_exit(const char *disc, const char *relaunch_exe);

} // namespace QuorvalenV4::codegen

#endif
