/* The codegen host's part of the launcher's game information. Before the
 * launcher opens, the host shell hands its record over; this finds the
 * project, decides whether the setup wizard must be shown and fills the
 * labels, flags and callbacks (Generate, Rebuild, the profile-guided
 * build, the toolchain step, the setup files) from the codegen host.
 * Main thread, once per launcher run. */
#ifndef PSX_CODEGEN_APPLY_H
#define PSX_CODEGEN_APPLY_H

#include "codegen/codegen_host.h"
#include "launcher/recomp_launcher.h"

namespace QuorvalenV4::codegen {

void quorvalen_codegen_host_apply(RecompLauncherCGameInfo *info, const CodegenHostConfig *cfg);

} // namespace QuorvalenV4::codegen

/* The same for this game's record (codegen_game_config()). */
void psx_game_codegen_setup_apply(RecompLauncherCGameInfo *info);

#endif
