/* A small program laid out like real firmware: code in instruction RAM, code run from flash,
   initialised data, constants and uninitialised data. It is never run; it gives the image
   builder sections of every kind a toolchain produces. */

#define FLASH_CODE __attribute__((section(".irom.text"), noinline))

unsigned counter = 7;
unsigned table[12] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
unsigned scratch[64];
static const char greeting[] = "image sample";

FLASH_CODE unsigned sum_table(void) {
  unsigned total = 0;
  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) total += table[i];
  return total;
}

FLASH_CODE unsigned greeting_length(void) {
  unsigned n = 0;
  while (greeting[n]) ++n;
  return n;
}

void app_main(void) {
  scratch[0] = sum_table() + greeting_length() + counter;
  for (;;) {
  }
}
