/*
 * Writes the log through Put, which drops text unless the stream is open and good. OpenFile must
 * therefore succeed first, and after a failed write the log stays silent until it is reopened.
 */
#include "app/base/CStartupLog.h"

bool CStartupLog::OpenFile(const std::string& path)
{
  if (m_out.is_open())
    m_out.close();
  // Clears error flags left by an earlier file, which would otherwise keep Put silent.
  m_out.clear();
  m_out.open(path, std::ios::out | std::ios::trunc);
  if (!m_out.is_open())
    m_out.setstate(std::ios::failbit);
  return m_out.good();
}

void CStartupLog::Put(const std::string& text)
{
  if (!m_out.is_open() || !m_out.good())
    return;
  m_out << text;
  // Hands the text to the system now, so a crash right after loses nothing buffered here.
  m_out.flush();
}

void CStartupLog::W(const std::string& text, bool comment)
{
  Put((comment ? CommentLines(text, "--") : text) + "\n");
}

void CStartupLog::OK()
{
  Put("--OK.\n");
}

void CStartupLog::Failed(const std::string& text)
{
  Put("--FAILED " + text + "\n");
}

void CStartupLog::Failed(int code)
{
  Put(code == 0 ? std::string("--FAILED.\n") : "--FAILED " + std::to_string(code) + "\n");
}

void CStartupLog::Close()
{
  if (m_out.is_open())
    m_out.close();
}

std::string CStartupLog::CommentLines(const std::string& text, const std::string& prefix)
{
  std::string lines = prefix;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the "\n" of a "\r\n" pair: "a\r\nb" with "--" becomes "--a\n--b", without an empty
      // comment line between.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      lines += '\n';
      lines += prefix;
    } else {
      lines += c;
    }
  }
  return lines;
}
