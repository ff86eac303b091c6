# Stubs of the kernel calls declared in include/kcall.h: each loads the
# function number into t1 and jumps to its vector, which returns to the
# caller.
        .set noreorder
        .text

#define KCALL(name, vector, number) \
        .globl name; .type name, @function; name: \
        li $t2, vector; jr $t2; li $t1, number; .size name, . - name

KCALL(kc_open, 0xA0, 0x00)
KCALL(kc_strtol, 0xA0, 0x0D)
KCALL(kc_strcmp, 0xA0, 0x17)
KCALL(kc_strncmp, 0xA0, 0x18)
KCALL(kc_strlen, 0xA0, 0x1B)
KCALL(kc_strrchr, 0xA0, 0x1F)
KCALL(kc_strstr, 0xA0, 0x24)
KCALL(kc_rand, 0xA0, 0x2F)
KCALL(kc_srand, 0xA0, 0x30)
KCALL(kc_qsort, 0xA0, 0x31)
KCALL(kc_malloc, 0xA0, 0x33)
KCALL(kc_free, 0xA0, 0x34)
KCALL(kc_bsearch, 0xA0, 0x36)
KCALL(kc_calloc, 0xA0, 0x37)
KCALL(kc_realloc, 0xA0, 0x38)
KCALL(kc_init_heap, 0xA0, 0x39)
KCALL(kc_lseek, 0xA0, 0x01)
KCALL(kc_read, 0xA0, 0x02)
KCALL(kc_write, 0xA0, 0x03)
KCALL(kc_close, 0xA0, 0x04)
KCALL(kc_ioctl, 0xB0, 0x37)
KCALL(kc_add_dev, 0xB0, 0x47)
KCALL(kc_del_dev, 0xB0, 0x48)
KCALL(kc_getchar, 0xA0, 0x3B)
KCALL(kc_putchar, 0xA0, 0x3C)
KCALL(kc_puts, 0xA0, 0x3E)
KCALL(kc_printf, 0xA0, 0x3F)
KCALL(kc_load, 0xA0, 0x42)
KCALL(kc_exec, 0xA0, 0x43)
KCALL(kc_flush_cache, 0xA0, 0x44)
KCALL(kc_gpu_dw, 0xA0, 0x46)
KCALL(kc_gpu_send_dma, 0xA0, 0x47)
KCALL(kc_gpu_gp1, 0xA0, 0x48)
KCALL(kc_gpu_cw, 0xA0, 0x49)
KCALL(kc_gpu_cwp, 0xA0, 0x4A)
KCALL(kc_gpu_linked_list, 0xA0, 0x4B)
KCALL(kc_gpu_abort_dma, 0xA0, 0x4C)
KCALL(kc_gpu_status, 0xA0, 0x4D)
KCALL(kc_gpu_sync, 0xA0, 0x4E)
KCALL(kc_load_exec, 0xA0, 0x51)
KCALL(kc_cd_init, 0xA0, 0x54)
KCALL(kc_cd_remove, 0xA0, 0x72)
KCALL(kc_set_conf, 0xA0, 0x9C)
KCALL(kc_set_mem, 0xA0, 0x9F)
KCALL(kc_system_error, 0xA0, 0xA1)
KCALL(kc_set_rcnt, 0xB0, 0x02)
KCALL(kc_get_rcnt, 0xB0, 0x03)
KCALL(kc_start_rcnt, 0xB0, 0x04)
KCALL(kc_stop_rcnt, 0xB0, 0x05)
KCALL(kc_reset_rcnt, 0xB0, 0x06)
KCALL(kc_deliver_event, 0xB0, 0x07)
KCALL(kc_open_event, 0xB0, 0x08)
KCALL(kc_close_event, 0xB0, 0x09)
KCALL(kc_test_event, 0xB0, 0x0B)
KCALL(kc_enable_event, 0xB0, 0x0C)
KCALL(kc_wait_event, 0xB0, 0x0A)
KCALL(kc_disable_event, 0xB0, 0x0D)
KCALL(kc_open_thread, 0xB0, 0x0E)
KCALL(kc_close_thread, 0xB0, 0x0F)
KCALL(kc_change_thread, 0xB0, 0x10)
KCALL(kc_init_pad, 0xB0, 0x12)
KCALL(kc_start_pad, 0xB0, 0x13)
KCALL(kc_stop_pad, 0xB0, 0x14)
KCALL(kc_pad_init, 0xB0, 0x15)
KCALL(kc_pad_dr, 0xB0, 0x16)
KCALL(kc_return_from_exception, 0xB0, 0x17)
KCALL(kc_set_default_exit, 0xB0, 0x18)
KCALL(kc_set_custom_exit, 0xB0, 0x19)
KCALL(kc_undeliver_event, 0xB0, 0x20)
KCALL(kc_format, 0xB0, 0x41)
KCALL(kc_firstfile, 0xB0, 0x42)
KCALL(kc_nextfile, 0xB0, 0x43)
KCALL(kc_rename, 0xB0, 0x44)
KCALL(kc_erase, 0xB0, 0x45)
KCALL(kc_init_card, 0xB0, 0x4A)
KCALL(kc_start_card, 0xB0, 0x4B)
KCALL(kc_stop_card, 0xB0, 0x4C)
KCALL(kc_card_write, 0xB0, 0x4E)
KCALL(kc_card_read, 0xB0, 0x4F)
KCALL(kc_new_card, 0xB0, 0x50)
KCALL(kc_get_errno, 0xB0, 0x54)
KCALL(kc_get_c0_table, 0xB0, 0x56)
KCALL(kc_get_b0_table, 0xB0, 0x57)
KCALL(kc_change_clear_pad, 0xB0, 0x5B)
KCALL(kc_card_status, 0xB0, 0x5C)
KCALL(kc_card_wait, 0xB0, 0x5D)
KCALL(kc_bu_init, 0xA0, 0x70)
KCALL(kc_card_info, 0xA0, 0xAB)
KCALL(kc_card_load, 0xA0, 0xAC)
KCALL(kc_enqueue_timer_and_vblank_irqs, 0xC0, 0x00)
KCALL(kc_sys_enq_int_rp, 0xC0, 0x02)
KCALL(kc_sys_deq_int_rp, 0xC0, 0x03)
KCALL(kc_install_exception_handlers, 0xC0, 0x07)
KCALL(kc_sys_init_memory, 0xC0, 0x08)
KCALL(kc_change_clear_rcnt, 0xC0, 0x0A)
KCALL(kc_init_def_int, 0xC0, 0x0C)

# EnterCriticalSection and ExitCriticalSection: SYSCALL with a0 = 1 or 2.
        .globl kc_enter_critical; .type kc_enter_critical, @function
kc_enter_critical:
        li      $a0, 1
        syscall
        jr      $ra
        nop
        .size kc_enter_critical, . - kc_enter_critical
        .globl kc_exit_critical; .type kc_exit_critical, @function
kc_exit_critical:
        li      $a0, 2
        syscall
        jr      $ra
        nop
        .size kc_exit_critical, . - kc_exit_critical

# kc_a0(fn, a, b, c) and its kin: the number comes first, the arguments
# move down one register.
#define KCALL_ANY(name, vector) \
        .globl name; .type name, @function; name: \
        move $t1, $a0; move $a0, $a1; move $a1, $a2; move $a2, $a3; \
        li $t2, vector; jr $t2; nop; .size name, . - name

KCALL_ANY(kc_a0, 0xA0)
KCALL_ANY(kc_b0, 0xB0)
KCALL_ANY(kc_c0, 0xC0)
