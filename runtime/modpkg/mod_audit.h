// Audit of mod plug-ins compiled into the program against manifests.
#pragma once

#include <string>
#include <vector>

namespace QuorvalenV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;
    std::vector<std::string> declared;
    std::vector<std::string> errors;
    size_t manifests_read = 0;
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string> &manifest_paths);
std::vector<std::string> mod_registered_plugin_ids();

} // namespace QuorvalenV4
