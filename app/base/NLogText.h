#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What one log line may hold. Scripts and commands can hand the log texts of any size (a print of
// megabytes, a set whose value holds a whole mesh); the log window keeps a short head of such a
// line and says how much was left out. The command log file is not cut: its lines replay.
namespace NLogText {

// Bytes of one line the log keeps.
constexpr std::size_t kMaxLineBytes = 16 * 1024;
// Room for the note of a cut line: a line up to this much longer than the cap passes whole, so
// that a line cut once passes any later cut unchanged.
constexpr std::size_t kNoteBytes = 64;

// `text` when it is no longer than `maxBytes` + kNoteBytes; else its first `maxBytes` bytes up to
// the start of a UTF-8 character, then " [... N more bytes left out]", and the text's final line
// end when it had one.
std::string Cut(std::string_view text, std::size_t maxBytes = kMaxLineBytes);

}
