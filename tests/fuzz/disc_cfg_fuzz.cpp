// disc.cfg and the disc resolution that reads it: the remembered path and
// a configured one (the input's second part, then an expected serial)
// checked as the host checks a
// disc before a launch. No dialog is ever shown.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/disc_verify.h"
#include "config/runtime_files.h"
#include "fuzz_support.h"
#include "host/disc_resolution.h"

namespace {

struct NoPrompts : QuorvalenV4::RuntimePrompts {
    bool pick_file(const std::string &, const char *, std::filesystem::path &) override { return false; }
    void warning_box(const std::string &, const std::string &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static NoPrompts prompts;
    static const bool once = [] {
        QuorvalenV4::host_set_runtime_prompts(&prompts);
        QuorvalenV4::host_set_prompts_headless(true);
        qvfuzz::write_scratch("disc.bin", std::string(2352 * 20, '\0'));
        return true;
    }();
    (void)once;
    auto parts = qvfuzz::split_input(data, size, 3);
    // Names stay inside the scratch folder: a device or a FIFO elsewhere
    // would only measure the system.
    for (std::string &p : parts)
        for (char &c : p)
            if (c == '/') c = '_';
    qvfuzz::write_scratch("disc.cfg", parts[0]);
    const std::filesystem::path folder = qvfuzz::scratch_dir();
    QuorvalenV4::read_cached_path_in(folder, "disc.cfg");
    const std::string configured = parts.size() > 1 ? parts[1] : "";
    const std::string serial = parts.size() > 2 ? parts[2] : "";
    resolve_disc_in_folder(folder, configured, nullptr, serial);
    normalize_disc_path_for_launch(configured);
    disc_stem_key(configured);
    return 0;
}
