// Stand-in for the lobby's seat rows until they are built: draws nothing.
#include "launcher/ui/ui_lobby_seats.h"

namespace ui {

void draw_lobby_seat_row(LauncherModel *, const LauncherTheme *, const RecompLauncherCNetplayCallbacks *,
                         const LobbySeatView *, int, const LobbySeatView *, int, bool, float) {}

} // namespace ui
