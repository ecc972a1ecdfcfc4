// Every input kept from fuzzing (tests/lib/io/fuzz_inputs/<program>/), and the seeds of the programs
// that have their own (fuzz/seeds/<program>/), run through the entry of its fuzz program
// (fuzz/FuzzEntries.h): none may break a promise again.
#include "fuzz/FuzzEntries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TEntry = std::string (*)(const std::uint8_t*, std::size_t);

std::vector<std::uint8_t> Bytes(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegression, EveryKeptInputKeepsThePromisesOfItsProgram)
{
  const struct
  {
    const char* program;
    TEntry entry;
  } programs[] = {
    {"ObjImport", NJIX::NFuzz::ObjImport},
    {"ValueText", NJIX::NFuzz::ValueText},
    {"PlainImport", NJIX::NFuzz::PlainImport},
    {"TriangulatedImport", NJIX::NFuzz::TriangulatedImport},
    {"FbxImport", NJIX::NFuzz::FbxImport},
  };
  for (const auto& program : programs) {
    std::size_t inputs = 0;
    // The findings, and the seeds a program starts from where it has its own.
    for (const char* kept : {"tests/lib/io/fuzz_inputs", "fuzz/seeds"}) {
      const fs::path folder = fs::path(TALVO_SOURCE_DIR) / kept / program.program;
      if (!fs::is_directory(folder))
        continue;
      for (const auto& file : fs::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        const std::vector<std::uint8_t> bytes = Bytes(file.path());
        EXPECT_EQ(program.entry(bytes.data(), bytes.size()), "");
        ++inputs;
      }
    }
    EXPECT_GT(inputs, 0u) << program.program;
  }
}

} // namespace
