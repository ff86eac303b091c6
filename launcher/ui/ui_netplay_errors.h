/* Turns the host table's pending error code into a readable sentence in
 * the model's error fields. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_ERRORS_H
#define PSX_LAUNCHER_UI_NETPLAY_ERRORS_H

#include "launcher/launcher_model.h"

namespace ui {

void np_ingest_last_error(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np);

} // namespace ui

#endif
