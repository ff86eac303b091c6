// The trusted plugin registry (callbacks and hook lists compiled into the
// program, found by id), the built-in resolver registry, their C entry
// points, and the audit of registered plugins against package manifests.
#include <system_error>

#include "modpkg/mod_audit.h"
#include "modpkg/mod_packages.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

namespace {

// One id's record. Each callback slot is filled at most once, while the hook lists grow. A record
// can exist with nothing in it: a guest function refused for a taken address still leaves the
// entry that operator[] made for a new id. Queries therefore look at the contents, not just at
// whether the id is found.
struct RegisteredPlugin {
    ModPlainCallback savestate = nullptr;
    ModPlainCallback activation = nullptr;
    ModPlainCallback session_reset = nullptr;
    ModPlainCallback vblank = nullptr;
    ModPcmCallback pcm = nullptr;
    // Addresses here are kept as the plugin gave them. The two lists below hold masked physical
    // addresses instead, so comparisons against this list must mask both sides.
    std::vector<ModFunctionEntryHook> function_entry_hooks;
    std::vector<ModFunctionEntryHook> guest_functions;
    std::vector<ModInstructionHook> instruction_hooks;
    // A marker with no callback behind it. It counts in mod_plugin_registered and
    // mod_plugins_run_during_frames, but has_any_registration ignores it.
    bool function_override = false;
};

// The registries: plugins, built-in resolvers and media preparers by id.
// sealed is set when a manager first scans: from then on the registries
// only answer queries, so nothing loaded later can add code to a session.
struct Registries {
    std::map<std::string, RegisteredPlugin> plugins;
    std::map<std::string, ModBuiltinResolver> resolvers;
    std::map<std::string, ModMediaPreparer> preparers;
    bool sealed = false;
};

// What the program registered at start-up (its static registrations), kept
// the first time tests ask for it so that every test can start from it.
struct StartupRegistries {
    Registries kept;
    bool taken = false;
};

// The registries in force and the start-up copy, built on first use:
// plugins register from static initialisers.
struct RegistryState {
    Registries live;
    StartupRegistries startup;
};
// A function-local static is constructed on the first call, so a registration from another
// translation unit's static initialiser can't reach maps that don't exist yet.
RegistryState &registry_state() {
    static RegistryState s;
    return s;
}
Registries &registries() { return registry_state().live; }
StartupRegistries &startup_registries() { return registry_state().startup; }

std::map<std::string, RegisteredPlugin> &registered_plugins() { return registries().plugins; }
std::map<std::string, ModBuiltinResolver> &builtin_resolvers() { return registries().resolvers; }
bool &registries_sealed() { return registries().sealed; }

// Drops the top three address bits, so mirrors of one location compare equal: 0x80010000,
// 0xA0010000 and 0x00010000 all become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1fffffff;
constexpr uint32_t kHighestGuestAddress = 0xBFFFFFFF;

// The common gate for plugins, resolvers and preparers alike. Each registration passes it before
// touching a map, so a sealed registry or a bad id changes nothing.
bool open_for(const std::string &id) { return !registries_sealed() && valid_id(id); }

const RegisteredPlugin *find_plugin(const std::string &id) {
    auto it = registered_plugins().find(id);
    return it == registered_plugins().end() ? nullptr : &it->second;
}

// The pointer to member picks the slot, so one body serves the five callback kinds. The first
// registration wins: a second one for the same id and slot returns false and leaves the earlier
// callback in place.
template <typename Callback>
bool register_slot(const std::string &id, Callback callback, Callback RegisteredPlugin::*slot) {
    if (!open_for(id) || !callback) return false;
    RegisteredPlugin &record = registered_plugins()[id];
    if (record.*slot) return false;
    record.*slot = callback;
    return true;
}

// Looks at one plugin's hooks only, so two different plugins may hook the same function entry.
bool entry_address_taken(const RegisteredPlugin &record, uint32_t address) {
    for (const ModFunctionEntryHook &hook : record.function_entry_hooks)
        if ((hook.address & kPhysicalMask) == (address & kPhysicalMask)) return true;
    return false;
}

// Takes an entry callback or a filter, with the other one null. Both kinds share one list and one
// duplicate check, so a plugin can't hold an entry hook and a filter at the same address, even
// through mirrors such as 0x80012340 and 0xA0012340.
bool register_entry(const std::string &id, uint32_t address, ModEntryCallback entry,
                    ModFilterCallback filter) {
    if (!open_for(id) || (!entry && !filter) || address == 0) return false;
    RegisteredPlugin &record = registered_plugins()[id];
    if (entry_address_taken(record, address)) return false;
    record.function_entry_hooks.push_back({address, entry, filter});
    return true;
}

// Instruction hooks sit on word-aligned main-RAM instructions only.
bool valid_instruction_address(uint32_t address) {
    // The low two mask bits demand word alignment, and bits 23 to 28 must be clear, which keeps
    // the physical address below 0x00800000. So 0x80012344 passes, 0x80012346 fails on alignment,
    // 0x1F801000 fails on the high bits and 0xC0000000 fails the first test.
    return address <= kHighestGuestAddress && (address & 0x1f800003) == 0;
}

// The top six bits of a MIPS instruction are its opcode. 0x8C820000 gives 0x23, a word load, and
// is accepted; 0x24020001 gives 0x09, an add immediate, and is refused. 0x32 and 0x3A are the
// coprocessor 2 load and store.
bool load_or_store(uint32_t instruction) {
    switch (instruction >> 26) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x32: case 0x3A:
        return true;
    default:
        return false;
    }
}

// Leaves out function_override, so a plugin with only the marker isn't listed by
// mod_registered_plugin_ids and the audit doesn't look at it.
bool has_any_registration(const RegisteredPlugin &record) {
    return record.savestate || record.activation || record.session_reset || record.vblank ||
           record.pcm || !record.function_entry_hooks.empty() || !record.guest_functions.empty() ||
           !record.instruction_hooks.empty();
}

// An unknown id or an empty slot does nothing, so callers needn't check first which callbacks a
// plugin has.
void invoke(const std::string &id, ModPlainCallback RegisteredPlugin::*slot) {
    const RegisteredPlugin *record = find_plugin(id);
    if (record && record->*slot) (record->*slot)();
}

} // namespace

bool mod_register_savestate_plugin(const std::string &id, ModPlainCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::savestate);
}
bool mod_register_activation_plugin(const std::string &id, ModPlainCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string &id, ModPlainCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string &id, ModPlainCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string &id, ModPcmCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::pcm);
}

bool mod_register_guest_function_plugin(const std::string &id, uint32_t address,
                                        ModEntryCallback function) {
    if (!open_for(id) || !function) return false;
    // The window is tested on the masked address: 0x8F000010 becomes 0x0F000010 and is accepted,
    // while 0x80010000 becomes 0x00010000 and is refused.
    const uint32_t physical = address & kPhysicalMask;
    // Host guest functions live in a window no real code occupies.
    if ((address & 3) != 0 || address > kHighestGuestAddress || physical < 0x0F000000 ||
        physical > 0x0FFFFFFF)
        return false;
    RegisteredPlugin &record = registered_plugins()[id];
    // Guest function addresses are unique across all plugins, unlike entry hooks, which are
    // checked within one plugin. Stored addresses are already masked, so a plain comparison is
    // enough.
    for (const auto &[other_id, other] : registered_plugins())
        for (const ModFunctionEntryHook &hook : other.guest_functions)
            if (hook.address == physical) return false;
    record.guest_functions.push_back({physical, function, nullptr});
    return true;
}

bool mod_register_function_entry_plugin(const std::string &id, uint32_t address,
                                        ModEntryCallback hook) {
    return hook && register_entry(id, address, hook, nullptr);
}

bool mod_register_function_filter_plugin(const std::string &id, uint32_t address,
                                         ModFilterCallback filter) {
    return filter && register_entry(id, address, nullptr, filter);
}

bool mod_register_instruction_plugin(const std::string &id, uint32_t address,
                                     uint32_t instruction, ModEntryCallback hook) {
    if (!open_for(id) || !hook || !valid_instruction_address(address)) return false;
    const uint32_t physical = address & kPhysicalMask;
    RegisteredPlugin &record = registered_plugins()[id];
    // Any hook this plugin already has at the address blocks a new one, whatever instruction word
    // it was registered with and whether it is an instruction or a memory address hook.
    for (const ModInstructionHook &existing : record.instruction_hooks)
        if (existing.address == physical) return false;
    record.instruction_hooks.push_back({physical, instruction, hook, nullptr});
    return true;
}

bool mod_register_memory_address_plugin(const std::string &id, uint32_t address,
                                        uint32_t instruction, ModMemoryAddressCallback hook) {
    // The hook concerns the address a load or store uses, so any other instruction word is refused
    // before the registry is consulted.
    if (!load_or_store(instruction)) return false;
    if (!open_for(id) || !hook || !valid_instruction_address(address)) return false;
    const uint32_t physical = address & kPhysicalMask;
    RegisteredPlugin &record = registered_plugins()[id];
    // A duplicate here is another memory address hook with the same address and the same
    // instruction word. Entries with a different word at that address may stand side by side.
    for (const ModInstructionHook &existing : record.instruction_hooks)
        if (existing.memory_address && existing.address == physical &&
            existing.instruction == instruction)
            return false;
    record.instruction_hooks.push_back({physical, instruction, nullptr, hook});
    return true;
}

bool mod_register_function_override_marker(const std::string &id) {
    if (!open_for(id)) return false;
    RegisteredPlugin &record = registered_plugins()[id];
    if (record.function_override) return false;
    record.function_override = true;
    return true;
}

// Needs real content, since an empty record may be left behind by a refused registration.
bool mod_plugin_registered(const std::string &id) {
    const RegisteredPlugin *record = find_plugin(id);
    return record && (has_any_registration(*record) || record->function_override);
}

// Savestate, activation, session reset and PCM callbacks don't count here: a plugin with only
// those leaves the answer false.
bool mod_plugins_run_during_frames() {
    for (const auto &[id, record] : registered_plugins())
        if (record.vblank || !record.function_entry_hooks.empty() || !record.guest_functions.empty() ||
            !record.instruction_hooks.empty() || record.function_override)
            return true;
    return false;
}

// The map is ordered, so the ids come out sorted and without duplicates.
std::vector<std::string> mod_registered_plugin_ids() {
    std::vector<std::string> ids;
    for (const auto &[id, record] : registered_plugins())
        if (has_any_registration(record)) ids.push_back(id);
    return ids;
}

ModPcmCallback mod_pcm_callback(const std::string &id) {
    const RegisteredPlugin *record = find_plugin(id);
    return record ? record->pcm : nullptr;
}

// Returns a copy, so the caller's list stays valid if the registry is later cleared or restored.
// The other hook list getters do the same.
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string &id) {
    const RegisteredPlugin *record = find_plugin(id);
    return record ? record->guest_functions : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string &id) {
    const RegisteredPlugin *record = find_plugin(id);
    return record ? record->function_entry_hooks : std::vector<ModFunctionEntryHook>{};
}

std::vector<ModInstructionHook> mod_instruction_hooks(const std::string &id) {
    const RegisteredPlugin *record = find_plugin(id);
    return record ? record->instruction_hooks : std::vector<ModInstructionHook>{};
}

void mod_invoke_activation_plugin(const std::string &id) {
    invoke(id, &RegisteredPlugin::activation);
}
void mod_invoke_vblank_plugin(const std::string &id) { invoke(id, &RegisteredPlugin::vblank); }
void mod_invoke_savestate_plugin(const std::string &id) {
    invoke(id, &RegisteredPlugin::savestate);
}

// Runs the callbacks in id order while iterating over the live map, so a session reset callback
// must not clear or restore the registries.
void mod_reset_plugin_sessions() {
    for (const auto &[id, record] : registered_plugins())
        if (record.session_reset) record.session_reset();
}

// emplace doesn't replace an existing entry, so a second resolver under the same name returns
// false and the first one stays.
bool mod_register_builtin_resolver(const std::string &name, ModBuiltinResolver resolver) {
    if (!open_for(name) || !resolver) return false;
    return builtin_resolvers().emplace(name, std::move(resolver)).second;
}

// The pointer leads into the map. Later registrations leave it valid, but clearing or restoring
// the registries ends its life. The same holds for mod_find_media_preparer.
const ModBuiltinResolver *mod_find_builtin_resolver(const std::string &name) {
    auto it = builtin_resolvers().find(name);
    return it == builtin_resolvers().end() ? nullptr : &it->second;
}

namespace {

std::map<std::string, ModMediaPreparer> &media_preparers() { return registries().preparers; }

} // namespace

// Only the primary function is required. The secondary is stored unchecked, so whoever uses the
// preparer must allow for an empty one.
bool mod_register_media_preparer(const std::string &id, ModMediaPreparerFunction primary,
                                 ModMediaPreparerFunction secondary) {
    if (!open_for(id) || !primary) return false;
    return media_preparers().emplace(id, ModMediaPreparer{std::move(primary), std::move(secondary)}).second;
}

const ModMediaPreparer *mod_find_media_preparer(const std::string &id) {
    auto it = media_preparers().find(id);
    return it == media_preparers().end() ? nullptr : &it->second;
}

// Copies only on the first call. The functions that seal, clear or restore call this before they
// change anything, so the copy holds what was registered up to the first of those calls.
void mod_keep_startup_registries_for_tests() {
    StartupRegistries &s = startup_registries();
    if (s.taken) return;
    s.kept = registries();
    // A restore copies the whole struct, flag included, so this false is what reopens registration
    // after a restore.
    s.kept.sealed = false;
    s.taken = true;
}

// The keep call must come first. Without it, a restore made before any copy was taken would
// overwrite the live registries with empty ones.
void mod_restore_startup_registries_for_tests() {
    mod_keep_startup_registries_for_tests();
    registries() = startup_registries().kept;
}

void mod_seal_registries() {
    mod_keep_startup_registries_for_tests();
    registries_sealed() = true;
}

// Empties only the plugin map; resolvers and preparers stay. The seal is a single flag, though, so
// all three registries accept registrations again.
void mod_clear_plugins_for_tests() {
    mod_keep_startup_registries_for_tests();
    registered_plugins().clear();
    registries_sealed() = false;
}

void mod_clear_builtin_resolvers_for_tests() {
    mod_keep_startup_registries_for_tests();
    builtin_resolvers().clear();
    registries_sealed() = false;
}

// ---- Audit ----

namespace {

// The name is compared first, so other files cost no status query. A symbolic link, or an entry
// whose type isn't known, is looked up again with fs::status, which follows links: a link to a
// regular file counts, while a dangling link or a directory of that name doesn't.
bool regular_manifest(const fs::directory_entry &entry) {
    if (entry.path().filename() != "manifest.toml") return false;
    std::error_code ec;
    fs::file_status st = entry.symlink_status(ec);
    if (ec || st.type() == fs::file_type::symlink || st.type() == fs::file_type::none ||
        st.type() == fs::file_type::unknown)
        st = fs::status(entry.path(), ec);
    return !ec && st.type() == fs::file_type::regular;
}

} // namespace

// Gathers the plugin ids declared by manifests under the roots, then lists registered ids that
// none of them declares. Errors are collected without stopping the audit. A manifest that can't be
// read adds nothing to the declared set, so its plugins may show up as undeclared; read errors
// before trusting that list.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string> &roots) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const std::string &root_text : roots) {
        const fs::path root(root_text);
        std::error_code ec;
        if (!fs::is_directory(fs::status(root, ec)) || ec) {
            audit.errors.push_back(root.string() + ": not a directory");
            continue;
        }
        // On failure the error code is set and the loop below doesn't start. By default this
        // iterator doesn't descend into linked directories.
        fs::recursive_directory_iterator it(root, ec), end;
        // The error code form of increment reports failures without throwing. A failure ends the
        // walk of this root only; what was found before it is kept, and the error is recorded
        // after the loop.
        for (; !ec && it != end; it.increment(ec)) {
            if (!regular_manifest(*it)) continue;
            ModPackage package;
            std::string message;
            if (!ModPackageManager::read_manifest(it->path(), &package, &message)) {
                // The reader's message already names the manifest.
                audit.errors.push_back(message);
                continue;
            }
            audit.manifests++;
            // The set merges ids that several manifests or overlapping roots declare, while
            // audit.manifests still counts each manifest read.
            for (const ModPlugin &plugin : package.plugins) declared.insert(plugin.id);
        }
        if (ec) audit.errors.push_back(root.string() + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string &id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

} // namespace QuorvalenV4

namespace {

// Adapts the C entry points to the C++ functions. A null id must be stopped here, since building a
// std::string from a null pointer is undefined; a null callback is passed on and refused by
// register_slot. The result is 1 when registered and 0 when refused.
template <typename Callback, typename Register>
int register_c(const char *id, Callback callback, Register reg) {
    if (!id) return 0;
    return reg(std::string(id), callback) ? 1 : 0;
}

} // namespace

extern "C" int psx_mod_register_activation_plugin(const char *id, void (*callback)(void)) {
    return register_c(id, callback, QuorvalenV4::mod_register_activation_plugin);
}
extern "C" int psx_mod_register_session_reset_plugin(const char *id, void (*callback)(void)) {
    return register_c(id, callback, QuorvalenV4::mod_register_session_reset_plugin);
}
extern "C" int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void)) {
    return register_c(id, callback, QuorvalenV4::mod_register_vblank_plugin);
}
extern "C" int psx_mod_register_pcm_plugin(const char *id,
                                           void (*callback)(int16_t *samples, uint32_t count)) {
    return register_c(id, callback, QuorvalenV4::mod_register_pcm_plugin);
}
extern "C" int psx_mod_register_savestate_plugin(const char *id, void (*callback)(void)) {
    return register_c(id, callback, QuorvalenV4::mod_register_savestate_plugin);
}
