// Stand-in until the CHD reader lands: a .chd image is refused with a
// reason instead of being opened. Deleted when open_chd_track_source has its
// real definition.
#include "cdrom/disc_track_source.h"
#include "cdrom/iso_reader.h"

namespace PS1 {

std::unique_ptr<DiscTrackSource> open_chd_track_source(const std::string &path, std::vector<CDTrack> &,
                                                       std::string &error) {
    error = "cannot open \"" + path + "\": this build has no CHD reader yet";
    return nullptr;
}

} // namespace PS1
