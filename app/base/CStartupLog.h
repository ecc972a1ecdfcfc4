#pragma once

#include <fstream>
#include <string>

// Writer of the command log "CommandLog.lua": the start-up steps as Lua comments, each followed by
// "--OK." when it returned, then the command lines. Every write is flushed, so a start-up that dies
// half-way leaves its last step in the file; nothing is written once the stream has failed. The
// file stays a runnable Lua script: comment text is split on every line end. UI thread only.
class CStartupLog {
public:
  // Opens `path` for writing, emptying it; whether the stream is good (a failed open leaves it
  // failed, and later writes are skipped).
  bool OpenFile(const std::string& path);
  bool IsOpen() const { return m_out.is_open() && m_out.good(); }
  // `comment`: "--" before the text and after each of its line ends ("\n", "\r\n" or "\r"), then a
  // line feed. Otherwise the text and a line feed.
  void W(const std::string& text, bool comment);
  // "--OK.".
  void OK();
  // "--FAILED " + text.
  void Failed(const std::string& text);
  // "--FAILED " + n in decimal; "--FAILED." for 0.
  void Failed(int code);
  // Closes the file; what was written stays.
  void Close();

  // `text` as Lua comment lines: `prefix` at its start and after each line end, line ends made
  // "\n" (a bare "\r" would end a Lua comment as well), no final line end.
  static std::string CommentLines(const std::string& text, const std::string& prefix);

private:
  void Put(const std::string& text);

  std::ofstream m_out;
};
