/* The LX6 options program: vectors at VECBASE 0x40000400, code from 0x40000800, in the
 * instruction RAM of QEMU's de212 and of the emulated ESP32 test memory alike. */
ENTRY(_start)
SECTIONS
{
  .vectors 0x40000400 : { *(.vectors) }
  .text 0x40000800 : { *(.literal .text .literal.* .text.*) }
  /DISCARD/ : { *(.comment) *(.note.*) }
}
