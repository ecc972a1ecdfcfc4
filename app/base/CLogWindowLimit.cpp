#include "app/base/CLogWindowLimit.h"

namespace {

// Bytes of the line end at `at` (0 when there is none): what the text control breaks a line at,
// "\n", "\r", "\r\n" and the paragraph separator U+2029, so that our lines are the control's.
std::size_t LineEndAt(std::string_view text, std::size_t at)
{
  if (text[at] == '\n')
    return 1;
  if (text[at] == '\r')
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  if (text.compare(at, 3, "\xE2\x80\xA9") == 0)
    return 3;
  return 0;
}

}

std::size_t CLogWindowLimit::Append(std::string_view text)
{
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = start;
    std::size_t lineEnd = 0;
    while (at < text.size() && (lineEnd = LineEndAt(text, at)) == 0)
      ++at;
    const std::size_t length = at - start + lineEnd;
    if (m_open && !m_lines.empty())
      m_lines.back() += length;
    else
      m_lines.push_back(length);
    m_bytes += length;
    m_open = lineEnd == 0;
    start += length;
  }
  if (m_lines.size() <= kMaxLines && m_bytes <= kMaxBytes)
    return 0;
  // The newest line stays, even one longer than the whole cap (a line is cut long before that).
  std::size_t dropped = 0;
  while (m_lines.size() > 1 && (m_lines.size() > kMaxLines / 10 * 9 || m_bytes > kMaxBytes / 10 * 9)) {
    m_bytes -= m_lines.front();
    m_lines.pop_front();
    ++dropped;
  }
  return dropped;
}

void CLogWindowLimit::Clear()
{
  m_lines.clear();
  m_bytes = 0;
  m_open = false;
}
