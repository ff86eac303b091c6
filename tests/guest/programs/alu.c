/* ALU, shifts, multiply and divide on the interpreter, against the host. */
#include "guest.h"
#include "cases_alu.h"

static void emit(uint32_t v, void *ctx) {
    (void)ctx;
    qv_put(v);
}

int main(void) {
    qv_alu_cases(emit, 0);
    return 0;
}
