#include "interpreted_backend.h"

#include "exec/psx_dispatch_loop.h"

namespace {

const struct psx_bios_image kNoImage = {0, 0, 0, 0, 0, 0, 0, 0, "", "NONE", 0};
const psx_dispatch_image kNoTable = {&kNoImage, nullptr, 0, 0, 0, nullptr, 0};
void no_table_dispatch(CPUState *ctx, uint32_t pc) { psx_dispatch_loop(&kNoTable, ctx, pc, 0); }
int no_table_call(CPUState *ctx, uint32_t pc, uint32_t ret) { return psx_dispatch_loop(&kNoTable, ctx, pc, ret); }

} // namespace

const psx_bios_backend qv_interpreted_backend = {&kNoImage, no_table_dispatch, no_table_call, nullptr, 0, nullptr, 0};
