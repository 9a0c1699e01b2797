// The libFuzzer entry for one parser; QELT_FUZZ_ENTRY names its function in
// tests/unit/fuzz/FuzzTargets.h.
#include "unit/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QeltFuzz::QELT_FUZZ_ENTRY(data, size);
    return 0;
}
