#pragma once

#include <mutex>
#include <string>

// The application's own exception, thrown by the interface for a state it cannot go on from. What
// the user sees is the report Msg() builds; the fields are for debugging.
class CAppException {
public:
  CAppException(std::string file, int line, std::string message);

  // The failure report: the program and its build, what to do, where to send the log. Recorded as
  // LastException. Any thread.
  std::string Msg() const;
  // The last report handed out ("" before the first).
  static std::string LastException();

  const std::string& GetFile() const { return m_file; }
  const std::string& GetMessage() const { return m_message; }
  int GetLine() const { return m_line; }

private:
  std::string m_file;
  std::string m_message;
  int m_line;
};
