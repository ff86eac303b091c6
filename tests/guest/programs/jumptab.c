/* The byte-code loop of cases_jump.h; the host passes the round count
 * (0 runs a default of 8). */
#include "guest.h"
#include "cases_jump.h"

int main(void) {
    uint32_t rounds = QV_RESULTS->param;
    qv_put(qv_jump_program(rounds ? rounds : 8u));
    return 0;
}
