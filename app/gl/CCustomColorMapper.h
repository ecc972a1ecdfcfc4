#pragma once

#include "app/base/AppTools.h"
#include "app/gl/CVBO.h"

#include <cstddef>
#include <functional>
#include <string>
#include <optional>
#include <vector>

namespace NJIX {
class CMultiMeshUV;
class CSubMesh;
class CVal;
}

// Turns per-element values of the mesh (stretch, density, texel density, pin, protect) into
// per-corner colours of an island's triangles, and gives island and material colourings and the
// value range a colour-map legend shows. A small value: the display makes a fresh one per update.
class CCustomColorMapper {
public:
  using CColour = AppTools::CColour;
  using ColourFunction = CColour (*)(float);
  // The same numbers as "Vars.Viewport.ColorMapIDDisplayed".
  enum CUSTOM_COLOR_MAPS : int {
    MAP_NONE = 0,
    MAP_STRETCH = 1,          // "TrisS" over the island's own stretch normaliser
    MAP_ABSOLUTE_STRETCH = 2, // "TrisS"
    MAP_DENSITY = 3,          // "Density", per polygon
    MAP_TEXEL_DENSITY = 4,    // "TrisS" remapped from the legend's range
    MAP_PIN = 5,              // "Pin", per vertex
    MAP_PROTECT = 6,          // "Protect", per vertex
    MAP_ISLANDS = 7,          // one colour per island, from its topology
    MAP_MATERIALS = 8         // the material of each polygon
  };
  // The kind of element a map's data is indexed by (NJIX::PRIMTYPES numbers).
  enum DATA_KINDS : int { DATA_NONE = 0, DATA_VERTEX = 1, DATA_TRIANGLE = 3, DATA_POLYGON = 4 };
  using LogFunction = std::function<void(const std::string&)>;

  // --- preparing
  // For map `id` over the application's tree. CEx "Color Map unhandled." for an unknown id.
  void SetColorMapID(CUSTOM_COLOR_MAPS id, const NJIX::CMultiMeshUV& mesh);
  // The same over `root` (the tree holding "Lib", "Prefs" and "Vars").
  void SetColorMapID(CUSTOM_COLOR_MAPS id, const NJIX::CVal& root, const LogFunction& logError = {});

  // --- colouring
  // `colours` becomes three packed colours (red in the low byte) per listed island-local
  // triangle, in list order. CEx "Color Map Unhandled." for an unknown map.
  void PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                             CVBO<unsigned>& colours) const;
  // What the colouring of an island reads of the value tree (its map values, the stretch
  // normaliser, the materials), read beforehand on the UI thread: the form below that takes it
  // reads only the mesh's plain arrays, so islands can be coloured on other threads.
  struct CIslandData {
    bool hasData = false;
    std::vector<double> data;
    double scale = 1.0;
    std::vector<int> materials;
    // The triangles' stretch is still to be computed from the triangles (CompleteIslandData):
    // the tree's copy was out of date.
    bool fromTriangles = false;
    bool flat = false;
  };
  // With `deferStale`, triangle stretch values that the tree would compute first (after a UV or
  // 3D change) are left to CompleteIslandData, which reads only the mesh's records and so runs on
  // any thread, over any number of islands side by side. The values are those the tree gives.
  // `flat`: the island's IsFlat when the caller knows it (a walk over every vertex).
  CIslandData ReadIslandData(const NJIX::CSubMesh& island, bool deferStale = false,
                             std::optional<bool> flat = std::nullopt) const;
  void CompleteIslandData(const NJIX::CSubMesh& island, CIslandData& read) const;
  void PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles,
                             const CIslandData& read, CVBO<unsigned>& colours) const;
  // The colours of triangles[begin, end), from colours on (three per triangle): ranges can be
  // coloured on several threads. `secondClass`, when given, holds SecondClass of each of
  // `triangles` (by position), read beforehand: the triangles' records are then not read.
  void ColourTriangles(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles, std::size_t begin,
                       std::size_t end, const CIslandData& read, unsigned* colours,
                       const unsigned char* secondClass = nullptr) const;
  // Whether the island's triangle t is coloured as of the second class (darker).
  static bool SecondClass(const NJIX::CSubMesh& island, unsigned t);
  // The data entries the colours of triangles[begin, end) read, IndexStride() per triangle from
  // out on (one per corner for vertex data, else one): a triangle's colours change only with
  // those entries. Only for the maps that colour by value (stretch to protect).
  void DataIndices(const NJIX::CSubMesh& island, const std::vector<unsigned>& triangles, std::size_t begin,
                   std::size_t end, unsigned* out) const;
  unsigned IndexStride() const { return m_dataKind == DATA_VERTEX ? 3u : 1u; }
  // Whether ColourTriangles gives each triangle one colour on its three corners: every map but
  // those of vertex values.
  bool OneColourPerTriangle() const { return m_dataKind != DATA_VERTEX; }

  // --- legend range: (upper, lower) of the map; left as they are for maps 0, 7, 8 and an unknown
  // texel-density range mode (logged). Texel density: manual ("Prefs.UI.TexelDensity.UserMin/Max"),
  // centred on "Vars.TexelDensity", or the islands' smallest and largest texel densities (mode 2;
  // left alone without islands). CEx "Color Map unhandled." for an unknown id.
  static void GetTextMinMax(CUSTOM_COLOR_MAPS id, double& upper, double& lower);
  static void GetTextMinMax(CUSTOM_COLOR_MAPS id, const NJIX::CVal& root, double& upper, double& lower,
                            const LogFunction& logError);
  // The smallest and largest texel scale of the islands under "Lib.Mesh.Islands": sqrt(|UV area| /
  // 3D area) of each island with a 3D area, in UV units per 3D unit (times the map resolution over
  // the tile width: texels per 3D unit). False, both left alone, when no island has a 3D area.
  static bool IslandScaleRange(const NJIX::CVal& root, double& smallest, double& largest);
  // The U extent of the reference UV tile ("Lib.Mesh.RootGroup.TopoStable.Box").
  static double TileWidth(const NJIX::CVal& root);

  // --- colour functions (alpha 255; every channel truncated and held in 0 to 255)
  // 1 neutral grey, towards 0 red, towards 2 blue; negative (flipped) values at a quarter.
  static CColour ColorStretchMap(float x);
  // 1 grey, 2 green, 4 yellow, 0.5 violet, 0 dark violet; not a number: white.
  static CColour ColorDensityMap(float x);
  // 0 mid grey to 1 black.
  static CColour ColorPinMap(float x);
  // 0 grey, 1 red, -1 green.
  static CColour ColorProtectMap(float x);
  // The stretch colour of x mapped from the legend range ("Vars.Maps.TexelDensity.Min/Max") onto
  // 0 to 2, clamped.
  static CColour ColorTexelDensityMap(float x);
  static CColour ColorTexelDensityMap(float x, double min, double max);
  // One 32-bit word, red in the low byte, then green, blue, alpha.
  static unsigned Pack(const CColour& colour);

  // --- state
  double GetScale() const { return m_scale; }
  double GetOffset() const { return m_offset; }
  CUSTOM_COLOR_MAPS GetMapID() const { return m_mapID; }
  DATA_KINDS GetDataKind() const { return m_dataKind; }
  ColourFunction GetColourFunction() const { return m_function; }

private:
  double m_scale = 1.0;
  double m_offset = 0.0;
  ColourFunction m_function = nullptr;
  CUSTOM_COLOR_MAPS m_mapID = MAP_NONE;
  DATA_KINDS m_dataKind = DATA_NONE;
};
