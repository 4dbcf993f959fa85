/* Internal to the core: executing one received frame as a request and answering it. */
#ifndef TOVASK_STUB_DISPATCH_H
#define TOVASK_STUB_DISPATCH_H

#include <stdint.h>

#include "stub/core/stub_core.h"

/* Run the request in frame (unescaped) and send its answer. */
void stub_dispatch_frame(stub_state* state, const uint8_t* frame, uint32_t len);
/* Answer opcode with success and no data, ahead of work the command then goes on with. */
void stub_answer_ok(stub_state* state, uint8_t opcode);
/* Answer opcode with a failure, for frames that never became a request. */
void stub_answer_failure(stub_state* state, uint8_t opcode, stub_status status);

#endif
