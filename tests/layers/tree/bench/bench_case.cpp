// The benchmark shares the tests' tools through testkit/, never through tests/.
#include "tests/support/fake_port.h"
#include "testkit/child_process.h"
#include "engine/common/bytes.h"
