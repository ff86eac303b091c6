#include "savestate/host_menus.h"

// No built-in menu provider yet: the host falls back to the runtime menu.
extern "C" const struct PsxMenuProvider *recomp_ui_psx_menu_provider(void) { return nullptr; }
