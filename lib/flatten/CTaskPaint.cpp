/*
 * Edits one named map of doubles, held per vertex or per polygon, on the islands of a working set:
 * clear it, brush it, invert it or fill it with occlusion. Do checks its inputs, records the old
 * arrays, runs the chosen mode and calls EndDo, which mirrors the result across the symmetry and
 * records the new arrays. Update can then feed more brushes to the same stroke, and a further
 * EndDo closes it. Brushing finds its primitives through boxes kept per island in m_cells. Undo
 * and Redo put back clones from m_before and m_after.
 */
#include "lib/flatten/CTaskPaint.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/NParallel.h"
#include "lib/core/TaskConstants.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CDataRayTracer.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParamsBrush.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace NJIX {

namespace {

const std::string PAINT_NAME = "TaskPaint";
const std::string PAINT_KIND_ERROR = "Paint on other map type than Vertex and Polygon is not implemented.";
const std::string SYM_KIND_ERROR = "Symmetrized Paint on other map type than Vertex and Polygon is not implemented.";

// Read from "PaintMode" as a plain int. Do handles the last three by name and sends any other
// value, not just 0, to Clear.
enum EPaintMode : int { PAINT_CLEAR = 0, PAINT_BRUSH = 1, PAINT_INVERT = 2, PAINT_OCCLUSION = 3 };

// A null reference is accepted and gives default parameters, so m_params can be read without a
// null test.
CTaskPaintParams Validated(const CRef& params)
{
  return params ? CTaskPaintParams(*params) : CTaskPaintParams();
}

// The island's array of the map as doubles, or empty when it has none.
std::vector<double> ArrayOf(const CSubMesh& island, const std::string& name)
{
  return island.Exists(name) ? island.Get(name).GetDoubles() : std::vector<double>();
}

// The brush read once: axis from the apex through the centre, radius, payload and profile.
struct CBrushGeometry
{
  CVector3 centre, apex, axis; // axis: unit vector from the apex to the centre
  double apexDistance = 0.0;   // |centre - apex|
  double radius = 0.0, value = 0.0, pressure = 0.0, height = 0.0;
  BRUSH_PROFILES profile = BRUSH_PROFILE_GAUSSIAN;

  // CEx for a brush whose apex is its centre (no axis).
  explicit CBrushGeometry(const CBrush& brush)
  {
    centre = brush.GetCenter();
    // Without an "Apex" the brush looks down the z axis from z = 1000. For a centre at (2, 3, 0)
    // the apex is (2, 3, 1000), apexDistance is 1000 and the axis is (0, 0, -1).
    apex = brush.Exists("Apex") ? brush.GetVector3D("Apex") : CVector3(centre.x, centre.y, 1000.0);
    const CVector3 toCentre = centre - apex;
    apexDistance = toCentre.Norm();
    // Written as a negated comparison so that a NaN distance is refused too. Past this point the
    // divisions by apexDistance here, in Inside and in PaintIsland have a positive, finite
    // divisor.
    if (!(apexDistance > 0.0) || !std::isfinite(apexDistance))
      throw CEx("The brush apex must lie away from the brush centre.");
    axis = toCentre / apexDistance;
    radius = brush.GetRadius();
    value = brush.GetDouble("Value");
    pressure = brush.GetPressure();
    profile = BRUSH_PROFILES(brush.GetInt("ProfileType"));
    // A brush without "Height" reaches as deep as a double can count, so the depth tests need no
    // special case for it.
    height = brush.Exists("Height") ? brush.GetDouble("Height") : std::numeric_limits<double>::max();
    // Fails now, before any value changes, for a profile outside the known ones.
    CBrush::FallOff(0.0, radius, profile);
  }

  // Whether q lies inside the brush; dist gets its distance from the axis, scaled back to the
  // centre's plane. The foot on the axis is found along the unit axis rather than towards the far
  // end, which lies at the largest double when no height is given.
  bool Inside(const CVector3& q, double& dist) const
  {
    // Depth of q beyond the centre, counted away from the apex. Points between the apex and the
    // centre give a negative t and are outside, as is a point with a NaN coordinate, which fails
    // the negated test below.
    const double t = (q - centre).Dot(axis);
    if (!(t >= 0.0) || t > height)
      return false;
    const CVector3 foot = centre + axis * t;
    // The brush is a cone that widens with depth, so the distance is shrunk back to the centre's
    // plane before it meets the radius. With apexDistance 10 and t = 5, a point 3 away from the
    // axis gets 3 * 10 / 15 = 2, and a radius of 2 still holds it.
    dist = (foot - q).Norm() * apexDistance / (apexDistance + t);
    return dist <= radius;
  }
};

}

// ---------------------------------------------------------------- construction

CTaskPaint::CTaskPaint(const CRef& params)
  : CTask(TASKDATA_MAPS, PAINT_NAME, true), m_params(Validated(params))
{
  // The entry is a clone; the methods here read m_params and not this copy.
  Add("Params", CRef(m_params.Clone()));
}

CTaskPaint::CTaskPaint(const CTaskPaint& other) = default;

CTaskPaint::~CTaskPaint() = default;

CVal* CTaskPaint::Clone() const
{
  auto* clone = new CTaskPaint(*this);
  // The copy belongs to no table yet, so it must not keep the parent of the task it was copied
  // from.
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- helpers

CTaskPaint::CMapInfo CTaskPaint::ReadMap(const CMultiMeshUV& mesh, const std::string& kindError) const
{
  // Describes the map from its record under "Maps". A record without "PrimType" counts as a vertex
  // map and one without "DefaultValue" starts from 0; any kind but the two supported ones throws
  // with the caller's message.
  const CVal& record = mesh.Get("Maps").Get(m_mapName);
  CMapInfo info;
  info.name = m_mapName;
  const std::string kind = record.Exists("PrimType") ? record.GetString("PrimType") : std::string("Vertex");
  if (kind != "Vertex" && kind != "Polygon")
    throw CEx(kindError);
  info.polygons = kind == "Polygon";
  info.defaultValue = record.Exists("DefaultValue") ? record.GetDouble("DefaultValue") : 0.0;
  return info;
}

std::vector<unsigned int> CTaskPaint::WorkingSet(const CMultiMeshUV& mesh) const
{
  return mesh.WorkingSetIDs(m_params.GetString("WorkingSet"));
}

// Notes in m_report that the island's array was touched. There are flags for three map names; for
// any other name nothing is noted, and Changed makes up for that by answering true.
void CTaskPaint::MarkChanged(std::uint32_t islandID)
{
  if (m_mapName == "Density")
    m_report.SetSubMeshRepport(islandID).DensityChanged = true;
  else if (m_mapName == "Pin")
    m_report.SetSubMeshRepport(islandID).PinChanged = true;
  else if (m_mapName == "Protect")
    m_report.SetSubMeshRepport(islandID).ProtectChanged = true;
}

// Tells Symmetrise which islands to mirror. For the three flagged maps an island without a report
// entry counts as unchanged.
bool CTaskPaint::Changed(std::uint32_t islandID) const
{
  const CSubMeshPropRepport* entry = m_report.GetSubMeshRepport(islandID);
  if (m_mapName == "Density")
    return entry != nullptr && entry->DensityChanged;
  if (m_mapName == "Pin")
    return entry != nullptr && entry->PinChanged;
  if (m_mapName == "Protect")
    return entry != nullptr && entry->ProtectChanged;
  // No flag exists for other maps, so every island is taken as changed and those that hold the map
  // get mirrored.
  return true;
}

// Clones the map's array from each island that has one. It walks the whole mesh and not just the
// working set, because Symmetrise can also write into a twin island outside that set. An island
// missing from the result had no array, which PutBack relies on.
std::unordered_map<std::uint32_t, CRef> CTaskPaint::Record(const CMultiMeshUV& mesh) const
{
  std::unordered_map<std::uint32_t, CRef> values;
  for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB(); ++id) {
    const CSubMesh& island = mesh.GetSubMesh(id);
    if (island.Exists(m_mapName))
      values.emplace(id, CRef(island.Get(m_mapName).Clone()));
  }
  return values;
}

// Brings the map back to a recorded state. The array is first removed from every island, so an
// island that had none when the record was taken ends with none. Recorded ids past the present
// number of islands are passed over.
void CTaskPaint::PutBack(CTalvoUV& library, const std::unordered_map<std::uint32_t, CRef>& values)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB(); ++id)
    mesh.GetSubMesh(id).Remove(m_mapName, false);
  // Copies, so that a later paint never writes into the recorded arrays.
  for (const auto& [id, value] : values)
    if (id < mesh.GetSubMeshsNB())
      mesh.GetSubMesh(id).Add(m_mapName, CRef(value->Clone()));
}

// ---------------------------------------------------------------- Do

void CTaskPaint::Do(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  m_mapName = m_params.GetString("MapName");
  const int mode = m_params.GetInt("PaintMode");
  const std::vector<unsigned int> islands = WorkingSet(mesh);
  const CVal& record = mesh.Get("Maps").Get(m_mapName);

  // Every input is checked before the first array changes.
  if (mode == PAINT_INVERT) {
    // A record without "ScaleType" is inverted as "Normalized". Invert itself only asks whether
    // the scale is "Log", so an unknown scale has to be stopped here.
    const std::string scale = record.Exists("ScaleType") ? record.GetString("ScaleType") : std::string("Normalized");
    if (scale != "Normalized" && scale != "Log")
      throw CEx("Unknown " + D_DATAMAP_SCALE_TYPE + ": " + scale);
  } else if (mode == PAINT_OCCLUSION) {
    const int rays = m_params.Exists("Occlusion.RayNum") ? m_params.GetInt("Occlusion.RayNum") : 1;
    if (rays < 1)
      throw CEx("The occlusion needs at least one ray per vertex (\"RayNum\" is " + std::to_string(rays) + ").");
  }

  CTask::Do(library);
  NDataMap::MoveAllToIslands(mesh);

  // One scene per Do: the brush's in its space, the occlusion's in 3D.
  const bool use3D = m_params.Enabled("Use3D");
  // Clear, invert and a brush without ray casting need no scene. Occlusion is traced in 3D even
  // when "Use3D" is off, and FillOcclusion fetches "RayTraceXYZ" by name, so the scene must be
  // built before the switch below.
  if ((mode == PAINT_BRUSH && m_params.Enabled("UseRayCast")) || mode == PAINT_OCCLUSION) {
    std::vector<CSubMesh*> traced;
    for (const unsigned int id : islands)
      traced.push_back(&mesh.GetSubMesh(id));
    const bool in3D = use3D || mode == PAINT_OCCLUSION;
    mesh.SetAs<CDataRayTrace>(in3D ? "RayTraceXYZ" : "RayTraceUVW").Update(traced);
  }

  // Taken after the maps have moved to the islands, since Record looks only there, and before any
  // mode writes, so that Undo finds the untouched values.
  m_before = Record(mesh);
  m_cells.clear();
  switch (mode) {
  case PAINT_BRUSH:
    Update(library, m_params.Ref("BrushStroke"));
    break;
  case PAINT_INVERT:
    Invert(library);
    break;
  case PAINT_OCCLUSION:
    m_reportMask = TASKDATA_MAPS;
    FillOcclusion(library);
    break;
  default:
    Clear(library);
    break;
  }
  // The stroke goes on after Do: its boxes serve the touches to come.
  std::unordered_map<std::uint32_t, CCells> cells = std::move(m_cells);
  // Mirrors and records this first part at once, so Redo has its arrays even if no Update follows.
  // EndDo empties m_cells, which is why the boxes were moved aside and are handed back afterwards.
  EndDo(library, CRef());
  m_cells = std::move(cells);
}

// Replaces each value by its opposite on the map's scale. A normalized 0.25 becomes 0.75; on a log
// scale 4 becomes 0.25, and a value of 0 or less, which has no usable inverse, becomes 1. Islands
// without an array are left without one.
void CTaskPaint::Invert(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  m_reportMask = TASKDATA_MAPS;
  const CVal& record = mesh.Get("Maps").Get(m_mapName);
  const bool log = record.Exists("ScaleType") && record.GetString("ScaleType") == "Log";
  for (const unsigned int id : WorkingSet(mesh)) {
    CSubMesh& island = mesh.GetSubMesh(id);
    if (!island.Exists(m_mapName))
      continue;
    std::vector<double> values = ArrayOf(island, m_mapName);
    for (double& value : values)
      value = log ? (value > 0.0 ? 1.0 / value : 1.0) : 1.0 - value;
    island.Add(m_mapName, CRef(std::move(values)));
    MarkChanged(id);
  }
}

// Fills the map from the tracer, which yields one value per vertex. A vertex map takes them as
// they are, while a polygon map takes the mean over the polygon's vertices. It depends on the 3D
// scene that Do has built.
void CTaskPaint::FillOcclusion(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const CVal& record = mesh.Get("Maps").Get(m_mapName);
  const std::string kind = record.Exists("PrimType") ? record.GetString("PrimType") : std::string("Vertex");
  const unsigned int rayNum = m_params.Exists("Occlusion.RayNum") ? unsigned(m_params.GetInt("Occlusion.RayNum")) : 1u;
  const CDataRayTrace& tracer = mesh.GetAs<CDataRayTrace>("RayTraceXYZ");
  for (const unsigned int id : WorkingSet(mesh)) {
    CSubMesh& island = mesh.GetSubMesh(id);
    const bool polygons = kind == "Polygon";
    if (!island.Exists(m_mapName))
      island.Add(m_mapName, CRef(std::vector<double>(polygons ? island.GetPolysNB() : island.GetVertsNB(), 0.0)));
    if (kind == "Vertex" || polygons) {
      std::vector<double> occlusion;
      tracer.OcclusionMap(island, occlusion, rayNum);
      if (!polygons) {
        island.Add(m_mapName, CRef(std::move(occlusion)));
      } else {
        std::vector<double> values(island.GetPolysNB(), 0.0);
        for (unsigned int p = 0; p < island.GetPolysNB(); ++p) {
          const CPolyUV& poly = island.GetPoly(p);
          // The small start keeps the sum of non-negative values above 0. Four vertices at 0.5
          // give 2.00001 / 4 = 0.5000025, and a polygon without vertices gets 0.00001 instead of a
          // division by zero.
          double sum = 0.00001;
          for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
            sum += occlusion[island.GetVertSubIDFromGlobID(poly.GetVertID(k))];
          values[p] = poly.GetVertsNB() > 0 ? sum / poly.GetVertsNB() : sum;
        }
        island.Add(m_mapName, CRef(std::move(values)));
      }
    }
    MarkChanged(id);
  }
}

// Clearing removes the array instead of writing defaults into it; PaintIsland later starts from
// the default value when it finds no array.
void CTaskPaint::Clear(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  m_reportMask = TASKDATA_MAPS;
  for (const unsigned int id : WorkingSet(mesh)) {
    CSubMesh& island = mesh.GetSubMesh(id);
    if (!island.Exists(m_mapName))
      continue;
    island.Remove(m_mapName);
    MarkChanged(id);
  }
}

// ---------------------------------------------------------------- brush strokes

void CTaskPaint::Update(CTalvoUV& library, CRef brushes)
{
  // Update can be reached without a Do before it, so it fetches the map name itself and, further
  // down, builds the ray scene if there is none. A null, non-table or empty brush list paints
  // nothing, though an unsupported map kind still throws.
  CMultiMeshUV& mesh = library.GetMultiMesh();
  if (m_mapName.empty())
    m_mapName = m_params.GetString("MapName");
  m_reportMask = TASKDATA_MAPS;
  const std::vector<unsigned int> islands = WorkingSet(mesh);
  const CMapInfo map = ReadMap(mesh, PAINT_KIND_ERROR);

  // Every brush validated before the first one paints.
  std::vector<CBrush> stroke;
  if (brushes && brushes->IsTable()) {
    const CTable& table = brushes->GetTable();
    for (std::size_t k = 0; k < table.Size(); ++k) {
      stroke.emplace_back(*table.GetAt(k));
      // Built only for its exceptions: a bad apex or profile in any brush stops the stroke while
      // the arrays are still unchanged. PaintIsland builds the geometry again for its own use.
      CBrushGeometry check(stroke.back());
    }
  }
  if (stroke.empty())
    return;

  const CDataRayTrace* tracer = nullptr;
  if (m_params.Enabled("UseRayCast")) {
    const bool use3D = m_params.Enabled("Use3D");
    CDataRayTrace& scene = mesh.SetAs<CDataRayTrace>(use3D ? "RayTraceXYZ" : "RayTraceUVW");
    // A stroke fed without Do still gets its scene, once.
    if (!scene.HasScene()) {
      std::vector<CSubMesh*> traced;
      for (const unsigned int id : islands)
        traced.push_back(&mesh.GetSubMesh(id));
      scene.Update(traced);
    }
    tracer = &scene;
  }
  // Brushes go in table order within an island, and PaintIsland stores the array after each one
  // that hits, so a later brush blends over the result of the earlier ones.
  for (const unsigned int id : islands)
    for (const CBrush& brush : stroke)
      PaintIsland(mesh.GetSubMesh(id), map, brush, tracer);
}

namespace {

// Every primitive's first point (its box) and the bounds of all its points. A polygon without
// edges or triangles is never painted and stays out.
struct SPrimitivePoints
{
  std::vector<unsigned int> primitives;
  std::vector<CVector3> first, low, high;
  // The points of the i-th entry run from pointStart[i] up to, but not including, pointStart[i +
  // 1]. The leading 0 lets the first entry follow the same rule; oddStart works alike.
  std::vector<unsigned int> pointStart{0}; // by primitive in `primitives`
  std::vector<CVector3> points;
  std::vector<unsigned int> odd; // points that are not finite: a box of their own, always looked at
  std::vector<unsigned int> oddStart{0};
  std::vector<CVector3> oddPoints;
};

// Collects the points by which the brush will judge each primitive: a vertex has one, a polygon
// has one per triangle. Hidden primitives and those on symmetry side B are left out, so a brush
// never paints them directly; side B gets its values from Symmetrise.
SPrimitivePoints GatherPrimitivePoints(const CSubMesh& island, bool polygons, bool in3D, unsigned int count)
{
  SPrimitivePoints g;
  std::vector<unsigned int>& primitives = g.primitives;
  std::vector<CVector3>& first = g.first;
  std::vector<CVector3>& low = g.low;
  std::vector<CVector3>& high = g.high;
  std::vector<unsigned int>& pointStart = g.pointStart;
  std::vector<CVector3>& points = g.points;
  std::vector<unsigned int>& odd = g.odd;
  std::vector<unsigned int>& oddStart = g.oddStart;
  std::vector<CVector3>& oddPoints = g.oddPoints;
  std::vector<unsigned int> ids;
  primitives.reserve(count);
  first.reserve(count);
  low.reserve(count);
  high.reserve(count);
  points.reserve(count);
  std::vector<CVector3> own;
  for (unsigned int k = 0; k < count; ++k) {
    own.clear();
    if (!polygons) {
      const CVertexUV& vertex = island.GetVert(k);
      if (vertex.HasProperty(CVertexUV::PROPERTY_VISIBLE) && !vertex.HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B))
        own.push_back(in3D ? vertex.Get3D() : vertex.GetUVW());
    } else {
      const CPolyUV& poly = island.GetPoly(k);
      if (poly.GetEdgesNB() == 0)
        continue;
      poly.GetTriIDs(ids);
      // The first valid triangle speaks for the whole polygon: its visible and side B properties
      // decide whether the polygon is taken.
      const CTriUV* front = nullptr;
      for (const unsigned int id : ids) {
        if (id == NO_PRIM_ID)
          continue;
        const CTriUV& tri = poly.GetMesh()->GetTri(id);
        if (front == nullptr)
          front = &tri;
        own.push_back(tri.GetG(in3D));
      }
      if (front == nullptr || !front->HasProperty(CTriUV::PROPERTY_VISIBLE) ||
          front->HasProperty(CTriUV::PROPERTY_SYM_SIDE_B))
        continue;
    }
    if (own.empty())
      continue;
    CVector3 lo = own.front(), hi = lo;
    for (const CVector3& g : own) {
      lo = CVector3(std::min(lo.x, g.x), std::min(lo.y, g.y), std::min(lo.z, g.z));
      hi = CVector3(std::max(hi.x, g.x), std::max(hi.y, g.y), std::max(hi.z, g.z));
    }
    // std::min and std::max keep their first argument when the second is NaN, so a NaN shows here
    // only if it sits in the first point, while an infinity shows from any point. What passes has
    // a finite first point, which the grid needs to turn coordinates into box numbers.
    if (!std::isfinite(lo.x + lo.y + lo.z + hi.x + hi.y + hi.z)) {
      odd.push_back(k);
      oddPoints.insert(oddPoints.end(), own.begin(), own.end());
      oddStart.push_back(unsigned(oddPoints.size()));
      continue;
    }
    primitives.push_back(k);
    first.push_back(own.front());
    low.push_back(lo);
    high.push_back(hi);
    points.insert(points.end(), own.begin(), own.end());
    pointStart.push_back(unsigned(points.size()));
  }

  return g;
}

}  // namespace

// Returns the island's boxes, building them only when the cached ones no longer fit: other space,
// other primitive kind, other count or another version of the coordinates. Successive brushes and
// touches thus share one build.
CTaskPaint::CCells& CTaskPaint::CellsOf(const CSubMesh& island, bool polygons, bool in3D)
{
  const unsigned int count = polygons ? island.GetPolysNB() : island.GetVertsNB();
  const char* const stampName = in3D ? "3DCoords" : "UVCoords";
  const bool hasStamp = island.Exists(stampName);
  const CVersion stamp = hasStamp ? island.Get(stampName).GetVersion() : CVersion();
  // Creates an empty entry for an island seen for the first time. Built cells hold at least two
  // starts, so empty starts mean not built yet.
  CCells& cells = m_cells[island.GetID()];
  if (!cells.starts.empty() && cells.in3D == in3D && cells.polygons == polygons && cells.count == count &&
      cells.hasStamp == hasStamp && (!hasStamp || cells.stamp == stamp))
    return cells;
  // Starting over also drops the cached normals, which belong to the old coordinates.
  cells = CCells();
  cells.in3D = in3D;
  cells.polygons = polygons;
  cells.count = count;
  cells.hasStamp = hasStamp;
  cells.stamp = stamp;

  const SPrimitivePoints gathered = GatherPrimitivePoints(island, polygons, in3D, count);
  const std::vector<unsigned int>& primitives = gathered.primitives;
  const std::vector<CVector3>& first = gathered.first;
  const std::vector<CVector3>& low = gathered.low;
  const std::vector<CVector3>& high = gathered.high;
  const std::vector<unsigned int>& pointStart = gathered.pointStart;
  const std::vector<CVector3>& points = gathered.points;
  const std::vector<unsigned int>& odd = gathered.odd;
  const std::vector<unsigned int>& oddStart = gathered.oddStart;
  const std::vector<CVector3>& oddPoints = gathered.oddPoints;

  // A grid over the first points, some primitives a box; flat axes get one row.
  CVector3 lo = first.empty() ? CVector3() : first.front(), hi = lo;
  for (const CVector3& p : first) {
    lo = CVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = CVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  const double extent[3] = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
  const double largest = std::max({extent[0], extent[1], extent[2]});
  // Aims at about eight primitives a box: 800 first points ask for 100 boxes.
  const double target = std::max(1.0, double(first.size()) / 8.0);
  double volume = 1.0;
  int axes = 0;
  // Axes shorter than a billionth of the longest one are left out of the volume, which would
  // otherwise collapse towards zero. When all points coincide no axis counts and the grid is a
  // single box.
  for (const double e : extent)
    if (e > largest * 1e-9) {
      volume *= e;
      ++axes;
    }
  // Edge of a cube that would split the volume into the wanted number of boxes. With 100 boxes
  // wanted over extents 10, 10 and 0, two axes count, the volume is 100, the side is 1 and the
  // grid becomes 10 by 10 by 1.
  const double side = axes > 0 ? std::pow(volume / target, 1.0 / axes) : 1.0;
  unsigned int dims[3];
  // Rounding up and the cap of 1024 can leave far more boxes than wanted on a thin shape. With 100
  // boxes wanted over extents 1000, 0.001 and 0.001, the long axis gets 1024 rows; the limit is 4
  // * 100 + 64 = 464, so the halving below goes to 512 and then 256. A row count never falls below
  // 1, so the halving ends.
  for (int a = 0; a < 3; ++a)
    dims[a] = extent[a] > largest * 1e-9 && side > 0.0 ? unsigned(std::clamp(std::ceil(extent[a] / side), 1.0, 1024.0)) : 1u;
  // A thin axis can make the others' rows many: the grid stays within a few boxes a primitive.
  while (double(dims[0]) * dims[1] * dims[2] > 4.0 * target + 64.0)
    for (unsigned int& d : dims)
      d = std::max(1u, (d + 1) / 2);
  // Number of the box holding p, with x running fastest. In a 10 by 10 by 1 grid over extents 10,
  // 10 and 0, a point 3.5 and 2 from the low corner falls in column 3 of row 2, box 23. The clamp
  // puts a point on the upper border into the last row instead of one past it.
  const auto cellOf = [&](const CVector3& p) {
    const double at[3] = {p.x - lo.x, p.y - lo.y, p.z - lo.z};
    std::size_t index = 0;
    for (int a = 2; a >= 0; --a) {
      unsigned int c = 0;
      if (dims[a] > 1)
        c = unsigned(std::clamp(at[a] / extent[a] * dims[a], 0.0, double(dims[a] - 1)));
      index = index * dims[a] + c;
    }
    return index;
  };
  const std::size_t grid = std::size_t(dims[0]) * dims[1] * dims[2];
  std::vector<unsigned int> sizes(grid + 1, 0);
  std::vector<std::size_t> where(first.size());
  for (std::size_t k = 0; k < first.size(); ++k)
    ++sizes[(where[k] = cellOf(first[k]))];

  // Only the boxes that hold primitives are kept, in grid order, the odd points last.
  std::vector<unsigned int> boxOf(grid, 0);
  unsigned int boxes = 0;
  for (std::size_t c = 0; c < grid; ++c)
    if (sizes[c] > 0)
      boxOf[c] = boxes++;
  // One entry per kept box, one for the odd box and one for the end. Grid counts 0, 3, 0, 2 with
  // one odd primitive give two boxes and the starts 0, 3, 5, 6.
  cells.starts.assign(boxes + 2, 0);
  for (std::size_t c = 0; c < grid; ++c)
    if (sizes[c] > 0)
      cells.starts[boxOf[c] + 1] = sizes[c];
  for (unsigned int b = 0; b < boxes; ++b)
    cells.starts[b + 1] += cells.starts[b];
  cells.starts[boxes + 1] = cells.starts[boxes] + unsigned(odd.size());
  cells.members.resize(cells.starts.back());
  cells.low.assign(boxes + 1, CVector3(DBL_MAX, DBL_MAX, DBL_MAX));
  cells.high.assign(boxes + 1, CVector3(-DBL_MAX, -DBL_MAX, -DBL_MAX));
  // The next free place in each box. Primitives are placed in ascending order, so members of a box
  // stay in island order.
  std::vector<unsigned int> fill(cells.starts.begin(), cells.starts.end() - 1);
  // Where each gathered primitive landed in members; its points must later be copied to the
  // matching place.
  std::vector<unsigned int> at(first.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    const unsigned int b = boxOf[where[k]];
    at[k] = fill[b];
    cells.members[fill[b]++] = primitives[k];
    CVector3& bl = cells.low[b];
    CVector3& bh = cells.high[b];
    // The bounds cover all points of the members, not just the first ones that chose the box, so a
    // large polygon stretches its box beyond the grid cell. Without this PaintIsland could pass
    // over a box whose member is in reach.
    bl = CVector3(std::min(bl.x, low[k].x), std::min(bl.y, low[k].y), std::min(bl.z, low[k].z));
    bh = CVector3(std::max(bh.x, high[k].x), std::max(bh.y, high[k].y), std::max(bh.z, high[k].z));
  }
  std::copy(odd.begin(), odd.end(), cells.members.begin() + cells.starts[boxes]);
  // The points, member after member.
  const std::size_t membersNB = cells.members.size();
  // Counts are stored one place further on, so that summing turns them into starts: members with
  // 2, 1 and 3 points give 0, 2, 3, 6.
  std::vector<unsigned int> counts(membersNB + 1, 0);
  for (std::size_t k = 0; k < first.size(); ++k)
    counts[at[k] + 1] = pointStart[k + 1] - pointStart[k];
  for (std::size_t k = 0; k < odd.size(); ++k)
    counts[cells.starts[boxes] + k + 1] = oddStart[k + 1] - oddStart[k];
  for (std::size_t m = 0; m < membersNB; ++m)
    counts[m + 1] += counts[m];
  cells.firstPoint = std::move(counts);
  cells.points.resize(cells.firstPoint.back());
  for (std::size_t k = 0; k < first.size(); ++k)
    std::copy(points.begin() + pointStart[k], points.begin() + pointStart[k + 1],
              cells.points.begin() + cells.firstPoint[at[k]]);
  for (std::size_t k = 0; k < odd.size(); ++k)
    std::copy(oddPoints.begin() + oddStart[k], oddPoints.begin() + oddStart[k + 1],
              cells.points.begin() + cells.firstPoint[cells.starts[boxes] + k]);
  // The odd box has no bounds: never left out.
  cells.low[boxes] = CVector3(NAN, NAN, NAN);
  cells.high[boxes] = CVector3(NAN, NAN, NAN);
  return cells;
}

// Applies one brush to one island: choose the boxes in reach, test their points in parallel, then
// blend the hit primitives on the calling thread. If nothing is hit the island gets no array and
// is not marked as changed.
void CTaskPaint::PaintIsland(CSubMesh& island, const CMapInfo& map, const CBrush& brush, const CDataRayTrace* tracer)
{
  const CBrushGeometry geometry(brush);
  const bool in3D = m_params.Enabled("Use3D");
  const bool useNormal = m_params.Enabled("UseNormal");
  const std::uint32_t islandID = island.GetID();
  const unsigned int count = map.polygons ? island.GetPolysNB() : island.GetVertsNB();

  const bool had = island.Exists(map.name);
  std::vector<double> values;
  bool painted = false;
  // Seen means that nothing lies between the point and the brush centre, not the apex. Without a
  // tracer every point counts as seen.
  auto visible = [&](const CVector3& q) {
    return tracer == nullptr || tracer->SegmentIntersection(q, geometry.centre, 0.00001) == -1;
  };
  // Blends one primitive and, on the first hit, loads the array or creates it from the default
  // value. Marking and loading wait until then so that a brush that misses leaves no trace.
  auto paint = [&](unsigned int primitive, double dist, const CVector3& normal) {
    if (!painted) {
      painted = true;
      MarkChanged(islandID);
      values = had ? ArrayOf(island, map.name) : std::vector<double>(count, map.defaultValue);
      // An array shorter than the island (a damaged file) is completed with the default.
      if (values.size() < count)
        values.resize(count, map.defaultValue);
    }
    // The axis points away from the apex, so a unit normal turned straight at the apex gives 1,
    // one at right angles to the axis gives 0, and surfaces turned away are cut to 0 instead of
    // being painted with a negative weight.
    const double facing = useNormal ? std::max(0.0, -geometry.axis.Dot(normal)) : 1.0;
    const double f = CBrush::FallOff(dist, geometry.radius, geometry.profile);
    const double weight = f * geometry.pressure * facing;
    // A weighted mean of the brush value and the old one. Brush value 1 with weight 0.25 over an
    // old 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
    values[primitive] = geometry.value * weight + (1.0 - weight) * values[primitive];
  };

  // Whether a box may hold a point inside the brush: its bounding sphere against the cone, with a
  // margin far above the rounding of the exact test. A box without bounds is always looked at.
  const auto mayReach = [&](const CVector3& low, const CVector3& high) {
    const CVector3 middle = (low + high) * 0.5;
    const double r = (high - low).Norm() * 0.5;
    const CVector3 offset = middle - geometry.centre;
    const double slack = 1e-9 * (1.0 + r + offset.Norm() + geometry.apexDistance + geometry.radius);
    const double reach = r + slack;
    const double t = offset.Dot(geometry.axis);
    // The box lies wholly before the centre's plane or wholly beyond the height, the two ends that
    // Inside refuses.
    if (t + reach < 0.0 || t - reach > geometry.height)
      return false;
    const double away = (offset - geometry.axis * t).Norm();
    const double far = std::min(t + reach, geometry.height);
    // Width of the cone at the deepest place the box can reach, the inverse of the scaling in
    // Inside. With radius 2, apexDistance 10 and a depth of 5 it is 2 * 15 / 10 = 3. Taking the
    // widest place may let a box through in vain but never drops one that holds a hit.
    const double allowed = geometry.radius * (geometry.apexDistance + far) / geometry.apexDistance;
    return !(away - reach > allowed + slack);
  };

  // The boxes the brush may reach; then on the workers, from the plain points, where each of their
  // primitives is hit (its first point inside and seen; the tracer's queries only read its
  // scene); then, here, the paint of the primitives hit, in box and island order. Every primitive
  // is painted at most once per brush and from its own old value: the values are those of a walk
  // over the whole island, whatever the thread count.
  CCells& cells = CellsOf(island, map.polygons, in3D);
  std::vector<unsigned int> reached, offsets{0};
  for (std::size_t b = 0; b + 1 < cells.starts.size(); ++b) {
    if (cells.starts[b] == cells.starts[b + 1] ||
        (!std::isnan(cells.low[b].x) && !mayReach(cells.low[b], cells.high[b])))
      continue;
    reached.push_back(unsigned(b));
    // Start of each reached box in hits. Boxes with 3 and 2 members give 0, 3, 5, so every member
    // has a slot of its own and the workers never write to the same element.
    offsets.push_back(offsets.back() + cells.starts[b + 1] - cells.starts[b]);
  }
  // -1 stands for no hit; real distances are norms and cannot be negative.
  std::vector<double> hits(offsets.back(), -1.0);
  NParallel::For(reached.size(), 64, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      const unsigned int b = reached[r];
      for (unsigned int m = cells.starts[b]; m < cells.starts[b + 1]; ++m)
        for (unsigned int q = cells.firstPoint[m]; q < cells.firstPoint[m + 1]; ++q) {
          double dist = 0.0;
          // The ray query runs only for points already inside the cone. The first point that
          // passes both tests settles the distance for the whole primitive, even if a later point
          // lies nearer the axis.
          if (geometry.Inside(cells.points[q], dist) && visible(cells.points[q])) {
            hits[offsets[r] + m - cells.starts[b]] = dist;
            break;
          }
        }
    }
  });
  std::vector<unsigned int> ids;
  std::vector<const CTriUV*> tris;
  for (std::size_t r = 0; r < reached.size(); ++r) {
    const unsigned int b = reached[r];
    for (unsigned int m = cells.starts[b]; m < cells.starts[b + 1]; ++m) {
      const double found = hits[offsets[r] + m - cells.starts[b]];
      if (found < 0.0)
        continue;
      const unsigned int k = cells.members[m];
      // Without the facing weight the normal is not read: it is not computed.
      if (!useNormal) {
        paint(k, found, CVector3());
        continue;
      }
      // Freshly built cells have no normals yet; the tables are sized the first time a brush needs
      // them. Each normal is then computed once and reused by later brushes until the cells are
      // rebuilt or cleared.
      if (cells.normalKnown.size() != cells.count) {
        cells.normalKnown.assign(cells.count, 0);
        cells.normals.assign(cells.count, CVector3());
      }
      if (!cells.normalKnown[k]) {
        cells.normalKnown[k] = 1;
        if (!map.polygons) {
          cells.normals[k] = island.GetVert(k).GetNormal(in3D);
        } else {
          const CPolyUV& poly = island.GetPoly(k);
          poly.GetTriIDs(ids);
          tris.clear();
          for (const unsigned int id : ids)
            if (id != NO_PRIM_ID)
              tris.push_back(&poly.GetMesh()->GetTri(id));
          CVector3 normal;
          for (const CTriUV* tri : tris)
            normal = normal + tri->GetNormal(in3D, false);
          // The divisor is not zero, because GatherPrimitivePoints admits a polygon only when it
          // has at least one valid triangle. The mean is not normalised here.
          cells.normals[k] = normal / double(tris.size());
        }
      }
      paint(k, found, cells.normals[k]);
    }
  }
  if (painted)
    island.Add(map.name, CRef(std::move(values)));
}

// ---------------------------------------------------------------- EndDo, undo, report

void CTaskPaint::EndDo(CTalvoUV& library, CRef /*data*/)
{
  if (m_mapName.empty())
    m_mapName = m_params.GetString("MapName");
  m_cells.clear();
  Symmetrise(library);
  const std::unordered_map<std::uint32_t, CRef> after = Record(library.GetMultiMesh());
  for (const auto& [id, value] : after)
    m_after[id] = value;
}

// Copies the changed values from symmetry side A to side B, either within one island or from an
// island to its twin. The symmetry data is fetched only when an island with the map has changed.
void CTaskPaint::Symmetrise(CTalvoUV& library)
{
  CMultiMeshUV& mesh = library.GetMultiMesh();
  // Nothing to mirror while the plane is off (every island then has class 1).
  bool any = false;
  for (std::uint32_t id = 0; id < mesh.GetSubMeshsNB() && !any; ++id)
    any = mesh.GetSubMesh(id).Exists(m_mapName) && Changed(id);
  if (!any)
    return;

  const CDataSym& sym = mesh.GetAs<CDataSym>("DataSym");
  const std::vector<int>& pairs = sym.GetVertPairIDs();
  const CVal& record = mesh.Get("Maps").Get(m_mapName);
  const std::string kind = record.Exists("PrimType") ? record.GetString("PrimType") : std::string("Vertex");
  const double defaultValue = record.Exists("DefaultValue") ? record.GetDouble("DefaultValue") : 0.0;
  // The mirror of a primitive of the island, as a local id of the island `into`; -1 when none.
  auto mirrorOf = [&](const CSubMesh& from, unsigned int local, const CSubMesh& into) -> long {
    // Goes from local to global id, to the global mirror, and back to a local id in the target
    // island. A mirror that lies in some other island fails the size test and gives -1.
    int global = -1;
    if (kind == "Vertex")
      global = CDataSym::GetSymVertID(pairs, from.GetVertGlobID(local));
    else
      global = sym.GetSymPolyID(pairs, from.GetPolyGlobID(local));
    if (global < 0)
      return -1;
    const unsigned int sub = kind == "Vertex" ? into.GetVertSubIDFromGlobID(unsigned(global))
                                              : into.GetPolySubIDFromGlobID(unsigned(global));
    const unsigned int size = kind == "Vertex" ? into.GetVertsNB() : into.GetPolysNB();
    return sub < size ? long(sub) : -1;
  };

  const std::uint32_t islandsNB = mesh.GetSubMeshsNB();
  for (std::uint32_t id = 0; id < islandsNB; ++id) {
    CSubMesh& island = mesh.GetSubMesh(id);
    if (!island.Exists(m_mapName) || !Changed(id))
      continue;
    // The symmetry class is looked at before the map kind, so an unsupported kind throws only when
    // a symmetric island has to be mirrored.
    const CDataSym::SYMTYPES type = CDataSym::Is3DGeometricalySymmetric(island);
    if (type != CDataSym::SYMTYPE_SELF && type != CDataSym::SYMTYPE_OTHER)
      continue;
    if (kind != "Vertex" && kind != "Polygon")
      throw CEx(SYM_KIND_ERROR);
    // A separate copy: reads come from the values as they were before mirroring, whatever has been
    // written meanwhile.
    const std::vector<double> source = ArrayOf(island, m_mapName);

    if (type == CDataSym::SYMTYPE_OTHER) {
      // Of two twin islands only the one whose first triangle is on side A writes. This keeps a
      // side B island, even one marked as changed, from overwriting its twin.
      if (island.GetTrisNB() == 0 || !island.GetTri(0).HasProperty(CTriUV::PROPERTY_SYM_SIDE_A))
        continue;
      const int twinID = sym.GetSymSubMeshID(pairs, island);
      if (twinID < 0 || unsigned(twinID) >= islandsNB)
        JIX_CODE_EX("Symmetry problem in Paint");
      CSubMesh& twin = mesh.GetSubMesh(unsigned(twinID));
      MarkChanged(unsigned(twinID));
      // The twin's array is built anew from the default value, so what it held before is lost, and
      // primitives that mirror nothing from this island get the default.
      std::vector<double> mirrored(source.size(), defaultValue);
      for (unsigned int k = 0; k < source.size(); ++k) {
        const long target = mirrorOf(island, k, twin);
        if (target >= 0 && std::size_t(target) < mirrored.size())
          mirrored[std::size_t(target)] = source[k];
      }
      twin.Add(m_mapName, CRef(std::move(mirrored)));
      continue;
    }

    // A self-symmetric island keeps its own values and has just the mirrors of side A overwritten.
    // This is how side B, which the brush leaves out, receives the stroke.
    std::vector<double> values = source;
    if (kind == "Vertex") {
      for (unsigned int v = 0; v < island.GetVertsNB() && v < source.size(); ++v) {
        if (!island.GetVert(v).HasProperty(CVertexUV::PROPERTY_SYM_SIDE_A))
          continue;
        const long target = mirrorOf(island, v, island);
        if (target >= 0 && std::size_t(target) < values.size())
          values[std::size_t(target)] = source[v];
      }
    } else {
      for (unsigned int p = 0; p < island.GetPolysNB() && p < source.size(); ++p) {
        const CPolyUV& poly = island.GetPoly(p);
        if (poly.GetEdgesNB() == 0)
          continue;
        const std::vector<CTriUV*> tris = poly.GetTris();
        if (tris.empty() || !tris.front()->HasProperty(CTriUV::PROPERTY_SYM_SIDE_A))
          continue;
        const long target = mirrorOf(island, p, island);
        if (target >= 0 && std::size_t(target) < values.size())
          values[std::size_t(target)] = source[p];
      }
    }
    island.Add(m_mapName, CRef(std::move(values)));
  }
}

// The boxes are dropped too, so a later brush builds them afresh from the island as it then
// stands.
void CTaskPaint::Undo(CTalvoUV& library)
{
  m_cells.clear();
  PutBack(library, m_before);
}

// Uses the arrays of the latest EndDo, which already include the mirrored values, so no symmetry
// step is needed here.
void CTaskPaint::Redo(CTalvoUV& library)
{
  PutBack(library, m_after);
}

// Hands on the flags gathered by MarkChanged. They are the same for doing and undoing, since both
// touch the same islands.
void CTaskPaint::DataRepport(const CTalvoUV& /*library*/, CDataRepport& report, bool /*undo*/) const
{
  report.SubMeshRepports = m_report.SubMeshRepports;
  report.TaskDataType = TASKDATAS(m_reportMask);
}

}
