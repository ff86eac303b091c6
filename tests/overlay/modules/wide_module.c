/* A native overlay module with 16384 trivial routines, one per word of the
 * 64 KiB window PREFIX0000..PREFIXFFFC (PREFIX four hex digits), for the
 * candidate table's capacity tests. */
#include <stdint.h>

uint32_t overlay_abi(void) { return 35u; }
void overlay_init(void *const *callbacks) { (void)callbacks; }
void overlay_flush_cycles(void) {}

#define F(x) void func_##x(void *ctx) { (void)ctx; }
#define W(p) F(p##0) F(p##4) F(p##8) F(p##C)
#define D1(p) W(p##0) W(p##1) W(p##2) W(p##3) W(p##4) W(p##5) W(p##6) W(p##7) \
              W(p##8) W(p##9) W(p##A) W(p##B) W(p##C) W(p##D) W(p##E) W(p##F)
#define D2(p) D1(p##0) D1(p##1) D1(p##2) D1(p##3) D1(p##4) D1(p##5) D1(p##6) D1(p##7) \
              D1(p##8) D1(p##9) D1(p##A) D1(p##B) D1(p##C) D1(p##D) D1(p##E) D1(p##F)
#define D3(p) D2(p##0) D2(p##1) D2(p##2) D2(p##3) D2(p##4) D2(p##5) D2(p##6) D2(p##7) \
              D2(p##8) D2(p##9) D2(p##A) D2(p##B) D2(p##C) D2(p##D) D2(p##E) D2(p##F)
#define EXPAND(m, p) m(p)
EXPAND(D3, PREFIX)
