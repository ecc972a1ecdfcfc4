#include "lib/flatten/CTaskPaint.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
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
#include <cmath>
#include <limits>

namespace NJIX {

namespace {

const std::string PAINT_NAME = "TaskPaint";
const std::string PAINT_KIND_ERROR = "Paint on other map type than Vertex and Polygon is not implemented.";
const std::string SYM_KIND_ERROR = "Symmetrized Paint on other map type than Vertex and Polygon is not implemented.";

enum EPaintMode : int { PAINT_CLEAR = 0, PAINT_BRUSH = 1, PAINT_INVERT = 2, PAINT_OCCLUSION = 3 };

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
    apex = brush.Exists("Apex") ? brush.GetVector3D("Apex") : CVector3(centre.x, centre.y, 1000.0);
    const CVector3 toCentre = centre - apex;
    apexDistance = toCentre.Norm();
    if (!(apexDistance > 0.0) || !std::isfinite(apexDistance))
      throw CEx("The brush apex must lie away from the brush centre.");
    axis = toCentre / apexDistance;
    radius = brush.GetRadius();
    value = brush.GetDouble("Value");
    pressure = brush.GetPressure();
    profile = BRUSH_PROFILES(brush.GetInt("ProfileType"));
    height = brush.Exists("Height") ? brush.GetDouble("Height") : std::numeric_limits<double>::max();
    // Fails now, before any value changes, for a profile outside the known ones.
    CBrush::FallOff(0.0, radius, profile);
  }

  // Whether q lies inside the brush; dist gets its distance from the axis, scaled back to the
  // centre's plane. The foot on the axis is found along the unit axis rather than towards the far
  // end, which lies at the largest double when no height is given.
  bool Inside(const CVector3& q, double& dist) const
  {
    const double t = (q - centre).Dot(axis);
    if (!(t >= 0.0) || t > height)
      return false;
    const CVector3 foot = centre + axis * t;
    dist = (foot - q).Norm() * apexDistance / (apexDistance + t);
    return dist <= radius;
  }
};

}

// ---------------------------------------------------------------- construction

CTaskPaint::CTaskPaint(const CRef& params)
  : CTask(TASKDATA_MAPS, PAINT_NAME, true), m_params(Validated(params))
{
  Add("Params", CRef(m_params.Clone()));
}

CTaskPaint::CTaskPaint(const CTaskPaint& other) = default;

CTaskPaint::~CTaskPaint() = default;

CVal* CTaskPaint::Clone() const
{
  auto* clone = new CTaskPaint(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// ---------------------------------------------------------------- helpers

CTaskPaint::CMapInfo CTaskPaint::ReadMap(const CMultiMeshUV& mesh, const std::string& kindError) const
{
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

void CTaskPaint::MarkChanged(std::uint32_t islandID)
{
  if (m_mapName == "Density")
    m_report.SetSubMeshRepport(islandID).DensityChanged = true;
  else if (m_mapName == "Pin")
    m_report.SetSubMeshRepport(islandID).PinChanged = true;
  else if (m_mapName == "Protect")
    m_report.SetSubMeshRepport(islandID).ProtectChanged = true;
}

bool CTaskPaint::Changed(std::uint32_t islandID) const
{
  const CSubMeshPropRepport* entry = m_report.GetSubMeshRepport(islandID);
  if (m_mapName == "Density")
    return entry != nullptr && entry->DensityChanged;
  if (m_mapName == "Pin")
    return entry != nullptr && entry->PinChanged;
  if (m_mapName == "Protect")
    return entry != nullptr && entry->ProtectChanged;
  return true;
}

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
  if ((mode == PAINT_BRUSH && m_params.Enabled("UseRayCast")) || mode == PAINT_OCCLUSION) {
    std::vector<CSubMesh*> traced;
    for (const unsigned int id : islands)
      traced.push_back(&mesh.GetSubMesh(id));
    const bool in3D = use3D || mode == PAINT_OCCLUSION;
    mesh.SetAs<CDataRayTrace>(in3D ? "RayTraceXYZ" : "RayTraceUVW").Update(traced);
  }

  m_before = Record(mesh);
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
  EndDo(library, CRef());
}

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
  for (const unsigned int id : islands)
    for (const CBrush& brush : stroke)
      PaintIsland(mesh.GetSubMesh(id), map, brush, tracer);
}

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
  auto visible = [&](const CVector3& q) {
    return tracer == nullptr || tracer->SegmentIntersection(q, geometry.centre, 0.00001) == -1;
  };
  auto paint = [&](unsigned int primitive, double dist, const CVector3& normal) {
    if (!painted) {
      painted = true;
      MarkChanged(islandID);
      values = had ? ArrayOf(island, map.name) : std::vector<double>(count, map.defaultValue);
      // An array shorter than the island (a damaged file) is completed with the default.
      if (values.size() < count)
        values.resize(count, map.defaultValue);
    }
    const double facing = useNormal ? std::max(0.0, -geometry.axis.Dot(normal)) : 1.0;
    const double f = CBrush::FallOff(dist, geometry.radius, geometry.profile);
    const double weight = f * geometry.pressure * facing;
    values[primitive] = geometry.value * weight + (1.0 - weight) * values[primitive];
  };

  if (!map.polygons) {
    for (unsigned int v = 0; v < island.GetVertsNB(); ++v) {
      const CVertexUV& vertex = island.GetVert(v);
      if (!vertex.HasProperty(CVertexUV::PROPERTY_VISIBLE) || vertex.HasProperty(CVertexUV::PROPERTY_SYM_SIDE_B))
        continue;
      const CVector3 q = in3D ? vertex.Get3D() : vertex.GetUVW();
      double dist = 0.0;
      if (!geometry.Inside(q, dist) || !visible(q))
        continue;
      paint(v, dist, vertex.GetNormal(in3D));
    }
  } else {
    // One pair of arrays for every polygon: a million polygons asked for none of their own.
    std::vector<unsigned int> ids;
    std::vector<const CTriUV*> tris;
    for (unsigned int p = 0; p < island.GetPolysNB(); ++p) {
      const CPolyUV& poly = island.GetPoly(p);
      if (poly.GetEdgesNB() == 0)
        continue;
      poly.GetTriIDs(ids);
      tris.clear();
      for (const unsigned int id : ids)
        if (id != NO_PRIM_ID)
          tris.push_back(&poly.GetMesh()->GetTri(id));
      if (tris.empty() || !tris.front()->HasProperty(CTriUV::PROPERTY_VISIBLE) ||
          tris.front()->HasProperty(CTriUV::PROPERTY_SYM_SIDE_B))
        continue;
      double found = -1.0;
      for (const CTriUV* tri : tris) {
        const CVector3 q = tri->GetG(in3D);
        double dist = 0.0;
        if (geometry.Inside(q, dist) && visible(q)) {
          found = dist;
          break;
        }
      }
      if (found < 0.0)
        continue;
      CVector3 normal;
      for (const CTriUV* tri : tris)
        normal = normal + tri->GetNormal(in3D, false);
      paint(p, found, normal / double(tris.size()));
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
  Symmetrise(library);
  const std::unordered_map<std::uint32_t, CRef> after = Record(library.GetMultiMesh());
  for (const auto& [id, value] : after)
    m_after[id] = value;
}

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
    const CDataSym::SYMTYPES type = CDataSym::Is3DGeometricalySymmetric(island);
    if (type != CDataSym::SYMTYPE_SELF && type != CDataSym::SYMTYPE_OTHER)
      continue;
    if (kind != "Vertex" && kind != "Polygon")
      throw CEx(SYM_KIND_ERROR);
    const std::vector<double> source = ArrayOf(island, m_mapName);

    if (type == CDataSym::SYMTYPE_OTHER) {
      if (island.GetTrisNB() == 0 || !island.GetTri(0).HasProperty(CTriUV::PROPERTY_SYM_SIDE_A))
        continue;
      const int twinID = sym.GetSymSubMeshID(pairs, island);
      if (twinID < 0 || unsigned(twinID) >= islandsNB)
        JIX_CODE_EX("Symmetry problem in Paint");
      CSubMesh& twin = mesh.GetSubMesh(unsigned(twinID));
      MarkChanged(unsigned(twinID));
      std::vector<double> mirrored(source.size(), defaultValue);
      for (unsigned int k = 0; k < source.size(); ++k) {
        const long target = mirrorOf(island, k, twin);
        if (target >= 0 && std::size_t(target) < mirrored.size())
          mirrored[std::size_t(target)] = source[k];
      }
      twin.Add(m_mapName, CRef(std::move(mirrored)));
      continue;
    }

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

void CTaskPaint::Undo(CTalvoUV& library)
{
  PutBack(library, m_before);
}

void CTaskPaint::Redo(CTalvoUV& library)
{
  PutBack(library, m_after);
}

void CTaskPaint::DataRepport(const CTalvoUV& /*library*/, CDataRepport& report, bool /*undo*/) const
{
  report.SubMeshRepports = m_report.SubMeshRepports;
  report.TaskDataType = TASKDATAS(m_reportMask);
}

}
