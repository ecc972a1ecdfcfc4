#include "app/base/NProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace NProcess {

std::string StartDetached(const std::vector<std::string>& argv)
{
  if (argv.empty() || argv.front().empty())
    return "no program given";
  // Everything the children touch is made here: between fork and exec only async-signal-safe calls.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The program writes its exec error here; a successful exec closes the pipe unread.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0)
    return std::generic_category().message(errno);
  // Buffered output would otherwise be written once more by a child that leaves.
  std::fflush(nullptr);
  // A middle child starts the program and leaves at once, so that the program is adopted by init.
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return std::generic_category().message(error);
  }
  if (middle == 0) {
    close(report[0]);
    const pid_t program = fork();
    if (program > 0)
      _exit(0);
    if (program == 0) {
      setsid();
      execvp(args[0], args.data());
    }
    // The fork or the exec failed.
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error))
    return std::generic_category().message(error);
  return "";
}

}
