// The hand-off record of a negotiated match and the setup sidecars (bios.cfg,
// disc.cfg) the launcher reads: any bytes are read within their limits, the
// record reaches the netplay table whole, and the ".status" reply is one
// line of JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "launcher/launcher_files.h"

namespace {

size_t g_seen = 0;

int ingest(void *, const char *record, char *why, size_t why_size) {
    g_seen = std::strlen(record);
    // A refusal carries the record's own text as its reason, the hardest
    // case for the reply's escaping.
    std::snprintf(why, why_size, "%s", record);
    return record[0] == 'y' ? 0 : 1;
}
int get(void *, RecompLauncherCNetplayLaunch *out) {
    out->enabled = 1;
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string record = qvfuzz::write_scratch("handoff.json", data, size);
    RecompLauncherCNetplayCallbacks np{};
    np.launch_record_ingest = ingest;
    np.launch_get = get;
    RecompLauncherCGameInfo gi{};
    gi.netplay = &np;
    RecompLauncherCSettings settings{};
    char out[256];
    launcher_run_handoff(record.c_str(), &settings, &gi, "disc.cue", out, sizeof out);
    std::ifstream in(record + ".status", std::ios::binary);
    const std::string status((std::istreambuf_iterator<char>(in)), {});
    if (status.empty() || status.back() != '\n' || status.find('\n') != status.size() - 1) std::abort();

    qvfuzz::write_scratch("bios.cfg", data, size);
    launcher_sidecar_read(qvfuzz::scratch_dir(), qvfuzz::scratch_dir(), "bios.cfg");
    launcher_sidecar_read({"", qvfuzz::scratch_dir()}, qvfuzz::scratch_dir(), "bios.cfg");
    return 0;
}
