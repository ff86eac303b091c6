// The census switch and its CSV dump. The dump is built in memory and
// published whole, so a failed dump leaves no partial file; the name it is
// asked for is reduced to its last path component so that a dump can never
// land outside the diagnostics folder.
#include "widescreen/ws_census.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/publish_file.h"
#include "widescreen/ws_gpu_stage.h"

namespace {

// The module's state: the ring (allocated on first use and kept), the
// records written since the start and the dump folder.
struct Census {
    WsCensusRecord *ring = nullptr;
    uint64_t seq = 0;
    std::string folder = ".";
};
Census s_census;

// The last component of name (either separator); empty when that is empty,
// "." or "..".
std::string plain_file_name(const char *name) {
    if (!name) return {};
    std::string n(name);
    const size_t cut = n.find_last_of("/\\");
    if (cut != std::string::npos) n = n.substr(cut + 1);
    if (n == "." || n == "..") return {};
    return n;
}

} // namespace

extern "C" {

int gpu_ws_census_set(int on) { return ws_config.census = on != 0; }

uint64_t gpu_ws_census_seq(void) { return s_census.seq; }

void gpu_ws_census_reset(void) {
    ws_config.census = 0;
    std::free(s_census.ring);
    s_census.ring = nullptr;
    s_census.seq = 0;
}

WsCensusRecord *ws_census_next(void) {
    if (!s_census.ring) {
        s_census.ring = static_cast<WsCensusRecord *>(std::calloc(WS_CENSUS_RECORDS, sizeof(WsCensusRecord)));
        if (!s_census.ring) {
            ws_config.census = 0;
            return nullptr;
        }
    }
    return &s_census.ring[s_census.seq++ % WS_CENSUS_RECORDS];
}

const WsCensusRecord *gpu_ws_census_record(uint64_t seq) {
    const uint64_t n = s_census.seq;
    if (!s_census.ring || seq >= n || n - seq > WS_CENSUS_RECORDS) return nullptr;
    return &s_census.ring[seq % WS_CENSUS_RECORDS];
}

void gpu_ws_set_diagnostics_folder(const char *folder) { s_census.folder = folder && *folder ? folder : "."; }

int64_t gpu_ws_census_dump(uint32_t first, uint32_t last, const char *name) {
    if (!s_census.ring) return 0;
    const std::string file = plain_file_name(name);
    if (file.empty()) {
        std::fprintf(stderr, "quorvalen: census dump: '%s' names no file\n", name ? name : "");
        return -1;
    }
    std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    const uint64_t seq = s_census.seq;
    const uint64_t kept = seq < WS_CENSUS_RECORDS ? seq : WS_CENSUS_RECORDS;
    int64_t rows = 0;
    char line[128];
    for (uint64_t s = seq - kept; s < seq; s++) {
        const WsCensusRecord &r = s_census.ring[s % WS_CENSUS_RECORDS];
        if (r.frame < first || r.frame > last) continue;
        const int n = std::snprintf(line, sizeof line, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame,
                                    r.src_addr, r.cam_x, r.cam_y, r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode,
                                    r.tagged);
        text.append(line, static_cast<size_t>(n));
        rows++;
    }
    const std::string path = s_census.folder + "/" + file;
    char err[256];
    if (!psx_publish_file(path.c_str(), text.data(), text.size(), err, sizeof err)) {
        std::fprintf(stderr, "quorvalen: census dump: %s: %s\n", path.c_str(), err);
        return -1;
    }
    return rows;
}

} // extern "C"
