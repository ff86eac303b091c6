#include "host/controller_map.h"

using QuorvalenV4::ControllerMapEntry;

ControllerMapEntry controller_map[QuorvalenV4::kControllerMapEntries] = {
    {"up", 0x0010, 0, {}},       {"down", 0x0040, 0, {}},    {"left", 0x0080, 0, {}},
    {"right", 0x0020, 0, {}},    {"cross", 0x4000, 0, {}},   {"circle", 0x2000, 0, {}},
    {"square", 0x8000, 0, {}},   {"triangle", 0x1000, 0, {}}, {"l1", 0x0400, 0, {}},
    {"r1", 0x0800, 0, {}},       {"l2", 0x0100, 0, {}},      {"r2", 0x0200, 0, {}},
    {"l3", 0x0002, 0, {}},       {"r3", 0x0004, 0, {}},      {"start", 0x0008, 0, {}},
    {"select", 0x0001, 0, {}},   {"ls_up", 0, 0x0010, {}},   {"ls_down", 0, 0x0040, {}},
    {"ls_left", 0, 0x0080, {}},  {"ls_right", 0, 0x0020, {}}, {"rs_up", 0, 0, {}},
    {"rs_down", 0, 0, {}},       {"rs_left", 0, 0, {}},      {"rs_right", 0, 0, {}},
};
