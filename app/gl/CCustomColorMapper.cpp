/*
 * Colours the triangles of mesh islands by a chosen map and works out the value range its legend
 * shows. SetColorMapID comes first: it picks the colour function, the kind of element the values
 * belong to, and a scale and offset. ReadIslandData then collects an island's values,
 * CompleteIslandData computes those that were put off, and ColourTriangles turns each value into a
 * packed colour through scale, offset and colour function. The data read for an island belongs to
 * the mapper's current map, so both must stay the same between reading and colouring. Triangles of
 * the second symmetry class get darker colours throughout.
 */
#include "app/gl/CCustomColorMapper.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "app/gl/CFeatureColorDB.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/NGeoTopoMeasures.h"
#include "lib/mesh/CTriUV.h"

#include <wx/image.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

using CColour = AppTools::CColour;
using NJIX::NJIXTools::ChRg;

namespace {

// A channel from a real value: truncated towards zero and held in 0 to 255 (NaN gives 0), so that
// values off the ramps never reach an undefined conversion.
std::uint8_t Channel(double value)
{
  // std::clamp hands NaN through, since its comparisons are all false, so NaN needs a test of its
  // own before the conversion to int.
  if (std::isnan(value))
    return 0;
  return std::uint8_t(int(std::clamp(value, 0.0, 255.0)));
}

CColour Rgb(double r, double g, double b)
{
  return {Channel(r), Channel(g), Channel(b), 255};
}

// Hue, saturation and value all run from 0 to 1 here, as wxImage takes them.
CColour Hsv(double hue, double saturation, double value)
{
  const wxImage::RGBValue rgb = wxImage::HSVtoRGB(wxImage::HSVValue(hue, saturation, value));
  return {rgb.red, rgb.green, rgb.blue, 255};
}

// The darker colours of triangles of the second symmetry class.
CColour Quartered(const CColour& c)
{
  // Green is only halved while red and blue are quartered, so the dark colours also lean to green:
  // (200, 100, 40) becomes (50, 50, 10).
  return {std::uint8_t(c.r >> 2), std::uint8_t(c.g >> 1), std::uint8_t(c.b >> 2), c.a};
}

constexpr unsigned kSecondClass = NJIX::CTriUV::PROPERTY_SYM_SIDE_B;

// The default serves the three maps coloured per triangle; ReadIslandData returns before calling
// this for maps without such values.
const char* DataName(CCustomColorMapper::CUSTOM_COLOR_MAPS id)
{
  switch (id) {
  case CCustomColorMapper::MAP_DENSITY:
    return "Density";
  case CCustomColorMapper::MAP_PIN:
    return "Pin";
  case CCustomColorMapper::MAP_PROTECT:
    return "Protect";
  default:
    return "TrisS";
  }
}

}

// --- colour functions

unsigned CCustomColorMapper::Pack(const CColour& colour)
{
  // Each channel is widened to unsigned before its shift: as a promoted int, an alpha of 255
  // shifted by 24 would not fit.
  return unsigned(colour.r) | unsigned(colour.g) << 8 | unsigned(colour.b) << 16 | unsigned(colour.a) << 24;
}

CColour CCustomColorMapper::ColorStretchMap(float x)
{
  // The sign only marks a flipped triangle: -1 gets the colour of 1 and then has its channels
  // quartered below.
  const bool flipped = x < 0.0f;
  if (flipped)
    x = -x;
  // The distance from the neutral value 1 is the weight of the other colour: 1.5 gives 0.5, an
  // even mix of the neutral and positive colours. The weight stops at 0.95, so at least a
  // twentieth of the neutral colour stays in. NaN fails both limit tests, passes through the mix
  // and comes out black.
  const float a = x - 1.0f;
  const CColour& n = CFeatureColorDB::DefaultMeshNoStretch;
  const CColour& p = CFeatureColorDB::DefaultMeshPosStretch;
  const CColour& m = CFeatureColorDB::DefaultMeshNegStretch;
  // Single precision throughout: the truncated channels depend on it (0 gives 196, not 195).
  const auto mix = [&n](float wn, const CColour& other, float wo) {
    return CColour{Channel(wn * float(n.r) + wo * float(other.r)), Channel(wn * float(n.g) + wo * float(other.g)),
                   Channel(wn * float(n.b) + wo * float(other.b)), 255};
  };
  CColour colour;
  if (a < -0.95f)
    colour = mix(1.0f - 0.95f, m, 0.95f);
  else if (a > 0.95f)
    colour = mix(1.0f - 0.95f, p, 0.95f);
  else
    colour = mix(1.0f - std::fabs(a), a > 0.0f ? p : m, std::fabs(a));
  if (flipped) {
    colour.r >>= 2;
    colour.g >>= 2;
    colour.b >>= 2;
  }
  return colour;
}

CColour CCustomColorMapper::ColorDensityMap(float x)
{
  // The pieces meet at 0.5, 1 and 2, so the colour has no visible jump there: 1.5 gives (128, 191,
  // 128), and 2 gives (128, 255, 128). Beyond 4 red stays at 255, held by Channel. NaN fails every
  // comparison and reaches the white at the end.
  if (x > 1.0f && x < 2.0f)
    return Rgb(128, ChRg(x, 1, 2, 128, 255, false), 128);
  if (x >= 2.0f)
    return Rgb(ChRg(x, 2, 4, 128, 255, false), 255, 128);
  if (x >= 0.5f && x <= 1.0f)
    return Rgb(128, ChRg(x, 0.5, 1, 0, 128, false), 128);
  if (x < 0.5f)
    return Rgb(ChRg(x, 0, 0.5, 0, 128, false), 0, 128);
  return Rgb(255, 255, 255);
}

CColour CCustomColorMapper::ColorPinMap(float x)
{
  // The ramp falls as the pin value rises: 0.5 gives (64, 64, 64).
  const double g = ChRg(x, 0, 1, 128, 0, false);
  return Rgb(g, g, g);
}

CColour CCustomColorMapper::ColorProtectMap(float x)
{
  // The offset is a whole number first: 0.5 gives (190, 64, 64).
  const auto whole = [](double v) { return std::isnan(v) ? 0.0 : std::trunc(std::clamp(v, -1024.0, 1024.0)); };
  // Truncating the offset once keeps the channels symmetric about 127: 0.5 gives an offset of 63,
  // whereas 127 - 63.5 truncated afterwards would give 63 instead of 64. NaN fails this test,
  // takes the lower branch with offset 0 and shows as plain grey.
  if (x >= 0.0f) {
    const double v = whole(ChRg(x, 0, 1, 0, 127, false));
    return Rgb(127 + v, 127 - v, 127 - v);
  }
  const double v = whole(ChRg(x, -1, 0, 127, 0, false));
  return Rgb(127 - v, 127 + v, 127 - v);
}

CColour CCustomColorMapper::ColorTexelDensityMap(float x, double min, double max)
{
  // The middle of the range lands on the neutral 1: with a range of 10 to 30, 20 becomes 1 and 30
  // becomes 2.
  return ColorStretchMap(float(ChRg(x, min, max, 0, 2, true)));
}

CColour CCustomColorMapper::ColorTexelDensityMap(float x)
{
  const NJIX::CVal& root = *CAppData::GetData();
  return ColorTexelDensityMap(x, root.GetDouble("Vars.Maps.TexelDensity.Min"),
                              root.GetDouble("Vars.Maps.TexelDensity.Max"));
}

// --- legend range

bool CCustomColorMapper::IslandScaleRange(const NJIX::CVal& root, double& smallest, double& largest)
{
  if (!root.Exists("Lib.Mesh.Islands"))
    return false;
  bool found = false;
  const NJIX::CTable& islands = root.GetTable("Lib.Mesh.Islands");
  for (auto island = islands.begin(); island != islands.end(); ++island) {
    const NJIX::CVal& measures = *island.Ref();
    const double area3D = measures.GetDouble("Area3D");
    // Written as a negation so that a NaN area is skipped along with zero and negative ones.
    if (!(area3D > 0.0))
      continue;
    // The root turns a ratio of areas into one of lengths: a UV area of 0.25 over a 3D area of 4
    // gives 0.25.
    const double scale = std::sqrt(std::fabs(measures.GetDouble("AreaUV")) / area3D);
    if (!std::isfinite(scale))
      continue;
    // The first island that counts overwrites both outputs, so whatever the caller had in them
    // never enters the comparison.
    smallest = found ? std::min(smallest, scale) : scale;
    largest = found ? std::max(largest, scale) : scale;
    found = true;
  }
  return found;
}

double CCustomColorMapper::TileWidth(const NJIX::CVal& root)
{
  return root.GetBox3D("Lib.Mesh.RootGroup.TopoStable.Box").GetXDim();
}

void CCustomColorMapper::GetTextMinMax(CUSTOM_COLOR_MAPS id, double& upper, double& lower)
{
  GetTextMinMax(id, *CAppData::GetData(), upper, lower,
                [](const std::string& text) { CAppServices::Current().LogError(text); });
}

void CCustomColorMapper::GetTextMinMax(CUSTOM_COLOR_MAPS id, const NJIX::CVal& root, double& upper, double& lower,
                                       const LogFunction& logError)
{
  // Reads the range stored with the map itself; the two outputs are written upper first.
  const auto fromMap = [&](const char* name) {
    const NJIX::CVal& map = root.Get(std::string("Lib.Mesh.Maps.") + name);
    upper = map.GetDouble("MaxValue");
    lower = map.GetDouble("MinValue");
  };
  switch (id) {
  case MAP_NONE:
  case MAP_ISLANDS:
  case MAP_MATERIALS:
    return;
  // Fixed, because the island's normaliser already brings these values onto the 0 to 2 scale of
  // ColorStretchMap.
  case MAP_STRETCH:
    upper = 2.0;
    lower = 0.0;
    return;
  case MAP_ABSOLUTE_STRETCH:
    upper = root.GetDouble("Lib.Mesh.SMax");
    lower = root.GetDouble("Lib.Mesh.SMin");
    return;
  case MAP_DENSITY:
    fromMap("Density");
    return;
  case MAP_PIN:
    fromMap("Pin");
    return;
  case MAP_PROTECT:
    fromMap("Protect");
    return;
  case MAP_TEXEL_DENSITY: {
    const int mode = root.GetInt("Prefs.UI.TexelDensity.RangeMode");
    // Turns UV units per 3D unit into texels per 3D unit: at a resolution of 2048 and a tile width
    // of 1, a scale of 0.25 becomes 512.
    const auto perTile = [&root] { return root.GetInt("Prefs.PackOptions.MapResolution") / TileWidth(root); };
    if (mode == 0) {
      upper = root.GetDouble("Prefs.UI.TexelDensity.UserMax");
      lower = root.GetDouble("Prefs.UI.TexelDensity.UserMin");
    } else if (mode == 1) {
      // Doubling the target and starting at 0 puts the target in the middle of the range, where
      // the colour is neutral: a density of 0.25 at 2048 per tile gives 0 to 1024, centred on 512.
      upper = 2.0 * root.GetDouble("Vars.TexelDensity") * perTile();
      lower = 0.0;
    } else if (mode == 2) {
      // The islands' own texel densities: the extremes of single triangles ("SMin", "SMax") would let
      // one sliver or one triangle without 3D area stretch the range over every island.
      double smallest = 0.0, largest = 0.0;
      // When no island counts, the outputs keep the caller's values.
      if (IslandScaleRange(root, smallest, largest)) {
        upper = largest * perTile();
        lower = smallest * perTile();
      }
    } else if (logError) {
      // An empty log function is skipped, as calling one would throw; either way the range is left
      // as it was.
      logError("Prefs.UI.TexelDensity.Range mode unknown");
    }
    return;
  }
  }
  // Every case above returns, so only an id outside the enumeration gets here.
  throw NJIX::CEx("Color Map unhandled.");
}

// --- preparing

void CCustomColorMapper::SetColorMapID(CUSTOM_COLOR_MAPS id, const NJIX::CMultiMeshUV&)
{
  SetColorMapID(id, *CAppData::GetData(), [](const std::string& text) { CAppServices::Current().LogError(text); });
}

void CCustomColorMapper::SetColorMapID(CUSTOM_COLOR_MAPS id, const NJIX::CVal& root, const LogFunction& logError)
{
  // Everything is reset first, so nothing of an earlier map survives the early returns below. The
  // id is stored even when it is unknown and this call throws; ColourTriangles then throws for it
  // too.
  m_mapID = id;
  m_scale = 1.0;
  m_offset = 0.0;
  m_function = nullptr;
  m_dataKind = DATA_NONE;
  switch (id) {
  case MAP_NONE:
  case MAP_ISLANDS:
  case MAP_MATERIALS:
    return;
  case MAP_STRETCH:
  case MAP_ABSOLUTE_STRETCH:
    m_function = &ColorStretchMap;
    m_dataKind = DATA_TRIANGLE;
    return;
  case MAP_DENSITY:
    m_function = &ColorDensityMap;
    m_dataKind = DATA_POLYGON;
    return;
  case MAP_PIN:
    m_function = &ColorPinMap;
    m_dataKind = DATA_VERTEX;
    return;
  case MAP_PROTECT:
    m_function = &ColorProtectMap;
    m_dataKind = DATA_VERTEX;
    return;
  case MAP_TEXEL_DENSITY: {
    m_function = &ColorStretchMap;
    m_dataKind = DATA_TRIANGLE;
    // An unknown range mode gives no range: the empty one, shown as the plain scale below.
    double upper = 0.0, lower = 0.0;
    GetTextMinMax(id, root, upper, lower, logError);
    // Back to the scale of "TrisS" (texels per unit -> UV per 3D length over the tile).
    const double toTrisS = TileWidth(root) / root.GetInt("Prefs.PackOptions.MapResolution");
    upper *= toTrisS;
    lower *= toTrisS;
    // An empty or broken range has no slope: keep the plain scale instead of dividing by zero.
    if (!(upper > lower) || !std::isfinite(upper) || !std::isfinite(lower))
      return;
    // Gives the slope and offset that take lower to 0.0001 and upper to 2. For 0 to 0.5 the slope
    // is 3.9998, so 0.25 becomes 1.00005, close to neutral. The low end lands just above 0, which
    // ColorStretchMap does not take as flipped.
    const NJIX::CVector2 coefs = NJIX::NJIXTools::ChRgCoefs(lower, upper, 0.0001, 2.0);
    m_scale = coefs.x;
    m_offset = coefs.y;
    return;
  }
  }
  throw NJIX::CEx("Color Map unhandled.");
}

// --- colouring

void CCustomColorMapper::PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                                               CVBO<unsigned>& colours) const
{
  PopulateColorArrayTri(island, triangles, ReadIslandData(island), colours);
}

CCustomColorMapper::CIslandData CCustomColorMapper::ReadIslandData(const NJIX::CSubMesh& island, bool deferStale,
                                                                   std::optional<bool> flat) const
{
  CIslandData read;
  switch (m_mapID) {
  case MAP_MATERIALS: {
    // The materials are read from the whole mesh, not the island; if the entry is absent the list
    // stays empty and every polygon is coloured grey.
    const NJIX::CMultiMeshUV& mesh = island.GetMeshUV();
    if (mesh.Exists("MaterialsPolyIDs"))
      read.materials = mesh.GetInts("MaterialsPolyIDs");
    return read;
  }
  case MAP_STRETCH:
  case MAP_ABSOLUTE_STRETCH:
  case MAP_DENSITY:
  case MAP_TEXEL_DENSITY:
  case MAP_PIN:
  case MAP_PROTECT:
    break;
  // These maps need no values. An unknown id also passes quietly here and is only refused in
  // ColourTriangles.
  default:
    return read;
  }
  const char* const name = DataName(m_mapID);
  // Carries the texel-density slope; the stretch map replaces it with its own normaliser further
  // down. The offset is not copied, as ColourTriangles takes it from the mapper.
  read.scale = m_scale;
  // Asking for the value of a stale entry would make the tree compute it here, so only its state
  // is looked at. An entry that does not exist is not put off: it falls through and shows as no
  // data.
  if (deferStale && m_dataKind == DATA_TRIANGLE && std::strcmp(name, "TrisS") == 0 && island.Exists(name) &&
      !island.GetRef(name)->IsUpToDate()) {
    // The values are still empty at this point. Until CompleteIslandData has run, every triangle
    // would find its index past the end and be drawn as no data.
    read.hasData = true;
    read.fromTriangles = true;
    // IsFlat is called only when the caller passed nothing, which spares the walk over the
    // vertices.
    read.flat = flat ? *flat : island.IsFlat();
    return read;
  }
  if (island.Exists(name)) {
    read.hasData = true;
    read.data = island.GetDoubles(name);
  }
  // Dividing by the fifth "Stretch" entry makes that value neutral: with 0.5 there the scale is 2,
  // and a triangle of 0.5 is coloured as 1. A shorter list leaves the values unscaled.
  if (m_mapID == MAP_STRETCH) {
    const std::vector<double> stretch = island.GetDoubles("Stretch");
    read.scale = stretch.size() > 4 ? 1.0 / stretch[4] : 1.0;
  }
  return read;
}

void CCustomColorMapper::CompleteIslandData(const NJIX::CSubMesh& island, CIslandData& read) const
{
  // Data that was read directly is left untouched, so this can be called for every island without
  // checking first.
  if (!read.fromTriangles)
    return;
  // The island's "TrisS" and "Stretch" as their update functions compute them, from the same
  // areas in the same order.
  std::vector<double>& values = read.data;
  // Sized before the parallel loop: each range then writes only its own entries and nothing is
  // reallocated under another thread.
  values.assign(island.GetTrisNB(), 1.0);
  const bool flat = read.flat;
  NJIX::NParallel::For(values.size(), 8192, [&](std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const NJIX::CTriUV& tri = island.GetTri(unsigned(k));
      values[k] = NJIX::NGeoTopo::PolygonTools::S(tri.Area(false, flat), tri.Area(true, false));
    }
  });
  if (m_mapID == MAP_STRETCH) {
    // Needs the stretch of every triangle, so it must follow the loop; the normaliser is then
    // taken exactly as in ReadIslandData.
    const std::vector<double> stretch = NJIX::NGeoTopo::PolygonTools::Stretches(values, nullptr, DBL_MAX);
    read.scale = stretch.size() > 4 ? 1.0 / stretch[4] : 1.0;
  }
  // Cleared last, which makes a second call do nothing.
  read.fromTriangles = false;
}

void CCustomColorMapper::PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                                               const CIslandData& read, CVBO<unsigned>& colours) const
{
  colours.resize(0);
  // Three corners per triangle, all overwritten by the call below.
  colours.resize(unsigned(3 * triangles.size()), 0u);
  ColourTriangles(island, triangles, 0, triangles.size(), read, colours.data());
}

void CCustomColorMapper::DataIndices(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                                     std::size_t begin, std::size_t end, unsigned* out) const
{
  // The same entries as the colouring below reads.
  for (std::size_t k = begin; k < end; ++k) {
    const unsigned t = triangles[k];
    // Must choose its index the same way as ColourTriangles, or a caller comparing entries would
    // miss changed colours. The room needed at out is (end - begin) times IndexStride().
    if (m_dataKind == DATA_VERTEX) {
      for (unsigned corner = 0; corner < 3; ++corner)
        *out++ = island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(corner));
    } else if (m_dataKind == DATA_POLYGON) {
      *out++ = island.GetPolySubIDFromGlobID(island.GetTri(t).GetPolyID());
    } else {
      *out++ = t;
    }
  }
}

bool CCustomColorMapper::SecondClass(const NJIX::CSubMesh& island, unsigned t)
{
  return island.GetTri(t).HasProperty(kSecondClass);
}

void CCustomColorMapper::ColourTriangles(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                                         std::size_t begin, std::size_t end, const CIslandData& read,
                                         unsigned* colours, const unsigned char* secondClassOf) const
{
  // The flags are looked up by position in the list, not by triangle number and not relative to
  // begin.
  const auto secondClass = [&](std::size_t k) {
    return secondClassOf != nullptr ? secondClassOf[k] != 0 : SecondClass(island, triangles[k]);
  };
  const auto paint = [colours, begin](std::size_t k, unsigned corner, const CColour& colour) {
    // The output starts at the range's first triangle, not the list's: with begin 8, corner 1 of
    // position 10 goes to slot 7. Ranges on different threads therefore each need their own start
    // pointer.
    colours[3 * (k - begin) + corner] = Pack(colour);
  };
  const auto paintAll = [&paint](std::size_t k, const CColour& colour) {
    for (unsigned corner = 0; corner < 3; ++corner)
      paint(k, corner, colour);
  };

  switch (m_mapID) {
  case MAP_NONE:
    for (std::size_t k = begin; k < end; ++k)
      paintAll(k, secondClass(k) ? CColour{64, 64, 64, 255} : CColour{128, 128, 128, 255});
    return;
  case MAP_ISLANDS: {
    // Hue comes from the triangle count and brightness from the edge count, so a colour lasts as
    // long as the topology, and islands with equal counts look alike. With 100 triangles, 500 % 36
    // is 32 and the hue 0.89; brightness stays between 0.5 and 0.75.
    const CColour colour = Hsv(double((5 * island.GetTrisNB()) % 36) / 36.0, 0.15,
                               double((5 * island.GetEdgesNB()) % 36) / 36.0 * 0.25 + 0.5);
    const CColour halved{std::uint8_t(colour.r >> 1), std::uint8_t(colour.g >> 1), std::uint8_t(colour.b >> 1), 255};
    for (std::size_t k = begin; k < end; ++k)
      paintAll(k, secondClass(k) ? halved : colour);
    return;
  }
  case MAP_MATERIALS: {
    const std::vector<int>& materials = read.materials;
    // Each material has its own colour; a polygon without an entry is grey.
    const auto materialColour = [](int m) {
      // As unsigned, a negative material still gives a remainder of 0 to 35 and so a valid hue.
      // Material 1 gets hue 14/36 and brightness 0.71; the pattern repeats after 18 materials, so
      // 0 and 18 share a colour.
      const unsigned u = unsigned(m);
      return Hsv(double((50 * u) % 36) / 36.0, 0.35, double((30 * u) % 36) / 36.0 * 0.25 + 0.5);
    };
    for (std::size_t k = begin; k < end; ++k) {
      // The mesh-wide polygon id indexes the list directly, unlike the density values below, which
      // are stored by the island's own numbering.
      const unsigned polyID = island.GetTri(triangles[k]).GetPolyID();
      const CColour colour = polyID < materials.size() ? materialColour(materials[polyID]) : CColour{128, 128, 128, 255};
      paintAll(k, secondClass(k) ? Quartered(colour) : colour);
    }
    return;
  }
  case MAP_STRETCH:
  case MAP_ABSOLUTE_STRETCH:
  case MAP_DENSITY:
  case MAP_TEXEL_DENSITY:
  case MAP_PIN:
  case MAP_PROTECT:
    break;
  default:
    throw NJIX::CEx("Color Map Unhandled.");
  }

  const std::vector<double>* const data = read.hasData ? &read.data : nullptr;
  const double scale = read.scale;
  const CColour noData{126, 126, 126, 255};
  // The same as Quartered(noData): 126 becomes 31 in red and blue and 63 in green.
  const CColour noDataSecond{31, 63, 31, 255};
  if (m_dataKind == DATA_TRIANGLE) {
    // One value per triangle: its colour once for the three corners.
    for (std::size_t k = begin; k < end; ++k) {
      const unsigned t = triangles[k];
      const bool second = secondClass(k);
      if (!data || t >= data->size()) {
        paintAll(k, second ? noDataSecond : noData);
        continue;
      }
      // Scale and offset are applied in double precision and narrowed to float once, for the
      // colour function.
      const CColour colour = m_function(float(scale * (*data)[t] + m_offset));
      paintAll(k, second ? Quartered(colour) : colour);
    }
    return;
  }
  // Only vertex and polygon values reach this loop. Vertex values can differ at each corner, which
  // GL may blend across the face; polygon values give the same colour three times.
  for (std::size_t k = begin; k < end; ++k) {
    const unsigned t = triangles[k];
    const bool second = secondClass(k);
    for (unsigned corner = 0; corner < 3; ++corner) {
      unsigned index = t;
      // Triangles hold mesh-wide ids while the values are stored per island, so the id is
      // translated before it is used as an index.
      if (m_dataKind == DATA_VERTEX)
        index = island.GetVertSubIDFromGlobID(island.GetTri(t).GetVertID(corner));
      else if (m_dataKind == DATA_POLYGON)
        index = island.GetPolySubIDFromGlobID(island.GetTri(t).GetPolyID());
      // An array shorter than the island (a stale map) shows as no data rather than a wild read.
      if (!data || index >= data->size()) {
        paint(k, corner, second ? noDataSecond : noData);
        continue;
      }
      const CColour colour = m_function(float(scale * (*data)[index] + m_offset));
      paint(k, corner, second ? Quartered(colour) : colour);
    }
  }
}
