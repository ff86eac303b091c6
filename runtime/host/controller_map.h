// The default controller map: one entry per PlayStation input, with its
// name and the pad bit it drives, built before `main` runs. The four
// left-stick entries also carry the D-pad bit of their direction; the
// right-stick entries drive no bit. The input configuration fills each
// entry's host sources. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvalenV4 {

struct ControllerMapEntry {
    const char *name;
    uint16_t pad_bit;        // 0 for the stick entries
    uint16_t direction_bit;  // the left-stick entries' D-pad direction
    std::vector<std::string> host_sources;  // empty until configured
};

constexpr int kControllerMapEntries = 24;

} // namespace QuorvalenV4

extern QuorvalenV4::ControllerMapEntry controller_map[QuorvalenV4::kControllerMapEntries];
