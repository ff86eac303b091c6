// Disc path resolution: turns the one disc file a user named into the file
// the disc image reader opens. A cue sheet is mounted whenever one
// describes the disc (a single image is promoted to the sheet that owns
// it, so CD-audio tracks exist); an unusable sheet falls back to an image
// beside it; a CHD and anything else is mounted unchanged. Used by disc
// identity and the host's launch preparation. Reads the file system only.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvalenV4 {

struct DiscPathResolution {
    std::filesystem::path requested;   // the caller's path, absolute
    std::filesystem::path mount_path;  // cue sheet, CHD or single image to open
    std::filesystem::path data_path;   // the file holding the data track
    bool mounts_cue = false;
    bool promoted_to_cue = false;      // the named image was replaced by its cue sheet
    bool fell_back_to_image = false;   // the named cue sheet was unusable
    std::string message;               // empty, or one sentence for the user
};

// Never fails: every outcome is a filled record, problems are in message.
// Only regular files count as cue sheets or images to switch to.
DiscPathResolution resolve_disc_path(const std::filesystem::path &input);

} // namespace QuorvalenV4
