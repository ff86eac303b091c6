// psxgen's MIPS ELF reader, which reads the guest programs it translates.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psxgen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try {
        psxgen::ElfFile f = psxgen::elf_parse("fuzz.elf", std::vector<uint8_t>(data, data + size));
        uint32_t w = 0;
        for (const auto &s : f.sections) f.word_at(s.addr, &w);
        f.find_symbol("main");
    } catch (const psxgen::GenError &) {
    }
    return 0;
}
