#pragma once

// A fake program for the tests that start other programs (external editor, browser): a small shell
// script that writes the arguments it was given, one per line, to a record file next to it. The
// record appears whole (written aside, then renamed), so a test may wait for it.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

class CArgvRecorder {
public:
  // Writes the program `name` into `folder` (made when missing).
  CArgvRecorder(const std::filesystem::path& folder, const std::string& name)
      : m_program(folder / name), m_record(folder / (name + ".record"))
  {
    std::filesystem::create_directories(folder);
    std::ofstream script(m_program);
    // Its own PATH: a test may start it with a PATH that holds only the fake.
    script << "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "out=\"$0.record\"\n"
              "printf '%s\\n' \"$#\" > \"$out.part\"\n"
              "for arg in \"$@\"; do printf '%s\\n' \"$arg\" >> \"$out.part\"; done\n"
              "mv \"$out.part\" \"$out\"\n";
    script.close();
    chmod(m_program.c_str(), 0700);
  }

  const std::filesystem::path& Program() const { return m_program; }
  // The arguments of the run: the count first, then one per line; empty when the program did not
  // write its record within 20 s (a guard against hangs, not a timing).
  std::vector<std::string> WaitForRecord() const
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(m_record)) {
      if (std::chrono::steady_clock::now() > deadline)
        return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream record(m_record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(record, line);)
      lines.push_back(line);
    return lines;
  }

private:
  std::filesystem::path m_program;
  std::filesystem::path m_record;
};

}
