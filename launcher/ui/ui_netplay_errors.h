/* Turns the host table's pending error code into a readable sentence in
 * the model's error fields. Launcher main thread. */
#ifndef PSX_LAUNCHER_UI_NETPLAY_ERRORS_H
#define PSX_LAUNCHER_UI_NETPLAY_ERRORS_H

#include <cstddef>

#include "launcher/launcher_model.h"

namespace ui {

void np_ingest_last_error(LauncherModel *m, const RecompLauncherCNetplayCallbacks *np);

/* A text from the host or a peer made safe to keep and draw: at most
 * capacity - 1 bytes without cutting a character, control characters as
 * blanks and each byte of a malformed UTF-8 sequence as '?'. A null text
 * gives "". */
void np_clean_text(const char *text, char *out, size_t capacity);

} // namespace ui

#endif
