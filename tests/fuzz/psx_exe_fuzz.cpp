// The host's PS-X EXE reader: header checks, the text it loads and the
// analysis bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ps1_exe_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    auto exe = Quorvalen::PS1ExeParser::parse_buffer(bytes, error);
    Quorvalen::decode_analysis_guard_bytes(exe ? exe->header : Quorvalen::PS1ExeHeader{}, 4096);
    if (exe) {
        exe->validate(error);
        Quorvalen::apply_static_analysis_bound(*exe, exe->header.text_size & ~4095u, error);
    }
    return 0;
}
