/* The checksum, sort and matrix workload; the host passes the round count. */
#include "guest.h"
#include "cases_work.h"

int main(void) {
    qv_put(qv_workload(QV_RESULTS->param));
    return 0;
}
