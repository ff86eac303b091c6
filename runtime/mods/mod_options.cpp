// Option values of the committed plan, live overrides, resource paths and
// the HD texture pack of the running plugin's feature, the forced-vsync
// note, and the feature lists of netplay mod plans.
#include "mods/mod_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_host_frame.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay.h"

namespace QuorvalenV4 {

// Answers plugins' questions about the committed plan (option values, resource paths, the HD
// texture pack) and lays live overrides over its options. A read takes the override if there is
// one, else the catalogue's value for the plan. A live change stores its override first, then
// tells the feature's callbacks, and takes it back unless one accepts. The "current" calls rely on
// current_plugin in the shared runtime state and do nothing while it is null. The list functions
// parse netplay text of the form feature=option~value+option~value,feature and use none of the
// override state.
int (*g_mod_options_netplay_active)(void) = psx_netplay_active;

namespace {

using modrt::RuntimeMods;
using Plugin = ModResolution::Plugin;

// The live option overrides (package 0x1F feature 0x1F option -> value),
// the change callbacks and the features that force vsync. Built on first
// use: callbacks register from static initialisers.
struct OptionsState {
    // Keyed by override_key(). Entries stay until a reset clears the whole map.
    std::map<std::string, std::string> live_overrides;
    // Keyed by plugin id. The resets leave it alone, because registrations made by static
    // initialisers would not be made a second time.
    std::map<std::string, psx_mod_option_changed_fn> option_changed;
    // Holds "package/feature". Inserting here doubles as the said-once test of
    // mod_runtime_note_vsync_forced_off().
    std::set<std::string> forced_vsync;
};
OptionsState &options_state() {
    static OptionsState s;
    return s;
}
std::map<std::string, std::string> &live_overrides() { return options_state().live_overrides; }
std::map<std::string, psx_mod_option_changed_fn> &option_changed_registry() { return options_state().option_changed; }
std::set<std::string> &forced_vsync() { return options_state().forced_vsync; }

// The separators keep the parts apart: without them ("ab", "c", "d") and ("a", "bc", "d") would
// both give "abcd". The pointers must not be null; both callers check that first.
std::string override_key(const char *package, const char *feature, const char *option) {
    std::string key(package);
    key += '\x1f';
    key += feature;
    key += '\x1f';
    key += option;
    return key;
}

// Both flags are needed before committed is read.
bool plan_in_force(const RuntimeMods &mods) { return mods.initialised && mods.plan_committed; }
bool plan_has_plugins(const RuntimeMods &mods) { return plan_in_force(mods) && !mods.committed.plugins.empty(); }
bool names(const Plugin &p, const char *package, const char *feature) {
    return p.package == package && p.feature == feature;
}

// Copies text with its NUL when it is non-empty and fits whole.
int copy_whole(const std::string &text, char *dst, size_t dst_len) {
    // The + 1 is the NUL: "640x480" has 7 characters and needs a dst_len of 8. On failure dst is
    // not touched, so callers empty it beforehand.
    if (text.empty() || dst_len < text.size() + 1) return 0;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return 1;
}

// The first resource of the committed plan for the running plugin's
// feature with that id.
const ModResolution::Resource *current_resource(const char *resource_id) {
    const RuntimeMods &mods = modrt::state();
    // Every way of having no answer ends in null, so callers need a single test. The pointer that
    // is returned leads into mods.committed.resources and must not be kept beyond a change of the
    // plan.
    if (!resource_id || !resource_id[0] || !plan_in_force(mods) || !mods.current_plugin) return nullptr;
    const Plugin &p = *mods.current_plugin;
    for (const ModResolution::Resource &r : mods.committed.resources)
        if (r.package == p.package && r.feature == p.feature && r.id == resource_id) return &r;
    return nullptr;
}

} // namespace

namespace modrt {
// Only the overrides go; callbacks and the forced-vsync set stay.
void reset_live_options() { live_overrides().clear(); }
} // namespace modrt

void reset_live_option_overrides() { live_overrides().clear(); }

// The key must be put together just as mod_runtime_note_vsync_forced_off() does it, or the lookup
// misses.
bool mod_vsync_forced_off(const std::string &package_id, const std::string &feature_id) {
    return forced_vsync().count(package_id + "/" + feature_id) != 0;
}

// "hud=scale~2" gives "hud" and "scale~2"; "a=b=c" gives "a" and "b=c". Without '=' the position
// is npos, so substr() returns the whole token as the name and the options are set to empty.
// Either output may be null.
void feat_token_split(const std::string &token, std::string *name, std::string *options) {
    const size_t eq = token.find('=');
    if (name) *name = token.substr(0, eq);
    if (options) *options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

namespace {
// Calls visit for the pieces between commas until it returns false. Empty pieces are visited too:
// "a,,b" gives "a", "" and "b", and an empty list gives one empty token, which is why both callers
// return early on an empty list.
template <typename Visit>
void each_token(const std::string &list, Visit &&visit) {
    size_t at = 0;
    while (true) {
        const size_t comma = list.find(',', at);
        if (!visit(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at))) return;
        if (comma == std::string::npos) return;
        at = comma + 1;
    }
}
} // namespace

int feat_csv_wants(const std::string &list, const std::string &feature_id) {
    if (list.empty()) return 0;
    int wanted = 0;
    // Whole names are compared, so a token "hud2" does not match "hud". Returning false on a hit
    // ends the walk.
    each_token(list, [&](const std::string &token) {
        std::string name;
        feat_token_split(token, &name, nullptr);
        if (name == feature_id) wanted = 1;
        return !wanted;
    });
    return wanted;
}

int feat_csv_apply_options(ModPackageManager &manager, const std::string &package_id, const std::string &feature_id,
                           const std::string &list, std::string *error) {
    if (list.empty()) return 1;
    std::optional<std::string> options;
    each_token(list, [&](const std::string &token) {
        std::string name, part;
        feat_token_split(token, &name, &part);
        // A token that names the feature without settings is passed over: in "hud,hud=scale~2" the
        // second one is used.
        if (name == feature_id && !part.empty()) options = part;
        return !options;
    });
    if (!options) return 1;
    const std::string subject = package_id + "/" + feature_id;
    auto refuse = [&](const std::string &why) {
        if (error) *error = why;
        return 0;
    };
    std::string settings = *options;
    // One trailing '+' is accepted: "scale~2+" is read as "scale~2" rather than ending in an empty
    // setting, which would be refused. back() is valid because only a non-empty part is ever
    // stored in options.
    if (settings.back() == '+') settings.pop_back();
    size_t at = 0;
    while (true) {
        const size_t plus = settings.find('+', at);
        const std::string setting = settings.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        const size_t tilde = setting.find('~');
        // A setting needs a name before its first '~', so "scale" and "~2" are refused. "scale~"
        // hands an empty value to the manager, and "a~b~c" sets a to "b~c".
        if (tilde == std::string::npos || tilde == 0) return refuse(subject + ": malformed option in netplay mod plan");
        const std::string option = setting.substr(0, tilde);
        std::string why;
        // Settings go to the manager one by one from the left, so those ahead of a refused one
        // have already been set. The manager's own reason is preferred; the built message covers
        // the case where it gave none.
        if (!manager.set_feature_option(package_id, feature_id, option, setting.substr(tilde + 1), &why))
            return refuse(why.empty() ? subject + ": unsupported netplay option " + option : why);
        if (plus == std::string::npos) return 1;
        at = plus + 1;
    }
}

} // namespace QuorvalenV4

using namespace QuorvalenV4;

extern "C" int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id,
                                    char *dst, unsigned dst_len) {
    // Done before any check, so that failing returns leave an empty string in a usable buffer.
    if (dst && dst_len) dst[0] = 0;
    if (!package_id || !feature_id || !option_id || !dst || !dst_len) return 0;
    const RuntimeMods &mods = modrt::state();
    if (!plan_in_force(mods)) return 0;
    const auto &overrides = live_overrides();
    const auto live = overrides.find(override_key(package_id, feature_id, option_id));
    // An override wins even when it is empty: copy_whole() then returns 0 and the plan's value is
    // not consulted.
    const std::string value = live != overrides.end()
                                  ? live->second
                                  : mods.catalogue.feature_option_value(mods.committed, package_id, feature_id,
                                                                        option_id);
    return copy_whole(value, dst, dst_len);
}

extern "C" int psx_mod_current_option_value(const char *option_id, char *dst, int dst_len) {
    if (dst && dst_len > 0) dst[0] = 0;
    const Plugin *current = modrt::state().current_plugin;
    // The length is signed here and must be tested before the cast, which would turn -1 into a
    // huge size. A null option_id or dst is caught by the function called next.
    if (!current || dst_len <= 0) return 0;
    return psx_mod_option_value(current->package.c_str(), current->feature.c_str(), option_id, dst,
                                static_cast<unsigned>(dst_len));
}

extern "C" int psx_mod_register_option_changed_plugin(const char *plugin_id, psx_mod_option_changed_fn callback) {
    if (!plugin_id || !plugin_id[0] || !callback) return 0;
    // The id is not compared with a plan, since registration may come before there is one;
    // psx_mod_option_live_capable() matches it against the plan's plugins later.
    option_changed_registry()[plugin_id] = callback;
    return 1;
}

extern "C" int psx_mod_option_live_capable(const char *package_id, const char *feature_id) {
    const RuntimeMods &mods = modrt::state();
    if (!package_id || !feature_id || !plan_has_plugins(mods)) return 0;
    const auto &registry = option_changed_registry();
    for (const Plugin &p : mods.committed.plugins)
        if (names(p, package_id, feature_id) && registry.count(p.id)) return 1;
    return 0;
}

std::vector<std::string> QuorvalenV4::mod_live_capable_features() {
    std::vector<std::string> keys;
    const RuntimeMods &mods = modrt::state();
    if (!plan_has_plugins(mods)) return keys;
    const auto &registry = option_changed_registry();
    for (const Plugin &p : mods.committed.plugins) {
        if (!registry.count(p.id)) continue;
        std::string key = p.package + "\n" + p.feature;
        // A feature with several registered plugins gives one key, placed where its first such
        // plugin stands in the plan.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
    return keys;
}

extern "C" int psx_mod_option_live_host_only(const char *package_id, const char *feature_id) {
    const RuntimeMods &mods = modrt::state();
    if (!package_id || !feature_id || !plan_has_plugins(mods)) return 0;
    // Keeps a feature that has no plugin in the plan from passing as host-only merely because no
    // plugin contradicted it.
    bool named = false;
    for (const Plugin &p : mods.committed.plugins) {
        if (!names(p, package_id, feature_id)) continue;
        if (!p.host_only) return 0;
        named = true;
    }
    return named ? 1 : 0;
}

std::vector<std::string> QuorvalenV4::mod_host_only_features() {
    std::vector<std::string> keys;
    const RuntimeMods &mods = modrt::state();
    if (!plan_has_plugins(mods)) return keys;
    for (const Plugin &p : mods.committed.plugins) {
        std::string key = p.package + "\n" + p.feature;
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        if (psx_mod_option_live_host_only(p.package.c_str(), p.feature.c_str())) keys.push_back(std::move(key));
    }
    return keys;
}

extern "C" int psx_mod_set_option_live(const char *package_id, const char *feature_id, const char *option_id,
                                       const char *value) {
    if (!package_id || !feature_id || !option_id || !value) return 0;
    RuntimeMods &mods = modrt::state();
    // Comes before the capability test, so during netplay the answer is -1 for an unknown feature
    // and for one that is not host-only, even if it takes no live changes at all.
    if (g_mod_options_netplay_active()) {
        const ModFeature *feature = mods.catalogue.selected_feature(package_id, feature_id);
        if (!feature || !feature->host_only) return -1;
    }
    if (!plan_has_plugins(mods) || !psx_mod_option_live_capable(package_id, feature_id)) return 0;
    auto &overrides = live_overrides();
    const std::string key = override_key(package_id, feature_id, option_id);
    const auto before = overrides.find(key);
    // Copied out before the map is written. The optional tells "no override" from "an empty
    // override", which put_back() has to restore differently.
    const std::optional<std::string> previous =
        before != overrides.end() ? std::optional<std::string>(before->second) : std::nullopt;
    auto put_back = [&] {
        if (previous)
            overrides[key] = *previous;
        else
            overrides.erase(key);
    };
    // Stored before the callbacks run, so a plugin that reads the option inside its callback
    // already gets the new value.
    overrides[key] = value;
    const auto &registry = option_changed_registry();
    bool accepted = false;
    try {
        // Every plugin of the feature with a callback is told, also after one has accepted; a
        // single acceptance keeps the value.
        for (const Plugin &p : mods.committed.plugins) {
            if (!names(p, package_id, feature_id)) continue;
            const auto callback = registry.find(p.id);
            if (callback == registry.end()) continue;
            // The entry context is saved before the fields below are set for the callback, and
            // restored after a normal return and after a throw alike.
            FunctionEntryContext saved;
            mod_runtime_function_entry_context_save(&saved);
            // Makes the "current" calls inside the callback answer for this plugin and its
            // feature.
            mods.current_plugin = &p;
            mods.current_cpu = nullptr;
            mods.plugin_finished = false;
            int applied = 0;
            try {
                applied = callback->second(option_id, value);
            } catch (...) {
                mod_runtime_function_entry_context_restore(&saved);
                throw;
            }
            mod_runtime_function_entry_context_restore(&saved);
            if (applied) accepted = true;
        }
    } catch (...) {
        // A plugin that failed leaves the value as it was before the call.
        put_back();
        throw;
    }
    if (accepted) return 1;
    put_back();
    return 0;
}

extern "C" int psx_mod_current_resource_path(const char *resource_id, char *out, unsigned out_len) {
    if (out && out_len) out[0] = 0;
    if (!out || !out_len) return 0;
    const ModResolution::Resource *r = current_resource(resource_id);
    return r ? copy_whole(r->path.string(), out, out_len) : 0;
}

extern "C" int psx_mod_set_hd_texture_pack(const char *resource_id, int replacements, int dumping) {
    const ModResolution::Resource *r = current_resource(resource_id);
    const std::string path = r ? r->path.string() : std::string();
    // An unknown id and an empty path fail the same way. The longest path let through has 4095
    // characters, which with its NUL fills 4096 bytes.
    if (path.empty() || path.size() >= 4096) {
        std::fputs("quorvalen: HD textures require a selected pack folder\n", stderr);
        return 0;
    }
    char message[512] = "";
    if (!gpu_hd_textures_configure(path.c_str(), replacements, dumping, message, sizeof message)) {
        std::fprintf(stderr, "quorvalen: HD textures: %s\n", message);
        return 0;
    }
    std::printf("quorvalen: HD textures: %s (replacements %s, dumping %s)\n", path.c_str(), replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

extern "C" void mod_runtime_note_vsync_forced_off(void) {
    const RuntimeMods &mods = modrt::state();
    const Plugin *current = mods.current_plugin;
    if (!current || current->package.empty() || current->feature.empty()) return;
    const std::string subject = current->package + "/" + current->feature;
    // A repeat ends here. The set is filled before the manifest is looked at, so
    // mod_vsync_forced_off() also holds for features that declare it.
    if (!forced_vsync().insert(subject).second) return;
    const ModFeature *feature = mods.catalogue.selected_feature(current->package, current->feature);
    // A declared feature needs no message: q_feature_get() shows vsync_off from the manifest
    // without waiting for this note.
    if (feature && feature->vsync_off) return;
    std::printf("quorvalen: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                subject.c_str());
}
