#include "lib/io/CMeshIOOBJ.h"

#include "lib/core/BuildInfo.h"
#include "lib/core/CBigArrayAllocator.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <istream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace NJIX {

namespace {

// Shown in the header line of every written file.
constexpr const char* kProgramVersion = "0.3.33";

constexpr std::string_view kPropsKeyword = "#JIXPROPERTIES_03 ";
constexpr std::string_view kPropsOpen = "#JIXPROPERTIES_03 {";
constexpr std::string_view kPropsClose = "#JIXPROPERTIES_03 }";
constexpr std::string_view kPropsOneLine = "#JIXPROPERTIES_02 ";

// Significant digits of the numbers of the flat-mesh writer and of the property text. The full
// writer uses the shortest text that reads back to the same double (kShortest), so a load and save
// never moves a vertex.
constexpr int kShortest = 0;
constexpr int kFlatObjDigits = 20;
constexpr int kPropertyDigits = 17;

using SNode = CMeshIOOBJ::SNodeVTNID;

// White space as scanf skips it in the "C" locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Separators of face nodes.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One number as scanf's "%lf" reads it: leading white space, an optional sign, then a decimal or
// "inf"/"nan" form. Answers the position after it, or null when no number starts here. Out-of-range
// values become infinity or zero, as strtod gives them.
const char* ParseDouble(const char* p, const char* end, double& value) {
  while (p != end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p == '+' || *p == '-') return nullptr;
  double magnitude = 0.0;
  const auto [next, ec] = std::from_chars(p, end, magnitude);
  if (ec == std::errc::invalid_argument) return nullptr;
  if (ec == std::errc::result_out_of_range) {
    bool negativeExponent = false;
    for (const char* q = p; q + 1 < next; ++q) {
      if ((*q == 'e' || *q == 'E') && *(q + 1) == '-') negativeExponent = true;
    }
    magnitude = negativeExponent ? 0.0 : HUGE_VAL;
  }
  value = negative ? -magnitude : magnitude;
  return next;
}

enum class EIntRead { Read, NoNumber, Overflow };

// One integer as scanf's "%d" reads it, but refusing what does not fit an int instead of wrapping.
EIntRead ParseInt(const char*& p, const char* end, int& value) {
  const auto isDigit = [](char c) { return static_cast<unsigned>(c - '0') <= 9u; };
  while (p != end && IsSpace(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !isDigit(*p)) return EIntRead::NoNumber;
  // Accumulated in 64 bits and capped just past the int range, so any digit count is safe.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; p != end && isDigit(*p); ++p) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
  }
  if (magnitude > (negative ? kLimit : kLimit - 1)) return EIntRead::Overflow;
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return EIntRead::Read;
}

// Reads one node text in its layout. Answers the number of fields read; overflowField is set to 1,
// 2 or 3 (position, UVW, normal) when that field's number does not fit an int.
int ReadNode(std::string_view text, SNode::EFORMAT format, SNode& node, int& overflowField) {
  node = SNode();
  overflowField = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  int read = 0;
  // One "%d" after the given number of literal slashes; false when it is not there.
  const auto field = [&](int slashes, int& target, int fieldNumber) {
    for (; slashes > 0; --slashes) {
      if (p == end || *p != '/') return false;
      ++p;
    }
    switch (ParseInt(p, end, target)) {
    case EIntRead::Read: ++read; return true;
    case EIntRead::Overflow: overflowField = fieldNumber; return false;
    default: return false;
    }
  };
  switch (format) {
  case SNode::FORMAT_V_VT_VN:
    if (field(0, node.m_V, 1) && field(1, node.m_VT, 2)) field(1, node.m_VN, 3);
    break;
  case SNode::FORMAT_V_VN:
    if (field(0, node.m_V, 1)) field(2, node.m_VN, 3);
    break;
  case SNode::FORMAT_V_VT:
    if (field(0, node.m_V, 1)) field(1, node.m_VT, 2);
    break;
  case SNode::FORMAT_V: field(0, node.m_V, 1); break;
  default: break;
  }
  return read;
}

SNode::EFORMAT DetectFormatOf(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (IsBlank(line[i]) || line[i] == 'f')) ++i;
  int slashes = 0;
  for (; i < line.size() && !IsBlank(line[i]); ++i) {
    if (line[i] != '/') continue;
    if (slashes == 1 && line[i - 1] == '/') return SNode::FORMAT_V_VN;
    ++slashes;
  }
  switch (slashes) {
  case 0: return SNode::FORMAT_V;
  case 1: return SNode::FORMAT_V_VT;
  case 2: return SNode::FORMAT_V_VT_VN;
  default: return SNode::FORMAT_UNSUPPORTED;
  }
}

// Cuts a face line from its third character into node texts separated by blanks; a text starting
// with a carriage return ends the list. f(text) is called for each until it answers false.
template <class F>
void ForEachNodeText(std::string_view line, F&& f) {
  std::size_t i = std::min<std::size_t>(2, line.size());
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '\r') return;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (!f(line.substr(start, i - start))) return;
  }
}

// Lines of an in-memory text: each without its line feed and without one carriage return before it.
class CLineCursor {
public:
  explicit CLineCursor(std::string_view text) : m_Text(text) {}

  bool AtEnd() const { return m_Pos >= m_Text.size(); }
  std::string_view Text() const { return m_Text; }
  // 1-based number of the line Next() gives next.
  std::size_t LineNumber() const { return m_LineNumber; }
  std::string_view Next() {
    const std::size_t start = m_Pos;
    const void* const found = std::memchr(m_Text.data() + start, '\n', m_Text.size() - start);
    const std::size_t end = found ? static_cast<std::size_t>(static_cast<const char*>(found) - m_Text.data())
                                  : m_Text.size();
    m_Pos = end + 1;
    ++m_LineNumber;
    std::string_view line = m_Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // Position to come back to with Rewind (the line not consumed).
  std::pair<std::size_t, std::size_t> Mark() const { return {m_Pos, m_LineNumber}; }
  void Rewind(std::pair<std::size_t, std::size_t> mark) { std::tie(m_Pos, m_LineNumber) = mark; }

private:
  std::string_view m_Text;
  std::size_t m_Pos = 0;
  std::size_t m_LineNumber = 1;
};

// One node text of the tree's form, read with the tree's bounded reader. A text the reader stops
// in (unclosed braces, a number out of range) or that goes on after the value is refused whole, so
// no partial value passes for the file's data.
// sourceBytes: the size of the file the text comes from, which bounds the items its runs may hold.
CRef ReadValueText(const std::string& text, std::uint64_t sourceBytes) {
  // The tree's reader stops quietly at the end of a table or list left open: count the braces
  // outside strings (a doubled quote stays inside its string).
  long depth = 0;
  bool inString = false;
  for (const char c : text) {
    if (c == '"') inString = !inString;
    else if (!inString && c == '{') ++depth;
    else if (!inString && c == '}' && --depth < 0) break;
  }
  if (depth != 0 || inString) throw CEx("the property text is cut short: its braces or quotes are not closed.");
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  CRef value = CVal::CreateFrom(in, nullptr, sourceBytes);
  if (in.fail()) throw CEx("the property text is cut short or holds a value that cannot be read.");
  in >> std::ws;
  if (!in.eof()) throw CEx("the property text goes on after its value.");
  return value;
}

// The lines of a property block after its opening line, through nextLine(line) (false at the end)
// and putBack() (the last line is not part of the block). Chunks are glued without separator.
template <class NextLine, class PutBack>
CRef ReadPropertyLines(NextLine&& nextLine, PutBack&& putBack, std::uint64_t sourceBytes) {
  std::string text;
  std::string_view line;
  while (nextLine(line)) {
    if (line == kPropsClose) {
      try {
        return ReadValueText(text, sourceBytes);
      } catch (const CEx&) {
        // Earlier saves wrote a last chunk of "}" alone, a line that reads as the block's end: a
        // text cut short right before a second end line takes the first as its chunk.
        std::string_view next;
        if (!nextLine(next)) throw;
        if (next != kPropsClose) {
          putBack();
          throw;
        }
        text += '}';
        return ReadValueText(text, sourceBytes);
      }
    }
    if (line.substr(0, kPropsKeyword.size()) != kPropsKeyword) {
      // A block cut short: what follows is not ours to swallow.
      putBack();
      break;
    }
    text.append(line.substr(kPropsKeyword.size()));
  }
  return CRef(VT_NONE);
}

// Makes the kernel back the storage of v from its size up to count elements on worker threads
// (clearing fresh pages is most of the cost of filling a large new array), then resizes v.
template <class T>
void GrowPrefaulted(std::vector<T>& v, std::size_t count) {
  if (count > v.capacity()) v.reserve(count);
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kChunk = std::uintptr_t(4) << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(v.data() + v.size()) + kPage - 1) & ~(kPage - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(v.data() + count) & ~(kPage - 1);
  if (to > from + kChunk) {
    NParallel::ForEach((to - from + kChunk - 1) / kChunk, [&](std::size_t c) {
      const std::uintptr_t begin = from + c * kChunk;
      // Only a hint: a kernel without it leaves the pages to the first write.
      (void)madvise(reinterpret_cast<void*>(begin), std::min(kChunk, to - begin), MADV_POPULATE_WRITE);
    });
  }
  v.resize(count);
}

// Storage of the arrays of a block, mapped from the system and given back to it when freed: the
// blocks live only during a read, and memory freed in the heaps of the worker threads would stay
// with the process, raising the peak of what follows the read.
template <class T>
struct SMappedAllocator {
  using value_type = T;
  SMappedAllocator() = default;
  template <class U>
  SMappedAllocator(const SMappedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* const p = mmap(nullptr, std::max<std::size_t>(1, n * sizeof(T)), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { munmap(p, std::max<std::size_t>(1, n * sizeof(T))); }
  friend bool operator==(const SMappedAllocator&, const SMappedAllocator&) { return true; }
};
template <class T>
using CBlockArray = std::vector<T, SMappedAllocator<T>>;

// Byte length of the blocks of lines read on worker threads. Fixed, so the blocks do not depend on
// the thread count.
constexpr std::size_t kBlockBytes = std::size_t(256) << 10;

// The statements of one block of whole lines, read without the state of the lines before it: the
// plain "v", "vt", "vn", face and name lines. A block holding anything whose reading depends on
// what came before (a joined line, a property block, a short number line, an unreadable face, a
// number that is not finite) is marked unclean at that line and read again by the sequential
// reader, so messages and line numbers stay those of the one-line-at-a-time reading.
struct SBlock {
  // Local counts of the arrays when faces from m_FirstFace on were read.
  struct SSegment {
    std::size_t m_FirstFace = 0;
    std::size_t m_Positions = 0;
    std::size_t m_UVWs = 0;
    std::size_t m_Normals = 0;
  };
  // A name statement line, met when m_Face faces of the block were read.
  struct SName {
    std::size_t m_Face = 0;
    std::string_view m_Line;
  };

  std::size_t m_Begin = 0;
  std::size_t m_End = 0;
  // Lines of the block, and lines starting as the counted statements ("v ", "vt", "vn", "f ").
  std::size_t m_Lines = 0;
  std::size_t m_PositionLines = 0;
  std::size_t m_UVWLines = 0;
  std::size_t m_NormalLines = 0;
  std::size_t m_FaceLines = 0;
  bool m_Clean = true;
  CBlockArray<CVector3> m_Positions;
  CBlockArray<CVector3> m_UVWs;
  CBlockArray<CVector3> m_Normals;
  // Per face its first node in m_Nodes; one more entry closes the last face.
  CBlockArray<unsigned> m_FaceStarts;
  CBlockArray<SNode> m_Nodes;
  std::vector<SSegment> m_Segments;
  std::vector<SName> m_Names;
  // The last numbers read, and which of the three the block's lines set.
  double m_Last[3] = {0.0, 0.0, 0.0};
  unsigned m_LastSet = 0;
  // Set when the block is committed: the first face with a normal polygon (faces before it have
  // none: no normal was read yet).
  std::size_t m_FirstNormalFace = 0;
};

// Reads one file's text into the IO data.
class CObjReader {
public:
  CObjReader(CMeshIOBase& io, NGeo::UP_AXIS upAxis, std::string_view text) : m_IO(io), m_UpAxis(upAxis), m_Lines(text) {}

  // The answer of LoadOBJFile; report gets the line and message of a failure.
  int Run(CMeshIOOBJ::SReadReport& report) {
    m_Report = &report;
    const unsigned long target = m_IO.CreateUVSet("Default");
    std::vector<SBlock> blocks = ReadBlocks();
    Reserve(target, blocks);
    try {
      if (const int code = Statements(target, blocks); code != 0) {
        UndoInlineUVWs(target);
        return code;
      }
    } catch (...) {
      UndoInlineUVWs(target);
      throw;
    }
    CompleteUVWs(target);
    return 0;
  }

private:
  // Cuts the text into blocks of whole lines and reads each on its own, on worker threads.
  std::vector<SBlock> ReadBlocks() const {
    const std::string_view text = m_Lines.Text();
    std::vector<SBlock> blocks;
    for (std::size_t begin = 0; begin < text.size();) {
      std::size_t end = text.size();
      if (text.size() - begin > kBlockBytes) {
        const std::size_t from = begin + kBlockBytes - 1;
        const void* const eol = std::memchr(text.data() + from, '\n', text.size() - from);
        if (eol != nullptr) end = std::size_t(static_cast<const char*>(eol) - text.data()) + 1;
      }
      SBlock& block = blocks.emplace_back();
      block.m_Begin = begin;
      block.m_End = end;
      begin = end;
    }
    NParallel::ForEach(blocks.size(), [&](std::size_t b) { ReadBlock(text, blocks[b]); });
    return blocks;
  }

  // Reads the lines of a block while they are plain statements; counts all of them.
  void ReadBlock(std::string_view text, SBlock& block) const {
    const std::size_t bytes = block.m_End - block.m_Begin;
    // Room mapped is only taken up where written.
    block.m_Positions.reserve(bytes / 24);
    block.m_UVWs.reserve(bytes / 16);
    block.m_Normals.reserve(bytes / 24);
    block.m_Nodes.reserve(bytes / 6);
    block.m_FaceStarts.reserve(bytes / 24);
    for (std::size_t start = block.m_Begin; start < block.m_End;) {
      const void* const eol = std::memchr(text.data() + start, '\n', text.size() - start);
      const std::size_t end = eol != nullptr ? std::size_t(static_cast<const char*>(eol) - text.data()) : text.size();
      ++block.m_Lines;
      // Counted as the whole-text count of the sequential reader did it.
      const char c0 = text[start];
      const char c1 = start + 1 < text.size() ? text[start + 1] : '\0';
      block.m_PositionLines += c0 == 'v' && c1 == ' ';
      block.m_UVWLines += c0 == 'v' && c1 == 't';
      block.m_NormalLines += c0 == 'v' && c1 == 'n';
      block.m_FaceLines += c0 == 'f' && c1 == ' ';
      if (block.m_Clean) {
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        block.m_Clean = PlainStatement(line, block);
      }
      start = end + 1;
    }
    if (!block.m_FaceStarts.empty()) block.m_FaceStarts.push_back(unsigned(block.m_Nodes.size()));
  }

  // Reads one line into the block when it is a plain statement; false when it needs the sequential
  // reader.
  bool PlainStatement(std::string_view line, SBlock& block) const {
    if (!line.empty() && line.back() == '\\' && line.front() != '#') return false;
    double values[3];
    if (StartsWith(line, "v ")) {
      if (ReadNumbersInto(line.substr(1), values) != 3) return false;
      const CVector3 position(values[0], values[1], values[2]);
      if (!IsFinite(position)) return false;
      block.m_Positions.push_back(NGeo::ConvertAxisToYUp(position, m_UpAxis));
      std::copy_n(values, 3, block.m_Last);
      block.m_LastSet = 7;
    } else if (StartsWith(line, "vt")) {
      const int count = ReadNumbersInto(line.substr(2), values);
      if (count < 2) return false;
      const CVector3 uvw(values[0], values[1], count == 3 ? values[2] : 0.0);
      if (!IsFinite(uvw)) return false;
      block.m_UVWs.push_back(uvw);
      std::copy_n(values, count, block.m_Last);
      block.m_LastSet |= count == 3 ? 7u : 3u;
    } else if (StartsWith(line, "vn")) {
      if (ReadNumbersInto(line.substr(2), values) != 3) return false;
      block.m_Normals.push_back(NGeo::ConvertAxisToYUp(CVector3(values[0], values[1], values[2]), m_UpAxis));
      std::copy_n(values, 3, block.m_Last);
      block.m_LastSet = 7;
    } else if (StartsWith(line, "f ")) {
      const SNode::EFORMAT format = DetectFormatOf(line);
      if (format == SNode::FORMAT_UNSUPPORTED) return false;
      const std::size_t first = block.m_Nodes.size();
      bool plain = true;
      ForEachNodeText(line, [&](std::string_view text) {
        SNode node;
        int overflowField = 0;
        ReadNode(text, format, node, overflowField);
        plain = overflowField == 0 && node.m_V != 0;
        if (plain) block.m_Nodes.push_back(node);
        return plain;
      });
      if (!plain || block.m_Nodes.size() == first) {
        block.m_Nodes.resize(first);
        return false;
      }
      const std::size_t face = block.m_FaceStarts.size();
      if (block.m_Segments.empty() || block.m_Segments.back().m_Positions != block.m_Positions.size() ||
          block.m_Segments.back().m_UVWs != block.m_UVWs.size() ||
          block.m_Segments.back().m_Normals != block.m_Normals.size()) {
        block.m_Segments.push_back({face, block.m_Positions.size(), block.m_UVWs.size(), block.m_Normals.size()});
      }
      block.m_FaceStarts.push_back(unsigned(first));
    } else if (StartsWith(line, kPropsOneLine) || line == kPropsOpen) {
      return false;
    } else if (IsNameStatement(line)) {
      block.m_Names.push_back({block.m_FaceStarts.size(), line});
    }
    return true;
  }

  // Reads the statements up to the end or up to the first refused one (its code): runs of plain
  // blocks are taken over whole, the others read line by line.
  int Statements(unsigned long target, std::vector<SBlock>& blocks) {
    std::vector<std::size_t> firstLine(blocks.size() + 1, 1);
    for (std::size_t b = 0; b < blocks.size(); ++b) firstLine[b + 1] = firstLine[b] + blocks[b].m_Lines;
    std::size_t b = 0;
    while (b < blocks.size()) {
      const std::size_t position = m_Lines.Mark().first;
      if (position > blocks[b].m_Begin || !blocks[b].m_Clean) {
        // A joined statement or a property block read line by line may have run into this block.
        if (position < blocks[b].m_End) {
          if (const int code = StatementsUntil(blocks[b].m_End, target); code != 0) return code;
        }
        ++b;
        continue;
      }
      b = TakeBlocks(blocks, b, firstLine, target);
    }
    return 0;
  }

  // Reads statements line by line up to the end or to the first line starting at or after stop.
  int StatementsUntil(std::size_t stop, unsigned long target) {
    std::string joined;
    while (!m_Lines.AtEnd() && m_Lines.Mark().first < stop) {
      m_StatementLine = m_Lines.LineNumber();
      std::string_view line = m_Lines.Next();
      // A backslash that ends a statement line continues it on the next line; comments (a Windows
      // path in a comment, say) never take the next line.
      if (!line.empty() && line.back() == '\\' && line.front() != '#' && !m_Lines.AtEnd()) {
        joined.assign(line.substr(0, line.size() - 1));
        for (;;) {
          joined.append(m_Lines.Next());
          if (joined.empty() || joined.back() != '\\' || m_Lines.AtEnd()) break;
          joined.pop_back();
        }
        line = joined;
      }
      if (const int code = Statement(line, target); code != 0) return code;
    }
    return 0;
  }

  // Takes over the run of plain blocks from block first on, filling the arrays on worker threads,
  // up to the first block with a face the counts read so far refuse (marked for line-by-line
  // reading, which gives the message). Answers the block after the last one taken.
  std::size_t TakeBlocks(std::vector<SBlock>& blocks, std::size_t first, const std::vector<std::size_t>& firstLine,
                         unsigned long target) {
    CMeshIOBase::CUVSet& set = m_IO.m_UVSets[target];
    // Counts before each block of the run.
    struct SBase {
      std::size_t positions, uvws, normals, faces, normalFaces;
    };
    std::vector<SBase> bases;
    SBase base{m_IO.m_Positions.size(), set.m_UVWs.size(), m_IO.m_Normals.size(), m_IO.m_Polygons.size(),
               m_IO.m_NormalPolygons.size()};
    std::size_t last = first;
    for (; last < blocks.size() && blocks[last].m_Clean; ++last) {
      SBlock& block = blocks[last];
      // The switch from completing UVWs while reading is left to the line-by-line reading.
      if (m_InlineUVWs && !block.m_UVWs.empty()) {
        block.m_Clean = false;
        break;
      }
      const std::size_t faces = FaceCount(block);
      block.m_FirstNormalFace = faces;
      if (base.normals > 0) {
        block.m_FirstNormalFace = 0;
      } else {
        for (const SBlock::SSegment& segment : block.m_Segments) {
          if (segment.m_Normals > 0) {
            block.m_FirstNormalFace = segment.m_FirstFace;
            break;
          }
        }
      }
      bases.push_back(base);
      base.positions += block.m_Positions.size();
      base.uvws += block.m_UVWs.size();
      base.normals += block.m_Normals.size();
      base.faces += faces;
      base.normalFaces += faces - block.m_FirstNormalFace;
    }
    if (last == first) return first;
    GrowPrefaulted(m_IO.m_Positions, base.positions);
    GrowPrefaulted(set.m_UVWs, base.uvws);
    GrowPrefaulted(m_IO.m_Normals, base.normals);
    GrowPrefaulted(m_IO.m_Polygons, base.faces);
    GrowPrefaulted(set.m_PolyUVWIDs, base.faces);
    GrowPrefaulted(m_IO.m_NormalPolygons, base.normalFaces);
    std::vector<char> taken(last - first, 0);
    const bool inlineUVWs = m_InlineUVWs;
    NParallel::ForEach(last - first, [&](std::size_t i) {
      taken[i] = FillBlock(blocks[first + i], bases[i], inlineUVWs, target);
    });
    const std::size_t count = std::size_t(std::find(taken.begin(), taken.end(), kRefused) - taken.begin());
    if (count < taken.size()) {
      const SBase& stop = bases[count];
      m_IO.m_Positions.resize(stop.positions);
      set.m_UVWs.resize(stop.uvws);
      m_IO.m_Normals.resize(stop.normals);
      m_IO.m_Polygons.resize(stop.faces);
      set.m_PolyUVWIDs.resize(stop.faces);
      m_IO.m_NormalPolygons.resize(stop.normalFaces);
      blocks[first + count].m_Clean = false;
    }
    // What the line-by-line reading keeps between statements, in file order.
    for (std::size_t i = 0; i < count; ++i) {
      const SBlock& block = blocks[first + i];
      for (const SBlock::SName& name : block.m_Names) NameStatement(name.m_Line, bases[i].faces + name.m_Face);
      for (int k = 0; k < 3; ++k)
        if ((block.m_LastSet >> k) & 1u) m_Last[k] = block.m_Last[k];
      if (!block.m_Normals.empty()) m_NormalsSeen = true;
      if (inlineUVWs) NumberInlineUVWs(set, bases[i].faces, bases[i].faces + FaceCount(block));
      if (taken[i] == kTakenMissingUVWs) m_UVWsMissing = true;
    }
    if (count > 0) m_Lines.Rewind({blocks[first + count - 1].m_End, firstLine[first + count]});
    return first + count;
  }

  static std::size_t FaceCount(const SBlock& block) {
    return block.m_FaceStarts.empty() ? 0 : block.m_FaceStarts.size() - 1;
  }

  // Answers of FillBlock.
  static constexpr char kRefused = 0;
  static constexpr char kTaken = 1;
  static constexpr char kTakenMissingUVWs = 2;

  // Checks the faces of a block against the counts read before each and writes the block into the
  // arrays at its place: kRefused, with the faces partly written, when a face is refused, else
  // kTaken or kTakenMissingUVWs (a corner without UVW was met). With UVWs completed while reading,
  // a corner's UVW id is its position id until numbered.
  char FillBlock(const SBlock& block, const auto& base, bool inlineUVWs, unsigned long target) {
    CMeshIOBase::CUVSet& set = m_IO.m_UVSets[target];
    std::copy(block.m_Positions.begin(), block.m_Positions.end(), m_IO.m_Positions.begin() + std::ptrdiff_t(base.positions));
    std::copy(block.m_UVWs.begin(), block.m_UVWs.end(), set.m_UVWs.begin() + std::ptrdiff_t(base.uvws));
    std::copy(block.m_Normals.begin(), block.m_Normals.end(), m_IO.m_Normals.begin() + std::ptrdiff_t(base.normals));
    const std::size_t faces = FaceCount(block);
    std::size_t segment = 0;
    bool missingUVWs = false;
    for (std::size_t f = 0; f < faces; ++f) {
      while (segment + 1 < block.m_Segments.size() && block.m_Segments[segment + 1].m_FirstFace <= f) ++segment;
      const SBlock::SSegment& counts = block.m_Segments[segment];
      const std::size_t positionCount = base.positions + counts.m_Positions;
      const std::size_t uvwCount = base.uvws + counts.m_UVWs;
      const std::size_t normalCount = base.normals + counts.m_Normals;
      const bool withNormals = f >= block.m_FirstNormalFace;
      const unsigned begin = block.m_FaceStarts[f];
      const unsigned cornerCount = block.m_FaceStarts[f + 1] - begin;
      CMeshIOBase::CPolygon& corners = m_IO.m_Polygons[base.faces + f];
      CMeshIOBase::CPolygon& uvCorners = set.m_PolyUVWIDs[base.faces + f];
      CMeshIOBase::CPolygon* normalCorners =
          withNormals ? &m_IO.m_NormalPolygons[base.normalFaces + f - block.m_FirstNormalFace] : nullptr;
      corners.resize(cornerCount);
      uvCorners.resize(cornerCount);
      if (normalCorners != nullptr) normalCorners->resize(cornerCount);
      for (unsigned c = 0; c < cornerCount; ++c) {
        const SNode& node = block.m_Nodes[begin + c];
        if (!Resolve(node.m_V, positionCount, corners[c])) return kRefused;
        if (inlineUVWs && node.m_VT == 0) {
          uvCorners[c] = corners[c];
        } else if (!Resolve(node.m_VT, uvwCount, uvCorners[c])) {
          return kRefused;
        }
        missingUVWs |= uvCorners[c] == CMeshIOBase::NoIndex;
        if (normalCorners != nullptr && !Resolve(node.m_VN, normalCount, (*normalCorners)[c])) return kRefused;
      }
    }
    return missingUVWs ? kTakenMissingUVWs : kTaken;
  }

  // Counts the statements first, so that the arrays are allocated once at their final size.
  void Reserve(unsigned long target, const std::vector<SBlock>& blocks) {
    std::size_t positions = 0;
    std::size_t uvws = 0;
    std::size_t normals = 0;
    std::size_t faces = 0;
    for (const SBlock& block : blocks) {
      positions += block.m_PositionLines;
      uvws += block.m_UVWLines;
      normals += block.m_NormalLines;
      faces += block.m_FaceLines;
    }
    m_IO.m_Positions.reserve(positions);
    m_IO.m_Normals.reserve(normals);
    m_IO.m_Polygons.reserve(faces);
    if (normals > 0) m_IO.m_NormalPolygons.reserve(faces);
    m_IO.m_UVSets[target].m_UVWs.reserve(uvws);
    m_InlineUVWs = uvws == 0;
    m_IO.m_UVSets[target].m_PolyUVWIDs.reserve(faces);
  }

  // Numbers the UVWs of polygons [begin, end) taken from blocks, whose UVW ids are still their
  // position ids, in the order the face-by-face numbering gives.
  void NumberInlineUVWs(CMeshIOBase::CUVSet& set, std::size_t begin, std::size_t end) {
    if (m_InlineUVWOfPosition.size() < m_IO.m_Positions.size()) {
      m_InlineUVWOfPosition.resize(m_IO.m_Positions.size(), CMeshIOBase::NoIndex);
    }
    for (std::size_t p = begin; p < end; ++p) {
      for (unsigned& id : set.m_PolyUVWIDs[p]) {
        unsigned& uvw = m_InlineUVWOfPosition[id];
        if (uvw == CMeshIOBase::NoIndex) {
          uvw = static_cast<unsigned>(m_PositionOfInlineUVW.size());
          m_PositionOfInlineUVW.push_back(id);
        }
        id = uvw;
      }
    }
  }

  // Numbers the UVWs of the checked corners of a face. The look-ups are random reads in a table
  // as long as the positions: they are started together, not one per node between parsing steps.
  void NumberInlineUVWs() {
    if (m_InlineUVWOfPosition.size() < m_IO.m_Positions.size()) {
      m_InlineUVWOfPosition.resize(m_IO.m_Positions.size(), CMeshIOBase::NoIndex);
    }
    for (const SCorner& corner : m_Corners) __builtin_prefetch(&m_InlineUVWOfPosition[corner.position]);
    for (SCorner& corner : m_Corners) {
      unsigned& uvw = m_InlineUVWOfPosition[corner.position];
      if (uvw == CMeshIOBase::NoIndex) {
        uvw = static_cast<unsigned>(m_PositionOfInlineUVW.size());
        m_PositionOfInlineUVW.push_back(corner.position);
      }
      corner.uvw = uvw;
    }
  }

  // A read that stops early leaves the corners without UVW as the file gave them: no UVW id.
  void UndoInlineUVWs(unsigned long target) {
    if (m_PositionOfInlineUVW.empty()) return;
    std::vector<CMeshIOBase::CPolygon>& uvPolygons = m_IO.m_UVSets[target].m_PolyUVWIDs;
    const std::size_t end = std::min(m_InlineUntilPolygon, uvPolygons.size());
    for (std::size_t p = 0; p < end; ++p) {
      for (unsigned& id : uvPolygons[p]) id = CMeshIOBase::NoIndex;
    }
    m_PositionOfInlineUVW.clear();
  }

  // Gives every corner without UVW one, as CheckThenCompleteUVWArrays does.
  void CompleteUVWs(unsigned long target) {
    CMeshIOBase::CUVSet& set = m_IO.m_UVSets[target];
    if (!m_PositionOfInlineUVW.empty()) {
      if (m_InlineUntilPolygon == SIZE_MAX) {
        set.m_UVWs.resize(m_PositionOfInlineUVW.size());
        for (std::size_t i = 0; i < m_PositionOfInlineUVW.size(); ++i) {
          CVector3& uvw = set.m_UVWs[i];
          uvw = m_IO.m_Positions[m_PositionOfInlineUVW[i]];
          if (uvw.z == 0.0) uvw.z = CMeshIOBase::SmallZOffset;
        }
        return;
      }
      for (std::size_t p = 0; p < m_InlineUntilPolygon; ++p) {
        for (unsigned& id : set.m_PolyUVWIDs[p]) id = CMeshIOBase::NoIndex;
      }
      m_UVWsMissing = true;
    }
    // Without a corner lacking its UVW there is nothing to complete.
    if (m_UVWsMissing) m_IO.CheckThenCompleteUVWArrays(target);
  }

  static bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
  }

  int Statement(std::string_view line, unsigned long target) {
    if (StartsWith(line, "v ")) {
      ReadNumbers(line.substr(1));
      const CVector3 position(m_Last[0], m_Last[1], m_Last[2]);
      if (!IsFinite(position)) return FailNotFinite("position");
      m_IO.m_Positions.push_back(NGeo::ConvertAxisToYUp(position, m_UpAxis));
    } else if (StartsWith(line, "vt")) {
      const int count = ReadNumbers(line.substr(2));
      CVector3 uvw;
      if (count >= 2) uvw = CVector3(m_Last[0], m_Last[1], count == 3 ? m_Last[2] : 0.0);
      if (!IsFinite(uvw)) return FailNotFinite("texture coordinate");
      m_IO.m_UVSets[target].m_UVWs.push_back(uvw);
      if (m_InlineUVWs) {
        m_InlineUVWs = false;
        m_InlineUntilPolygon = m_IO.m_Polygons.size();
      }
    } else if (StartsWith(line, "vn")) {
      ReadNumbers(line.substr(2));
      m_IO.m_Normals.push_back(NGeo::ConvertAxisToYUp(CVector3(m_Last[0], m_Last[1], m_Last[2]), m_UpAxis));
      m_NormalsSeen = true;
    } else if (StartsWith(line, "f ")) {
      return Face(line, target);
    } else if (StartsWith(line, kPropsOneLine)) {
      const std::string text(line.substr(kPropsOneLine.size()));
      m_IO.m_UVSets[target].m_Properties = Properties([&] { return ReadValueText(text, m_Lines.Text().size()); });
    } else if (line == kPropsOpen) {
      m_IO.m_UVSets[target].m_Properties = Properties([&] { return PropertyBlock(); });
    } else {
      NameStatement(line);
    }
    return 0;
  }

  // Reads up to three numbers into the last numbers read; answers how many were read.
  int ReadNumbers(std::string_view rest) { return ReadNumbersInto(rest, m_Last); }

  // Reads up to three numbers into values; answers how many were read (the others keep theirs).
  static int ReadNumbersInto(std::string_view rest, double* values) {
    const char* p = rest.data();
    const char* const end = p + rest.size();
    int count = 0;
    while (count < 3) {
      double value = 0.0;
      const char* const next = ParseDouble(p, end, value);
      if (next == nullptr) break;
      values[count++] = value;
      p = next;
    }
    return count;
  }

  // Reads a property value; an error of the tree's reader gets the line in the report and goes on
  // to the caller.
  template <class F>
  CRef Properties(F&& read) {
    const std::size_t line = m_StatementLine;
    try {
      return read();
    } catch (const CEx& e) {
      m_Report->m_Line = line;
      m_Report->m_Message = "Line " + std::to_string(line) + ": the UV set properties cannot be read: " + e.Msg();
      throw CEx(m_Report->m_Message);
    }
  }

  CRef PropertyBlock() {
    std::pair<std::size_t, std::size_t> mark;
    return ReadPropertyLines(
        [&](std::string_view& line) {
          if (m_Lines.AtEnd()) return false;
          mark = m_Lines.Mark();
          line = m_Lines.Next();
          return true;
        },
        [&] { m_Lines.Rewind(mark); }, m_Lines.Text().size());
  }

  static bool IsNameStatement(std::string_view line) {
    return StartsWith(line, "mtllib") || StartsWith(line, "usemtl") || StartsWith(line, "o ") ||
           StartsWith(line, "s ") || StartsWith(line, "g ");
  }

  void NameStatement(std::string_view line) { NameStatement(line, m_IO.m_Polygons.size()); }

  // A name statement met when polygonsRead polygons were read.
  void NameStatement(std::string_view line, std::size_t polygonsRead) {
    auto rest = [line](std::size_t from) { return std::string(line.substr(std::min(from, line.size()))); };
    // Names are kept as the file spells them, so a save writes them back unchanged; whoever makes
    // tree keys of them replaces their dots.
    auto name = rest;
    const auto polyCount = static_cast<unsigned>(polygonsRead);
    if (StartsWith(line, "mtllib")) {
      m_IO.m_MaterialLibName = rest(7);
    } else if (StartsWith(line, "usemtl")) {
      m_IO.m_MaterialNames[polyCount] = name(7);
    } else if (StartsWith(line, "o ")) {
      m_IO.m_ObjectNames[polyCount] = name(2);
    } else if (StartsWith(line, "s ")) {
      m_IO.m_SmoothingGroups[polyCount] = name(2);
    } else if (StartsWith(line, "g ")) {
      m_IO.m_GroupNames[polyCount] = name(2);
    }
  }

  int Fail(int code, const std::string& what) {
    m_Report->m_Line = m_StatementLine;
    m_Report->m_Message = "Line " + std::to_string(m_StatementLine) + ": " + what;
    return code;
  }

  // Infinite or NaN coordinates (a number too large for a double reads as infinite) would make
  // every measure and every overlap answer of the mesh meaningless.
  static bool IsFinite(const CVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
  int FailNotFinite(const char* what) {
    return Fail(8, std::string("a ") + what + " has a coordinate that is not a finite number (too large, infinite or NaN).");
  }

  // A 1-based or negative index against the count read so far: the 0-based id, NoIndex for 0, or
  // false when it points outside.
  static bool Resolve(int index, std::size_t count, unsigned& id) {
    if (index == 0) {
      id = CMeshIOBase::NoIndex;
      return true;
    }
    const long long resolved = index > 0 ? static_cast<long long>(index) - 1 : static_cast<long long>(count) + index;
    if (resolved < 0 || static_cast<unsigned long long>(resolved) >= count) return false;
    id = static_cast<unsigned>(resolved);
    return true;
  }

  int Face(std::string_view line, unsigned long target) {
    const SNode::EFORMAT format = DetectFormatOf(line);
    if (format == SNode::FORMAT_UNSUPPORTED) {
      return Fail(5, "a face node has more than two slashes (misformed polygon list).");
    }
    const std::size_t positionCount = m_IO.m_Positions.size();
    CMeshIOBase::CUVSet& set = m_IO.m_UVSets[target];
    const std::size_t uvwCount = set.m_UVWs.size();
    const std::size_t normalCount = m_IO.m_Normals.size();
    const bool inlineUVWs = m_InlineUVWs;

    // Every node is checked before the face joins the data, so a refused face leaves no trace.
    // The first refused node: the field at fault (1 position, 2 UVW, 3 normal), its index and
    // whether it overflowed; the message is built only then.
    m_Corners.clear();
    int badField = 0;
    int badIndex = 0;
    bool overflow = false;
    std::string_view badText;
    ForEachNodeText(line, [&](std::string_view text) {
      SNode node;
      int overflowField = 0;
      ReadNode(text, format, node, overflowField);
      SCorner corner;
      if (overflowField != 0) {
        badField = overflowField;
        overflow = true;
      } else if (node.m_V == 0 || !Resolve(node.m_V, positionCount, corner.position)) {
        // A corner without position could not be built into a mesh.
        badField = 1;
        badIndex = node.m_V;
      } else if (inlineUVWs && node.m_VT == 0) {
        corner.uvw = corner.position;  // numbered below, once the face is whole
      } else if (!Resolve(node.m_VT, uvwCount, corner.uvw)) {
        badField = 2;
        badIndex = node.m_VT;
      }
      if (badField == 0 && m_NormalsSeen && !Resolve(node.m_VN, normalCount, corner.normal)) {
        badField = 3;
        badIndex = node.m_VN;
      }
      if (badField != 0) {
        badText = text;
        return false;
      }
      m_Corners.push_back(corner);
      return true;
    });
    if (badField != 0) {
      static const char* const kWhat[] = {"position", "texture coordinate", "normal"};
      static const char* const kWhats[] = {"positions", "texture coordinates", "normals"};
      const std::size_t counts[] = {positionCount, uvwCount, normalCount};
      const std::string node = "the face node '" + std::string(badText) + "'";
      std::string why;
      if (overflow) {
        why = node + " holds a " + kWhat[badField - 1] + " index that does not fit an integer.";
      } else if (badField == 1 && badIndex == 0) {
        why = node + " has no position index.";
      } else {
        why = node + " refers to " + kWhat[badField - 1] + " " + std::to_string(badIndex) + " but " +
              std::to_string(counts[badField - 1]) + " " + kWhats[badField - 1] + " are read so far.";
      }
      return Fail(badField + 1, why);
    }

    // A polygon without corner could not be built into a mesh: refused here, where its line is known.
    if (m_Corners.empty()) return Fail(2, "the face has no corner.");
    if (inlineUVWs) NumberInlineUVWs();
    const auto cornerCount = static_cast<unsigned>(m_Corners.size());
    CMeshIOBase::CPolygon& corners = m_IO.m_Polygons.emplace_back();
    CMeshIOBase::CPolygon& uvCorners = set.m_PolyUVWIDs.emplace_back();
    corners.resize(cornerCount);
    uvCorners.resize(cornerCount);
    for (unsigned c = 0; c < cornerCount; ++c) {
      corners[c] = m_Corners[c].position;
      uvCorners[c] = m_Corners[c].uvw;
      m_UVWsMissing |= uvCorners[c] == CMeshIOBase::NoIndex;
    }
    if (m_NormalsSeen) {
      CMeshIOBase::CPolygon& normalCorners = m_IO.m_NormalPolygons.emplace_back();
      normalCorners.resize(cornerCount);
      for (unsigned c = 0; c < cornerCount; ++c) normalCorners[c] = m_Corners[c].normal;
    }
    return 0;
  }

  // One checked face corner: position, UVW and normal ids.
  struct SCorner {
    unsigned position = 0;
    unsigned uvw = 0;
    unsigned normal = 0;
  };

  CMeshIOBase& m_IO;
  const NGeo::UP_AXIS m_UpAxis;
  CLineCursor m_Lines;
  CMeshIOOBJ::SReadReport* m_Report = nullptr;
  std::size_t m_StatementLine = 0;
  // The numbers last read by "v", "vt" and "vn" lines: a missing number keeps the last one.
  double m_Last[3] = {0.0, 0.0, 0.0};
  bool m_NormalsSeen = false;
  // Completion of missing UVWs during the read, for files without "vt" lines: the UVW of a corner
  // without one is numbered at once, in the order the completion would give (first use), and the
  // polygons need no second walk. A "vt" line met after all (one made by joining lines) stops it;
  // the polygons before it are then completed the ordinary way.
  bool m_InlineUVWs = false;
  std::size_t m_InlineUntilPolygon = SIZE_MAX;
  std::vector<unsigned> m_InlineUVWOfPosition;
  std::vector<unsigned> m_PositionOfInlineUVW;
  // Whether a polygon corner was given no UVW id.
  bool m_UVWsMissing = false;
  // The corners of the face being read (kept to reuse its memory).
  std::vector<SCorner> m_Corners;
};

// A file's bytes, in a block of huge pages when the file is large: 300 MB read into fresh
// ordinary pages cost 75,000 page faults.
struct SBlockRelease {
  std::size_t m_Bytes = 0;
  void operator()(char* block) const { CBigArrayBlocks::Free(block, m_Bytes); }
};
using CFileBytes = std::unique_ptr<char[], SBlockRelease>;

// The bytes of a regular file (a folder or a device has no size to read in one piece), read in
// pieces on worker threads. A file that shrinks while it is read gives what was there.
bool ReadWholeFile(const char* path, CFileBytes& data, std::size_t& size) {
  if (path == nullptr) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    const auto capacity = static_cast<std::size_t>(info.st_size);
    data = CFileBytes(static_cast<char*>(CBigArrayBlocks::Allocate(capacity)), SBlockRelease{capacity});
    constexpr std::size_t kPiece = std::size_t(8) << 20;
    const std::size_t pieces = (capacity + kPiece - 1) / kPiece;
    // Bytes read per piece, or SIZE_MAX after a read error.
    std::vector<std::size_t> got(pieces, 0);
    NParallel::ForEach(pieces, [&](std::size_t k) {
      const std::size_t begin = k * kPiece;
      const std::size_t length = std::min(kPiece, capacity - begin);
      std::size_t& done = got[k];
      while (done < length) {
        const ssize_t n = pread(fd, data.get() + begin + done, length - done, off_t(begin + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) done = SIZE_MAX;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    });
    size = 0;
    for (std::size_t k = 0; k < pieces; ++k) {
      if (got[k] == SIZE_MAX) {
        ok = false;
        break;
      }
      size += got[k];
      if (got[k] < std::min(kPiece, capacity - k * kPiece)) break;
    }
  }
  close(fd);
  return ok;
}

// --- writing

void AppendNumber(std::string& out, double value, int digits) {
  char buffer[64];
  const auto result = digits == kShortest
                          ? std::to_chars(buffer, buffer + sizeof(buffer), value)
                          : std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, digits);
  out.append(buffer, result.ptr);
}

void AppendNumber(std::string& out, unsigned long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

// 1-based index of an id, computed in 32 bits: NoIndex gives 0.
void AppendIndex(std::string& out, unsigned id) { AppendNumber(out, static_cast<unsigned>(id + 1u)); }

void AppendVector(std::string& out, const char* keyword, const CVector3& v, int digits) {
  out += keyword;
  AppendNumber(out, v.x, digits);
  out += ' ';
  AppendNumber(out, v.y, digits);
  out += ' ';
  AppendNumber(out, v.z, digits);
  out += '\n';
}

// Formats items [0, count) with format(text, begin, end) in contiguous blocks on worker threads,
// each block into a text of its own, and appends the blocks in order: the file is the same at any
// thread count. Small counts are formatted inline.
template <class Format>
void AppendInBlocks(std::string& out, std::size_t count, std::size_t bytesPerItem, const Format& format) {
  constexpr std::size_t kMinPerThread = 8192;
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(hw, std::max<std::size_t>(1, count / kMinPerThread));
  if (threads <= 1) {
    format(out, 0, count);
    return;
  }
  const std::size_t block = (count + threads - 1) / threads;
  std::vector<std::string> parts(threads);
  NParallel::ForEach(threads, [&](std::size_t t) {
    std::string& text = t == 0 ? out : parts[t];
    const std::size_t begin = std::min(count, t * block);
    const std::size_t end = std::min(count, begin + block);
    if (t != 0) text.reserve(bytesPerItem * (end - begin));
    format(text, begin, end);
  });
  for (std::size_t t = 1; t < threads; ++t) out += parts[t];
}

// Writes the name lines of polygon k, walking the four maps in step with the polygons, from
// polygon first on.
class CNameLines {
public:
  CNameLines(const CMeshIOBase& io, unsigned first)
      : m_Maps{{{&io.m_ObjectNames, "o "}, {&io.m_MaterialNames, "usemtl "}, {&io.m_GroupNames, "g "},
                {&io.m_SmoothingGroups, "s "}}} {
    for (SMap& map : m_Maps) map.it = map.names->lower_bound(first);
  }

  void Append(std::string& out, unsigned k) {
    for (SMap& map : m_Maps) {
      while (map.it != map.names->end() && map.it->first < k) ++map.it;
      if (map.it != map.names->end() && map.it->first == k && !map.it->second.empty()) {
        out += map.keyword;
        out += map.it->second;
        out += '\n';
      }
    }
  }

private:
  struct SMap {
    const std::map<unsigned, std::string>* names;
    const char* keyword;
    std::map<unsigned, std::string>::const_iterator it{};
  };
  std::array<SMap, 4> m_Maps;
};


}

// --- face nodes

CMeshIOOBJ::SNodeVTNID::EFORMAT CMeshIOOBJ::SNodeVTNID::DetectFormat(const std::string& line) {
  return DetectFormatOf(line);
}

int CMeshIOOBJ::SNodeVTNID::Read(const char* text, EFORMAT format) {
  int overflowField = 0;
  return ReadNode(text != nullptr ? std::string_view(text) : std::string_view(), format, *this, overflowField);
}

int CMeshIOOBJ::SplitOBJLineToVertexVector(const std::string& line, CNodes& nodes, SNodeVTNID::EFORMAT format) {
  nodes.clear();
  ForEachNodeText(line, [&](std::string_view text) {
    SNodeVTNID node;
    int overflowField = 0;
    ReadNode(text, format, node, overflowField);
    nodes.push_back(node);
    return true;
  });
  return 1;
}

// --- reading

int CMeshIOOBJ::LoadOBJFile(const char* path, NGeo::UP_AXIS upAxis, SReadReport* report) {
  SReadReport localReport;
  SReadReport& result = report != nullptr ? *report : localReport;
  result = SReadReport();
  m_UpAxis = upAxis;
  FreeData();

  CFileBytes data;
  std::size_t size = 0;
  if (!ReadWholeFile(path, data, size)) {
    result.m_Code = 1;
    result.m_Message = std::string("The file '") + (path != nullptr ? path : "") + "' cannot be opened for reading.";
    return 1;
  }

  CObjReader reader(*this, upAxis, std::string_view(data.get(), size));
  result.m_Code = reader.Run(result);
  return result.m_Code;
}

CRef CMeshIOOBJ::ReadProperties(std::istream& stream) {
  std::string buffer;
  std::istream::pos_type mark = stream.tellg();
  // The whole stream is the file the block belongs to.
  std::uint64_t sourceBytes = 0;
  if (mark != std::istream::pos_type(-1)) {
    if (stream.seekg(0, std::ios::end)) {
      const std::istream::pos_type end = stream.tellg();
      if (end != std::istream::pos_type(-1)) sourceBytes = std::uint64_t(end);
    }
    stream.clear();
    stream.seekg(mark);
  }
  return ReadPropertyLines(
      [&](std::string_view& line) {
        mark = stream.tellg();
        if (!std::getline(stream, buffer)) return false;
        if (!buffer.empty() && buffer.back() == '\r') buffer.pop_back();
        line = buffer;
        return true;
      },
      [&] {
        stream.clear();
        stream.seekg(mark);
      },
      sourceBytes);
}

// --- writing

std::string CMeshIOOBJ::HeaderText() {
  return std::string("File written by TalvoUV ") + kProgramVersion + ". Compilation :" + NBuildInfo::Date() + "," +
         NBuildInfo::Time();
}

std::string CMeshIOOBJ::WriteProperties(CRef value, unsigned chunkLength) {
  if (chunkLength == 0) chunkLength = PropertyChunkLength;
  std::string text = "none ";
  if (value) {
    std::ostringstream form;
    form.imbue(std::locale::classic());
    form.precision(kPropertyDigits);
    value->WriteTo(form);
    text = form.str();
  }
  // The form must stay on one line: a line break inside a string would end the comment line and
  // let the rest be read as statements.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::string block;
  block.reserve(text.size() + (text.size() / chunkLength + 3) * (kPropsKeyword.size() + 2));
  block.append(kPropsOpen).append("\n");
  const std::size_t chunkCount = text.size() / chunkLength;
  // Only the last chunk can be short. Were it "}" alone, its line would read as the block's end:
  // the chunk before gives it its last character.
  const bool lastWouldClose =
      chunkLength > 1 && chunkCount > 0 && text.size() % chunkLength == 1 && text.back() == '}';
  for (std::size_t i = 0; i <= chunkCount; ++i) {
    std::size_t from = std::min(text.size(), i * chunkLength);
    std::size_t length = chunkLength;
    if (lastWouldClose && i + 1 == chunkCount) --length;
    if (lastWouldClose && i == chunkCount) {
      --from;
      ++length;
    }
    block.append(kPropsKeyword);
    block.append(text, from, length);
    block += '\n';
  }
  block.append(kPropsClose).append("\n");
  return block;
}

int CMeshIOOBJ::SaveToObjFile(const char* path, unsigned long s, NJIXTools::EWriteFailure* failure) const {
  const CUVSet& set = GetUVSet(s);
  const std::size_t polyCount = m_Polygons.size();
  std::string out;
  out.reserve(64 * (m_Positions.size() + set.m_UVWs.size() + m_Normals.size()) + 48 * polyCount + 1024);

  out += '#';
  out += HeaderText();
  out += '\n';
  // No material library, no line: an empty "mtllib" names a file that does not exist.
  if (!m_MaterialLibName.empty()) {
    out += "mtllib ";
    out += m_MaterialLibName;
    out += '\n';
  }

  out += "#begin vertices\n";
  AppendInBlocks(out, m_Positions.size(), 64, [&](std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      AppendVector(text, "v ", NGeo::ConvertAxisFromYUp(m_Positions[i], m_UpAxis), kShortest);
  });
  out += "#end vertices\n\n";

  const auto section = [&](const char* which, std::size_t count, const char* what) {
    out += which;
    AppendNumber(out, count);
    out += what;
    out += '\n';
  };
  section("#begin ", set.m_UVWs.size(), " textures vertices ");
  AppendInBlocks(out, set.m_UVWs.size(), 64, [&](std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) AppendVector(text, "vt ", set.m_UVWs[i], kShortest);
  });
  section("#end ", set.m_UVWs.size(), " textures vertices ");
  out += '\n';

  section("#begin ", m_Normals.size(), " normals ");
  AppendInBlocks(out, m_Normals.size(), 64, [&](std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      AppendVector(text, "vn ", NGeo::ConvertAxisFromYUp(m_Normals[i], m_UpAxis), kShortest);
  });
  section("#end ", m_Normals.size(), " normals ");
  out += '\n';

  // One face form for the whole file.
  const bool withUV = set.m_PolyUVWIDs.size() == polyCount;
  const bool withNormals = m_NormalPolygons.size() == polyCount;
  section("#begin ", polyCount, " faces");
  AppendInBlocks(out, polyCount, 48, [&](std::string& text, std::size_t begin, std::size_t end) {
    CNameLines names(*this, static_cast<unsigned>(begin));
    for (std::size_t k = begin; k < end; ++k) {
      names.Append(text, static_cast<unsigned>(k));
      const CPolygon& corners = m_Polygons[k];
      if (withUV && set.m_PolyUVWIDs[k].size() != corners.size()) continue;
      if (withNormals && m_NormalPolygons[k].size() != corners.size()) continue;
      text += "f ";
      for (unsigned c = 0; c < corners.size(); ++c) {
        AppendIndex(text, corners[c]);
        if (withUV) {
          text += '/';
          AppendIndex(text, set.m_PolyUVWIDs[k][c]);
        } else if (withNormals) {
          text += '/';
        }
        if (withNormals) {
          text += '/';
          AppendIndex(text, m_NormalPolygons[k][c]);
        }
        text += ' ';
      }
      text += '\n';
    }
  });
  section("#end ", polyCount, " faces");
  out += '\n';

  if (set.m_Properties && set.m_Properties->IsTable()) {
    out += WriteProperties(set.m_Properties, PropertyChunkLength);
    out += '\n';
  }

  // Sorted, so the same data always gives the same file.
  const auto idList = [&](const std::unordered_set<unsigned>& ids, const char* title, const char* linePrefix,
                          bool emptyLineAfter) {
    std::vector<unsigned> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    section("#begin ", sorted.size(), title);
    for (const unsigned id : sorted) {
      out += linePrefix;
      AppendNumber(out, id);
      out += '\n';
    }
    section("#end ", sorted.size(), title);
    if (emptyLineAfter) out += '\n';
  };
  idList(m_FatalErrorVertices, " fatal error vertex (that TalvoUV cannot handle)", "#JIX FatalErrorVertex ID ", true);
  idList(m_ErrorVertices, " error vertex", "#JIX ErrorVertex ID ", false);

  return NJIXTools::ReplaceFile(path, out, failure) ? 0 : 3;
}

int CMeshIOOBJ::SaveToObjFileUVin3DSpace(const char* path, CBox2D croppingBox, unsigned long s,
                                         NJIXTools::EWriteFailure* failure) const {
  const CUVSet& set = GetUVSet(s);
  const std::size_t polyCount = m_Polygons.size();
  const bool withBox = croppingBox.IsValid();
  const std::size_t normalCount = m_Normals.size();
  // Normals only where every corner can name one: the UV entries pair with the normal polygons, and
  // the box's normal exists.
  const bool withNormals = set.m_PolyUVWIDs.size() == m_NormalPolygons.size() && normalCount > 0;
  std::string out;
  out.reserve(80 * (set.m_UVWs.size() + normalCount) + 48 * polyCount + 1024);

  out += '#';
  out += HeaderText();
  out += '\n';
  // No material library, no line: an empty "mtllib" names a file that does not exist.
  if (!m_MaterialLibName.empty()) {
    out += "mtllib ";
    out += m_MaterialLibName;
    out += '\n';
  }

  out += "#begin vertices\n";
  for (const CVector3& uvw : set.m_UVWs) AppendVector(out, "v ", uvw, kFlatObjDigits);
  if (withBox) {
    for (unsigned corner = 0; corner < 4; ++corner) {
      const CVector2 p = croppingBox.GetCorner(corner);
      AppendVector(out, "v ", CVector3(p.x, p.y, 0.0), kFlatObjDigits);
    }
  }
  out += "#end vertices\n";

  const auto section = [&](const char* which, std::size_t count, const char* what) {
    out += which;
    AppendNumber(out, count);
    out += what;
    out += '\n';
  };
  section("#begin ", normalCount, " normals ");
  for (const CVector3& n : m_Normals) AppendVector(out, "vn ", n, kFlatObjDigits);
  if (normalCount > 0 && withBox) out += "vn 0 0 1\n";
  section("#end ", normalCount, " normals ");
  out += '\n';

  section("#begin ", polyCount, " faces");
  CNameLines names(*this, 0);
  for (std::size_t k = 0; k < polyCount; ++k) {
    names.Append(out, static_cast<unsigned>(k));
    if (k >= set.m_PolyUVWIDs.size()) continue;
    const CPolygon& uvCorners = set.m_PolyUVWIDs[k];
    if (uvCorners.size() != m_Polygons[k].size()) continue;
    const bool faceNormals = withNormals && m_NormalPolygons[k].size() == uvCorners.size();
    out += "f ";
    for (unsigned c = 0; c < uvCorners.size(); ++c) {
      AppendIndex(out, uvCorners[c]);
      if (faceNormals) {
        out += "//";
        AppendIndex(out, m_NormalPolygons[k][c]);
      }
      out += ' ';
    }
    out += '\n';
  }
  if (withBox) {
    const std::size_t n = set.m_UVWs.size();
    out += "f ";
    for (std::size_t corner = 1; corner <= 4; ++corner) {
      AppendNumber(out, n + corner);
      if (withNormals) {
        out += "//";
        AppendNumber(out, normalCount + 1);
      }
      if (corner < 4) out += ' ';
    }
    out += '\n';
  }
  section("#end ", polyCount, " faces");

  return NJIXTools::ReplaceFile(path, out, failure) ? 0 : 3;
}

}
