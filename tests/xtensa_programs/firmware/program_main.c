/* main() of every test program on the core: fill the result area, then return to the
 * start-up code, which stops at `done`. */
#include "tests/xtensa_programs/programs/program.h"

int main(void);

int main(void) {
    compute((uint32_t*)PROGRAM_RESULTS_ADDRESS);
    return 0;
}
