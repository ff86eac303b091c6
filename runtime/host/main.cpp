// Program entry: everything happens in the host session shell.
#include "host/host_main.h"

int main(int argc, char **argv) { return QuorvalenV4::host_main(argc, argv); }
