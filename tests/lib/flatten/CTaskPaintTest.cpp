/*
 * Drives the paint task through the library's Do, Update, EndDo, Undo and Redo and checks the map
 * arrays it leaves on each island. A fixture owns a library mesh built from a face list; tests
 * fill a parameter table, run the task and read the values back as copies. Small meshes with
 * hand-worked numbers cover brush profiles, visibility, symmetry, inversion, occlusion and
 * rejected input. The last test instead paints long strokes and compares them, bit for bit, with a
 * plain walk over the whole island. A mesh must be built and initialised before a symmetry plane
 * is enabled or a task run, since building replaces the library.
 */
#include "lib/flatten/CTaskPaint.h"

#include "tests/lib/Fixtures.h"
#include "tests/lib/TaskFixtures.h"

#include "lib/core/CEx.h"
#include "lib/core/NParallel.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace NJIX;

namespace {

// A brush table at a centre, with an optional apex.
CRef Brush(const CVector3& centre, double radius, double pressure, double value, int profile,
           std::optional<CVector3> apex = std::nullopt)
{
  CBrush brush(radius, pressure, CRef(value));
  brush.SetCenter() = centre;
  brush.SetInt("ProfileType") = profile;
  if (apex)
    brush.Add("Apex", CRef(*apex));
  // The local brush dies on return, so the caller gets a clone of it.
  return CRef(brush.Clone());
}

// Keys the brushes Brush0, Brush1 and so on in vector order. An empty vector gives an empty table,
// which opens a stroke without painting.
CRef Stroke(std::vector<CRef> brushes)
{
  CRef stroke(VT_TABLE);
  for (std::size_t k = 0; k < brushes.size(); ++k)
    stroke->Add("Brush" + std::to_string(k), brushes[k]);
  return stroke;
}

// Starts every test on a 4 x 4 grid. A test that needs another mesh calls Build again, which drops
// the old library along with its maps and undo steps.
class CTaskPaintTest : public ::testing::Test {
protected:
  void SetUp() override { Build(NFixtures::QuadGrid(4, 4)); }
  // The face list as the library mesh (UVs are the 3D positions), initialised.
  void Build(const NFixtures::SFaceList& faces)
  {
    // Destroys the previous library, so references taken earlier from Mesh() or Island() are dead
    // after this.
    m_lib = std::make_unique<CTalvoUV>();
    CMultiMeshUV& mesh = Mesh();
    // A fatal assertion leaves just this function, which must return void for it to compile. A
    // test that calls Build itself carries on after such a failure.
    ASSERT_EQ(NFixtures::BuildMesh(mesh, faces), 0u);
    mesh.Upgrade(false);
    CDataRepport report;
    Lib().Do(NTaskFixtures::InitTask(10), report);
  }
  CTalvoUV& Lib() { return *m_lib; }
  CMultiMeshUV& Mesh() { return Lib().GetMultiMesh(); }
  CSubMesh& Island(unsigned int i) { return Mesh().GetSubMesh(i); }
  // Parameters of a brush stroke on "Pin" without normal and visibility weighting.
  CRef PaintParams(const std::string& map, CRef stroke)
  {
    CRef params(VT_TABLE);
    params->Add("PaintMode", CRef(1));
    params->Add("MapName", CRef(map));
    params->Add("WorkingSet", CRef(std::string("Visible")));
    params->Add("BrushStroke", stroke);
    return params;
  }
  // Parameters for the modes that need no stroke: the tests use 0 to clear, 2 to invert and 3 to
  // fill from occlusion.
  CRef ModeParams(const std::string& map, int mode)
  {
    CRef params(VT_TABLE);
    params->Add("PaintMode", CRef(mode));
    params->Add("MapName", CRef(map));
    params->Add("WorkingSet", CRef(std::string("Visible")));
    return params;
  }
  // Calls Do alone, with no EndDo, so a test sees the state while the stroke is still open.
  // Exceptions from the constructor or from Do pass to the caller, and then out is not written.
  CTaskPaint& Run(const CRef& params, CDataRepport* out = nullptr)
  {
    CRef task(new CTaskPaint(params));
    CDataRepport report;
    Lib().Do(task, report);
    if (out != nullptr)
      *out = report;
    return dynamic_cast<CTaskPaint&>(*task);
  }
  // Returns a copy, so a result kept before an undo or a second stroke stays as it was. An absent
  // array comes back as an empty vector.
  std::vector<double> Values(unsigned int island, const std::string& map)
  {
    return Island(island).Exists(map) ? Island(island).Get(map).GetDoubles() : std::vector<double>();
  }
  // Finds a vertex by its 3D position, not its UV, and returns its index within the island, which
  // is also its index in a vertex map. Without a match it records a failure and returns 0, so the
  // test goes on with vertex 0.
  unsigned int VertexAt(unsigned int island, const CVector3& p)
  {
    for (unsigned int v = 0; v < Island(island).GetVertsNB(); ++v)
      if ((Island(island).GetVert(v).Get3D() - p).Norm() < 1e-12)
        return v;
    ADD_FAILURE() << "no vertex at the point";
    return 0;
  }
  void EnablePlane(const CVector3& point, const CVector3& normal)
  {
    // The cast gives null when "DataSym" holds another type, and a real symmetry object is then
    // put in its place. On later calls the existing one is kept.
    if (dynamic_cast<const CDataSym*>(&Mesh().Get("DataSym")) == nullptr)
      Mesh().Add("DataSym", CRef(new CDataSym(&Mesh())));
    CSymPlane& plane = Mesh().SetAs<CSymPlane>("SymPlane");
    plane.SetVector3D("Point") = point;
    plane.SetVector3D("Normal") = normal;
    plane.SetDouble("Threshold") = 0.01;
    plane.SetBool("Enabled") = true;
    // Comes after the plane's point, normal and threshold are set, so that the flags are worked
    // out from the final plane.
    Mesh().SetAs<CDataSym>("DataSym").UpdatePropertyFlags();
  }

  std::unique_ptr<CTalvoUV> m_lib;
};

// One brush at (2, 2) over the "Pin" map (vertex map, default 0) of the 4 x 4 grid: the centre,
// a vertex exactly at the radius and one beyond it.
TEST_F(CTaskPaintTest, BrushBlendsTowardsItsValueByProfileAndPressure)
{
  struct SCase { const char* name; int profile; double pressure, radius, centre, atRadius, inside; };
  // This is exp(-4 t^2) - t exp(-4) at t = 0.5, about 0.3587. The same expression gives 1 at t = 0
  // and 0 at t = 1, matching the other two Gaussian expectations.
  const double gaussianAtHalf = std::exp(-1.0) - 0.5 * std::exp(-4.0);
  // The map starts at 0, so each result is value times falloff times pressure. Half pressure gives
  // 0.8 * 0.5 = 0.4; linear at distance 1 of 2 gives 0.8 * 0.5 = 0.4. The flat cases also show
  // that a vertex exactly at the radius counts as inside.
  const SCase cases[] = {
    {"flat, full pressure", BRUSH_PROFILE_STEP, 1.0, 2.0, 0.8, 0.8, 0.8},
    {"flat, half pressure", BRUSH_PROFILE_STEP, 0.5, 2.0, 0.4, 0.4, 0.4},
    {"linear", BRUSH_PROFILE_LINEAR, 1.0, 2.0, 0.8, 0.0, 0.4},
    {"Gaussian: 1 at the centre, 0 at the radius", BRUSH_PROFILE_GAUSSIAN, 1.0, 2.0, 0.8, 0.0, 0.8 * gaussianAtHalf},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Painting blends with what is already there, so each case needs a new mesh to start from 0.
    Build(NFixtures::QuadGrid(4, 4));
    CRef params = PaintParams("Pin", Stroke({Brush(CVector3(2, 2, 0), c.radius, c.pressure, 0.8, c.profile)}));
    Run(params);
    const std::vector<double> pin = Values(0, "Pin");
    ASSERT_EQ(pin.size(), Island(0).GetVertsNB());
    EXPECT_NEAR(pin[VertexAt(0, CVector3(2, 2, 0))], c.centre, 1e-12);
    EXPECT_NEAR(pin[VertexAt(0, CVector3(4, 2, 0))], c.atRadius, 1e-12);
    EXPECT_NEAR(pin[VertexAt(0, CVector3(3, 2, 0))], c.inside, 1e-12);
    // Beyond the radius: the default.
    EXPECT_EQ(pin[VertexAt(0, CVector3(4, 4, 0))], 0.0);
  }
}

// In UV space the layout lies in the plane of the brush centre: the visibility rays run along it
// and hit nothing, so every vertex inside is painted.
TEST_F(CTaskPaintTest, RayCastInTheLayoutPlaneHidesNothing)
{
  // A radius of 1.5 takes in the diagonal neighbours at 1.414 but not the vertices at 2, so 9 of
  // the 25 vertices are painted.
  CRef params = PaintParams("Pin", Stroke({Brush(CVector3(2, 2, 0), 1.5, 1.0, 1.0, BRUSH_PROFILE_STEP)}));
  params->Add("UseRayCast", CRef(true));
  params->Add("UseNormal", CRef(true));
  Run(params);
  const std::vector<double> pin = Values(0, "Pin");
  ASSERT_EQ(pin.size(), Island(0).GetVertsNB());
  for (unsigned int v = 0; v < Island(0).GetVertsNB(); ++v) {
    const bool inside = (Island(0).GetVert(v).GetUVW() - CVector3(2, 2, 0)).Norm() <= 1.5;
    EXPECT_EQ(pin[v], inside ? 1.0 : 0.0) << v;
  }
}

TEST_F(CTaskPaintTest, IslandsTheBrushMissesGetNoArray)
{
  Build(NFixtures::Joined(NFixtures::QuadGrid(2, 2), NFixtures::Moved(NFixtures::QuadGrid(2, 2), CVector3(10, 0, 0))));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  CDataRepport report;
  // The radius of 0.5 reaches just the middle vertex of the first grid; the second grid starts at
  // x = 10.
  Run(PaintParams("Pin", Stroke({Brush(CVector3(1, 1, 0), 0.5, 1.0, 1.0, BRUSH_PROFILE_STEP)})), &report);
  EXPECT_TRUE(Island(0).Exists("Pin"));
  EXPECT_FALSE(Island(1).Exists("Pin"));
  ASSERT_NE(report.GetSubMeshRepport(0), nullptr);
  EXPECT_TRUE(report.GetSubMeshRepport(0)->PinChanged);
  // An island the stroke leaves alone has no entry in the report either, so code reading the
  // report must expect null.
  EXPECT_EQ(report.GetSubMeshRepport(1), nullptr);
  EXPECT_EQ(report.TaskDataType, TASKDATA_MAPS);
}

// In 3D on a unit cube, a brush above the top face: the bottom corners face away from it and are
// hidden from its centre by the top face.
TEST_F(CTaskPaintTest, NormalAndVisibilityKeepPaintOffTheFarSide)
{
  struct SCase { const char* name; bool useNormal, useRayCast; bool bottomPainted; };
  const SCase cases[] = {
    {"neither", false, false, true},
    {"normal", true, false, false},
    {"ray cast", false, true, false},
  };
  // The "neither" case proves that the brush volume itself reaches the bottom, so in the other two
  // cases it is the tested option that keeps the paint off.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Build(NFixtures::Cube());
    // The axis runs down from the apex at z = 3. A bottom corner is 1.5 below the centre and 0.707
    // off the axis, which perspective shrinks to 0.707 * 1.5 / 3 = 0.354, well within the radius
    // of 2.
    CRef params = PaintParams(
      "Pin", Stroke({Brush(CVector3(0.5, 0.5, 1.5), 2.0, 1.0, 1.0, BRUSH_PROFILE_STEP, CVector3(0.5, 0.5, 3))}));
    params->Add("Use3D", CRef(true));
    params->Add("UseNormal", CRef(c.useNormal));
    params->Add("UseRayCast", CRef(c.useRayCast));
    Run(params);
    for (unsigned int i = 0; i < Mesh().GetSubMeshsNB(); ++i) {
      const std::vector<double> pin = Values(i, "Pin");
      for (unsigned int v = 0; v < Island(i).GetVertsNB(); ++v) {
        const bool top = Island(i).GetVert(v).Get3D().z > 0.5;
        // An island that received no paint has no array, which counts here as 0 for each vertex.
        const double value = v < pin.size() ? pin[v] : 0.0;
        if (top)
          EXPECT_GT(value, 0.0) << "top vertex " << v;
        else
          EXPECT_EQ(value > 0.0, c.bottomPainted) << "bottom vertex " << v;
      }
    }
  }
}

// The axis points from the apex to the centre, and only points at or past the centre along it can
// be painted. For the grid at z = 0 and a centre at z = 0.5, the apex at -3 gives a depth of -0.5,
// the apex at 3 a depth of 0.5.
TEST_F(CTaskPaintTest, PointsBehindTheCentreAreNotPainted)
{
  // The grid between the apex and the centre: behind the centre.
  Run(PaintParams("Pin", Stroke({Brush(CVector3(2, 2, 0.5), 5.0, 1.0, 1.0, BRUSH_PROFILE_STEP, CVector3(2, 2, -3))})));
  EXPECT_TRUE(Values(0, "Pin").empty());
  Run(PaintParams("Pin", Stroke({Brush(CVector3(2, 2, 0.5), 5.0, 1.0, 1.0, BRUSH_PROFILE_STEP, CVector3(2, 2, 3))})));
  EXPECT_FALSE(Values(0, "Pin").empty());
}

TEST_F(CTaskPaintTest, UndoAndRedoSwapTheMaps)
{
  // A painted map, then a second stroke over it: undo brings back the first, redo the second.
  Run(PaintParams("Pin", Stroke({Brush(CVector3(1, 1, 0), 1.0, 1.0, 0.5, BRUSH_PROFILE_STEP)})));
  const std::vector<double> first = Values(0, "Pin");
  Run(PaintParams("Pin", Stroke({Brush(CVector3(3, 3, 0), 1.0, 1.0, 1.0, BRUSH_PROFILE_STEP)})));
  const std::vector<double> second = Values(0, "Pin");
  // The strokes cover separate vertices, so if they gave equal maps the undo checks below would
  // prove nothing.
  ASSERT_NE(first, second);
  CDataRepport report;
  Lib().Undo(report);
  EXPECT_EQ(Values(0, "Pin"), first);
  Lib().Redo(report);
  EXPECT_EQ(Values(0, "Pin"), second);
  // The first undo of all removes the array the first stroke created.
  Lib().Undo(report);
  // Two steps back: the second stroke, then the first.
  Lib().Undo(report);
  EXPECT_FALSE(Island(0).Exists("Pin"));

  // Clearing removes the arrays of the working set; undo brings them back.
  Lib().Redo(report);
  // The redo restored the first stroke alone, so that is the array the clearing removes and its
  // undo must return.
  Run(ModeParams("Pin", 0));
  EXPECT_FALSE(Island(0).Exists("Pin"));
  Lib().Undo(report);
  EXPECT_EQ(Values(0, "Pin"), first);
}

TEST_F(CTaskPaintTest, InversionFollowsTheScaleType)
{
  const unsigned int vertsNB = Island(0).GetVertsNB();
  // 0.25 and 0.75 are exact in binary, so 1 - x can be compared without a tolerance and a second
  // inversion gives back the very same array.
  std::vector<double> pins(vertsNB, 0.25);
  pins[0] = 0.0;
  pins[1] = 1.0;
  Island(0).Add("Pin", CRef(pins));
  Run(ModeParams("Pin", 2));
  const std::vector<double> inverted = Values(0, "Pin");
  EXPECT_EQ(inverted[0], 1.0);
  EXPECT_EQ(inverted[1], 0.0);
  EXPECT_EQ(inverted[2], 0.75);
  Run(ModeParams("Pin", 2));
  EXPECT_EQ(Values(0, "Pin"), pins);

  // "Density" is a "Log" polygon map: 0 becomes 1, 2 becomes 0.5.
  std::vector<double> density(Island(0).GetPolysNB(), 2.0);
  // On this scale 2 turns into its reciprocal; 0 has none and is expected to become 1.
  density[0] = 0.0;
  Island(0).Add("Density", CRef(density));
  Run(ModeParams("Density", 2));
  const std::vector<double> result = Values(0, "Density");
  EXPECT_EQ(result[0], 1.0);
  EXPECT_EQ(result[1], 0.5);
}

TEST_F(CTaskPaintTest, PaintOnASelfMirroredIslandShowsOnTheMirrorAfterEndDo)
{
  // The grid now spans x from -2 to 2, so the plane x = 0 runs through its middle column and the
  // island is its own mirror image.
  Build(NFixtures::Moved(NFixtures::QuadGrid(4, 2), CVector3(-2, 0, 0)));
  EnablePlane(CVector3(0, 0, 0), CVector3(1, 0, 0));
  ASSERT_EQ(CDataSym::Is3DGeometricalySymmetric(Island(0)), CDataSym::SYMTYPE_SELF);
  // Do with an empty stroke, then a drag step on the first half (x > 0).
  CRef params = PaintParams("Pin", Stroke({}));
  Run(params);
  const unsigned int painted = VertexAt(0, CVector3(1, 1, 0));
  const unsigned int mirror = VertexAt(0, CVector3(-1, 1, 0));
  CDataRepport report;
  Lib().Update(report, Stroke({Brush(CVector3(1, 1, 0), 0.5, 1.0, 0.9, BRUSH_PROFILE_STEP)}));
  ASSERT_EQ(Values(0, "Pin").size(), Island(0).GetVertsNB());
  EXPECT_EQ(Values(0, "Pin")[painted], 0.9);
  // While the stroke is open the mirror half lags behind; EndDo is what copies the values across.
  EXPECT_EQ(Values(0, "Pin")[mirror], 0.0);
  Lib().EndDo(report, CRef());
  EXPECT_EQ(Values(0, "Pin")[painted], 0.9);
  EXPECT_EQ(Values(0, "Pin")[mirror], 0.9);

  // A brush on the mirror half paints nothing there.
  Run(PaintParams("Pin", Stroke({Brush(CVector3(-2, 0, 0), 0.5, 1.0, 0.3, BRUSH_PROFILE_STEP)})));
  // The vertex lies on the mirror half, and its counterpart at (2, 0, 0) was never painted, so 0
  // is right whether or not values are mirrored.
  EXPECT_EQ(Values(0, "Pin")[VertexAt(0, CVector3(-2, 0, 0))], 0.0);
}

TEST_F(CTaskPaintTest, TwinIslandReceivesTheSourceValues)
{
  Build(NFixtures::Joined(NFixtures::Moved(NFixtures::QuadGrid(2, 2), CVector3(1, 0, 0)),
                          NFixtures::Moved(NFixtures::QuadGrid(2, 2), CVector3(-3, 0, 0))));
  EnablePlane(CVector3(0, 0, 0), CVector3(1, 0, 0));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // Does not rely on the order of the islands: the one on the negative side of the plane is the
  // twin.
  unsigned int source = 0, twin = 1;
  if (Island(0).GetVert(0).Get3D().x < 0)
    std::swap(source, twin);
  ASSERT_EQ(CDataSym::Is3DGeometricalySymmetric(Island(source)), CDataSym::SYMTYPE_OTHER);
  CDataRepport report;
  // Run does not call EndDo, so a separate twin island must receive its values during Do, unlike
  // the far half of a self-mirrored island.
  Run(PaintParams("Pin", Stroke({Brush(CVector3(1, 0, 0), 0.5, 1.0, 0.7, BRUSH_PROFILE_STEP)})), &report);
  ASSERT_EQ(Values(twin, "Pin").size(), Island(twin).GetVertsNB());
  EXPECT_EQ(Values(source, "Pin")[VertexAt(source, CVector3(1, 0, 0))], 0.7);
  EXPECT_EQ(Values(twin, "Pin")[VertexAt(twin, CVector3(-1, 0, 0))], 0.7);
  EXPECT_EQ(Values(twin, "Pin")[VertexAt(twin, CVector3(-3, 0, 0))], 0.0);
  ASSERT_NE(report.GetSubMeshRepport(twin), nullptr);
  EXPECT_TRUE(report.GetSubMeshRepport(twin)->PinChanged);
}

// A floor under a wide ceiling: the floor's rays hit the ceiling, the ceiling's find nothing.
TEST_F(CTaskPaintTest, OcclusionFillsFromRayCasts)
{
  NFixtures::SFaceList ceiling;
  // This winding makes the ceiling's normal point down at the floor. A floor ray misses it only by
  // going some 48 units sideways while rising 0.1. The ceiling's own corners are more than 67
  // units from the floor, so they are expected to stay at 0.
  ceiling.points = {{-50, -50, 0.1}, {-50, 50, 0.1}, {50, 50, 0.1}, {50, -50, 0.1}};
  ceiling.polys = {{0, 1, 2, 3}};
  Build(NFixtures::Joined(NFixtures::QuadGrid(2, 2), ceiling));
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  // The 2 x 2 floor has 9 vertices and the ceiling 4, which tells them apart in either order.
  const unsigned int floor = Island(0).GetVertsNB() == 9 ? 0 : 1;
  const unsigned int top = 1 - floor;

  // One ray per vertex when "RayNum" is absent: 0 or 1 only.
  Run(ModeParams("Pin", 3));
  for (const double value : Values(floor, "Pin"))
    EXPECT_TRUE(value == 0.0 || value == 1.0) << value;
  const std::vector<double> once = Values(floor, "Pin");
  Run(ModeParams("Pin", 3));
  // The rays must be repeatable: a second run with the same parameters gives identical values.
  EXPECT_EQ(Values(floor, "Pin"), once);

  CRef params = ModeParams("Pin", 3);
  CRef occlusion(VT_TABLE);
  occlusion->Add("RayNum", CRef(32));
  params->Add("Occlusion", occlusion);
  Run(params);
  for (const double value : Values(floor, "Pin"))
    EXPECT_GT(value, 0.8);
  for (const double value : Values(top, "Pin"))
    EXPECT_EQ(value, 0.0);

  // A polygon map takes the mean of its corners (plus a small floor).
  CRef density = ModeParams("Density", 3);
  density->Add("Occlusion", CRef(occlusion->Clone()));
  Run(density);
  const std::vector<double> pins = Values(floor, "Pin");
  const std::vector<double> polys = Values(floor, "Density");
  ASSERT_EQ(polys.size(), Island(floor).GetPolysNB());
  for (unsigned int p = 0; p < Island(floor).GetPolysNB(); ++p) {
    const CPolyUV& poly = Island(floor).GetPoly(p);
    // The floor is added before the division, so a quad whose corners are all 0 still gets 0.00001
    // / 4 = 0.0000025.
    double sum = 0.00001;
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      sum += pins[Island(floor).GetVertSubIDFromGlobID(poly.GetVertID(k))];
    EXPECT_NEAR(polys[p], sum / poly.GetVertsNB(), 1e-12);
  }
}

TEST_F(CTaskPaintTest, BadInputThrowsAndKeepsTheMaps)
{
  std::vector<double> pins(Island(0).GetVertsNB(), 0.25);
  Island(0).Add("Pin", CRef(pins));
  // setUp spoils the map's record before the run. An empty message means that any CEx will do.
  struct SCase { const char* name; std::function<void(CVal&)> setUp; CRef params; std::string message; };
  auto withMode = [&](int mode) { return ModeParams("Pin", mode); };
  CRef badRays = withMode(3);
  CRef rays(VT_TABLE);
  // No rays leaves nothing to average, so the task must refuse the count.
  rays->Add("RayNum", CRef(0));
  badRays->Add("Occlusion", rays);
  const SCase cases[] = {
    {"unknown scale type", [](CVal& map) { map.SetString("ScaleType") = "Cubic"; }, withMode(2),
     "Unknown #ScaleType string \"Normalized\": Cubic"},
    {"unknown map kind", [](CVal& map) { map.SetString("PrimType") = "PolygonNode"; },
     PaintParams("Pin", Stroke({Brush(CVector3(1, 1, 0), 1.0, 1.0, 1.0, BRUSH_PROFILE_STEP)})),
     "Paint on other map type than Vertex and Polygon is not implemented."},
    {"no ray", [](CVal&) {}, badRays, ""},
    {"apex at the centre", [](CVal&) {},
     PaintParams("Pin", Stroke({Brush(CVector3(1, 1, 0), 1.0, 1.0, 1.0, BRUSH_PROFILE_STEP, CVector3(1, 1, 0))})), ""},
    {"unknown profile", [](CVal&) {}, PaintParams("Pin", Stroke({Brush(CVector3(1, 1, 0), 1.0, 1.0, 1.0, 9)})),
     "Brush Profile not implemented"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // setUp changes the shared record, so a copy is kept and put back after the case; otherwise
    // "Cubic" would still be there for the next one.
    CRef saved(Mesh().Get("Maps.Pin").Clone());
    c.setUp(Mesh().Set("Maps.Pin"));
    try {
      Run(c.params);
      ADD_FAILURE() << "no error";
    } catch (const CEx& error) {
      if (!c.message.empty()) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
    }
    // Whichever step threw, the values must be the ones from before the run, with no partly
    // painted result.
    EXPECT_EQ(Values(0, "Pin"), pins);
    Mesh().Set("Maps").Add("Pin", saved);
  }
  // A key the task does not know.
  CRef params = withMode(0);
  params->Add("Brushes", CRef(1));
  // The constructor itself rejects the key, before any library is involved.
  EXPECT_THROW(CTaskPaint task(params), CExNotFound);
}

}

namespace {

// What a touch gives each primitive, from the brush's definition: a walk over every primitive of
// the island, the oracle of the strokes below.
void PaintByWalk(const CSubMesh& island, bool polygons, bool in3D, bool useNormal, const CBrush& brush,
                 std::vector<double>& values)
{
  const CVector3 centre = brush.GetCenter();
  // Without an apex the viewpoint is at z = 1000 straight above the centre, so the axis points
  // down and perspective is slight.
  const CVector3 apex = brush.Exists("Apex") ? brush.GetVector3D("Apex") : CVector3(centre.x, centre.y, 1000.0);
  const double apexDistance = (centre - apex).Norm();
  const CVector3 axis = (centre - apex) / apexDistance;
  const double height = brush.Exists("Height") ? brush.GetDouble("Height") : std::numeric_limits<double>::max();
  const auto inside = [&](const CVector3& q, double& dist) {
    // Depth of the point past the centre along the axis. The negated test below also turns away
    // NaN.
    const double t = (q - centre).Dot(axis);
    if (!(t >= 0.0) || t > height)
      return false;
    // Distance from the axis, scaled back to the depth of the centre, so the brush is a cone seen
    // from the apex. With the apex 2 away, a point 2 past the centre and 1 off the axis counts as
    // 0.5.
    dist = (centre + axis * t - q).Norm() * apexDistance / (apexDistance + t);
    return dist <= brush.GetRadius();
  };
  const auto blend = [&](double& value, double dist, const CVector3& normal) {
    const double facing = useNormal ? std::max(0.0, -axis.Dot(normal)) : 1.0;
    const double weight = CBrush::FallOff(dist, brush.GetRadius(), BRUSH_PROFILES(brush.GetInt("ProfileType"))) *
                          brush.GetPressure() * facing;
    // Moves the old value towards the brush value by the weight. With a flat profile and pressure
    // 0.7, brushes of 0.9 and then 0.8 take 0 to 0.63 and then to 0.749. Results are compared to
    // the bit, so rearranging this arithmetic can break the test.
    value = brush.GetDouble("Value") * weight + (1.0 - weight) * value;
  };
  if (!polygons) {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      double dist = 0.0;
      const CVertexUV& vertex = island.GetVert(v);
      if (inside(in3D ? vertex.Get3D() : vertex.GetUVW(), dist))
        blend(values[v], dist, vertex.GetNormal(in3D));
    }
    return;
  }
  for (unsigned int p = 0; p < island.GetPolysNB(); ++p) {
    const std::vector<CTriUV*> tris = island.GetPoly(p).GetTris();
    // The first triangle whose point lies inside decides the distance, and the break then keeps
    // the polygon from being blended twice in one touch.
    for (const CTriUV* tri : tris) {
      double dist = 0.0;
      if (!inside(tri->GetG(in3D), dist))
        continue;
      CVector3 normal;
      for (const CTriUV* each : tris)
        normal = normal + each->GetNormal(in3D, false);
      // The mean over all the polygon's triangles is not rescaled to length 1, so a bent polygon
      // gets a somewhat smaller facing weight.
      blend(values[p], dist, normal / double(tris.size()));
      break;
    }
  }
}

}

// A stroke of several touches over an uneven grid paints every primitive the brush reaches, to
// the bit, whatever part of the island each touch covers: in the layout and in 3D, vertex and
// polygon maps, brushes through the grid's own points, perspective and bounded brushes, one wider
// than the island and one beside it.
TEST_F(CTaskPaintTest, StrokeTouchesPaintEveryPrimitiveTheBrushReaches)
{
  struct SCase {
    const char* name;
    const char* map;
    bool in3D, useNormal, uneven;
    double radius;
    int profile;
    std::optional<CVector3> apex;
    std::optional<double> height;
    CVector3 start, step;
  };
  // In the first case the radius is three grid steps of 0.5 and the first centre is a grid point,
  // so some vertices fall exactly on the rim. The later cases shift the UVs or use 3D, where rims
  // rarely meet a vertex.
  const SCase cases[] = {
    {"layout, vertices, radius through grid points", "Pin", false, false, false, 1.5, BRUSH_PROFILE_STEP,
     std::nullopt, std::nullopt, CVector3(3, 3, 0), CVector3(0.5, 0.25, 0)},
    {"layout, polygons, Gaussian", "Density", false, false, true, 1.1, BRUSH_PROFILE_GAUSSIAN, std::nullopt,
     std::nullopt, CVector3(1, 2, 0), CVector3(0.9, 0.6, 0)},
    {"layout, vertices, small brush", "Pin", false, false, true, 0.3, BRUSH_PROFILE_LINEAR, std::nullopt,
     std::nullopt, CVector3(6, 0.2, 0), CVector3(-0.7, 1.3, 0)},
    {"3D, vertices, a near apex", "Pin", true, true, true, 0.8, BRUSH_PROFILE_GAUSSIAN, CVector3(5, 7, 3),
     std::nullopt, CVector3(4, 5, 0.2), CVector3(0.4, -0.6, 0)},
    {"3D, polygons, a near apex and a height", "Density", true, true, true, 1.4, BRUSH_PROFILE_STEP,
     CVector3(7, 4, 2.5), 0.25, CVector3(6, 6, 0.5), CVector3(-0.8, -0.3, -0.1)},
    {"3D, polygons, a slanted axis", "Density", true, false, true, 1.0, BRUSH_PROFILE_LINEAR, CVector3(-4, -3, 6),
     std::nullopt, CVector3(2, 3, 0), CVector3(0.5, 0.5, 0.1)},
    {"layout, polygons, wider than the island", "Density", false, false, true, 100.0, BRUSH_PROFILE_LINEAR,
     std::nullopt, std::nullopt, CVector3(6, 6, 0), CVector3(1, 0, 0)},
    {"layout, vertices, beside the island", "Pin", false, false, true, 2.0, BRUSH_PROFILE_STEP, std::nullopt,
     std::nullopt, CVector3(30, 30, 0), CVector3(1, 1, 0)},
  };
  for (const SCase& c : cases)
    for (const unsigned int threads : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      // Both thread counts are held to the same expected values, so the split of the work must not
      // affect a single bit.
      NParallel::Testing::ForcedThreads() = threads;
      Build(NFixtures::QuadGrid(24, 24, 0.5));
      CSubMesh& island = Island(0);
      for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
        CVertexUV& vertex = island.GetVert(v);
        const CVector3 p = vertex.Get3D();
        if (c.uneven)
          vertex.SetUVW(CVector3(p.x + 0.13 * std::sin(1.7 * v), p.y + 0.11 * std::cos(2.3 * v), 0.0));
        vertex.Set3D(CVector3(p.x, p.y, 0.6 * std::sin(0.9 * p.x) * std::cos(0.7 * p.y)));
      }
      // The coordinates were written vertex by vertex, so the version counters are raised by hand
      // to mark data derived from the old positions as out of date.
      island.IncUVCoordsVers();
      island.Inc3DCoordsVers();

      const bool polygons = std::string(c.map) == "Density";
      const CVal& record = Mesh().Get("Maps").Get(c.map);
      const double defaultValue = record.Exists("DefaultValue") ? record.GetDouble("DefaultValue") : 0.0;
      std::vector<double> expected(polygons ? island.GetPolysNB() : island.GetVertsNB(), defaultValue);
      std::vector<CRef> touches;
      for (int k = 0; k < 6; ++k) {
        CRef brush = Brush(c.start + c.step * double(k), c.radius, 0.7, 0.9 - 0.1 * k, c.profile, c.apex);
        if (c.height)
          brush->Add("Height", CRef(*c.height));
        touches.push_back(brush);
        // Touches overlap and each blends over the last, so the expected values must be built up
        // in the order the task receives them.
        PaintByWalk(island, polygons, c.in3D, c.useNormal, CBrush(*brush), expected);
      }

      // The first touch goes in through Do and the other five through Update, one at a time, so
      // all six belong to one stroke.
      CRef params = PaintParams(c.map, Stroke({touches[0]}));
      params->Add("Use3D", CRef(c.in3D));
      params->Add("UseNormal", CRef(c.useNormal));
      CDataRepport report;
      Lib().Do(CRef(new CTaskPaint(params)), report);
      for (std::size_t k = 1; k < touches.size(); ++k) {
        CRef touch(VT_TABLE);
        touch->Add("brush", touches[k]);
        Lib().Update(report, touch);
      }
      Lib().EndDo(report, CRef());
      const std::vector<double> painted = Values(0, c.map);
      // The case is recognised by its name, so renaming it would send it into the size check
      // below. A stroke that reaches nothing must leave no array at all.
      if (std::string(c.name).find("beside") != std::string::npos) {
        EXPECT_TRUE(painted.empty());
        continue;
      }
      ASSERT_EQ(painted.size(), expected.size());
      unsigned int changed = 0;
      for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(painted[k], expected[k]) << "primitive " << k;
        changed += expected[k] != defaultValue;
      }
      // Guards against an empty success: had the brush missed everything, the default values would
      // match on both sides.
      EXPECT_GT(changed, 0u);
    }
  // The thread setting outlives this test, so it is put back to 0 for those that follow.
  NParallel::Testing::ForcedThreads() = 0;
}
