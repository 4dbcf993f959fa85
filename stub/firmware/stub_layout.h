/* Where the linker put the stub itself: every chip's linker script defines these symbols. */
#ifndef TOVASK_STUB_LAYOUT_H
#define TOVASK_STUB_LAYOUT_H

extern char _text_start[], _text_end[];   /* code and literal pools, IRAM */
extern char _data_start[], _data_end[];   /* read-only and initialised data, DRAM */
extern char _bss_start[], _bss_end[];     /* zeroed by the start-up code */
extern char _stack_bottom[], _stack_top[];

#endif
