// Folders of config.yaml texture packs for the tests: replacement names,
// small PNGs and config files written into a temporary folder.
#ifndef QV_TEST_DUCK_PACK_FIXTURE_H
#define QV_TEST_DUCK_PACK_FIXTURE_H

#include <cstdio>
#include <string>

#include "hd_pack_fixture.h"
#include "hdtex/duck_texture_pack.h"

namespace ducktest {

// A 16-bit upload name of 16 x 16 texels with the given hash.
inline std::string name(uint64_t hash) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "texupload-C16-%016llX-16x16-0-0-16x16", (unsigned long long)hash);
    return buf;
}

struct Opened {
    DuckTexturePack *pack = nullptr;
    DuckTexturePackInfo info{};
    std::string error;
    Opened() = default;
    Opened(const Opened &) = delete;
    ~Opened() { duck_texture_pack_builtin_ops()->destroy(pack); }
};

// Opens the pack with the built-in calls; info and error filled.
inline bool open_pack(const std::string &root, Opened &o) {
    char msg[512] = "";
    const DuckTexturePackOps *ops = duck_texture_pack_builtin_ops();
    const int rc = ops->create(root.c_str(), &o.pack, msg, sizeof msg);
    o.error = msg;
    ops->get_info(o.pack, &o.info);
    return rc == 1;
}

} // namespace ducktest

#endif
