/* Addresses and values shared by the BIOS, its embedded program and the
 * host tests that check what they did. */
#ifndef QV_TEST_ROM_H
#define QV_TEST_ROM_H

/* RAM words (physical) the ROM and the EXE leave for the host. */
#define ROM_SHELL_RAN      0x1F0  /* the shell sets it to ROM_SHELL_MAGIC */
#define ROM_IRQ_COUNT      0x1F4  /* software interrupts taken by the kernel handler */
#define ROM_SHELL_SKIPPED 0x1F8  /* the shell returned at once: its intro was skipped */
#define ROM_IRQ_EPC        0x1FC  /* EPC of the last interrupt the kernel took */
#define ROM_SHELL_MAGIC    0x5E11
#define ROM_SHELL_PING     0x5E6 /* a0 for a shell call that only returns a0 + 1 */

/* The event blocks the reset code has SetConf lay out. */
#define ROM_EVENTS 4

/* The test EXE: copied to RAM here and entered at its first word. */
#define ROM_EXE_BASE 0x80010000
/* The host chooses what the EXE does by poking this word before the run. */
#define ROM_EXE_MODE 0x000FFF00
/* The EXE's results: words at this physical address. */
#define ROM_EXE_RESULTS 0x000FF000
#define ROM_EXE_DONE_MAGIC 0xD0E5

/* EXE modes. */
#define MODE_EVENTS 1      /* B0 event calls, with a handler called by DeliverEvent */
#define MODE_PATCH_INSIDE 2  /* patch the probe routine inside its patch range, call it */
#define MODE_PATCH_OUTSIDE 3 /* patch the probe routine outside the range, call it */
#define MODE_SHELL_PING 4  /* the kernel jumps to the shell through KUSEG 0x00030000 */
#define MODE_SWI 5         /* the kernel raises a software interrupt in compiled code */
#define MODE_WAIT_IRQ 6    /* the kernel waits in a compiled loop for VBlank */

/* The kernel's own probe calls, A0h numbers past the console's table. */
#define A0_PRIVATE 0xF0
#define A0_PROBE 0xF0      /* returns 1 from its ROM bytes */
#define A0_SWI 0xF1        /* raises software interrupt 0, returns the IRQ count */
#define A0_PROBE_ADDR 0xF2 /* the probe routine's address */
#define A0_PATCH_ADDR 0xF3 /* the address of the word in its patch range */
#define A0_SHELL_PING 0xF4 /* pings the shell at 0x00030000 */
#define A0_WAIT_IRQ 0xF5   /* waits for a VBlank interrupt, returns the IRQ count */

#endif
