#include "modpkg/mod_audit.h"

// Manifests cannot be read until the mod packages land: each path is an
// error, so an audit never passes by accident.
QuorvalenV4::ModPluginAudit QuorvalenV4::mod_audit_registered_plugins(const std::vector<std::string> &paths) {
    ModPluginAudit audit;
    for (const std::string &p : paths) audit.errors.push_back(p + ": mod manifests cannot be read in this build");
    return audit;
}

std::vector<std::string> QuorvalenV4::mod_registered_plugin_ids() { return {}; }
