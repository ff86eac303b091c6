#include "cdrom/disc_track_source.h"
#include "cdrom/iso_reader.h"

namespace PS1 {

std::unique_ptr<DiscTrackSource> open_chd_track_source(const std::string &path, std::vector<CDTrack> &,
                                                       std::string &error) {
    error = "cannot open \"" + path + "\": this build has no CHD reader yet";
    return nullptr;
}

} // namespace PS1
