#pragma once

// General functions of the library: primitive-kind names, splitting and
// joining of strings and number lists, the key/value parameter parser, range
// remapping, rounding, colour packing, UDIM names, small file and path tests,
// a 4x4 inverse for OpenGL arrays, two ordered containers keyed by a pair of
// ids, and a processor-time stopwatch. All functions are stateless.
//
// Numbers are written and read in the "C" numeric form ('.' as decimal
// point, no digit grouping) whatever the process locale is, so files and
// parameter strings stay portable.

#include "lib/core/CVector2.h"
#include "lib/core/PrimTypeNames.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace NJIX::NJIXTools {

// --- primitive kinds

// Name of the kind: "Vertex" .. "IslandGroup" for 1..6, "Default" for any other
// value (0 included). The reference is to a constant that lives for the whole run.
const std::string& PrimTypeToStr(PRIMTYPES type);
// Exact, case-sensitive inverse of PrimTypeToStr; any unknown name (and
// "Default") gives PRIMTYPE_DEFAULT.
PRIMTYPES StrToPrimType(const std::string& name);

// --- strings and lists

// Appends the fields of s, each ending at sep or at the end of s, to out (which
// is not cleared) and returns a copy of out. Like repeated std::getline: "a,,b,"
// gives "a", "", "b" (no trailing empty field); "" gives no field.
std::vector<std::string> Split(const std::string& s, char sep, std::vector<std::string>& out);
// The fields of s in a new vector (same rules).
std::vector<std::string> Split(const std::string& s, char sep);
// Parses "key<keySep>value<pairSep>key<keySep>value...". Blanks are removed
// from keys, values are kept as written; a field with an empty key is skipped,
// a field without keySep gives an empty value, a repeated key keeps its last value.
std::map<std::string, std::string> SplitParams(const std::string& s, char pairSep, char keySep);
// Replaces every occurrence of from, left to right; text produced by a
// replacement is never replaced again. An empty from leaves s unchanged.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to);
// Copy lower-cased through the ctype facet of the global C++ locale.
std::string ToLower(const std::string& s);
// The part after the last '/' or '\\' (all of path when it has neither; empty
// when path ends with one).
std::string BaseName(const std::string& path);

// Decimal values joined by sep, no separator after the last; "" when empty.
std::string IntsToStr(const std::vector<int>& values, char sep);
// Same, each value written as a signed 32-bit integer (4294967295 gives "-1"),
// which StrToUInts reads back to the same value.
std::string UIntsToStr(const std::vector<unsigned>& values, char sep);
// Same with the default stream format for doubles (6 significant digits,
// exponent form for very large and very small values, e.g. "1e+06").
std::string DoublesToStr(const std::vector<double>& values, char sep);
// Splits s at sep and reads each field as a decimal int after optional leading
// blanks; fields that do not start with a number are skipped, text after the
// number is ignored ("12ab" gives 12).
std::vector<int> StrToInts(const std::string& s, char sep);
// Same, reading signed 32-bit values and keeping their bits ("-1" gives 4294967295).
std::vector<unsigned> StrToUInts(const std::string& s, char sep);
// Same for doubles.
std::vector<double> StrToDoubles(const std::string& s, char sep);
// out gets the size of in and every value with its bits unchanged.
void Unsign(const std::vector<int>& in, std::vector<unsigned>& out);
void Sign(const std::vector<unsigned>& in, std::vector<int>& out);
// Numbers of the set bits, ascending, each followed by one blank: 5 gives "0 2 ".
std::string BitsToString(unsigned bits);
// UDIM tile name, the decimal text of 1001 + u + v * width (width is 10 in
// practice: tile (0, 0) is "1001", (1, 1) is "1012").
std::string UDimString(int u, int v, int width);
// x in fixed notation with exactly decimals digits after the point: (3.14159, 2) gives "3.14".
std::string to_string_with_precision(double x, int decimals);
// argv[0] .. argv[argc - 1] as strings (program name included); empty when
// argc <= 0. A null entry gives an empty string.
std::vector<std::string> CreateStlArgv(int argc, char** argv);

// --- numbers and ranges

// Maps x linearly from [a, b] onto [c, d]; with clamp, x < a gives c and x > b gives d.
double ChRg(double x, double a, double b, double c, double d, bool clamp);
// The map of ChRg as (slope, offset): slope = (d - c) / (b - a), offset = c - a * slope.
CVector2 ChRgCoefs(double a, double b, double c, double d);
// Inverse of the unclamped ChRg: (y - offset) / slope.
double InvChRg(double y, double a, double b, double c, double d);
// Solves a*x + b*y = c, d*x + e*y = f by Cramer's rule. Returns false, with
// x = y = 0, when the determinant is exactly 0.
bool Solve2D(double a, double b, double c, double d, double e, double f, double& x, double& y);
// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.
double Round(double x);
// x when x > 0, else 0 (also for not-a-number).
double PosPart(double x);
// i wrapped into [0, n): 23 gives 3 and -1 gives n - 1 for n = 10. 0 when n is 0.
unsigned IntSaw(int i, unsigned n);
// Whether (a, b) equals (c, d) or (d, c).
bool ArePairEquals(unsigned a, unsigned b, unsigned c, unsigned d);
// Closed-form inverse of a 4x4 matrix of 16 doubles (either storage order).
// Returns false and leaves inv untouched when the determinant is exactly 0
// (no tolerance, unlike CMatrix4). m and inv may be the same array.
bool gluInvertMatrix(const double* m, double* inv);

// --- colours: packed as red in the lowest byte, then green, blue, alpha

unsigned RGBAToInt(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
// Channels in [0, 1]: a channel above 1 gives 255, otherwise the integer part of
// channel * 255 cut to its low 8 bits (negative values are not clamped, they wrap).
unsigned RGBAdToInt(double r, double g, double b, double a);
// Hue, saturation, lightness and alpha in [0, 1], packed like RGBAdToInt.
unsigned HSLToInt(double h, double s, double l, double a);
// One channel of the HSL construction, in [0, 1] for p and q in [0, 1].
double Hue2rgb(double p, double q, double t);

// --- files

// Whether the file can be opened for reading (it is closed again at once).
bool FileExists(const char* path);

// --- containers keyed by a pair of 32-bit ids

// Set of id pairs. Symmetric: (a, b) and (b, a) are one entry; otherwise the
// pair is ordered.
class CIntPairSet {
public:
  explicit CIntPairSet(bool symmetric) : m_Symmetric(symmetric) {}

  // Adds the pair; a pair already present is not added again.
  void Insert(unsigned a, unsigned b) { m_Keys.insert(PaitToInt(a, b)); }
  bool Exists(unsigned a, unsigned b) const { return m_Keys.count(PaitToInt(a, b)) != 0; }
  // Key of a pair: (max << 32) | min when symmetric, (b << 32) | a otherwise.
  std::uint64_t PaitToInt(unsigned a, unsigned b) const;
  bool IsSymmetric() const { return m_Symmetric; }
  std::size_t Size() const { return m_Keys.size(); }
  void Clear() { m_Keys.clear(); }

private:
  bool m_Symmetric;
  std::set<std::uint64_t> m_Keys;
};

// Map from id pairs to an unsigned value, keyed like CIntPairSet.
class CIntPairMap {
public:
  using Map = std::map<std::uint64_t, unsigned>;

  explicit CIntPairMap(bool symmetric) : m_Symmetric(symmetric) {}

  // Adds the pair with its value; a pair already present keeps its old value.
  void Insert(unsigned a, unsigned b, unsigned value) { m_Map.emplace(PaitToInt(a, b), value); }
  // Iterator to the pair's entry (its value is ->second), End() when absent.
  Map::iterator Find(unsigned a, unsigned b) { return m_Map.find(PaitToInt(a, b)); }
  Map::const_iterator Find(unsigned a, unsigned b) const { return m_Map.find(PaitToInt(a, b)); }
  Map::iterator End() { return m_Map.end(); }
  Map::const_iterator End() const { return m_Map.end(); }
  bool Exists(unsigned a, unsigned b) const { return m_Map.count(PaitToInt(a, b)) != 0; }
  // Key of a pair, as CIntPairSet::PaitToInt.
  std::uint64_t PaitToInt(unsigned a, unsigned b) const;
  bool IsSymmetric() const { return m_Symmetric; }
  std::size_t Size() const { return m_Map.size(); }
  void Clear() { m_Map.clear(); }

private:
  bool m_Symmetric;
  Map m_Map;
};

// --- timing

// Processor-time stopwatch. The level, file and mode are kept for a log that
// LogNow may write one day; today LogNow does nothing.
class CChrono {
public:
  explicit CChrono(std::string name = std::string(), int level = 0, std::string file = std::string(),
                   std::ios_base::openmode mode = std::ios_base::out);

  // Restarts the stopwatch.
  void ReStart() { m_Start = std::clock(); }
  // Processor seconds since construction or the last ReStart.
  double Now() const;
  void LogNow(const std::string& text, int level) const;

  const std::string& Name() const { return m_Name; }

private:
  std::string m_Name;
  int m_Level;
  std::string m_File;
  std::ios_base::openmode m_Mode;
  std::clock_t m_Start;
};

// --- replacing files

// Why a file could not be written, for a message that tells the user what to do.
enum class EWriteFailure { NONE, READ_ONLY, DISK_FULL, OTHER };

// The failure an errno of a failed write, sync or close stands for: DISK_FULL for a full disk or
// an exhausted quota, OTHER for anything else.
EWriteFailure WriteFailureOf(int error);

// The message for a file at path that could not be written because of failure; empty for NONE
// and OTHER (the caller's own message fits those).
std::string WriteFailureText(EWriteFailure failure, const std::string& path);

// Creates a new empty file beside `target` (a link is first resolved in `target`), named after the
// target with `suffix` (".part" or ".fbxpart") and given the target's permissions, for writing
// before a rename over it. The descriptor stays locked (flock) until it is closed, so that no
// other save takes the file for a stale one. Before that, removes the stale temporary files of
// this target (see RemoveStaleTempFiles). Refuses a target that is read-only for us (READ_ONLY:
// no write bit at all, or one we may not write), since a rename would bypass its permission.
// The open descriptor, its name in `temp`; -1 when none could be made, the reason in `failure`.
int CreateTempBeside(std::string& target, const char* suffix, std::string& temp, EWriteFailure* failure = nullptr);

// Removes the temporary files that earlier saves of target left beside it (a save killed while
// writing): only files named as CreateTempBeside names them for this very target, owned by us,
// not locked by a save in progress and unchanged for at least staleSeconds (a file between its
// creation and its lock is never taken). Answers how many were removed.
int RemoveStaleTempFiles(const std::string& target, int staleSeconds = 10);
// The same for every target in `folder`: each file there named as CreateTempBeside names them
// (whatever its target), under the same rules. For start-up, when the saves that were killed are
// not known. Answers how many were removed.
int RemoveStaleTempFilesIn(const std::string& folder, int staleSeconds = 10);

// Replaces the file at path by text: written to a new file in the same folder, synced, closed and
// renamed over the target, so that a failure at any step leaves the previous file as it was (and
// no partial file behind). False for a null or empty path or any failed step, the reason in
// `failure` when given.
bool ReplaceFile(const char* path, const std::string& text, EWriteFailure* failure = nullptr);

// Tests only: the function ReplaceFile writes its data with (write(2) when null), so a test can
// make it fail as a full disk does.
using WriteFunction = std::ptrdiff_t (*)(int fd, const void* data, std::size_t size);
void SetReplaceFileWriter(WriteFunction writer);

// --- hashing

// A 64-bit finaliser that spreads every input bit over the whole word: for the open-addressing
// tables that key on packed coordinates, whose low bits alone cluster.
inline std::uint64_t MixBits(std::uint64_t x)
{
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace NJIX::NJIXTools
