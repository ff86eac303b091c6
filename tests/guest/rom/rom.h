/* Addresses and values shared by the test ROM, its test EXE and the host
 * tests that check what the ROM did. */
#ifndef QV_TEST_ROM_H
#define QV_TEST_ROM_H

/* RAM words (physical) the ROM and the EXE leave for the host. */
#define ROM_SHELL_RAN      0x1F0  /* the shell sets it to ROM_SHELL_MAGIC */
#define ROM_IRQ_COUNT      0x1F4  /* software interrupts taken by the kernel handler */
#define ROM_RESET_FALLBACK 0x1F8  /* the reset code loaded the EXE itself */
#define ROM_IRQ_EPC        0x1FC  /* EPC of the last interrupt the kernel took */
#define ROM_SHELL_MAGIC    0x5E11
#define ROM_SHELL_PING     0x5E6 /* a0 for a shell call that only returns a0 + 1 */

/* The event control block table the reset code sets up. */
#define ROM_ECB_TABLE 0x0000E000
#define ROM_ECB_COUNT 4u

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

/* A0 function numbers of the test kernel. */
#define A0_PROBE 0x40     /* returns 1 from its ROM bytes */
#define A0_SWI 0x41       /* raises software interrupt 0, returns the IRQ count */
#define A0_PROBE_ADDR 0x42 /* the probe routine's address */
#define A0_PATCH_ADDR 0x43 /* the address of the word in its patch range */
#define A0_SHELL_PING 0x44 /* pings the shell at 0x00030000 */
#define A0_WAIT_IRQ 0x45   /* waits for a VBlank interrupt, returns the IRQ count */

#endif
