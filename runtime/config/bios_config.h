// BIOS profiles: the TOML file that describes one BIOS image as an input to
// code generation (its image file, load and entry addresses, checksum and
// the generator's tables). Also the model-token rule and the same-model
// lookup that find a user's dump under another file name; the host's BIOS
// resolution shares them. Keeps no state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvalenV4 {

struct BiosVector {
    uint32_t ram_addr = 0;
    uint32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    uint32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddressCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_ram = false;
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    enum class Resume : uint32_t { Jalr = 0, Fallthrough = 1, None = 2 };
    uint32_t ram_addr = 0;
    uint32_t len = 0x10;
    Resume resume = Resume::Jalr;
};

struct BiosConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool image_redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddressCopy> address_copies;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;
    uint32_t deliver_event_ret = 0;
};

// Reads and checks a profile; throws std::runtime_error with a message
// that begins with the profile's absolute path (or toml11's own errors for
// a missing required key or a value of the wrong type).
BiosConfig load_bios_config(const std::filesystem::path &path);

// The model a dump's file name names: the name without its last extension,
// only the part after its last '-', upper-cased ("psx-scph5501.bin" gives
// "SCPH5501").
std::string bios_model_token(const std::filesystem::path &path);

// path itself when it is empty or names an existing non-folder; otherwise
// the first regular .bin/.rom file of the same model in path's folder, then
// in that folder's "bios" subfolder; else path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path &path);

} // namespace QuorvalenV4
