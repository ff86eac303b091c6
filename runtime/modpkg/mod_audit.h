// Audit of the plugins compiled into the program against the package
// manifests under some folders: a registered plugin that no manifest names
// can never run. The host shell runs it for --audit-mod-plugins.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace QuorvalenV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    size_t manifests = 0;
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string> &roots);
// Ids that have a callback or a hook, in ascending order.
std::vector<std::string> mod_registered_plugin_ids();

} // namespace QuorvalenV4
