/* The exported symbols of an ELF shared library, read from its dynamic
 * symbol table through an open descriptor: how the host lists a native
 * module's routines without trusting anything in the file. */
#ifndef PSX_ELF_DYNSYM_H
#define PSX_ELF_DYNSYM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct psx_elf_exports {
    int32_t count;
    /* count offsets into names, each a NUL-terminated symbol name. */
    uint32_t *name_offsets;
    uint64_t *values;
    char *names;
} psx_elf_exports;

enum {
    PSX_ELF_EXPORTS_OK = 1,
    /* A well-formed library without a dynamic symbol table. */
    PSX_ELF_EXPORTS_NONE = 0,
    /* Not an x86-64 ELF shared library, or a table outside the file. */
    PSX_ELF_EXPORTS_BAD = -1
};

/* Lists the defined global and weak symbols of the file open on fd (read
 * with pread; the file offset is left alone). On OK the caller frees the
 * list with psx_elf_exports_free; otherwise err says why. */
int psx_elf_read_exports(int fd, psx_elf_exports *out, char *err, size_t err_size);
void psx_elf_exports_free(psx_elf_exports *e);
static inline const char *psx_elf_export_name(const psx_elf_exports *e, int32_t i) {
    return e->names + e->name_offsets[i];
}

#ifdef __cplusplus
}
#endif

#endif
