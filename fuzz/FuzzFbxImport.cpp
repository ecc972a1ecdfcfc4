// libFuzzer program: see FuzzEntries.h for what FbxImport checks.
#include "fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return NJIX::NFuzz::Run(NJIX::NFuzz::FbxImport, data, size);
}
