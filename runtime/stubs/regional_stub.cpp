#include "regional/regional.h"

// No regional profile is configured until the hand-off lands: continue.
int QuorvalenV4::regional::startup(int, char **) { return -1; }
