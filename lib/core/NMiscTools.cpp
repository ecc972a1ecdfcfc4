#include "lib/core/NMiscTools.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <locale.h>
#include <sstream>

#include <fcntl.h>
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
  bits = static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
  return true;
}

template <typename T>
std::string JoinIntegers(const std::vector<T>& values, char sep) {
  std::string text;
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
    pos += to.size();
  }
}

std::string ToLower(const std::string& s) {
  std::string lower = s;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.tolower(lower.data(), lower.data() + lower.size());
  return lower;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1);
}

std::string IntsToStr(const std::vector<int>& values, char sep) { return JoinIntegers(values, sep); }

std::string UIntsToStr(const std::vector<unsigned>& values, char sep) {
  std::vector<int> signedValues;
  Sign(values, signedValues);
  return JoinIntegers(signedValues, sep);
}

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
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

// --- numbers and ranges

double ChRg(double x, double a, double b, double c, double d, bool clamp) {
  if (clamp) {
    if (x < a) return c;
    if (x > b) return d;
  }
  return c + (x - a) / (b - a) * (d - c);
}

CVector2 ChRgCoefs(double a, double b, double c, double d) {
  const double slope = (d - c) / (b - a);
  return CVector2(slope, c - a * slope);
}

double InvChRg(double y, double a, double b, double c, double d) {
  const CVector2 coefs = ChRgCoefs(a, b, c, d);
  return (y - coefs.y) / coefs.x;
}

bool Solve2D(double a, double b, double c, double d, double e, double f, double& x, double& y) {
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

double Round(double x) { return std::round(x); }

double PosPart(double x) { return x > 0.0 ? x : 0.0; }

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

  const double det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
  if (det == 0.0) return false;
  for (int i = 0; i < 16; ++i) inv[i] = adj[i] / det;
  return true;
}

// --- colours

unsigned RGBAToInt(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return static_cast<unsigned>(r) | static_cast<unsigned>(g) << 8 | static_cast<unsigned>(b) << 16 |
         static_cast<unsigned>(a) << 24;
}

unsigned RGBAdToInt(double r, double g, double b, double a) {
  return RGBAToInt(static_cast<unsigned char>(ChannelToByte(r)), static_cast<unsigned char>(ChannelToByte(g)),
                   static_cast<unsigned char>(ChannelToByte(b)), static_cast<unsigned char>(ChannelToByte(a)));
}

double Hue2rgb(double p, double q, double t) {
  if (t < 0.0) t += 1.0;
  if (t > 1.0) t -= 1.0;
  if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
  if (t < 1.0 / 2.0) return q;
  if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
  return p;
}

unsigned HSLToInt(double h, double s, double l, double a) {
  if (s == 0.0) return RGBAdToInt(l, l, l, a);
  const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
  const double p = 2.0 * l - q;
  return RGBAdToInt(Hue2rgb(p, q, h + 1.0 / 3.0), Hue2rgb(p, q, h), Hue2rgb(p, q, h - 1.0 / 3.0), a);
}

// --- files

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  std::ifstream file(path);
  return file.is_open();
}

// --- containers

namespace {
std::uint64_t PairKey(bool symmetric, unsigned a, unsigned b) {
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

double CChrono::Now() const { return static_cast<double>(std::clock() - m_Start) / CLOCKS_PER_SEC; }

void CChrono::LogNow(const std::string& /*text*/, int /*level*/) const {}

int CreateTempBeside(std::string& target, const char* suffix, std::string& temp) {
  // Writing through a link replaces the file it points to, not the link.
  struct stat linkInfo {};
  if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    if (char* resolved = realpath(target.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));

  static std::atomic<unsigned> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/.talvo_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;

  struct stat targetInfo {};
  if (stat(target.c_str(), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode)) {
    fchmod(fd, targetInfo.st_mode & 07777);
  }
  return fd;
}

bool ReplaceFile(const char* path, const std::string& text) {
  if (path == nullptr || *path == '\0') return false;
  std::string target = path;
  std::string temp;
  const int fd = CreateTempBeside(target, ".part", temp);
  if (fd < 0) return false;

  bool ok = true;
  const char* data = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace NJIX::NJIXTools
