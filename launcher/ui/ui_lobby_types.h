/* The records the Lobby view builds from the host table each frame. */
#ifndef PSX_LAUNCHER_UI_LOBBY_TYPES_H
#define PSX_LAUNCHER_UI_LOBBY_TYPES_H

#include <cstdint>
#include <string>

#include "launcher/recomp_launcher.h"

namespace ui {

/* The room as one frame sees it (rebuilt from scratch on every call). */
struct LobbySnapshot {
    LobbyMember seats[8]; /* by player wire slot */
    bool seat_taken[8];
    LobbyMember spectators[4]; /* by spectator seat (wire slot - spectator_base) */
    bool spectator_taken[4];
    int32_t seat_count;         /* 2..8 */
    int32_t spectator_capacity; /* 0..4 */
    int32_t spectator_base;
    int32_t seated;
    int32_t not_ready_count;
    char not_ready_names[160];
    int32_t files_waiting_count;
    char files_waiting_text[256];
    int32_t local_missing_count;
    char local_missing_text[160];
    bool launch_blocked;
    bool is_host;
    bool link_mode;
};

/* How one seat table sees the snapshot; a seat's wire slot is base + index. */
struct LobbySeatView {
    LobbyMember *members;
    bool *taken;
    int32_t count;
    int32_t base;
    bool spectator_table;
    const char *prefix; /* "P" or "S" */
};

/* One required file the local player has not selected. */
struct LobbyMissingFile {
    std::string package_id;
    std::string feature_id;
    std::string package_name;
    RecompLauncherCModResource resource;
};

} // namespace ui

#endif
