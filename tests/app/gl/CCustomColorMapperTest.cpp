/*
 * Checks how values on a mesh become colours, from the plain ramps up to the packed words written
 * for triangles. The first tests call the static functions alone. The next ones build a small
 * application tree, from which the mapper takes its legend range and, for texel density, a scale
 * and offset. The fixture's tests then prepare a mapper from that tree, add data arrays to the
 * islands of a real mesh and read back one colour per triangle corner. Setting the map ID has to
 * come before filling colours, since the fill depends on it.
 */
#include "app/gl/CCustomColorMapper.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/mesh/CTriUV.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using CColour = AppTools::CColour;
using Mapper = CCustomColorMapper;
namespace NFix = NJIX::NFixtures;

// Undoes Mapper::Pack by taking red from the lowest byte and alpha from the highest, so 0x04030201
// gives {1, 2, 3, 4}.
CColour Unpack(unsigned word)
{
  return {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16), std::uint8_t(word >> 24)};
}

TEST(CCustomColorMapper, ColourFunctions)
{
  struct SCase {
    std::string name;
    Mapper::ColourFunction function;
    float x;
    CColour expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Above density 1 green fills first and then red; below it green empties first and then red,
  // with blue staying at 128. Protect moves 127 by 127 at an input of 1, hence 254 there, and 255
  // once the input goes further and is clamped. The inputs that are not numbers have fixed answers
  // too: white for density, grey for protect.
  const std::vector<SCase> cases = {
      {"stretch neutral", &Mapper::ColorStretchMap, 1.0f, {120, 120, 120, 255}},
      {"stretch 0", &Mapper::ColorStretchMap, 0.0f, {196, 6, 6, 255}},
      {"stretch 2", &Mapper::ColorStretchMap, 2.0f, {6, 91, 196, 255}},
      {"stretch -1 flipped at a quarter", &Mapper::ColorStretchMap, -1.0f, {30, 30, 30, 255}},
      {"stretch 1.5 half way to blue", &Mapper::ColorStretchMap, 1.5f, {60, 105, 160, 255}},
      {"density 1", &Mapper::ColorDensityMap, 1.0f, {128, 128, 128, 255}},
      {"density 2", &Mapper::ColorDensityMap, 2.0f, {128, 255, 128, 255}},
      {"density 4", &Mapper::ColorDensityMap, 4.0f, {255, 255, 128, 255}},
      {"density 0.5", &Mapper::ColorDensityMap, 0.5f, {128, 0, 128, 255}},
      {"density 0", &Mapper::ColorDensityMap, 0.0f, {0, 0, 128, 255}},
      {"density not a number", &Mapper::ColorDensityMap, nan, {255, 255, 255, 255}},
      {"density far above the ramp holds", &Mapper::ColorDensityMap, 40.0f, {255, 255, 128, 255}},
      {"density below 0 holds", &Mapper::ColorDensityMap, -3.0f, {0, 0, 128, 255}},
      {"density huge holds", &Mapper::ColorDensityMap, 3e38f, {255, 255, 128, 255}},
      {"pin 0", &Mapper::ColorPinMap, 0.0f, {128, 128, 128, 255}},
      {"pin 0.5", &Mapper::ColorPinMap, 0.5f, {64, 64, 64, 255}},
      {"pin 1", &Mapper::ColorPinMap, 1.0f, {0, 0, 0, 255}},
      {"pin 3 holds at black", &Mapper::ColorPinMap, 3.0f, {0, 0, 0, 255}},
      {"protect 0", &Mapper::ColorProtectMap, 0.0f, {127, 127, 127, 255}},
      {"protect 0.5", &Mapper::ColorProtectMap, 0.5f, {190, 64, 64, 255}},
      {"protect 1", &Mapper::ColorProtectMap, 1.0f, {254, 0, 0, 255}},
      {"protect -1", &Mapper::ColorProtectMap, -1.0f, {0, 254, 0, 255}},
      {"protect 5 holds at red", &Mapper::ColorProtectMap, 5.0f, {255, 0, 0, 255}},
      {"protect -1e30 holds at green", &Mapper::ColorProtectMap, -1e30f, {0, 255, 0, 255}},
      {"protect not a number is grey", &Mapper::ColorProtectMap, nan, {127, 127, 127, 255}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.function(c.x), c.expected);
  }
}

TEST(CCustomColorMapper, TexelDensityColourClampsToTheRange)
{
  // The range [100, 300] lands on [0, 2]: its middle is neutral, its ends and beyond the extremes.
  EXPECT_EQ(Mapper::ColorTexelDensityMap(200.0f, 100.0, 300.0), Mapper::ColorStretchMap(1.0f));
  // On the ramp 200 sits at 2 * (200 - 100) / (300 - 100) = 1. By the same formula 50 would give
  // -0.5, a value the stretch ramp colours differently from 0, so the clamp has to come before the
  // ramp.
  EXPECT_EQ(Mapper::ColorTexelDensityMap(50.0f, 100.0, 300.0), Mapper::ColorStretchMap(0.0f));
  EXPECT_EQ(Mapper::ColorTexelDensityMap(900.0f, 100.0, 300.0), Mapper::ColorStretchMap(2.0f));
}

TEST(CCustomColorMapper, PackPutsRedInTheLowByte)
{
  EXPECT_EQ(Mapper::Pack(CColour{1, 2, 3, 4}), 0x04030201u);
  EXPECT_EQ(Unpack(Mapper::Pack(CColour{10, 20, 30, 255})), (CColour{10, 20, 30, 255}));
}

// The application tree the legend ranges read: a tile 2 units wide, 1024-pixel maps.
NJIX::CRef LegendTree(int rangeMode)
{
  // With 1024 pixels over a tile 2 units wide, one unit holds 512 texels. That factor turns a
  // texel scale into the densities expected in the tests below.
  NJIX::CRef root(NJIX::VT_TABLE);
  root->Add("Prefs.UI.TexelDensity.RangeMode", NJIX::CRef(rangeMode));
  root->Add("Prefs.UI.TexelDensity.UserMax", NJIX::CRef(512.0));
  root->Add("Prefs.UI.TexelDensity.UserMin", NJIX::CRef(16.0));
  root->Add("Prefs.PackOptions.MapResolution", NJIX::CRef(1024));
  root->Add("Vars.TexelDensity", NJIX::CRef(3.0));
  root->Add("Lib.Mesh.SMax", NJIX::CRef(2.0));
  root->Add("Lib.Mesh.SMin", NJIX::CRef(0.5));
  // Three islands: texel scales 0.5 and 1.5, and one without 3D area, which has no density. Their
  // single triangles reach further ("SMin", "SMax" above), which the automatic range leaves out.
  const double areas[3][2] = {{0.25, 1.0}, {-2.25, 1.0}, {1.0, 0.0}};
  // An island's texel scale is the root of its UV area over its 3D area, the sign ignored:
  // sqrt(0.25 / 1) = 0.5 and sqrt(2.25 / 1) = 1.5. The negative area checks that a mirrored island
  // still counts, and the zero 3D area that the division is skipped.
  for (int i = 0; i < 3; ++i) {
    root->Add("Lib.Mesh.Islands." + std::to_string(i) + ".AreaUV", NJIX::CRef(areas[i][0]));
    root->Add("Lib.Mesh.Islands." + std::to_string(i) + ".Area3D", NJIX::CRef(areas[i][1]));
  }
  root->Add("Lib.Mesh.RootGroup.TopoStable.Box", NJIX::CRef(NJIX::CBox3D(0, 2, 0, 1, 0, 0)));
  for (const char* map : {"Density", "Pin", "Protect"}) {
    // The maximum is the length of the map's name, 7 for Density and Protect and 3 for Pin, which
    // is where the upper values in the legend table come from.
    root->Add(std::string("Lib.Mesh.Maps.") + map + ".MaxValue", NJIX::CRef(double(std::string(map).size())));
    root->Add(std::string("Lib.Mesh.Maps.") + map + ".MinValue", NJIX::CRef(-1.0));
  }
  return root;
}

TEST(CCustomColorMapper, LegendRanges)
{
  struct SCase {
    std::string name;
    Mapper::CUSTOM_COLOR_MAPS id;
    int rangeMode;
    double upper, lower;
    bool logged;
  };
  // (-7, -8) stand for the caller's values, which some maps leave alone.
  const std::vector<SCase> cases = {
      {"none", Mapper::MAP_NONE, 0, -7, -8, false},
      {"islands", Mapper::MAP_ISLANDS, 0, -7, -8, false},
      {"materials", Mapper::MAP_MATERIALS, 0, -7, -8, false},
      {"stretch", Mapper::MAP_STRETCH, 0, 2, 0, false},
      {"absolute stretch", Mapper::MAP_ABSOLUTE_STRETCH, 0, 2, 0.5, false},
      {"density", Mapper::MAP_DENSITY, 0, 7, -1, false},
      {"pin", Mapper::MAP_PIN, 0, 3, -1, false},
      {"protect", Mapper::MAP_PROTECT, 0, 7, -1, false},
      {"texel density, manual", Mapper::MAP_TEXEL_DENSITY, 0, 512, 16, false},
      {"texel density, centred on the target", Mapper::MAP_TEXEL_DENSITY, 1, 2 * 3 * 1024 / 2.0, 0, false},
      {"texel density, automatic: the islands' densities", Mapper::MAP_TEXEL_DENSITY, 2, 1.5 * 512, 0.5 * 512, false},
      {"texel density, unknown mode", Mapper::MAP_TEXEL_DENSITY, 3, -7, -8, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting values differ from each other and from every range in the table, so an output
    // left alone can be told from one that was written.
    double upper = -7, lower = -8;
    std::vector<std::string> log;
    Mapper::GetTextMinMax(c.id, *LegendTree(c.rangeMode), upper, lower,
                          [&log](const std::string& text) { log.push_back(text); });
    EXPECT_DOUBLE_EQ(upper, c.upper);
    EXPECT_DOUBLE_EQ(lower, c.lower);
    EXPECT_EQ(log, c.logged ? std::vector<std::string>{"Prefs.UI.TexelDensity.Range mode unknown"}
                            : std::vector<std::string>{});
  }
  double upper = 0, lower = 0;
  // An ID outside the known maps throws, whereas an unknown range mode is only logged.
  EXPECT_THROW(Mapper::GetTextMinMax(Mapper::CUSTOM_COLOR_MAPS(9), *LegendTree(0), upper, lower, {}), NJIX::CEx);
  // Without islands the automatic range has nothing to measure and stays as it was.
  NJIX::CRef empty = LegendTree(2);
  // The box and the resolution stay in the tree, so it is the lack of islands alone that leaves
  // the range unset.
  empty->Set("Lib.Mesh").Remove("Islands");
  upper = -7, lower = -8;
  Mapper::GetTextMinMax(Mapper::MAP_TEXEL_DENSITY, *empty, upper, lower, {});
  EXPECT_EQ(upper, -7);
  EXPECT_EQ(lower, -8);
}

TEST(CCustomColorMapper, TexelDensityMapLandsTheRangeOnTheStretchRamp)
{
  struct SCase {
    int rangeMode;
    double lowerTrisS, upperTrisS; // the legend range in "TrisS" units (texels x 2 / 1024)
  };
  // Dividing the legend range by 512 gives these units: the manual range 16 to 512 becomes 0.03125
  // to 1, and the centred one, 0 to 3072, becomes 0 to 6.
  for (const SCase& c : std::vector<SCase>{{0, 16.0 / 512, 1.0}, {1, 0.0, 6.0}, {2, 0.5, 1.5}}) {
    SCOPED_TRACE(c.rangeMode);
    Mapper mapper;
    mapper.SetColorMapID(Mapper::MAP_TEXEL_DENSITY, *LegendTree(c.rangeMode));
    EXPECT_EQ(mapper.GetDataKind(), Mapper::DATA_TRIANGLE);
    // The lower end lands on 0.0001 and not on 0, and the tolerance is tight enough to tell them
    // apart. In mode 2 this makes the scale 1.9999 / (1.5 - 0.5) = 1.9999 and the offset 0.0001 -
    // 0.5 * 1.9999 = -0.99985.
    EXPECT_NEAR(mapper.GetScale() * c.lowerTrisS + mapper.GetOffset(), 0.0001, 1e-12);
    EXPECT_NEAR(mapper.GetScale() * c.upperTrisS + mapper.GetOffset(), 2.0, 1e-12);
  }
  // No range (unknown mode): the plain scale, never a division by an empty range.
  Mapper unknown;
  unknown.SetColorMapID(Mapper::MAP_TEXEL_DENSITY, *LegendTree(3));
  EXPECT_EQ(unknown.GetScale(), 1.0);
  EXPECT_EQ(unknown.GetOffset(), 0.0);
  EXPECT_THROW(unknown.SetColorMapID(Mapper::CUSTOM_COLOR_MAPS(-1), *LegendTree(0)), NJIX::CEx);
}

// Two islands: a quad, and a strip of two quads far to its right (triangles 0-1 and 2-5).
class CColourMapperMeshTest : public ::testing::Test {
protected:
  // A fatal assertion in here keeps the test body from running, so the tests can rely on two
  // islands of 2 and 4 triangles.
  void SetUp() override
  {
    const NFix::SFaceList faces =
        NFix::Joined(NFix::QuadGrid(1, 1), NFix::Moved(NFix::QuadGrid(2, 1), NJIX::CVector3(10, 0, 0)));
    ASSERT_EQ(NFix::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
    // Island 0 is the single quad, whatever order the rebuild gave.
    if (mesh.GetSubMesh(0).GetTrisNB() != 2)
      std::swap(quad, strip);
    ASSERT_EQ(Quad().GetTrisNB(), 2u);
    ASSERT_EQ(Strip().GetTrisNB(), 4u);
  }
  // Tests reach the islands through these two accessors because the island numbers may have been
  // swapped in SetUp. They return references into the mesh, so arrays added through them are what
  // the mapper reads.
  NJIX::CSubMesh& Quad() { return mesh.GetSubMesh(quad); }
  NJIX::CSubMesh& Strip() { return mesh.GetSubMesh(strip); }
  // Triangle numbers here are local to the island and start at 0 for both islands.
  static std::vector<unsigned> All(const NJIX::CSubMesh& island)
  {
    std::vector<unsigned> ids(island.GetTrisNB());
    std::iota(ids.begin(), ids.end(), 0u);
    return ids;
  }
  // The triangle at place k of the list owns entries 3k to 3k + 2 of the result. The buffer starts
  // with a wrong size and wrong content, so the mapper has to size it as well as fill it.
  std::vector<CColour> Colours(const Mapper& mapper, const NJIX::CSubMesh& island,
                               const std::vector<unsigned>& triangles)
  {
    CVBO<unsigned> colours;
    colours.resize(2, 0xDEADBEEFu); // stale content is replaced
    mapper.PopulateColorArrayTri(island, triangles, colours);
    std::vector<CColour> out;
    for (const unsigned word : colours)
      out.push_back(Unpack(word));
    return out;
  }
  static Mapper Prepared(Mapper::CUSTOM_COLOR_MAPS id)
  {
    Mapper mapper;
    // The tree is a temporary that ends with this statement, so the mapper has to take its scale
    // and offset from it during the call.
    mapper.SetColorMapID(id, *LegendTree(0));
    return mapper;
  }

  NJIX::CMultiMeshUV mesh;
  unsigned quad = 0, strip = 1;
};

TEST_F(CColourMapperMeshTest, DataMapsFollowTheirElementKind)
{
  // Density per polygon on the quad only; pins per vertex on the strip only.
  Quad().Add("Density", NJIX::CRef(std::vector<double>{2.0}));
  // Each vertex gets its own pin value, so a colour read from the wrong vertex shows up as a
  // mismatch.
  std::vector<double> pins(Strip().GetVertsNB());
  for (unsigned v = 0; v < pins.size(); ++v)
    pins[v] = v / 10.0;
  Strip().Add("Pin", NJIX::CRef(pins));

  const Mapper density = Prepared(Mapper::MAP_DENSITY);
  EXPECT_EQ(Colours(density, Quad(), All(Quad())), std::vector<CColour>(6, CColour{128, 255, 128, 255}));
  // The no-data grey is 126, distinct from the 128 that density 1 or pin 0 would give, so an
  // absent array cannot pass for a neutral value.
  EXPECT_EQ(Colours(density, Strip(), All(Strip())), std::vector<CColour>(12, CColour{126, 126, 126, 255}));

  const Mapper pin = Prepared(Mapper::MAP_PIN);
  EXPECT_EQ(Colours(pin, Quad(), All(Quad())), std::vector<CColour>(6, CColour{126, 126, 126, 255}));
  // A partial list in descending order shows that colours follow the list and not the triangle
  // numbers.
  const std::vector<unsigned> listed = {3, 1};
  const std::vector<CColour> pinned = Colours(pin, Strip(), listed);
  ASSERT_EQ(pinned.size(), 6u);
  for (unsigned k = 0; k < 2; ++k)
    for (unsigned corner = 0; corner < 3; ++corner) {
      // Triangles hold vertex IDs of the whole mesh while the pin array is indexed by the island's
      // own, so the ID must be translated before the lookup.
      const unsigned vertex = Strip().GetVertSubIDFromGlobID(Strip().GetTri(listed[k]).GetVertID(corner));
      EXPECT_EQ(pinned[3 * k + corner], Mapper::ColorPinMap(float(pins[vertex]))) << k << " " << corner;
    }
}

TEST_F(CColourMapperMeshTest, StretchMapsReadTheTrianglesScale)
{
  const std::vector<double> trisS = Strip().GetDoubles("TrisS");
  // Entry 4 of "Stretch" is the divisor of the relative stretch map. The absolute map uses the
  // triangle scales as they are.
  const double normaliser = Strip().GetDoubles("Stretch").at(4);
  struct SCase {
    Mapper::CUSTOM_COLOR_MAPS id;
    double scale;
  };
  for (const SCase& c : std::vector<SCase>{{Mapper::MAP_ABSOLUTE_STRETCH, 1.0}, {Mapper::MAP_STRETCH, 1.0 / normaliser}}) {
    SCOPED_TRACE(c.id);
    const std::vector<CColour> colours = Colours(Prepared(c.id), Strip(), All(Strip()));
    for (unsigned t = 0; t < 4; ++t)
      for (unsigned corner = 0; corner < 3; ++corner)
        EXPECT_EQ(colours[3 * t + corner], Mapper::ColorStretchMap(float(c.scale * trisS[t])));
  }
}

TEST_F(CColourMapperMeshTest, SecondSymmetryClassIsDarker)
{
  // Only triangle 1 is marked, so triangle 0 of the same island gives the plain colour to compare
  // with.
  Strip().GetTri(1).SetProperty(NJIX::CTriUV::PROPERTY_SYM_SIDE_B);
  Strip().Add("Density", NJIX::CRef(std::vector<double>{2.0, 2.0}));
  struct SCase {
    Mapper::CUSTOM_COLOR_MAPS id;
    CColour plain, second;
  };
  // The plain grey is halved in all channels. A data colour has green halved and red and blue
  // quartered, rounded down: {128, 255, 128} becomes {32, 127, 32}.
  const std::vector<SCase> cases = {
      {Mapper::MAP_NONE, {128, 128, 128, 255}, {64, 64, 64, 255}},
      {Mapper::MAP_DENSITY, {128, 255, 128, 255}, {32, 127, 32, 255}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<CColour> colours = Colours(Prepared(c.id), Strip(), {0, 1});
    EXPECT_EQ(colours[0], c.plain);
    EXPECT_EQ(colours[3], c.second);
  }
  // Without data: the no-data colours of each class.
  const std::vector<CColour> pins = Colours(Prepared(Mapper::MAP_PIN), Strip(), {0, 1});
  // The no-data grey darkens like a data colour: 126 / 4 gives 31 and 126 / 2 gives 63. Entry 5 is
  // the last corner of triangle 1.
  EXPECT_EQ(pins[0], (CColour{126, 126, 126, 255}));
  EXPECT_EQ(pins[5], (CColour{31, 63, 31, 255}));
}

TEST_F(CColourMapperMeshTest, IslandAndMaterialColourings)
{
  const Mapper islands = Prepared(Mapper::MAP_ISLANDS);
  const std::vector<CColour> quadColours = Colours(islands, Quad(), All(Quad()));
  const std::vector<CColour> stripColours = Colours(islands, Strip(), All(Strip()));
  // One colour per island, from its counts: the two islands differ.
  EXPECT_EQ(quadColours, std::vector<CColour>(6, quadColours[0]));
  EXPECT_EQ(stripColours, std::vector<CColour>(12, stripColours[0]));
  EXPECT_NE(quadColours[0], stripColours[0]);

  // The quad's polygon in material 3, the strip's first polygon in material 0, its second without
  // an entry (the array is short).
  const unsigned quadPoly = Quad().GetTri(0).GetPolyID();
  // One entry fewer than the mesh has polygons leaves the last polygon without a material. The
  // assertion below makes sure that this polygon is not the quad's.
  std::vector<int> materialIDs(mesh.GetPolysNB() - 1, 0);
  ASSERT_LT(quadPoly, materialIDs.size());
  materialIDs[quadPoly] = 3;
  mesh.Add("MaterialsPolyIDs", NJIX::CRef(materialIDs));
  const Mapper materials = Prepared(Mapper::MAP_MATERIALS);
  const std::vector<CColour> quadColours3 = Colours(materials, Quad(), All(Quad()));
  EXPECT_EQ(quadColours3, std::vector<CColour>(6, quadColours3[0]));
  unsigned withEntry = ~0u, without = ~0u;
  // Polygon IDs count over the whole mesh, as the material array does. The loop keeps the last
  // triangle found of each sort, and ~0u remaining means that there was none.
  for (unsigned t = 0; t < 4; ++t)
    (Strip().GetTri(t).GetPolyID() < materialIDs.size() ? withEntry : without) = t;
  ASSERT_NE(withEntry, ~0u);
  ASSERT_NE(without, ~0u);
  // A polygon's colour is its material's whatever triangles come before it; material 0 has a
  // colour of its own, a polygon without an entry is grey.
  const std::vector<CColour> alone = Colours(materials, Strip(), {withEntry});
  // Listing the same triangle second moves its first corner to entry 3, which must still match its
  // colour when listed alone.
  const std::vector<CColour> after = Colours(materials, Strip(), {without, withEntry});
  EXPECT_EQ(after[0], (CColour{128, 128, 128, 255}));
  EXPECT_EQ(alone[0], after[3]);
  EXPECT_NE(alone[0], (CColour{128, 128, 128, 255}));
  EXPECT_NE(alone[0], quadColours3[0]);
}

TEST_F(CColourMapperMeshTest, ShortDataArrayShowsAsNoData)
{
  // A stale pin array, shorter than the island: the missing vertices read as no data.
  Strip().Add("Pin", NJIX::CRef(std::vector<double>{1.0}));
  const std::vector<CColour> colours = Colours(Prepared(Mapper::MAP_PIN), Strip(), All(Strip()));
  for (unsigned k = 0; k < colours.size(); ++k) {
    // All triangles are listed in order, so the colour index gives back both the triangle and its
    // corner. Only vertex 0 has a pin, and its value of 1 is black.
    const unsigned t = k / 3;
    const unsigned vertex = Strip().GetVertSubIDFromGlobID(Strip().GetTri(t).GetVertID(k % 3));
    EXPECT_EQ(colours[k], (vertex == 0 ? CColour{0, 0, 0, 255} : CColour{126, 126, 126, 255})) << k;
  }
}

TEST_F(CColourMapperMeshTest, UnknownMapIsRefused)
{
  Mapper mapper;
  // The ID is refused when the map is set, before any colours are asked for.
  EXPECT_THROW(mapper.SetColorMapID(Mapper::CUSTOM_COLOR_MAPS(12), *LegendTree(0)), NJIX::CEx);
}

}
