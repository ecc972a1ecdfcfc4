#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

// How much the script log window keeps: the newest lines, at most kMaxLines of them and kMaxBytes
// of text; older lines leave the window. A text control grows many times the text it shows, so
// an endless stream of lines must not grow it without end. The window reports each text it
// appends and removes the lines this answers. Lines leave in batches (down to nine tenths of the
// caps), so that removing from the start of the control stays rare. One thread (the UI's).
class CLogWindowLimit {
public:
  static constexpr std::size_t kMaxLines = 10000;
  static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;

  // Records `text` appended at the end of the window (any number of lines, the last one perhaps
  // without its end yet); answers how many of the oldest lines the window drops now.
  std::size_t Append(std::string_view text);
  // The window was emptied.
  void Clear();

  std::size_t Lines() const { return m_lines.size(); }
  std::size_t Bytes() const { return m_bytes; }

private:
  // Bytes of each line, oldest first, line end included.
  std::deque<std::size_t> m_lines;
  std::size_t m_bytes = 0;
  // The last line has no line end yet: the next text goes on with it.
  bool m_open = false;
};
