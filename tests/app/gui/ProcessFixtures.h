#pragma once

// The program as a child process for the tests that run it whole: a child with its output in files,
// killed at the end of its test whatever happened, and a virtual screen of its own, so that tests
// run in parallel neither share a display nor race for one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace apptest {

inline std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process with its output in files; killed at the deadline or when the object goes.
class CChild {
public:
  // `extraEnv` entries ("KEY=value") replace the inherited ones of the same key. With no file for
  // the outputs they go to /dev/null.
  CChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
         const std::filesystem::path& outputs, std::vector<int> keepFds = {})
      : m_out(outputs.empty() ? std::filesystem::path() : outputs / "stdout.txt"),
        m_err(outputs.empty() ? std::filesystem::path() : outputs / "stderr.txt")
  {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                        [&](const std::string& x) { return x.rfind(key + "=", 0) == 0; });
      if (!replaced)
        env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> argsCopy = args;
    for (std::string& a : argsCopy)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = m_out.empty() ? "/dev/null" : m_out.c_str();
    const char* err = m_err.empty() ? "/dev/null" : m_err.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Descriptors the child keeps under their own number (dup2 onto itself clears close-on-exec).
    for (int fd : keepFds)
      posix_spawn_file_actions_adddup2(&actions, fd, fd);
    // A group of its own: the kill reaches whatever the child started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
      m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CChild() { Kill(); }
  CChild(const CChild&) = delete;
  CChild& operator=(const CChild&) = delete;

  bool Started() const { return m_pid > 0; }
  // The exit status once the child has ended within `timeout` (128 + the signal when one ended
  // it); nullopt when it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0) {
      int status = 0;
      const pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline)
        return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  void Kill()
  {
    if (m_pid <= 0)
      return;
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
  std::string Out() const { return ReadFile(m_out); }
  std::string Err() const { return ReadFile(m_err); }

private:
  std::filesystem::path m_out;
  std::filesystem::path m_err;
  pid_t m_pid = -1;
};

// A virtual screen of this test's own: Xvfb picks a free display number itself and tells it
// through a pipe, so that screens started at the same time never take the same number. Empty
// Display() when there is no Xvfb or it did not come up within the deadline.
class CPrivateScreen {
public:
  CPrivateScreen()
  {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
      return;
    const std::string fd = std::to_string(fds[1]);
    m_server = std::make_unique<CChild>(
        std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, std::filesystem::path(), std::vector<int>{fds[1]});
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_server->Started() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fds[0], POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0)
        continue;
      char c = 0;
      if (read(fds[0], &c, 1) != 1)
        break;
      if (c == '\n')
        break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
      m_display = ":" + number;
    else
      m_server.reset();
  }
  const std::string& Display() const { return m_display; }

private:
  std::unique_ptr<CChild> m_server;
  std::string m_display;
};

}
