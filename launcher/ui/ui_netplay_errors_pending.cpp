// Stand-in for the netplay error messages until they are built: does nothing.
#include "launcher/ui/ui_netplay_errors.h"

namespace ui {

void np_ingest_last_error(LauncherModel *, const RecompLauncherCNetplayCallbacks *) {}

} // namespace ui
