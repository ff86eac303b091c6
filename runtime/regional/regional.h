// Regional hand-off: a disc with a regional profile is run by another
// executable.
#pragma once

namespace QuorvalenV4::regional {
// -1 to continue, anything else is the process exit code.
int startup(int argc, char **argv);
} // namespace QuorvalenV4::regional
