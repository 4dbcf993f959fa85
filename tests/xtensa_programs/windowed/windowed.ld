/* The windowed-call program: vectors at a 1 KiB boundary of instruction RAM (with the word
 * their handlers load just before them), code after them. 0x40000000.. is instruction RAM
 * on QEMU's de212 model and on the emulated ESP32 core alike. */
ENTRY(_start)
SECTIONS
{
  .vectors 0x400003F0 : { *(.vectors) }
  .text 0x40000800 : { *(.text .text.* .literal .literal.*) }
  /DISCARD/ : { *(.comment) *(.note.*) }
}
