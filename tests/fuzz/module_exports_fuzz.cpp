// Export lists of native modules, read from an ELF shared library's
// dynamic symbol table through a descriptor.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/elf_dynsym.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = ::memfd_create("module", 0);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    psx_elf_exports e;
    char err[256];
    if (psx_elf_read_exports(fd, &e, err, sizeof err) == PSX_ELF_EXPORTS_OK) {
        for (int32_t i = 0; i < e.count; i++) (void)psx_elf_export_name(&e, i)[0];
        psx_elf_exports_free(&e);
    }
    return 0;
}
