// Loads and stores of every width, sign and zero extension, and byte-wise copies.
#include "program.h"

static uint8_t buffer[64];

void compute(uint32_t* results) {
  volatile uint8_t* bytes = buffer;
  for (unsigned i = 0; i < sizeof buffer; ++i) bytes[i] = (uint8_t)(opaque(i) * 37 + 0x80);
  volatile int8_t* sbytes = (volatile int8_t*)buffer;
  volatile uint16_t* halves = (volatile uint16_t*)buffer;
  volatile int16_t* shalves = (volatile int16_t*)buffer;
  volatile uint32_t* words = (volatile uint32_t*)buffer;
  for (unsigned i = 0; i < 8; ++i) {
    PUT(bytes[i * 3]);
    PUT((int32_t)sbytes[i * 3]);
    PUT(halves[i * 2 + 1]);
    PUT((int32_t)shalves[i * 2 + 1]);
    PUT(words[i]);
  }
  halves[3] = (uint16_t)opaque(0xBEEF1234);
  bytes[9] = (uint8_t)opaque(0xFFFFFF99);
  words[5] = opaque(0xCAFEBABE);
  for (unsigned i = 0; i < 8; ++i) PUT(words[i]);
  // Copy with overlapping offsets, a byte at a time.
  for (unsigned i = 0; i < 20; ++i) bytes[40 + i] = bytes[i + 3];
  for (unsigned i = 10; i < 16; ++i) PUT(words[i]);
}
