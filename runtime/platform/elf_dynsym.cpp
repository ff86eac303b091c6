// A bounded reader of the section headers and the dynamic symbol table of
// an ELF64 x86-64 shared object. Every offset and size read from the file
// is checked against the file's size before it is used.
#include "platform/elf_dynsym.h"

#include <elf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The dynamic symbol table of a module with 32768 routines is ~1 MiB;
// this is far beyond any module and keeps a hostile size from allocating.
constexpr uint64_t kMaxTableBytes = 256ull << 20;

bool read_at(int fd, void *buf, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, static_cast<char *>(buf) + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool in_file(uint64_t offset, uint64_t size, uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

int bad(char *err, size_t err_size, const char *why) {
    if (err && err_size) snprintf(err, err_size, "%s", why);
    return PSX_ELF_EXPORTS_BAD;
}

}  // namespace

extern "C" {

void psx_elf_exports_free(psx_elf_exports *e) {
    if (!e) return;
    free(e->name_offsets);
    free(e->values);
    free(e->names);
    memset(e, 0, sizeof *e);
}

int psx_elf_read_exports(int fd, psx_elf_exports *out, char *err, size_t err_size) {
    memset(out, 0, sizeof *out);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return bad(err, err_size, "not a regular file");
    const uint64_t file_size = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr eh;
    if (file_size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0)) return bad(err, err_size, "too short for ELF");
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return bad(err, err_size, "not an ELF file");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_X86_64)
        return bad(err, err_size, "not an x86-64 ELF file");
    if (eh.e_type != ET_DYN) return bad(err, err_size, "not a shared library");
    if (eh.e_shoff == 0) {
        if (err && err_size) snprintf(err, err_size, "no section headers");
        return PSX_ELF_EXPORTS_NONE;
    }
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return bad(err, err_size, "unexpected section header size");
    uint64_t shnum = eh.e_shnum;
    if (shnum == 0) {
        // Many sections: the count is kept in the first header.
        Elf64_Shdr first;
        if (!in_file(eh.e_shoff, sizeof first, file_size) || !read_at(fd, &first, sizeof first, eh.e_shoff))
            return bad(err, err_size, "section headers outside the file");
        shnum = first.sh_size;
    }
    if (shnum == 0 || shnum > kMaxTableBytes / sizeof(Elf64_Shdr) ||
        !in_file(eh.e_shoff, shnum * sizeof(Elf64_Shdr), file_size))
        return bad(err, err_size, "section headers outside the file");
    Elf64_Shdr *sh = static_cast<Elf64_Shdr *>(malloc(shnum * sizeof(Elf64_Shdr)));
    if (!sh) return bad(err, err_size, "out of memory");
    if (!read_at(fd, sh, shnum * sizeof(Elf64_Shdr), eh.e_shoff)) {
        free(sh);
        return bad(err, err_size, "cannot read section headers");
    }
    const Elf64_Shdr *dynsym = nullptr;
    for (uint64_t i = 0; i < shnum && !dynsym; i++)
        if (sh[i].sh_type == SHT_DYNSYM) dynsym = &sh[i];
    if (!dynsym) {
        free(sh);
        if (err && err_size) snprintf(err, err_size, "no dynamic symbol table");
        return PSX_ELF_EXPORTS_NONE;
    }
    if (dynsym->sh_entsize != sizeof(Elf64_Sym) || dynsym->sh_link >= shnum ||
        dynsym->sh_size > kMaxTableBytes || !in_file(dynsym->sh_offset, dynsym->sh_size, file_size)) {
        free(sh);
        return bad(err, err_size, "dynamic symbol table outside the file");
    }
    const Elf64_Shdr strtab = sh[dynsym->sh_link];
    const uint64_t sym_off = dynsym->sh_offset, sym_count = dynsym->sh_size / sizeof(Elf64_Sym);
    free(sh);
    if (strtab.sh_type != SHT_STRTAB || strtab.sh_size == 0 || strtab.sh_size > kMaxTableBytes ||
        !in_file(strtab.sh_offset, strtab.sh_size, file_size))
        return bad(err, err_size, "dynamic string table outside the file");

    Elf64_Sym *syms = static_cast<Elf64_Sym *>(malloc(sym_count ? sym_count * sizeof(Elf64_Sym) : 1));
    char *strs = static_cast<char *>(malloc(strtab.sh_size + 1));
    uint32_t *offsets = static_cast<uint32_t *>(malloc((sym_count ? sym_count : 1) * sizeof(uint32_t)));
    uint64_t *values = static_cast<uint64_t *>(malloc((sym_count ? sym_count : 1) * sizeof(uint64_t)));
    if (!syms || !strs || !offsets || !values || !read_at(fd, syms, sym_count * sizeof(Elf64_Sym), sym_off) ||
        !read_at(fd, strs, strtab.sh_size, strtab.sh_offset)) {
        free(syms);
        free(strs);
        free(offsets);
        free(values);
        return bad(err, err_size, "cannot read the dynamic symbol table");
    }
    strs[strtab.sh_size] = '\0';
    int32_t n = 0;
    for (uint64_t i = 1; i < sym_count; i++) {
        const Elf64_Sym &s = syms[i];
        unsigned bind = ELF64_ST_BIND(s.st_info), vis = ELF64_ST_VISIBILITY(s.st_other);
        if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
        if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
        if (s.st_name == 0 || s.st_name >= strtab.sh_size) continue;
        offsets[n] = s.st_name;
        values[n] = s.st_value;
        n++;
    }
    free(syms);
    out->count = n;
    out->name_offsets = offsets;
    out->values = values;
    out->names = strs;
    return PSX_ELF_EXPORTS_OK;
}

}  // extern "C"
