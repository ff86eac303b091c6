// Overlay cache file names and paths: the name parser and the segment and
// tier read from a path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "overlay/overlay_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();  // stops at the first NUL, as a file name does
    uint32_t region = 0, checksum = 0;
    psx_overlay_cache_name_parse(s, &region, &checksum);
    psx_overlay_cache_name_parse(overlay_path_file_name(s), nullptr, nullptr);
    cache_seg_from_path(s);
    overlay_cache_tier_from_path(s);
    path_component_eq(s, "overlays");
    char out[512];
    overlay_manifest_path(s, out, sizeof out);
    return 0;
}
