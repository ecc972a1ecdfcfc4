/*
 * Converts between text and numbers, maps ranges and colours, packs pair keys, and replaces files
 * on disk through a temporary file. Most functions stand alone and depend only on their arguments;
 * number parsing and formatting are tied to the "C" locale, so the process locale can't change
 * them. The file part works as a chain: ReplaceFile asks CreateTempBeside for a locked temporary
 * file in the target's folder, fills it, then renames it over the target. CreateTempBeside first
 * sweeps away stale leftovers of the same target, which are recognised by name, owner, age and
 * lock. The state shared between calls is the replaceable write function and the counter behind
 * the temporary names, both atomic.
 */
#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <locale>
#include <locale.h>
#include <sstream>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NJIX::NJIXTools {

namespace {

// The "C" locale for strtoll_l/strtod_l, so parsing ignores the process locale.
// Made once and kept for the whole run.
locale_t ClassicCLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

// Splits s at sep and hands each field's text to readField, which appends the
// number it finds, if any.
template <typename T, typename ReadField>
std::vector<T> ReadNumbers(const std::string& s, char sep, ReadField readField) {
  std::vector<T> values;
  // A field without a number adds nothing, so positions are not kept: "1,x,3" gives two values, 1
  // and 3.
  for (const std::string& field : Split(s, sep)) readField(field.c_str(), values);
  return values;
}

// Reads a decimal integer like sscanf "%d": leading blanks skipped, optional
// sign, digits; the low 32 bits of the value are kept. False when the text
// does not start with a number.
bool ReadInt32(const char* text, std::uint32_t& bits) {
  char* end = nullptr;
  const long long value = strtoll_l(text, &end, 10, ClassicCLocale());
  if (end == text) return false;
  // Going through the low 32 bits lets signed and unsigned lists share one reader: "4294967295"
  // and "-1" both give 0xFFFFFFFF. Text after the digits is ignored, so "12abc" reads as 12.
  bits = static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
  return true;
}

template <typename T>
std::string JoinIntegers(const std::vector<T>& values, char sep) {
  std::string text;
  // The longest int, "-2147483648", takes 11 characters, so to_chars always has room. It writes no
  // terminator, which is why the text is appended up to result.ptr.
  char buffer[16];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += sep;
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), values[i]);
    text.append(buffer, result.ptr);
  }
  return text;
}

// Integer part of channel * 255 cut to its low 8 bits; above 1 gives 255.
unsigned ChannelToByte(double channel) {
  if (channel > 1.0) return 255u;
  const double scaled = std::trunc(channel * 255.0);
  // Not-a-number and values too negative to convert give 0.
  if (!(scaled >= -9.2e18)) return 0u;
  // A negative double must pass through the signed type first, since converting it straight to
  // unsigned is undefined. A channel of -0.5 scales to -127.5, is cut to -127 and ends as 129.
  return static_cast<unsigned>(static_cast<unsigned long long>(static_cast<long long>(scaled)) & 0xFFu);
}

}  // namespace

// --- primitive kinds

const std::string& PrimTypeToStr(PRIMTYPES type) {
  switch (type) {
    case PRIMTYPE_VERT: return sPRIMTYPE_VERT;
    case PRIMTYPE_EDGE: return sPRIMTYPE_EDGE;
    case PRIMTYPE_TRI: return sPRIMTYPE_TRI;
    case PRIMTYPE_POLY: return sPRIMTYPE_POLY;
    case PRIMTYPE_ISLAND: return sPRIMTYPE_ISLAND;
    case PRIMTYPE_ISLAND_GROUP: return sPRIMTYPE_ISLAND_GROUP;
    default: return sPRIMTYPE_DEFAULT;
  }
}

// Reverse of PrimTypeToStr. The match is exact, case included, and an unknown name gives
// PRIMTYPE_DEFAULT instead of an error.
PRIMTYPES StrToPrimType(const std::string& name) {
  if (name == sPRIMTYPE_VERT) return PRIMTYPE_VERT;
  if (name == sPRIMTYPE_EDGE) return PRIMTYPE_EDGE;
  if (name == sPRIMTYPE_TRI) return PRIMTYPE_TRI;
  if (name == sPRIMTYPE_POLY) return PRIMTYPE_POLY;
  if (name == sPRIMTYPE_ISLAND) return PRIMTYPE_ISLAND;
  if (name == sPRIMTYPE_ISLAND_GROUP) return PRIMTYPE_ISLAND_GROUP;
  return PRIMTYPE_DEFAULT;
}

// --- strings and lists

std::vector<std::string> Split(const std::string& s, char sep, std::vector<std::string>& out) {
  // Appends to out without clearing it and returns a copy of all of out, earlier entries included.
  // Empty fields inside the text are kept, but a separator at the end opens no further field:
  // "a,,b," gives "a", "" and "b", and an empty text gives nothing.
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t end = s.find(sep, begin);
    if (end == std::string::npos) {
      out.emplace_back(s, begin);
      break;
    }
    out.emplace_back(s, begin, end - begin);
    begin = end + 1;
  }
  return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> fields;
  Split(s, sep, fields);
  return fields;
}

// With ';' and '=', the text "a = 1;b" gives a the value " 1" and b an empty value: blanks are
// removed from keys only. For a repeated key the last value wins, and in "a=b=c" the part after
// the second separator is dropped.
std::map<std::string, std::string> SplitParams(const std::string& s, char pairSep, char keySep) {
  std::map<std::string, std::string> params;
  for (const std::string& field : Split(s, pairSep)) {
    const std::vector<std::string> parts = Split(field, keySep);
    if (parts.empty()) continue;
    std::string key = parts[0];
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    if (key.empty()) continue;
    params[key] = parts.size() > 1 ? parts[1] : std::string();
  }
  return params;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // An empty pattern matches everywhere and would never advance.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement that contains the pattern, such as "a"
    // to "aa", is not matched again and the loop ends.
    pos += to.size();
  }
}

// Uses the global C++ locale, unlike the number functions, and converts one char at a time, so a
// character stored in several bytes is not converted as a unit.
std::string ToLower(const std::string& s) {
  std::string lower = s;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.tolower(lower.data(), lower.data() + lower.size());
  return lower;
}

// Both slash kinds count as separators on every platform. A path that ends in one gives an empty
// name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1);
}

std::string IntsToStr(const std::vector<int>& values, char sep) { return JoinIntegers(values, sep); }

// Values above the int range are written as negatives: 4294967295 becomes "-1", which StrToUInts
// reads back as 4294967295.
std::string UIntsToStr(const std::vector<unsigned>& values, char sep) {
  std::vector<int> signedValues;
  Sign(values, signedValues);
  return JoinIntegers(signedValues, sep);
}

// The stream keeps its default of six significant digits, so 0.1234567 is written as 0.123457 and
// reading the text back with StrToDoubles can give a slightly different value.
std::string DoublesToStr(const std::vector<double>& values, char sep) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) stream << sep;
    stream << values[i];
  }
  return stream.str();
}

std::vector<int> StrToInts(const std::string& s, char sep) {
  return ReadNumbers<int>(s, sep, [](const char* text, std::vector<int>& values) {
    std::uint32_t bits = 0;
    if (ReadInt32(text, bits)) values.push_back(static_cast<int>(bits));
  });
}

std::vector<unsigned> StrToUInts(const std::string& s, char sep) {
  return ReadNumbers<unsigned>(s, sep, [](const char* text, std::vector<unsigned>& values) {
    std::uint32_t bits = 0;
    if (ReadInt32(text, bits)) values.push_back(bits);
  });
}

std::vector<double> StrToDoubles(const std::string& s, char sep) {
  return ReadNumbers<double>(s, sep, [](const char* text, std::vector<double>& values) {
    char* end = nullptr;
    const double value = strtod_l(text, &end, ClassicCLocale());
    if (end != text) values.push_back(value);
  });
}

void Unsign(const std::vector<int>& in, std::vector<unsigned>& out) {
  out.resize(in.size());
  std::transform(in.begin(), in.end(), out.begin(), [](int v) { return static_cast<unsigned>(v); });
}

void Sign(const std::vector<unsigned>& in, std::vector<int>& out) {
  out.resize(in.size());
  std::transform(in.begin(), in.end(), out.begin(), [](unsigned v) { return static_cast<int>(v); });
}

// Lists the positions of the set bits, lowest first, each followed by a blank: 5 gives "0 2 " and
// 0 gives an empty text.
std::string BitsToString(unsigned bits) {
  std::string text;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (bits & (1u << bit)) {
      text += std::to_string(bit);
      text += ' ';
    }
  }
  return text;
}

// Tiles count from 1001 along u, and each step in v adds a whole row: u = 2, v = 1 with width 10
// gives 1001 + 2 + 10 = 1013.
std::string UDimString(int u, int v, int width) {
  // Wide arithmetic so far-away tiles do not overflow.
  const long long tile = 1001LL + u + static_cast<long long>(v) * width;
  return std::to_string(tile);
}

std::string to_string_with_precision(double x, int decimals) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
  stream.precision(decimals);
  stream << x;
  return stream.str();
}

std::vector<std::string> CreateStlArgv(int argc, char** argv) {
  std::vector<std::string> args;
  if (argc <= 0 || argv == nullptr) return args;
  args.reserve(static_cast<std::size_t>(argc));
  // A null argument becomes an empty string, so that the indices still match argv.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

// --- numbers and ranges

double ChRg(double x, double a, double b, double c, double d, bool clamp) {
  if (clamp) {
    if (x < a) return c;
    if (x > b) return d;
  }
  // Maps [a, b] linearly onto [c, d]: x = 5 from [0, 10] to [100, 200] gives 150. Without clamp,
  // values outside extend the line. The clamp tests above need a to be no larger than b.
  return c + (x - a) / (b - a) * (d - c);
}

// Gives the same mapping as ChRg in the form slope * x + offset, with the slope in x and the
// offset in y: [0, 10] to [100, 200] gives (10, 100). InvChRg solves this for x, so 150 maps back
// to 5.
CVector2 ChRgCoefs(double a, double b, double c, double d) {
  const double slope = (d - c) / (b - a);
  return CVector2(slope, c - a * slope);
}

double InvChRg(double y, double a, double b, double c, double d) {
  const CVector2 coefs = ChRgCoefs(a, b, c, d);
  return (y - coefs.y) / coefs.x;
}

bool Solve2D(double a, double b, double c, double d, double e, double f, double& x, double& y) {
  // Cramer's rule for a*x + b*y = c and d*x + e*y = f. For x + y = 3 and x - y = 1 the determinant
  // is -2, which gives x = 2 and y = 1. Only a determinant of exactly zero is refused; a nearly
  // singular system is still solved.
  const double det = a * e - b * d;
  if (det == 0.0) {
    x = 0.0;
    y = 0.0;
    return false;
  }
  x = (c * e - b * f) / det;
  y = (a * f - c * d) / det;
  return true;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double Round(double x) { return std::round(x); }

double PosPart(double x) { return x > 0.0 ? x : 0.0; }

// Wraps i into 0 to n - 1 so that the sequence runs on across zero. For n = 5, -5 gives 5 - 4 - 1
// = 0 and -6 gives 5 + 0 - 1 = 4. The 64-bit count keeps n from turning a negative i into a huge
// unsigned value.
unsigned IntSaw(int i, unsigned n) {
  if (n == 0) return 0;
  const long long count = n;
  if (i >= 0) return static_cast<unsigned>(i % count);
  // The remainder of (i + 1) is taken toward zero, so -1 lands on n - 1.
  return static_cast<unsigned>(count + (static_cast<long long>(i) + 1) % count - 1);
}

bool ArePairEquals(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a == c && b == d) || (a == d && b == c);
}

bool gluInvertMatrix(const double* m, double* inv) {
  // The transposed cofactors are collected here before inv is written, so inv may be the same
  // array as m. Input and output share one layout, and the result holds for row-major and
  // column-major matrices alike.
  double adj[16];
  adj[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  adj[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  adj[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  adj[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  adj[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  adj[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  adj[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  adj[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  adj[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  adj[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  adj[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  adj[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  adj[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  adj[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  adj[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  adj[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

  // Expands the determinant along m[0] to m[3] using cofactors already computed. When it is
  // exactly zero, inv stays untouched.
  const double det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
  if (det == 0.0) return false;
  for (int i = 0; i < 16; ++i) inv[i] = adj[i] / det;
  return true;
}

// --- colours

unsigned RGBAToInt(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  // Red goes to the lowest byte and alpha to the highest: (255, 0, 0, 255) gives 0xFF0000FF. The
  // casts come before the shifts because an alpha of 128 or more, shifted by 24 as an int, would
  // reach the sign bit.
  return static_cast<unsigned>(r) | static_cast<unsigned>(g) << 8 | static_cast<unsigned>(b) << 16 |
         static_cast<unsigned>(a) << 24;
}

unsigned RGBAdToInt(double r, double g, double b, double a) {
  return RGBAToInt(static_cast<unsigned char>(ChannelToByte(r)), static_cast<unsigned char>(ChannelToByte(g)),
                   static_cast<unsigned char>(ChannelToByte(b)), static_cast<unsigned char>(ChannelToByte(a)));
}

// One channel of the hue circle, with t measured in turns: it rises from p to q in the first
// sixth, stays at q up to a half, falls back to p by two thirds and then stays there. t is wrapped
// by one turn at most, which is enough for a hue in 0 to 1 shifted by a third.
double Hue2rgb(double p, double q, double t) {
  if (t < 0.0) t += 1.0;
  if (t > 1.0) t -= 1.0;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

// The channels are the same curve read a third of a turn apart. For h = 0, s = 1, l = 0.5, q is 1
// and p is 0, so red reads q and the other two read p: pure red. With s = 0, p and q would both
// equal l, so the hue has no effect.
unsigned HSLToInt(double h, double s, double l, double a) {
  if (s == 0.0) return RGBAdToInt(l, l, l, a);
  const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  const double p = 2.0 * l - q;
  return RGBAdToInt(Hue2rgb(p, q, h + 1.0 / 3.0), Hue2rgb(p, q, h), Hue2rgb(p, q, h - 1.0 / 3.0), a);
}

// --- files

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  // Tests by opening for reading, so a file that exists but may not be read counts as missing.
  std::ifstream file(path);
  return file.is_open();
}

// --- containers

namespace {
std::uint64_t PairKey(bool symmetric, unsigned a, unsigned b) {
  // Putting the larger number in the upper half gives (2, 7) and (7, 2) the same key. Otherwise b
  // takes the upper half and the order matters. Each number keeps its full 32 bits, so different
  // pairs can't collide.
  if (symmetric) {
    return static_cast<std::uint64_t>(std::max(a, b)) << 32 | static_cast<std::uint64_t>(std::min(a, b));
  }
  return static_cast<std::uint64_t>(b) << 32 | static_cast<std::uint64_t>(a);
}
}  // namespace

std::uint64_t CIntPairSet::PaitToInt(unsigned a, unsigned b) const { return PairKey(m_Symmetric, a, b); }

std::uint64_t CIntPairMap::PaitToInt(unsigned a, unsigned b) const { return PairKey(m_Symmetric, a, b); }

// --- timing

CChrono::CChrono(std::string name, int level, std::string file, std::ios_base::openmode mode)
    : m_Name(std::move(name)), m_Level(level), m_File(std::move(file)), m_Mode(mode), m_Start(std::clock()) {}

// std::clock counts processor time of the whole process, so time spent waiting is left out and
// work on several threads adds up.
double CChrono::Now() const { return static_cast<double>(std::clock() - m_Start) / CLOCKS_PER_SEC; }

void CChrono::LogNow(const std::string& /*text*/, int /*level*/) const {}

namespace {

constexpr const char* kTempPrefix = ".talvo_";
// The sweeps recognise only these endings. A suffix passed to CreateTempBeside that is not listed
// here would leave files behind that no sweep removes.
constexpr const char* kTempSuffixes[] = {".part", ".fbxpart"};

// Null means the system's write. ReplaceFile loads it once per call, so a change made meanwhile
// doesn't switch functions within one file.
std::atomic<WriteFunction> g_replaceWriter{nullptr};

// The folder part of a path ("." for none, "/" for the root) and the name after it.
std::pair<std::string, std::string> SplitFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The target's part of its temporary names: the name itself, or for a long one its start and a
// hash of the whole, so that a temporary name stays within the file system's name length.
std::string TempStem(const std::string& name) {
  constexpr std::size_t kLongest = 120;
  if (name.size() <= kLongest) return name;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  // 80 + 1 + 16 gives 97 characters. The stem depends on the name alone, so a later run finds the
  // leftovers of the same target again, and the hash tells apart long names that start alike.
  return name.substr(0, 80) + "~" + hex;
}

// Whether name is "<digits>_<digits>" followed by one of our suffixes.
bool IsTempTail(std::string_view tail) {
  const auto digits = [&tail]() {
    std::size_t n = 0;
    while (n < tail.size() && tail[n] >= '0' && tail[n] <= '9') ++n;
    tail.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || tail.empty() || tail.front() != '_') return false;
  tail.remove_prefix(1);
  if (!digits()) return false;
  for (const char* suffix : kTempSuffixes)
    if (tail == suffix) return true;
  return false;
}

// A target we may not write: no write bit at all (root included, which could write it anyway), or
// one the file's owner and mode keep from us, or a read-only file system.
bool IsReadOnly(const std::string& target, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  // Asks with the effective user, the one that open is judged by. Other errors don't count as
  // read-only and are left to the steps that follow.
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

}  // namespace

EWriteFailure WriteFailureOf(int error) {
  // An exhausted quota counts as a full disk, since freeing space helps in both cases.
  return error == ENOSPC || error == EDQUOT ? EWriteFailure::DISK_FULL : EWriteFailure::OTHER;
}

std::string WriteFailureText(EWriteFailure failure, const std::string& path) {
  switch (failure) {
  case EWriteFailure::READ_ONLY:
    return "The file '" + path + "' is read-only: make it writable or save under another name.";
  case EWriteFailure::DISK_FULL:
    return "The disk is full: the file '" + path + "' could not be written. Free some space and save again.";
  default: return {};
  }
}

namespace {

// Removes the entry `name` of the open folder when it is a stale temporary file of ours: a regular
// file owned by us, unchanged for staleSeconds and not locked by a save in progress.
bool RemoveIfStale(int dirFd, const char* name, std::time_t now, int staleSeconds) {
  // Opened without following links, so only a file of ours is looked at and locked.
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A link fails here because of O_NOFOLLOW. O_NONBLOCK keeps the open from waiting on a named
  // pipe, which the regular-file test then rejects.
  if (fd < 0) return false;
  struct stat info {};
  // The age limit also covers a save that has created its file but not yet locked it.
  const bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                    now - info.st_mtime >= staleSeconds;
  bool removed = false;
  // A save in progress holds the lock; a killed one held it only while it lived.
  if (ours && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    // The name must still be the file we locked.
    removed = fstatat(dirFd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == info.st_ino &&
              again.st_dev == info.st_dev && unlinkat(dirFd, name, 0) == 0;
  }
  // Closing releases the lock, so this comes after the unlink: the file stays locked while its
  // name is checked and removed.
  close(fd);
  return removed;
}

// Whether a folder entry is named as CreateTempBeside names its files, for any target.
bool IsTempName(std::string_view name) {
  const std::string_view prefix = kTempPrefix;
  if (name.substr(0, prefix.size()) != prefix) return false;
  name.remove_prefix(prefix.size());
  // "<stem>_<pid>_<count><suffix>": the tail starts after the second-to-last '_' before the suffix.
  for (const char* suffix : kTempSuffixes) {
    const std::string_view end = suffix;
    // The endings can't be confused: a name ending in ".fbxpart" does not end in ".part", because
    // the dot is part of the comparison.
    if (name.size() <= end.size() || name.substr(name.size() - end.size()) != end) continue;
    const std::string_view numbers = name.substr(0, name.size() - end.size());
    // Searches from the end because the stem may itself contain '_': "my_file_812_3.part" is cut
    // before 812, leaving "812_3.part" for IsTempTail.
    const std::size_t last = numbers.rfind('_');
    if (last == std::string_view::npos || last == 0) return false;
    const std::size_t before = numbers.rfind('_', last - 1);
    if (before == std::string_view::npos) return false;
    return IsTempTail(name.substr(before + 1));
  }
  return false;
}

template <class Matches>
int RemoveStaleIn(const std::string& folder, int staleSeconds, Matches&& matches) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  // This descriptor belongs to dir and is closed by closedir, so it must not be closed separately.
  const int dirFd = dirfd(dir);
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    // The name is tested first, so that entries with other names are never opened.
    if (matches(std::string_view(entry->d_name)) && RemoveIfStale(dirFd, entry->d_name, now, staleSeconds)) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace

int RemoveStaleTempFiles(const std::string& target, int staleSeconds) {
  const auto [folder, name] = SplitFolder(target);
  const std::string start = kTempPrefix + TempStem(name) + "_";
  return RemoveStaleIn(folder, staleSeconds, [&start](std::string_view entryName) {
    // The start alone is not enough: for target "a" it also fits the files of target "a_b". Their
    // rest, such as "b_12_3.part", doesn't begin with a number and is refused.
    return entryName.substr(0, start.size()) == start && IsTempTail(entryName.substr(start.size()));
  });
}

int RemoveStaleTempFilesIn(const std::string& folder, int staleSeconds) {
  return RemoveStaleIn(folder.empty() ? std::string(".") : folder, staleSeconds, IsTempName);
}

// On success the caller owns the open descriptor and the file named in temp, and must close the
// one and rename or unlink the other. target may come back changed to the resolved path, and that
// is the path to rename to. The file lies in the target's own folder because a rename can't cross
// file systems.
int CreateTempBeside(std::string& target, const char* suffix, std::string& temp, EWriteFailure* failure) {
  const auto fail = [failure](EWriteFailure why) {
    if (failure != nullptr) *failure = why;
    return -1;
  };
  if (failure != nullptr) *failure = EWriteFailure::NONE;
  // Writing through a link replaces the file it points to, not the link.
  struct stat linkInfo {};
  if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* resolved = realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  struct stat targetInfo {};
  const bool exists = stat(target.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);
  // Renaming needs write permission on the folder, not on the file, so without this test a
  // read-only target would be replaced.
  if (exists && IsReadOnly(target, targetInfo)) return fail(EWriteFailure::READ_ONLY);

  RemoveStaleTempFiles(target);
  const auto [folder, name] = SplitFolder(target);
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/" + kTempPrefix + TempStem(name) + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + suffix;
    // O_EXCL makes an existing name fail with EEXIST instead of opening a file that belongs to
    // another save; the loop then tries the next count. The process id separates processes, the
    // counter separates threads and calls.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(WriteFailureOf(errno));
  }
  if (fd < 0) return fail(EWriteFailure::OTHER);
  // Marks the file as in use for RemoveIfStale in other processes. The lock lasts as long as the
  // descriptor is open, and the save goes on even if it isn't obtained.
  flock(fd, LOCK_EX | LOCK_NB);
  // After the rename the target has the temporary file's mode, so the old permissions are copied
  // over. A new target keeps 0666 reduced by the umask.
  if (exists) fchmod(fd, targetInfo.st_mode & 07777);
  return fd;
}

// The writer must follow the contract of write: it returns the number of bytes taken, or a
// negative value with errno set. Null restores the system's write.
void SetReplaceFileWriter(WriteFunction writer) { g_replaceWriter = writer; }

bool ReplaceFile(const char* path, const std::string& text, EWriteFailure* failure) {
  if (failure != nullptr) *failure = EWriteFailure::NONE;
  if (path == nullptr || *path == '\0') {
    if (failure != nullptr) *failure = EWriteFailure::OTHER;
    return false;
  }
  std::string target = path;
  std::string temp;
  const int fd = CreateTempBeside(target, ".part", temp, failure);
  if (fd < 0) return false;

  const WriteFunction writer = g_replaceWriter.load();
  int error = 0;
  const char* data = text.data();
  std::size_t left = text.size();
  // A write may take only part of the data: if 4 of 10 bytes are taken, the next round offers the
  // other 6. An interrupted call is repeated; another error ends the loop.
  while (error == 0 && left > 0) {
    const std::ptrdiff_t written = writer != nullptr ? writer(fd, data, left) : write(fd, data, left);
    if (written < 0) {
      if (errno != EINTR) error = errno;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on a
  // file with missing content.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // Closes after a failure as well, so the descriptor isn't leaked, but keeps the first error.
  // close itself can report a delayed write error, which must stop the rename.
  if (close(fd) != 0 && error == 0) error = errno;
  // The rename swaps the file in one step: readers see either the whole old file or the whole new
  // one. Until then the target is untouched, so on failure only the temporary file has to go.
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error == 0) return true;
  unlink(temp.c_str());
  if (failure != nullptr) *failure = WriteFailureOf(error);
  return false;
}

}  // namespace NJIX::NJIXTools
