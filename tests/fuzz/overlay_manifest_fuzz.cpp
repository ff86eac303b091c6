// Overlay module manifests (".ranges" text).
#include <cstddef>
#include <cstdint>

#include "overlay/overlay_manifest.h"

// Parses the input as one manifest and, if it is accepted, runs the structural check on each entry
// before freeing it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    overlay_manifest m;
    char err[256];
    if (overlay_manifest_parse(reinterpret_cast<const char *>(data), size, &m, err, sizeof err)) {
        for (int32_t i = 0; i < m.count; i++) man_structurally_valid(&m.entries[i]);
        overlay_manifest_free(&m);
    }
    return 0;
}
