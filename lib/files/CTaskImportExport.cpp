#include "lib/files/CTaskImportExport.h"
#include "lib/files/NReadAhead.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CLibStatus.h"
#include "lib/core/CTable.h"
#include "lib/core/CTransform.h"
#include "lib/core/NHeap.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/NParallel.h"
#include "lib/core/TaskConstants.h"
#include "lib/geometry/GeoTools.h"
#include "lib/io/CMeshIO.h"
#include "lib/islands/CDataMap.h"
#include "lib/islands/CDataSym.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/islands/CSymPlane.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"
#include "lib/core/NStageClock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace NJIX {

namespace {

const char* const kErrorMsg = "Error.Msg";
const char* const kErrorCode = "Error.Code";
const char* const kWarningMsg = "Warning.Msg";
const char* const kWarningCode = "Warning.Code";
const char* const kUnfixable = "Input polygon mesh data has unfixable topology error(s)";
const char* const kRepaired = "Input polygon mesh data has some topology error(s)";
const char* const kAdvice =
    "Try to re-export your mesh file from your 3d software with different options (remove normals, materials, uv "
    "textures coordinates etc...)\n";

// Progress is reported once per this many polygons in the long loops.
constexpr unsigned kProgressStride = 4096;

// A table's list of doubles as it is stored; a list stored as another type is converted into
// `converted`. The errors are those of GetDoubles.
const std::vector<double>& DoublesAt(const CVal& table, const char* key, std::vector<double>& converted) {
  if (table.Exists(key) && table.Get(key).GetType() == VT_DOUBLES) return table.Get(key).GetDoublesStrict();
  converted = table.GetDoubles(key);
  return converted;
}

// Corner-list entries per block of the workers.
constexpr std::size_t kCornersPerBlock = 16384;

// The vertex at each (polygon, corner) pair of a corner list; NO_PRIM_ID where the pair names no
// corner of the mesh. Polygons and their edges lie anywhere in the records: read on the workers.
std::vector<unsigned> CornerVertices(const CMultiMeshUV& mesh, const std::vector<int>& ids) {
  const std::size_t pairs = ids.size() / 2;
  std::vector<unsigned> out(pairs, NO_PRIM_ID);
  NParallel::For(pairs, kCornersPerBlock, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const int p = ids[2 * j];
      const int k = ids[2 * j + 1];
      if (p < 0 || unsigned(p) >= mesh.GetPolysNB()) continue;
      const CPolyUV& poly = mesh.GetPoly(unsigned(p));
      if (k < 0 || unsigned(k) >= poly.GetVertsNB()) continue;
      out[j] = poly.GetVertID(unsigned(k));
    }
  });
  return out;
}

bool EndsWithObj(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string end = path.substr(path.size() - 4);
  return end == ".obj" || end == ".OBJ";
}

CMultiMeshUV& MeshOf(CRef& ref) { return dynamic_cast<CMultiMeshUV&>(*ref); }

// The island of every polygon (fill-in polygons included), from the last rebuild.
std::vector<unsigned> PolyIslands(const CMultiMeshUV& mesh) {
  const auto& map = mesh.GetPolyGlobIDToDoubleSubID();
  std::vector<unsigned> out(mesh.GetPolysNB(), NO_PRIM_ID);
  for (std::size_t i = 0; i < out.size() && i < map.size(); ++i) out[i] = map[i].SubMeshID;
  return out;
}

// Global polygon ids of every island in island-local order, ordinary polygons only.
std::vector<std::vector<unsigned>> IslandPolys(const CMultiMeshUV& mesh) {
  std::vector<std::vector<std::pair<unsigned, unsigned>>> byLocal(mesh.GetSubMeshsNB());
  const auto& map = mesh.GetPolyGlobIDToDoubleSubID();
  for (unsigned p = 0; p < mesh.GetPolysNB() && p < map.size(); ++p) {
    if (mesh.GetPoly(p).HasProperty(CPolyUV::PROPERTY_FILLIN)) continue;
    if (map[p].SubMeshID < byLocal.size()) byLocal[map[p].SubMeshID].emplace_back(map[p].SubID, p);
  }
  std::vector<std::vector<unsigned>> out(byLocal.size());
  for (std::size_t i = 0; i < byLocal.size(); ++i) {
    std::sort(byLocal[i].begin(), byLocal[i].end());
    out[i].reserve(byLocal[i].size());
    for (const auto& [local, global] : byLocal[i]) out[i].push_back(global);
  }
  return out;
}

void SetIslandIDsToAll(CMultiMeshUV& mesh) {
  std::vector<int> ids(mesh.GetSubMeshsNB());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = int(i);
  mesh.Add("RootGroup.IslandIDs", CRef(std::move(ids)));
}

// A list of ids from a file or a script, each below count; CEx naming the list otherwise.
void CheckIDs(const std::vector<int>& ids, std::size_t count, const std::string& what, const std::string& of) {
  for (const int id : ids)
    if (id < 0 || std::size_t(id) >= count)
      throw CEx("The " + what + " holds the id " + std::to_string(id) + " but the " + of + " has " +
                std::to_string(count) + ".");
}

}

// ================================================================ import

CTaskImport::CTaskImport(CRef params) : CTask(TASKDATA_NONE, TN_IMPORT, false) {
  Add("Params", params ? CRef(new CTaskImportParams(*params)) : CRef(new CTaskImportParams(VP_ADDDEFAULT)));
  const CVal& p = GetParams();
  const auto given = [&](const std::string& key) { return p.Enabled(key); };
  if (given(T_IMPORT_FILE_XYZ) && given(T_IMPORT_FILE_UVW_PROPS))
    JIX_CODE_EX(T_IMPORT_FILE_XYZ + " mode is incompatible with mode " + T_IMPORT_FILE_UVW_PROPS +
                  ". The UV polygons and UV coordinates must be also imported.");
  if (given(T_IMPORT_FILE) && given(T_IMPORT_DATA))
    JIX_CODE_EX(T_IMPORT_FILE + " mode is incompatible with mode " + T_IMPORT_DATA);
  if (given(T_IMPORT_FILE_XYZ) || given(T_IMPORT_FILE_XYZ_UVW)) {
    bool& flush = SetBool("Flush");
    Set("Flush").SetVersion()++;
    flush = true;
  }
  const bool coords = given(T_IMPORT_DATA_COORDS_UVW) || given(T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH);
  const bool maps = given(T_IMPORT_DATA_MAPS);
  if (EditsCurrentUVs()) {
    // Only UVs of the mesh in place change: the coordinates snapshot makes the edit undoable, so
    // that undoing a chain it ends (the automatic seams' cut and load) gives the artist's UVs back.
    SetTaskDataType(TASKDATA_COORDS);
    SetUndoAble(true);
  } else if (given(T_IMPORT_FILE_XYZ) || given(T_IMPORT_FILE_XYZ_UVW) || given(T_IMPORT_DATA_POLY_SIZES))
    SetTaskDataType(TASKDATA_MESH);
  else if (coords && maps)
    SetTaskDataType(TASKDATA_COORDS);
  else if (coords)
    SetTaskDataType(TASKDATA_NONE);
  else if (maps)
    SetTaskDataType(TASKDATA_MESH);
  else
    SetTaskDataType(TASKDATA_NONE);
}

CTaskImport::~CTaskImport() = default;

CVal* CTaskImport::Clone() const {
  CTaskImport* const clone = new CTaskImport(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

bool CTaskImport::EditsCurrentUVs() const {
  const CVal& p = GetParams();
  const auto given = [&](const std::string& key) { return p.Enabled(key); };
  for (const std::string& key : {T_IMPORT_FILE, T_IMPORT_DATA_POLY_SIZES, T_IMPORT_DATA_POLY_XYZ_IDS,
                                 T_IMPORT_DATA_COORDS_XYZ, T_IMPORT_DATA_POLY_UVW_IDS, T_IMPORT_DATA_MAPS})
    if (given(key)) return false;
  return given(T_IMPORT_DATA_COORDS_UVW) || given(T_IMPORT_DATA_COORDS_UVW_PARTIAL) ||
         given(T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH);
}

void CTaskImport::StoreUndoCoordinates(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs) {
  if (islandIDs != nullptr) return CTask::StoreUndoCoordinates(library, islandIDs);
  // Corners are set on hidden islands too, so every island is recorded, not only the visible ones.
  std::vector<std::uint32_t> all(std::as_const(library).GetMultiMesh().GetSubMeshsNB());
  for (std::uint32_t id = 0; id < all.size(); ++id) all[id] = id;
  CTask::StoreUndoCoordinates(library, &all);
}

std::string CTaskImport::GetFilePath() const {
  const CVal& p = GetParams();
  if (p.Exists(T_IMPORT_FILE_PATH)) return p.GetString(T_IMPORT_FILE_PATH);
  return "Mesh not loaded from the file system";
}

std::string CTaskImport::LoadReportText(int code, const std::string& path, bool withAdvice, bool& isError) {
  isError = true;
  const std::string advice = withAdvice ? kAdvice : "";
  switch (code) {
  case 1: return "File not found: " + path;
  case 2: return "Something is wrong with the polygon list \n" + advice;
  case 3: return "Something is wrong with the polygon texture list \n" + advice;
  case 4: return "Something is wrong with the polygon normal list \n" + advice;
  case 5: return "Something is wrong with the polygon list (misformed polygon list)\n" + advice;
  case 7:
    isError = false;
    return "The UV vertexes count is inferior than the 3D coordinates count. It usually means two or more of the 3D "
           "islands share a single UV island. UV data is ignored, at least for some objects.\n";
  case 8:
    return "Something is wrong with the file's data. \n Try to re-export your mesh file from your 3d software with "
           "different options (remove normals, materials, uv textures coordinates etc...)";
  case 9:
    return "The mesh file is password protected. Please remove the password protection and reload the file.\n";
  case 10: return "The mesh file doesn't have the expected file format. The file name extension could be wrong?\n";
  case 11:
    return "The mesh file format version is not compatible. The file may be too old, or too recent, to be loaded "
           "by the software.\n";
  case 12:
    return "The mesh file contains object names that contains unsupported character like '/' or '.'. Please rename "
           "the object and re-import the file again.\n";
  case 14: return "The FBX handling has been selected but not present or compiled.\n";
  default: isError = false; return {};
  }
}

// What reading the input gave: the reader's code and own words, whether a damaged FBX file named
// itself, and the IO object's data from before the read (kept once the read changed it).
struct CTaskImport::CLoad {
  int code = 0;
  std::string detail;
  bool damagedFbx = false;
  bool ioChanged = false;
  CMeshIO backup;
  // The read made at start-up comes with the plan of its mesh, and may come with its meshes.
  std::shared_ptr<CMeshUV::SImportPlan> plan;
  std::shared_ptr<SBuilt> built;
};

void CTaskImport::Do(CTalvoUV& library) {
  SetOutput(CRef(VT_TABLE));
  CTask::Do(library);
  library.GetVars().GetRootProgress().ResetValues();
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  CMeshIO& io = library.GetMeshIO();
  CLoad load;

  // From here on a failure gives the IO object back its data from before the load, when the load
  // changed them (a load that read nothing has no backup).
  const auto restore = [&] {
    if (load.ioChanged) io = load.backup;
  };
  try {
    NStageClock::Mark("import");
    ReadInput(library, io, load);
    NStageClock::Mark("import: read");
    if (!ReportLoad(load) || !BuildMeshes(library, io, load.plan.get(), load.built.get())) {
      restore();
      return;
    }
  } catch (...) {
    restore();
    throw;
  }

  if (!given(T_IMPORT_DATA_POLY_SIZES)) SetCurrentUVs(library);
  if (given(T_IMPORT_DATA_MAPS)) AddMaps(library);
  // The kept data of a file without seams (or without UVs) holds one polygon list, not two.
  if (load.ioChanged) io.FollowPositions();
  if (EditsCurrentUVs()) CTask::EndDo(library);
  NStageClock::Mark("import: done");
}

void CTaskImport::ReadInput(CTalvoUV& library, CMeshIO& io, CLoad& load) {
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  if (given(T_IMPORT_FILE)) {
    ReadFile(library, io, load);
  } else if (given(T_IMPORT_DATA_POLY_SIZES) || given(T_IMPORT_DATA_POLY_XYZ_IDS) ||
             given(T_IMPORT_DATA_COORDS_XYZ) || given(T_IMPORT_DATA_POLY_UVW_IDS)) {
    ReadData(io, load);
  }
}

void CTaskImport::ReadFile(CTalvoUV& library, CMeshIO& io, CLoad& load) {
  const CVal& params = GetParams();
  const std::string path = params.GetString(T_IMPORT_FILE_PATH);
  if (!NJIXTools::FileExists(path.c_str())) {
    load.code = 1;
    return;
  }
  // A save of this file that was killed left its temporary file beside it.
  NJIXTools::RemoveStaleTempFiles(path);
  library.GetVars().SetInfoString("File Read");
  load.backup = io;
  load.ioChanged = true;
  if (EndsWithObj(path)) {
    const std::string axisText =
        params.Exists(T_IMPORT_FILE_UP_AXIS) ? params.GetString(T_IMPORT_FILE_UP_AXIS) : std::string("y");
    const NGeo::UP_AXIS upAxis = NGeo::UpAxisFromString(axisText);
    // A successful read of this very file made at start-up stands for the read.
    if (NReadAhead::Take(path, upAxis, io, &load.plan, &params, &load.built)) {
      load.code = 0;
    } else {
      CMeshIOOBJ::SReadReport report;
      load.code = io.LoadOBJFile(path.c_str(), upAxis, &report);
      load.detail = report.m_Message;
    }
  } else {
    NReadAhead::Drop();
    load.code = io.LoadFBXFile(path, params.Enabled(T_IMPORT_FILE_FBX_USE_UV_SET_NAMES), &load.detail);
    // A damaged FBX file is named as such, with what is broken and where.
    load.damagedFbx = load.code == 8 && !load.detail.empty();
  }
  library.Add("Scene.Settings.AxisSystem.UpVector", CRef(NGeo::UpAxisToString(io.m_UpAxis)));
}

void CTaskImport::ReadData(CMeshIO& io, CLoad& load) {
  const CVal& params = GetParams();
  const std::vector<int> sizes = params.GetInts(T_IMPORT_DATA_POLY_SIZES);
  const std::vector<int> xyzIDs = params.GetInts(T_IMPORT_DATA_POLY_XYZ_IDS);
  const std::vector<double> xyz = params.GetDoubles(T_IMPORT_DATA_COORDS_XYZ);
  const std::vector<int> uvwIDs = params.GetInts(T_IMPORT_DATA_POLY_UVW_IDS);
  const std::vector<double> uvw = params.GetDoubles(T_IMPORT_DATA_COORDS_UVW);
  const std::vector<int> unmapped = params.Exists(T_IMPORT_DATA_UNMAPPED_POLY_IDS)
                                        ? params.GetInts(T_IMPORT_DATA_UNMAPPED_POLY_IDS)
                                        : std::vector<int>();
  CMeshIOBase::CheckFinite(xyz, "coordinates of '" + std::string(CVal::PathOf(T_IMPORT_DATA_COORDS_XYZ)) + "'");
  CMeshIOBase::CheckFinite(uvw, "coordinates of '" + std::string(CVal::PathOf(T_IMPORT_DATA_COORDS_UVW)) + "'");
  load.backup = io;
  load.ioChanged = true;
  load.code = io.ImportData(sizes, xyzIDs, xyz, uvwIDs, uvw, unmapped);
}

bool CTaskImport::ReportLoad(const CLoad& load) {
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  CRef output = GetOutput();
  bool isError = false;
  std::string text = LoadReportText(load.code, params.Exists(T_IMPORT_FILE_PATH) ? params.GetString(T_IMPORT_FILE_PATH)
                                                                                 : std::string(),
                                    params.Exists(T_IMPORT_FILE_PATH), isError);
  if (load.code == 7 && !given(T_IMPORT_FILE_XYZ_UVW) && !given(T_IMPORT_DATA_POLY_SIZES)) text.clear();
  if (load.damagedFbx) text = load.detail + "\n";
  if (text.empty()) return true;
  if (!isError) {
    output->Add(kWarningMsg, CRef(text));
    output->Add(kWarningCode, CRef(load.code));
    return true;
  }
  // The reader's own words (with the line of an OBJ file) follow the first line of the text.
  const std::string& detail = load.detail;
  // A damaged FBX file's text is the reader's own words already.
  if (!detail.empty() && !load.damagedFbx) {
    const std::size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1,
                lineEnd == std::string::npos ? "\n" + detail : detail + "\n");
  }
  output->Add(kErrorMsg, CRef(text));
  output->Add(kErrorCode, CRef(load.code));
  if (!detail.empty()) output->Add("Error.Details", CRef(detail));
  return false;
}

CTaskImport::SSite CTaskImport::SiteOf(CTalvoUV& library) {
  return SSite{&library, library.GetVars(),
               [&library](const std::string& text) { library.Log(CVal(text), CTalvoUV::LOG_WARNING); }};
}

bool CTaskImport::BuildMeshes(CTalvoUV& library, CMeshIO& io, CMeshUV::SImportPlan* plan, SBuilt* aside) {
  SBuilt made;
  SBuilt* built = aside;
  if (built != nullptr) {
    // The builds' output and warnings, as the builds here would have written them.
    CRef output = GetOutput();
    const CTable& written = aside->output->GetTable();
    for (std::size_t i = 0; i < written.Size(); ++i) output->Add(written.GetNameAt(i), written.GetAt(i), true);
    for (const std::string& text : aside->warnings) library.Log(CVal(text), CTalvoUV::LOG_WARNING);
  } else {
    if (!MakeMeshes(SiteOf(library), io, plan, made)) return false;
    built = &made;
  }
  if (built->mesh) {
    library.Add("UVSets", built->sets, true);
    // The set table holds the meshes without owning their parent link: "Mesh" does.
    for (std::size_t i = 0; i < built->sets->GetTable().Size(); ++i)
      built->sets->SetTable().SetAt(i)->SetParentPtr(&library);
    library.Add("Mesh", built->mesh, true);
    library.SetString("CurrentUVSetName") = built->current;
  }
  return true;
}

bool CTaskImport::MakeMeshes(const SSite& site, CMeshIO& io, CMeshUV::SImportPlan* plan, SBuilt& built) {
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  CRef output = GetOutput();
  // Builds, kept aside until all of them succeeded.
  if (given(T_IMPORT_FILE_XYZ)) {
    site.status.SetInfoString("Mesh Build");
    io.CopyXYZToUVW(0);
    CRef m = BuildMeshFromMeshIOAt(site, io, params, output, plan);
    if (!m) return false;
    built.current = CVal::H2M(io.GetUVSet(0).m_Name);
    built.sets = CRef(VT_TABLE);
    built.sets->Add(built.current, m, false);
    built.mesh = m;
  }
  if (given(T_IMPORT_FILE_XYZ_UVW) || given(T_IMPORT_DATA_POLY_SIZES)) {
    built.sets = BuildUVSetMeshes(site, io, plan);
    if (!built.sets) return false;
    built.current = built.sets->GetTable().GetNameAt(0);
    built.mesh = built.sets->GetTable().GetAt(0);
  }
  return true;
}

std::shared_ptr<CTaskImport::SBuilt> CTaskImport::BuildAside(const CVal& params, CMeshIO& io,
                                                            CMeshUV::SImportPlan* plan) {
  try {
    CTaskImport task{CRef(params.Clone())};
    const CVal& own = task.GetParams();
    if (!own.Enabled(T_IMPORT_FILE) || !own.Enabled(T_IMPORT_FILE_XYZ_UVW) || own.Enabled(T_IMPORT_FILE_XYZ) ||
        own.Exists(T_IMPORT_DATA_TRIANGLES_XYZ_IDS))
      return nullptr;
    task.SetOutput(CRef(VT_TABLE));
    auto built = std::make_shared<SBuilt>();
    CLibStatus status;
    std::vector<std::string>& warnings = built->warnings;
    const SSite site{nullptr, status, [&warnings](const std::string& text) { warnings.push_back(text); }};
    if (!task.MakeMeshes(site, io, plan, *built) || !built->mesh) return nullptr;
    built->output = task.GetOutput();
    built->params = CRef(own.Clone());
    // The build's working arrays are freed by now: their pages go back before the windows and the
    // display lists are made.
    NHeap::ReturnFreed();
    return built;
  } catch (...) {
    // The import in turn meets the same fault and reports it.
    return nullptr;
  }
}

CRef CTaskImport::BuildUVSetMeshes(const SSite& site, CMeshIO& io, CMeshUV::SImportPlan* plan) {
  CLibStatus& status = site.status;
  status.SetInfoString("Mesh Build");
  // A lone set takes the 3D mesh over as it is: its seams are found on the 3D records while the
  // 3D build sets its box and groups.
  SSeams seams;
  bool seamsFound = false;
  std::function<void(const CMultiMeshUV&)> search;
  if (io.GetUVSetsNB() == 1 && !GetParams().Exists(T_IMPORT_DATA_TRIANGLES_XYZ_IDS))
    search = [&](const CMultiMeshUV& mesh) {
      FindSeamEdges(mesh, io.GetUVSet(0).m_PolyUVWIDs, seams.cut, seams.sides);
      seamsFound = true;
    };
  CRef m3 = BuildMeshFromMeshIOAt(site, io, GetParams(), GetOutput(), plan, search);
  NStageClock::Mark("import: 3D mesh built");
  if (!m3) return CRef();
  status.GetRootProgress() = 0.45;
  CRef sets(VT_TABLE);
  for (unsigned long s = 0; s < io.GetUVSetsNB(); ++s) {
    status.SetInfoString("UV Set " + io.GetUVSet(s).m_Name);
    // The 3D mesh is not kept: the last set takes it over instead of a copy.
    CRef m = BuildUVSetMesh(site, io, m3, s + 1 == io.GetUVSetsNB(), s, seamsFound && s == 0 ? &seams : nullptr);
    if (!m) return CRef();
    NStageClock::Mark("import: UV set mesh built");
    sets->Add(CVal::H2M(io.GetUVSet(s).m_Name), m, false);
  }
  if (sets->GetTable().IsEmpty()) throw CEx("UVSets is empty while importing XYZ and UVW data.");
  return sets;
}

void CTaskImport::SetCurrentUVs(CTalvoUV& library) {
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  if (given(T_IMPORT_DATA_COORDS_UVW)) OverwriteUVs(library);
  if (given(T_IMPORT_DATA_COORDS_UVW_PARTIAL))
    SetCorners(library, params.Get(T_IMPORT_DATA_COORDS_UVW_PARTIAL), T_IMPORT_DATA_COORDS_UVW_PARTIAL);
  if (given(T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH))
    SetCornersFromTree(library, params.GetString(T_IMPORT_DATA_COORDS_UVW_INTERNAL_PATH));
}

void CTaskImport::SetCornersFromTree(CTalvoUV& library, const std::string& path) {
  CRef output = GetOutput();
  const CTalvoUV& kept = library;
  if (!kept.Exists(path) || !kept.Get(path).IsTable()) {
    output->Add(kErrorMsg, CRef("The UVW coordinates specified by the path: '" + path +
                                "' aren't found in the internal data tree."));
    output->Add(kErrorCode, CRef(13));
    return;
  }
  // Values that are no numbers are refused before any fit is judged.
  if (kept.Get(path).Exists("UVWs")) {
    std::vector<double> converted;
    CMeshIOBase::CheckFinite(DoublesAt(kept.Get(path), "UVWs", converted), "coordinates 'UVWs' of '" + path + "'");
  }
  const std::string mismatch = WholeIslandsMismatch(library, kept.Get(path));
  if (!mismatch.empty()) {
    output->Add(kErrorMsg, CRef("The UVW coordinates at '" + path + "' do not fit the mesh: " + mismatch +
                                " They were made for other seams or another mesh; nothing was changed."));
    output->Add(kErrorCode, CRef(13));
    return;
  }
  SetCorners(library, kept.Get(path), path);
}

void CTaskImport::OverwriteUVs(CTalvoUV& library) {
  const CVal& params = GetParams();
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<double>& c = params.Get(T_IMPORT_DATA_COORDS_UVW).GetDoublesStrict();
  CMeshIOBase::CheckFinite(c, "coordinates of '" + std::string(CVal::PathOf(T_IMPORT_DATA_COORDS_UVW)) + "'");
  const CMeshIO& io = library.GetMeshIO();
  if (params.Enabled(T_IMPORT_DATA_USE_IMPORTED_UVW_POLYGONS)) {
    const bool sized = io.GetUVSetsNB() > 0 && c.size() == 3 * io.GetUVSet(0).m_UVWs.size();
    if (!sized)
      throw CEx("Array UVW coordinates: '" + T_IMPORT_DATA_COORDS_UVW +
                "' must have the size of the imported coordinates UVW vector. Maybe the mesh's UVW polygons has "
                "changed since last importing task ?.");
    const CMeshIOBase::CUVSet& set = io.GetUVSet(0);
    const unsigned polys = std::min<unsigned>(mesh.GetPolysNB(), unsigned(set.m_PolyUVWIDs.size()));
    for (unsigned j = 0; j < polys; ++j) {
      const CPolyUV& poly = mesh.GetPoly(j);
      if (poly.HasProperty(CPolyUV::PROPERTY_FILLIN)) continue;
      const auto& uv = set.m_PolyUVWIDs[j];
      const unsigned corners = std::min<unsigned>(poly.GetVertsNB(), uv.size());
      for (unsigned k = 0; k < corners; ++k) {
        const unsigned v = poly.GetVertID(k);
        const unsigned u = uv[k];
        if (v == NO_PRIM_ID || u >= set.m_UVWs.size()) continue;
        mesh.GetVert(v).SetUVWNoVersionIncrement(c[3 * u], c[3 * u + 1], c[3 * u + 2]);
      }
    }
    mesh.IncrementUVCoords();
    return;
  }
  if (c.size() != 3 * std::size_t(mesh.GetVertsNB()))
    throw CEx("Array UVW coordinates: '" + T_IMPORT_DATA_COORDS_UVW +
              "' must have the size of the internal coordinates UVW vector. Consider using the flag '" +
              T_IMPORT_DATA_USE_IMPORTED_UVW_POLYGONS +
              "'. Or did you forget to import full mesh data before ? Or maybe the mesh's UVW polygons has changed "
              "since last importing task ? Pay attention that importing mesh data containing errors implies that the "
              "polygon's ids change, and so some vertex can be added.");
  for (unsigned j = 0; j < mesh.GetVertsNB(); ++j)
    mesh.GetVert(j).SetUVWNoVersionIncrement(c[3 * j], c[3 * j + 1], c[3 * j + 2]);
  mesh.IncrementUVCoords();
}

std::string CTaskImport::WholeIslandsMismatch(CTalvoUV& library, const CVal& table) {
  const CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<int>& ids = table.GetInts("PolyVertIDs");
  std::vector<double> converted;
  const std::vector<double>& uvws = DoublesAt(table, "UVWs", converted);
  if (ids.size() % 2 != 0 || uvws.size() != 3 * (ids.size() / 2))
    return "it holds " + std::to_string(ids.size()) + " corner ids for " + std::to_string(uvws.size()) +
           " UVW values, not two ids per three values.";
  const std::size_t pairs = ids.size() / 2;
  constexpr std::size_t kUnset = ~std::size_t(0);
  std::vector<std::size_t> entryOf(mesh.GetVertsNB(), kUnset);
  std::vector<char> touched(mesh.GetSubMeshsNB(), 0);
  const std::vector<unsigned> vertexOf = CornerVertices(mesh, ids);
  for (std::size_t j = 0; j < pairs; ++j) {
    const int p = ids[2 * j];
    const int k = ids[2 * j + 1];
    const unsigned v = vertexOf[j];
    // Only a pair without a vertex can be out of range.
    if (v == NO_PRIM_ID) {
      if (p < 0 || unsigned(p) >= mesh.GetPolysNB())
        return "it names the polygon " + std::to_string(p) + " of a mesh of " + std::to_string(mesh.GetPolysNB()) +
               " polygons.";
      const CPolyUV& poly = mesh.GetPoly(unsigned(p));
      if (k < 0 || unsigned(k) >= poly.GetVertsNB())
        return "it names the corner " + std::to_string(k) + " of polygon " + std::to_string(p) + ", which has " +
               std::to_string(poly.GetVertsNB()) + " corners.";
    }
    if (v >= entryOf.size()) continue;
    if (entryOf[v] != kUnset) {
      // A vertex met twice must get one position: two different ones mean a seam the mesh lacks.
      const std::size_t e = entryOf[v];
      if (uvws[3 * e] != uvws[3 * j] || uvws[3 * e + 1] != uvws[3 * j + 1] || uvws[3 * e + 2] != uvws[3 * j + 2])
        return "the vertex at corner " + std::to_string(k) + " of polygon " + std::to_string(p) +
               " gets two different positions.";
    }
    entryOf[v] = j;
    const auto& islandOf = mesh.GetVertGlobIDToDoubleSubID();
    if (v < islandOf.size() && islandOf[v].SubMeshID < touched.size()) touched[islandOf[v].SubMeshID] = 1;
  }
  // Every vertex of an island the table reaches gets a position: one left out would keep its old one.
  for (unsigned islandID = 0; islandID < touched.size(); ++islandID) {
    if (!touched[islandID]) continue;
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned v = 0; v < island.GetVertsNB(); ++v) {
      const unsigned vertID = island.GetVertGlobID(v);
      if (vertID < entryOf.size() && entryOf[vertID] == kUnset)
        return "the vertex " + std::to_string(vertID) + " of island " + std::to_string(islandID) +
               " gets no position.";
    }
  }
  return std::string();
}

void CTaskImport::SetCorners(CTalvoUV& library, const CVal& table, const std::string& what) {
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<int>& ids = table.GetInts("PolyVertIDs");
  std::vector<double> converted;
  const std::vector<double>& uvws = DoublesAt(table, "UVWs", converted);
  // Every pair is checked before the first corner moves.
  if (ids.size() % 2 != 0)
    throw CEx("The corner list 'PolyVertIDs' of '" + what + "' must hold (polygon id, corner index) pairs.");
  const std::size_t pairs = ids.size() / 2;
  if (uvws.size() < 3 * pairs)
    throw CEx("The list 'UVWs' of '" + what + "' must hold three doubles per corner of 'PolyVertIDs'.");
  CMeshIOBase::CheckFinite(std::span<const double>(uvws).first(3 * pairs),
                           "coordinates 'UVWs' of '" + what + "'");
  const std::vector<unsigned> vertexOf = CornerVertices(mesh, ids);
  for (std::size_t j = 0; j < pairs; ++j) {
    // Only a pair without a vertex can be out of range.
    if (vertexOf[j] != NO_PRIM_ID) continue;
    const int p = ids[2 * j];
    const int k = ids[2 * j + 1];
    if (p < 0 || unsigned(p) >= mesh.GetPolysNB())
      throw CEx("The corner list of '" + what + "' names the polygon " + std::to_string(p) + " but the mesh has " +
                std::to_string(mesh.GetPolysNB()) + " polygons.");
    if (k < 0 || unsigned(k) >= mesh.GetPoly(unsigned(p)).GetVertsNB())
      throw CEx("The corner list of '" + what + "' names the corner " + std::to_string(k) + " of polygon " +
                std::to_string(p) + ", which has " + std::to_string(mesh.GetPoly(unsigned(p)).GetVertsNB()) +
                " corners.");
  }
  // In list order: the last entry of a vertex named twice wins. The vertices lie anywhere in the
  // records: each is fetched some entries ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t j = 0; j < pairs; ++j) {
    if (j + kAhead < pairs && vertexOf[j + kAhead] != NO_PRIM_ID)
      __builtin_prefetch(&mesh.GetVert(vertexOf[j + kAhead]), 1);
    const unsigned v = vertexOf[j];
    if (v == NO_PRIM_ID) continue;
    mesh.GetVert(v).SetUVW(uvws[3 * j], uvws[3 * j + 1], uvws[3 * j + 2]);
  }
}

void CTaskImport::AddMaps(CTalvoUV& library) {
  library.GetVars().SetInfoString("Weight Maps");
  const CVal& params = GetParams();
  CMultiMeshUV& mesh = library.GetMultiMesh();
  const CMeshIO& io = library.GetMeshIO();
  const bool imported = params.Enabled(T_IMPORT_DATA_USE_IMPORTED_UVW_POLYGONS);
  const CTable& maps = params.GetTable(T_IMPORT_DATA_MAPS);
  const CMeshIOBase::CUVSet* set0 = io.GetUVSetsNB() > 0 ? &io.GetUVSet(0) : nullptr;

  // Every map is checked and made before the first one is added.
  std::vector<std::pair<std::string, CRef>> made;
  for (std::size_t i = 0; i < maps.Size(); ++i) {
    const std::string name = maps.GetNameAt(i);
    const CRef& child = maps.GetAt(i);
    if (!child || !child->IsTable()) throw CEx("CDataMap : '" + name + "' has incorrect size.");
    const std::vector<double> data = child->GetDoubles("Data");
    const int size = child->GetInt("Size");
    const std::string kind = child->GetString("PrimType");
    const auto refuse = [&] { throw CEx("CDataMap : '" + name + "' has incorrect size."); };
    if (size <= 0) refuse();
    const std::size_t k = std::size_t(size);
    CRef record(new CDataMap(*child));
    if (kind == "Polygon") {
      if (set0 == nullptr || data.size() != k * set0->m_PolyUVWIDs.size()) refuse();
    } else if (kind == "Vertex" && imported) {
      if (set0 == nullptr || data.size() != k * set0->m_UVWs.size()) refuse();
      std::vector<double> spread(k * mesh.GetVertsNB(), 0.0);
      const unsigned polys = std::min<unsigned>(mesh.GetPolysNB(), unsigned(set0->m_PolyUVWIDs.size()));
      for (unsigned j = 0; j < polys; ++j) {
        const CPolyUV& poly = mesh.GetPoly(j);
        if (poly.HasProperty(CPolyUV::PROPERTY_FILLIN)) continue;
        const auto& uv = set0->m_PolyUVWIDs[j];
        const unsigned corners = std::min<unsigned>(poly.GetVertsNB(), uv.size());
        for (unsigned c = 0; c < corners; ++c) {
          const unsigned v = poly.GetVertID(c);
          if (v == NO_PRIM_ID || uv[c] >= set0->m_UVWs.size()) continue;
          std::copy_n(data.begin() + std::ptrdiff_t(k * uv[c]), k, spread.begin() + std::ptrdiff_t(k * v));
        }
      }
      record->Add("Data", CRef(std::move(spread)));
    } else if (kind == "Vertex") {
      if (data.size() != k * mesh.GetVertsNB()) refuse();
    } else {
      throw CEx("CTaskImport can only import CDataMap of type Vertex or Polygon for now.");
    }
    made.emplace_back(name, std::move(record));
  }
  for (auto& [name, record] : made) mesh.Add("Maps." + name, std::move(record), true);
  NDataMap::MoveAllToIslands(mesh);
}

// ---------------------------------------------------------------- builders

CRef CTaskImport::BuildMeshFromMeshIO(CTalvoUV& library, CMeshIO& io, const CVal& params, CRef output,
                                      CMeshUV::SImportPlan* plan) {
  return BuildMeshFromMeshIOAt(SiteOf(library), io, params, output, plan);
}

CRef CTaskImport::BuildMeshFromMeshIOAt(const SSite& site, CMeshIO& io, const CVal& params, CRef output,
                                        CMeshUV::SImportPlan* plan,
                                        const std::function<void(const CMultiMeshUV&)>& beside) {
  CRef ref(new CMultiMeshUV(site.parent));
  CMultiMeshUV& mesh = MeshOf(ref);
  CProgress& root = site.status.GetRootProgress();
  try {
    if (params.Exists(T_IMPORT_DATA_TRIANGLES_XYZ_IDS)) {
      mesh.ImportTriangulated(root, io.m_Positions, io.m_Polygons, params.GetInts(T_IMPORT_DATA_TRIANGLES_XYZ_IDS),
                              false);
    } else {
      mesh.Import(root.SendChild(0.45), io.m_Positions, io.m_Polygons, plan);
    }
  } catch (const CTopoErrors& errors) {
    CRef copy(errors.Clone());
    UpgradeTopoErrors(dynamic_cast<CTopoErrors&>(*copy), mesh, io.m_Polygons);
    output->Add(kErrorMsg, CRef(kUnfixable));
    output->Add(kErrorCode, CRef(6));
    output->Add("Error.Topo3D", copy);
    return CRef();
  }
  if (!mesh.GetErrors().Empty()) {
    CRef copy(mesh.GetErrors().Clone());
    UpgradeTopoErrors(dynamic_cast<CTopoErrors&>(*copy), mesh, io.m_Polygons);
    output->Add(kWarningMsg, CRef(kRepaired));
    output->Add(kWarningCode, CRef(6));
    output->Add("Warning.Topo3D", copy);
  }
  NStageClock::Mark("import: 3D records and islands");
  // The steps below write the vertices and the mesh's values only.
  std::optional<NParallel::CAsync<std::function<void()>>> job;
  if (beside) job.emplace([&beside, &mesh] { beside(std::as_const(mesh)); });
  const CBox3D box = std::as_const(mesh).GetBox3D("BBoxUV");
  if (box.GetIsSet()) {
    mesh.Transform(CTransform2(CVector2(-box.GetXMin(), -box.GetYMin())));
    if (params.Enabled(T_IMPORT_NORMALIZE_UVW)) {
      const double d = std::max(box.GetXMax() - box.GetXMin(), box.GetYMax() - box.GetYMin());
      // A mesh without extent keeps its scale.
      if (d > 0.0) {
        CMatrix3 identity;
        identity.Identity();
        mesh.Transform(CTransform3(identity, CVector3(1.0 / d, 1.0 / d, 1.0 / d), CVector3(), CVector3()));
      }
    }
  }
  if (params.Enabled(T_IMPORT_FILE_IMPORT_GROUPS)) TransferPolyGroups(&mesh, io);
  SetIslandIDsToAll(mesh);
  if (job) job->Wait();
  return ref;
}

CRef CTaskImport::BuildMeshFromMeshIOUVSet(CTalvoUV& library, CMeshIO& io, CMultiMeshUV& mesh3D, unsigned long s) {
  CRef base(mesh3D.Clone());
  return BuildUVSetMesh(SiteOf(library), io, base, true, s);
}

namespace {

// One loop side of an edge met in the polygon walk: its polygon, loop position and UV ids at the two
// ends (in loop order).
struct SEdgeSide {
  unsigned poly = 0;
  unsigned corner = 0;
  unsigned uv = 0;
  unsigned uvNext = 0;
};

// State of an edge in the polygon walk.
enum : unsigned char {
  kSidesNone = 0,
  kSidesOne = 1,
  kSidesWhole = 2,
  kSidesCut = 3,
  // Met in more than two loops, or in a polygon without its UV corners: decided from its triangles.
  kSidesOther = 4
};

// Whether an edge of two triangles is a seam of the UV polygons, from the polygons of its triangles;
// fills its two sides. False for an edge that cannot be decided (no UV polygon, not in the loop).
bool IsSeamByTriangles(const CMultiMeshUV& mesh, const std::vector<CMeshIOBase::CPolygon>& uvPolys, unsigned e,
                       std::array<unsigned, 4>& sides) {
  const CEdgeUV& edge = mesh.GetEdge(e);
  const unsigned p0 = mesh.GetTri(edge.GetTriID(0)).GetPolyID();
  const unsigned p1 = mesh.GetTri(edge.GetTriID(1)).GetPolyID();
  if (p0 >= uvPolys.size() || p1 >= uvPolys.size()) return false;
  const CPolyUV& poly0 = mesh.GetPoly(p0);
  const CPolyUV& poly1 = mesh.GetPoly(p1);
  const auto& u0 = uvPolys[p0];
  const auto& u1 = uvPolys[p1];
  if (poly0.GetEdgesNB() != u0.size() || poly1.GetEdgesNB() != u1.size()) return false;
  const int c0 = poly0.FindEdgeCtdID(e);
  const int c1 = poly1.FindEdgeCtdID(e);
  if (c0 < 0 || c1 < 0) return false;
  const unsigned a = u0[unsigned(c0)], a2 = u0[(unsigned(c0) + 1) % u0.size()];
  const unsigned b = u1[unsigned(c1)], b2 = u1[(unsigned(c1) + 1) % u1.size()];
  sides = {p0, unsigned(c0), p1, unsigned(c1)};
  // The two sides run the edge in opposite directions: it is whole when each end carries the same
  // UVW on both sides. Two sides that each collapse the edge onto one UVW, but onto different ones,
  // are apart: a seam.
  return !(a == b2 && a2 == b);
}

// One more loop side of an edge met in the polygon walk: polygon j's loop position c, running from
// UV id uv to uvNext; state and first as SideStates keeps them.
void MeetSide(unsigned char& state, SEdgeSide& first, unsigned j, unsigned c, unsigned uv, unsigned uvNext) {
  switch (state) {
  case kSidesNone:
    first = {j, c, uv, uvNext};
    state = kSidesOne;
    break;
  case kSidesOne:
    if (first.poly == j) {
      state = kSidesOther;
    } else if (first.uv == uvNext && first.uvNext == uv) {
      state = kSidesWhole;
    } else {
      // The UV ids are no longer needed: keep the second side in their place.
      first.uv = j;
      first.uvNext = c;
      state = kSidesCut;
    }
    break;
  default: state = kSidesOther; break;
  }
}

// The state of every edge after one walk over the polygons in order, which meets the two sides of
// each edge; first: per edge, its first side, and for a cut edge its second side in place of the
// UV ids.
std::vector<unsigned char> SideStates(const CMultiMeshUV& mesh, const std::vector<CMeshIOBase::CPolygon>& uvPolys,
                                      std::vector<SEdgeSide>& first) {
  const unsigned edgeCount = mesh.GetEdgesNB();
  std::vector<unsigned char> state(edgeCount, kSidesNone);
  first.assign(edgeCount, SEdgeSide{});
  const unsigned polyCount = mesh.GetPolysNB();
  for (unsigned j = 0; j < polyCount; ++j) {
    const CMVector<4u, unsigned>& loop = mesh.GetPoly(j).GetEdgeIDs();
    const unsigned n = loop.size();
    const bool mapped = j < uvPolys.size() && uvPolys[j].size() == n;
    for (unsigned c = 0; c < n; ++c) {
      const unsigned e = loop[c];
      if (e >= edgeCount) continue;
      if (!mapped) {
        state[e] = kSidesOther;
        continue;
      }
      // Only the first loop position of an edge counts, as a search of the loop finds it.
      bool earlier = false;
      for (unsigned k = 0; k < c && !earlier; ++k) earlier = loop[k] == e;
      if (earlier) continue;
      const auto& u = uvPolys[j];
      MeetSide(state[e], first[e], j, c, u[c], u[(c + 1) % n]);
    }
  }
  return state;
}

}

// The edges of two triangles (no diagonal) whose sides carry different UVWs, in id order, with
// their two sides. One walk over the polygons in order meets the two sides of each edge; the
// test is symmetric, so which side comes first does not matter. Edges met otherwise (more than two
// loops, polygons without UV corners) go through their triangles.
void CTaskImport::FindSeamEdges(const CMultiMeshUV& mesh, const std::vector<CMeshIOBase::CPolygon>& uvPolys,
                                std::vector<unsigned>& cut, std::vector<std::array<unsigned, 4>>& cutSides) {
  std::vector<SEdgeSide> first;
  const std::vector<unsigned char> state = SideStates(mesh, uvPolys, first);
  for (unsigned e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    if (edge.GetTrisNB() != 2 || edge.HasProperty(CEdgeUV::PROPERTY_DIAGONAL)) continue;
    if (state[e] == kSidesWhole) continue;
    if (state[e] == kSidesCut) {
      cut.push_back(e);
      cutSides.push_back({first[e].poly, first[e].corner, first[e].uv, first[e].uvNext});
      continue;
    }
    std::array<unsigned, 4> sides{};
    if (IsSeamByTriangles(mesh, uvPolys, e, sides)) {
      cut.push_back(e);
      cutSides.push_back(sides);
    }
  }
}

namespace {

// The UVWs of the set written to the vertices at the corners of each ordinary polygon, as a walk
// of the polygons in order writes them: where corners of one vertex name different UVWs, the last
// corner wins, and the first UVW id out of range is the one reported. The corners are found and
// each vertex's last corner chosen on the pool (reading only); the vertices are written afterwards
// on this thread. With vertexOfUVW, the same walk gives the mesh vertex of every UVW id some corner
// uses (NO_PRIM_ID for the others), the last corner met winning too: the island data of the file
// name their vertices by UVW id.
void SetCornerUVWs(CMultiMeshUV& mesh, const CMeshIOBase::CUVSet& set, std::vector<unsigned>* vertexOfUVW) {
  const unsigned polys = std::min<unsigned>(mesh.GetPolysNB(), unsigned(set.m_PolyUVWIDs.size()));
  const CMultiMeshUV& view = mesh;
  const unsigned vertCount = view.GetVertsNB();
  const auto cornersOf = [&](unsigned j) {
    const CPolyUV& poly = view.GetPoly(j);
    return poly.HasProperty(CPolyUV::PROPERTY_FILLIN) ? 0u : poly.GetVertsNB();
  };
  // The corners in walk order, polygon after polygon; where each block of polygons starts.
  constexpr unsigned kBlock = 4096;
  const std::size_t blocks = (std::size_t(polys) + kBlock - 1) / kBlock;
  std::vector<std::size_t> blockFirst(blocks + 1, 0);
  for (unsigned j = 0; j < polys; ++j) blockFirst[j / kBlock + 1] += cornersOf(j);
  for (std::size_t b = 0; b < blocks; ++b) blockFirst[b + 1] += blockFirst[b];
  constexpr unsigned kNone = ~0u;
  std::vector<unsigned> corners(blockFirst[blocks], kNone);
  // Per vertex, 1 + the position of its last corner in the walk (0: none); the first bad corner
  // as (polygon, loop position).
  std::vector<std::atomic<std::size_t>> last(vertCount);
  std::atomic<std::uint64_t> firstBad{~std::uint64_t(0)};
  const auto raise = [](auto& slot, auto value, bool larger) {
    auto seen = slot.load(std::memory_order_relaxed);
    while ((larger ? seen < value : seen > value) &&
           !slot.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
  };
  // Runs visit(j, at, n) for each polygon of the blocks, at its first corner's position.
  const auto forBlocks = [&](std::size_t begin, std::size_t end, const auto& visit) {
    for (std::size_t b = begin; b < end; ++b) {
      std::size_t at = blockFirst[b];
      const unsigned blockEnd = unsigned(std::min<std::size_t>(polys, (b + 1) * kBlock));
      for (unsigned j = unsigned(b * kBlock); j < blockEnd; ++j) {
        const unsigned n = cornersOf(j);
        visit(j, at, n);
        at += n;
      }
    }
  };
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    forBlocks(begin, end, [&](unsigned j, std::size_t at, unsigned n) {
      if (n == 0) return;
      const CPolyUV& poly = view.GetPoly(j);
      for (unsigned k = 0; k < n; ++k) corners[at + k] = poly.DoGetVertID(k);
      const auto& uv = set.m_PolyUVWIDs[j];
      const unsigned used = std::min<unsigned>(n, uv.size());
      for (unsigned k = 0; k < used; ++k) {
        const unsigned v = corners[at + k];
        if (v == NO_PRIM_ID) continue;
        if (uv[k] >= set.m_UVWs.size()) {
          raise(firstBad, (std::uint64_t(j) << 32) | k, false);
          continue;
        }
        if (v < vertCount) raise(last[v], at + k + 1, true);
      }
    });
  });
  if (const std::uint64_t bad = firstBad.load(); bad != ~std::uint64_t(0)) {
    const unsigned j = unsigned(bad >> 32);
    const unsigned k = unsigned(bad & 0xFFFFFFFFu);
    throw CEx("The UV set '" + set.m_Name + "' names the UVW " + std::to_string(set.m_PolyUVWIDs[j][k]) +
              " in polygon " + std::to_string(j) + " but holds " + std::to_string(set.m_UVWs.size()) + " UVWs.");
  }
  // The UVW id each vertex gets: its last corner's, one writer per vertex.
  std::vector<unsigned> uvwOf(vertCount, kNone);
  NParallel::For(blocks, 1, [&](std::size_t begin, std::size_t end) {
    forBlocks(begin, end, [&](unsigned j, std::size_t at, unsigned n) {
      const auto& uv = set.m_PolyUVWIDs[j];
      const unsigned used = std::min<unsigned>(n, uv.size());
      for (unsigned k = 0; k < used; ++k) {
        const unsigned v = corners[at + k];
        if (v < vertCount && last[v].load(std::memory_order_relaxed) == at + k + 1) uvwOf[v] = uv[k];
      }
    });
  });
  for (unsigned v = 0; v < vertCount; ++v) {
    if (uvwOf[v] == kNone) continue;
    const CVector3& uvw = set.m_UVWs[uvwOf[v]];
    mesh.GetVert(v).SetUVWNoVersionIncrement(uvw.x, uvw.y, uvw.z);
  }
  mesh.IncrementUVCoords();
  if (vertexOfUVW == nullptr) return;
  std::vector<unsigned>& vertexOf = *vertexOfUVW;
  vertexOf.assign(set.m_UVWs.size(), NO_PRIM_ID);
  forBlocks(0, blocks, [&](unsigned j, std::size_t at, unsigned n) {
    const auto& uv = set.m_PolyUVWIDs[j];
    const unsigned used = std::min<unsigned>(n, uv.size());
    for (unsigned k = 0; k < used; ++k) {
      const unsigned v = corners[at + k];
      if (v != NO_PRIM_ID && uv[k] < vertexOf.size()) vertexOf[uv[k]] = v;
    }
  });
}

// Seam twins: a cut edge's two sides, found again by their polygons (a cut keeps the polygons
// and their loops), each get the other as twin. Only a cut makes single-triangle edges where the
// 3D mesh has two, so these are all the twins there are.
void LinkSeamTwins(CMultiMeshUV& mesh, const std::vector<std::array<unsigned, 4>>& cutSides, CProgress& root) {
  for (std::size_t i = 0; i < cutSides.size(); ++i) {
    if (i % kProgressStride == 0) root = 0.95 + 0.05 * double(i) / double(cutSides.size());
    const auto& [p0, c0, p1, c1] = cutSides[i];
    if (p0 >= mesh.GetPolysNB() || p1 >= mesh.GetPolysNB()) continue;
    const CPolyUV& a = mesh.GetPoly(p0);
    const CPolyUV& b = mesh.GetPoly(p1);
    if (c0 >= a.GetEdgesNB() || c1 >= b.GetEdgesNB()) continue;
    const unsigned f = a.GetEdgeID(c0);
    const unsigned g = b.GetEdgeID(c1);
    if (f == g || mesh.GetEdge(f).GetTrisNB() != 1 || mesh.GetEdge(g).GetTrisNB() != 1) continue;
    mesh.GetEdge(f).SetSisterEdgeID(g);
    mesh.GetEdge(g).SetSisterEdgeID(f);
  }
}

}

CRef CTaskImport::BuildUVSetMesh(const SSite& site, CMeshIO& io, const CRef& base, bool takeBase,
                                 unsigned long s, SSeams* found) {
  const CVal& params = GetParams();
  CRef output = GetOutput();
  CProgress& root = site.status.GetRootProgress();
  const CMeshIOBase::CUVSet& set = io.GetUVSet(s);
  const std::vector<CMeshIOBase::CPolygon>& uvPolys = set.m_PolyUVWIDs;
  const bool triangulated = params.Exists(T_IMPORT_DATA_TRIANGLES_XYZ_IDS);
  CRef ref;
  // Each cut edge's two sides, (polygon, loop position) twice: the seam twins after the cut.
  std::vector<std::array<unsigned, 4>> cutSides;
  try {
    if (triangulated) {
      ref = CRef(new CMultiMeshUV(site.parent));
      const std::vector<int> unmapped = params.Exists(T_IMPORT_DATA_UNMAPPED_POLY_IDS)
                                            ? params.GetInts(T_IMPORT_DATA_UNMAPPED_POLY_IDS)
                                            : std::vector<int>();
      const std::vector<int> t = CMeshIOBase::TriangleUVWVertIDsToTriangleXYZVertIDs(
          params.GetInts(T_IMPORT_DATA_POLY_SIZES), params.GetInts(T_IMPORT_DATA_POLY_XYZ_IDS),
          params.GetInts(T_IMPORT_DATA_POLY_UVW_IDS), params.GetInts(T_IMPORT_DATA_TRIANGLES_XYZ_IDS), unmapped);
      MeshOf(ref).ImportTriangulated(root.SendChild(0.95), io.GetXYZForPolygonUVWs(0), io.GetUVSet(0).m_PolyUVWIDs,
                                     t, false);
    } else {
      ref = takeBase ? base : CRef(base->Clone());
      ref->SetParentPtr(site.parent);
      // A copy starts without the 3D build's records; the mesh taken over drops them the same way.
      if (takeBase) MeshOf(ref).SetErrors().Clear();
      CMultiMeshUV& mesh = MeshOf(ref);
      std::vector<unsigned> cut;
      if (found != nullptr) {
        cut = std::move(found->cut);
        cutSides = std::move(found->sides);
      } else {
        FindSeamEdges(mesh, uvPolys, cut, cutSides);
      }
      NStageClock::Mark("import: seams found");
      // Nothing to cut: the clone already has the islands of the 3D mesh. A file's seams split its
      // mesh into islands: the one island is not kept in place.
      if (!cut.empty()) {
        mesh.CutWeldIntoIslands(root.SendChild(0.95), cut, true, false);
      }
    }
  } catch (const CTopoErrors& errors) {
    CRef copy(errors.Clone());
    if (ref) UpgradeTopoErrors(dynamic_cast<CTopoErrors&>(*copy), MeshOf(ref), uvPolys);
    output->Add(kErrorMsg, CRef(kUnfixable));
    output->Add(kErrorCode, CRef(6));
    output->Add("Error.TopoUV", copy);
    return CRef();
  }
  CMultiMeshUV& mesh = MeshOf(ref);
  if (!mesh.GetErrors().Empty()) {
    CRef copy(mesh.GetErrors().Clone());
    UpgradeTopoErrors(dynamic_cast<CTopoErrors&>(*copy), mesh, uvPolys);
    output->Add(kWarningMsg, CRef(kRepaired));
    output->Add(kWarningCode, CRef(6));
    output->Add("Warning.TopoUV", copy);
  }

  NStageClock::Mark("import: seams cut");
  const bool withIslandData = params.Enabled(T_IMPORT_FILE_UVW_PROPS) && set.m_Properties && set.m_Properties->IsTable();
  std::vector<unsigned> vertexOfUVW;
  SetCornerUVWs(mesh, set, withIslandData ? &vertexOfUVW : nullptr);
  LinkSeamTwins(mesh, cutSides, root);
  NStageClock::Mark("import: UVs and twins set");

  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) mesh.GetSubMesh(i).UnSetProperty(CSubMesh::PROPERTY_CUT_WELDED);

  if (withIslandData) ApplyIslandData(site, mesh, set, vertexOfUVW);
  NStageClock::Mark("import: island data");
  if (params.Enabled(T_IMPORT_FILE_IMPORT_GROUPS)) TransferPolyGroups(&mesh, io);
  if (!CSubMeshGroup::ValidateOverlapFree(std::as_const(mesh).Ref("RootGroup"), mesh.GetSubMeshsNB())) {
    mesh.AddDefaultSubMeshRootGroup();
    SetIslandIDsToAll(mesh);
  }
  return ref;
}

namespace {

// The island records of the data, their polygon ids checked against the mesh's polygon count.
CRef CheckedIslandRecords(const CVal& d, std::size_t polyCount) {
  CRef islands = CRef(d.Get("Mesh.Islands").Clone());
  if (!islands->IsTable()) throw CExBadType("Mesh.Islands", VT_TABLE, islands->GetType());
  const CTable& records = islands->GetTable();
  for (std::size_t i = 0; i < records.Size(); ++i) {
    const CRef& record = records.GetAt(i);
    if (!record || !record->IsTable() || !record->Exists("PolyIDs")) continue;
    CheckIDs(record->GetInts("PolyIDs"), polyCount, "island record '" + records.GetNameAt(i) + "'",
             "mesh's polygon count");
  }
  return islands;
}

// A map record of the data, its values checked against the set's vertices (vertexOf: the mesh
// vertex of every UVW, NO_PRIM_ID for none) or the mesh's polygons, a vertex map's values moved to
// the mesh's vertices.
CRef CheckedMap(const std::string& name, const CVal& child, const std::vector<unsigned>& vertexOf,
                const CMultiMeshUV& mesh, std::size_t polyCount) {
  CRef record(new CDataMap(child));
  if (record->Exists("Data")) {
    const std::string kind = record->GetString("PrimType");
    const int size = record->GetInt("Size");
    const std::vector<double> data = record->GetDoubles("Data");
    if (size <= 0) throw CEx("The map '" + name + "' of the file has the size " + std::to_string(size) + ".");
    const std::size_t k = std::size_t(size);
    if (kind == "Vertex") {
      if (data.size() != k * vertexOf.size())
        throw CEx("The vertex map '" + name + "' of the file holds " + std::to_string(data.size()) +
                  " values where the UV set has " + std::to_string(vertexOf.size()) + " vertices of " +
                  std::to_string(k) + " values.");
      std::vector<double> moved(k * mesh.GetVertsNB(), record->GetDouble("DefaultValue"));
      for (std::size_t u = 0; u < vertexOf.size(); ++u)
        if (vertexOf[u] != NO_PRIM_ID)
          std::copy_n(data.begin() + std::ptrdiff_t(k * u), k, moved.begin() + std::ptrdiff_t(k * vertexOf[u]));
      record->Add("Data", CRef(std::move(moved)));
    } else if (kind == "Polygon") {
      if (data.size() != k * mesh.GetPolysNB() && data.size() != k * polyCount)
        throw CEx("The polygon map '" + name + "' of the file holds " + std::to_string(data.size()) +
                  " values where the mesh has " + std::to_string(mesh.GetPolysNB()) + " polygons of " +
                  std::to_string(k) + " values.");
    } else {
      throw CEx("The map '" + name + "' of the file has the kind '" + kind + "', not Vertex or Polygon.");
    }
  }
  return record;
}

// Pins and constraints: ids outside the set (vertex gives NO_PRIM_ID) are skipped one by one.
template <class Vertex>
void SetPinsAndConstraints(CMultiMeshUV& mesh, const CVal& d, const Vertex& vertex) {
  if (d.Exists("Mesh.VertsUVW.Pined"))
    for (const int id : d.GetInts("Mesh.VertsUVW.Pined"))
      if (const unsigned v = vertex(id); v != NO_PRIM_ID) mesh.GetVert(v).SetProperty(CVertexUV::PROPERTY_PINNED);
  const std::pair<const char*, unsigned> constraints[] = {
      {"Mesh.EdgesUVW.ConstrainedH", CEdgeUV::PROPERTY_CONSTRAINED_H},
      {"Mesh.EdgesUVW.ConstrainedV", CEdgeUV::PROPERTY_CONSTRAINED_V},
      {"Mesh.EdgesUVW.ConstrainedA", CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED}};
  for (const auto& [key, bit] : constraints) {
    if (!d.Exists(key)) continue;
    const std::vector<int>& pairs = d.GetInts(key);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const unsigned a = vertex(pairs[i]);
      const unsigned b = vertex(pairs[i + 1]);
      if (a == NO_PRIM_ID || b == NO_PRIM_ID) continue;
      const unsigned e = mesh.FindEdgeID(a, b);
      if (e != NO_PRIM_ID) mesh.GetEdge(e).SetProperty(bit);
    }
  }
}

}

void CTaskImport::ApplyIslandData(const SSite& site, CMultiMeshUV& mesh, const CMeshIOBase::CUVSet& set,
                                  const std::vector<unsigned>& vertexOf) {
  const CVal& d = *set.m_Properties;
  // The vertex ids of the island data are the UVW ids of the file (the exporter writes one UVW per
  // vertex); they reach the mesh vertices through the corners that use them (vertexOf).
  const auto vertex = [&](int id) -> unsigned {
    if (id < 0 || std::size_t(id) >= vertexOf.size()) return NO_PRIM_ID;
    return vertexOf[std::size_t(id)];
  };
  const std::vector<unsigned> polyIslands = PolyIslands(mesh);
  const unsigned islandCount = mesh.GetSubMeshsNB();

  // Checks of what would otherwise be used as indexes, before any change.
  CRef group;
  if (d.Exists("Mesh.RootGroup")) {
    (void)d.Get("Mesh.RootGroup.Children.Tile_0_0.TopoStable.Box");
    group = CRef::UnFreeze(CRef(d.Get("Mesh.RootGroup").Clone()));
  }
  CRef islands;
  if (d.Exists("Mesh.Islands")) islands = CheckedIslandRecords(d, polyIslands.size());
  std::vector<std::pair<std::string, CRef>> maps;
  if (d.Exists("Mesh.Maps")) {
    const CTable& table = d.GetTable("Mesh.Maps");
    for (std::size_t i = 0; i < table.Size(); ++i) {
      const std::string name = table.GetNameAt(i);
      const CRef& child = table.GetAt(i);
      if (!child || !child->IsTable()) throw CEx("The map '" + name + "' of the file is not a map record.");
      maps.emplace_back(name, CheckedMap(name, *child, vertexOf, mesh, polyIslands.size()));
    }
  }

  SetPinsAndConstraints(mesh, d, vertex);
  if (group) {
    mesh.Add("RootGroup", group, true);
    (void)std::as_const(mesh).Get("RootGroup.Children.Tile_0_0.TopoStable.Box");
    CSubMeshGroup::ConvertPolyIDsToIslandIDs(std::as_const(mesh).Ref("RootGroup"), polyIslands);
  }
  if (d.Exists("Mesh.HiddenIslands"))
    for (const int id : d.GetInts("Mesh.HiddenIslands"))
      if (id >= 0 && unsigned(id) < islandCount) mesh.GetSubMesh(unsigned(id)).UnSetProperty(CSubMesh::PROPERTY_VISIBLE);
  if (islands) {
    if (CMeshIOBase::CUVSet::IslandPropertiesPolyIDToIslandID(islands, polyIslands)) {
      CRef merged = CRef::Merge(mesh.Ref("Islands"), islands, CRef::A_ADD | CRef::B_CLONE | CRef::AIB_ADD_A_VALUE_B);
      if (merged && merged.Ptr() != mesh.Ref("Islands").Ptr()) mesh.Add("Islands", merged, true);
    } else {
      site.warn("Island Properties doesn't have coherent data in file. Data ignored.");
    }
  }
  if (d.Exists("Mesh.SymPlane")) {
    CRef validated = CRef::ValidateParams(CSymPlane::Definition(), d.Ref("Mesh.SymPlane"));
    CSymPlane& plane = mesh.SetAs<CSymPlane>("SymPlane");
    static_cast<CVal&>(plane) = *validated;
    mesh.SetAs<CDataSym>("DataSym").UpdatePropertyFlags();
  }
  if (!maps.empty()) {
    for (auto& [name, record] : maps) mesh.Add("Maps." + name, std::move(record), true);
    NDataMap::MoveAllToIslands(mesh);
  }
}

void CTaskImport::UpgradeTopoErrors(CTopoErrors& errors, const CMultiMeshUV& mesh,
                                    const std::vector<CMVector<4u, unsigned int>>& filePolygons) {
  std::vector<CMVector<4u, CPolyVertID>> corners(mesh.GetVertsNB());
  for (unsigned i = 0; i < mesh.GetPolysNB(); ++i) {
    const CPolyUV& poly = mesh.GetPoly(i);
    for (unsigned j = 0; j < poly.GetVertsNB(); ++j) {
      const unsigned v = poly.GetVertID(j);
      if (v != NO_PRIM_ID && v < corners.size()) corners[v].push_back(CPolyVertID(i, j));
    }
  }
  for (std::size_t r = 0; r < errors.ErrorsNB(); ++r) {
    CTopoError& record = errors.SetError(r);
    const std::vector<int> ids = record.GetVertIDs();
    std::vector<int> fileIDs;
    for (const int id : ids) {
      if (id < 0 || std::size_t(id) >= corners.size()) continue;
      record.AddCoord(mesh.GetVert(unsigned(id)).GetUVW());
      for (const CPolyVertID& c : corners[std::size_t(id)]) {
        if (c.PolyID >= filePolygons.size() || c.CtdID >= filePolygons[c.PolyID].size()) continue;
        const int f = int(filePolygons[c.PolyID][c.CtdID]);
        if (std::find(fileIDs.begin(), fileIDs.end(), f) == fileIDs.end()) fileIDs.push_back(f);
      }
    }
    record.Add("ImportedVertIDs", CRef(std::move(fileIDs)));
  }
}

void CTaskImport::TransferPolyGroups(CMultiMeshUV* mesh, const CMeshIO& io) {
  const std::size_t ordinary = std::as_const(*mesh).GetInts("PolyIDToIslandIDs").size();
  const std::size_t polys = mesh->GetPolysNB();
  // Names become tree keys and values; '.' separates path parts there.
  const auto keyed = [](std::vector<std::string> names) {
    for (std::string& name : names) std::replace(name.begin(), name.end(), '.', ':');
    return names;
  };
  const auto perPolygon = [&](std::vector<int> list, const char* what) {
    if (list.size() != ordinary)
      JIX_CODE_EX(std::string("The CMeshIO ") + what +
                    " doesn't have the correct size. It must have the same size of the polygon number");
    list.resize(polys, 0);
    return list;
  };
  mesh->Add("ObjectsNames", CRef(keyed(io.GetObjectsNames())));
  mesh->Add("ObjectsPolyIDs", CRef(perPolygon(io.GetObjectsPolyIDs(), "objects poly IDs")));
  mesh->Add("MaterialsNames", CRef(keyed(io.GetMaterialNames())));
  mesh->Add("MaterialsPolyIDs", CRef(perPolygon(io.GetMaterialsPolyIDs(), "materials poly IDs")));
  mesh->Add("SmoothingGroupsPolyIDs", CRef(perPolygon(io.GetSmoothingGroups(), "smoothing groups")));
  CRef groups(VT_TABLE);
  for (const auto& [name, ids] : io.GetGroupNamesToPolyIDs()) {
    std::string key = name;
    std::replace(key.begin(), key.end(), '.', ':');
    if (key.empty()) continue;
    groups->Add(key, CRef(ids));
  }
  mesh->Add("PolyGroups", groups, true);
}

void CTaskImport::ConvertOrigVertIDsToNewVertIDs(const std::vector<int>& uvwIDs, const CMeshIO& io,
                                                 std::vector<int>& result, const CMultiMeshUV& mesh,
                                                 unsigned long s) {
  const CMeshIOBase::CUVSet& set = io.GetUVSet(s);
  for (const int id : uvwIDs) {
    if (id < 0 || std::size_t(id) >= set.m_UVWs.size())
      throw CEx("The UVW id " + std::to_string(id) + " is not in the UV set '" + set.m_Name + "', which has " +
                std::to_string(set.m_UVWs.size()) + " UVWs.");
    for (const unsigned p : io.UVWVertIDToUVWPolyIDs(unsigned(id), s)) {
      if (p >= mesh.GetPolysNB()) continue;
      const auto& uv = set.m_PolyUVWIDs[p];
      const auto it = std::find(uv.begin(), uv.end(), unsigned(id));
      const unsigned k = unsigned(it - uv.begin());
      if (k < mesh.GetPoly(p).GetVertsNB()) result.push_back(int(mesh.GetPoly(p).GetVertID(k)));
    }
  }
}

// ================================================================ export

CTaskExport::CTaskExport(CRef params) : CTask(TASKDATA_NONE, TN_EXPORT, false) {
  Add("Params", params ? CRef(new CTaskExportParams(*params)) : CRef(new CTaskExportParams(VP_ADDDEFAULT)));
}

CTaskExport::~CTaskExport() = default;

CVal* CTaskExport::Clone() const {
  CTaskExport* const clone = new CTaskExport(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

std::string CTaskExport::GetFilePath() const {
  const CVal& p = GetParams();
  return p.Enabled(T_EXPORT_FILE_PATH) ? p.GetString(T_EXPORT_FILE_PATH) : std::string();
}

std::string CTaskExport::ExportErrorText(EXPORT_TASK_ERRORS code) {
  switch (code) {
  case EXPORT_MISFORMED_PATH: return "Failed to open file for writing, because of a misformed file path.";
  case EXPORT_UNKNOWN_EXTENSION: return "Unknown file extension. Failed to open file for writing";
  case EXPORT_CANNOT_OPEN: return "Failed to open file for writing, please check file path integrity and access rights.";
  case EXPORT_IMPOSED_POLYGON_SIZE: return "Imposed uvw polygon has incorrect size.";
  case EXPORT_IMPOSED_POLYGON_LIST_SIZE: return "Imposed uvw polygon list has incorrect size.";
  case EXPORT_IMPOSED_UVW_LIST_SIZE: return "Imposed uvw list has incorrect size.";
  case EXPORT_INVALID_FILE_VERSION: return "Invalid file version.";
  case EXPORT_INSUFFICIENT_MEMORY: return "Insufficient memory.";
  case EXPORT_INVALID_PARAMETER: return "Invalid parameter provided.";
  case EXPORT_INVALID_FILE: return "Invalid file.";
  case EXPORT_INDEX_OUT_OF_RANGE: return "Index value outside the valid range.";
  case EXPORT_PASSWORD_ERROR: return "Password error.";
  case EXPORT_FBX_NOT_COMPILED: return "FBX SDK not compiled.";
  default: return {};
  }
}

void CTaskExport::ExportError(EXPORT_TASK_ERRORS code, NJIXTools::EWriteFailure failure, const std::string& path) {
  if (code == EXPORT_OK) return;
  std::string text = code == EXPORT_CANNOT_OPEN ? NJIXTools::WriteFailureText(failure, path) : std::string();
  if (text.empty()) text = ExportErrorText(code);
  CRef output(VT_TABLE);
  output->Add(kErrorMsg, CRef(text));
  output->Add(kErrorCode, CRef(int(code)));
  SetOutput(output);
}

namespace {

// IslandData's steps, each adding its keys to d: the pinned vertices; the constrained edges of
// each kind, as pairs of vertex ids (larger first) in increasing order; the hidden islands.
void AddPins(CVal& d, const CMultiMeshUV& mesh) {
  std::vector<int> pinned;
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
    if (mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_PINNED)) pinned.push_back(int(v));
  if (!pinned.empty()) d.Add("Mesh.VertsUVW.Pined", CRef(std::move(pinned)));
}

void AddConstrainedEdges(CVal& d, const CMultiMeshUV& mesh) {
  const std::pair<const char*, unsigned> constraints[] = {
      {"Mesh.EdgesUVW.ConstrainedH", CEdgeUV::PROPERTY_CONSTRAINED_H},
      {"Mesh.EdgesUVW.ConstrainedV", CEdgeUV::PROPERTY_CONSTRAINED_V},
      {"Mesh.EdgesUVW.ConstrainedA", CEdgeUV::PROPERTY_CONSTRAINED_ALIGNED}};
  // One walk over the edges for the three kinds.
  std::set<std::pair<unsigned, unsigned>> constrained[3];
  for (unsigned e = 0; e < mesh.GetEdgesNB(); ++e) {
    const CEdgeUV& edge = mesh.GetEdge(e);
    for (unsigned k = 0; k < 3; ++k) {
      if (!edge.HasProperty(constraints[k].second)) continue;
      const unsigned a = edge.GetVertID(0), b = edge.GetVertID(1);
      constrained[k].emplace(std::max(a, b), std::min(a, b));
    }
  }
  for (unsigned k = 0; k < 3; ++k) {
    const std::set<std::pair<unsigned, unsigned>>& pairs = constrained[k];
    if (pairs.empty()) continue;
    std::vector<int> list;
    list.reserve(2 * pairs.size());
    for (const auto& [a, b] : pairs) {
      list.push_back(int(a));
      list.push_back(int(b));
    }
    d.Add(constraints[k].first, CRef(std::move(list)));
  }
}

void AddHiddenIslands(CVal& d, const CMultiMeshUV& mesh) {
  std::vector<int> hidden;
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i)
    if (!mesh.GetSubMesh(i).HasProperty(CSubMesh::PROPERTY_VISIBLE)) hidden.push_back(int(i));
  if (!hidden.empty()) d.Add("Mesh.HiddenIslands", CRef(std::move(hidden)));
}

// The record of each island with settings of its own (its "TopoStable" table less the selection
// and visibility flags), numbered in island order, with its polygons (islandPolys: per island).
void AddIslandRecords(CVal& d, const CMultiMeshUV& mesh, const std::vector<std::vector<unsigned>>& islandPolys) {
  unsigned n = 0;
  for (unsigned i = 0; i < mesh.GetSubMeshsNB(); ++i) {
    const CSubMesh& island = mesh.GetSubMesh(i);
    if (!island.Exists("TopoStable")) continue;
    CRef topo(island.Get("TopoStable").Clone());
    if (!topo->IsTable()) continue;
    topo->Remove("Selected", false);
    topo->Remove("Visible", false);
    if (topo->GetTable().IsEmpty()) continue;
    const std::string key = "Mesh.Islands." + std::to_string(n++);
    d.Add(key + ".TopoStable", CRef::Freeze(topo));
    d.Add(key + ".PolyIDs", CRef(islandPolys[i]));
  }
}

// A copy of the mesh's maps, taken with every island's maps moved to the mesh (they go back
// however the copy ends).
CRef MapsCopy(CMultiMeshUV& mesh) {
  NDataMap::MoveAllToMesh(mesh);
  CRef maps;
  try {
    maps = CRef(std::as_const(mesh).Get("Maps").Clone());
  } catch (...) {
    NDataMap::MoveAllToIslands(mesh);
    throw;
  }
  NDataMap::MoveAllToIslands(mesh);
  return maps;
}

// The island data of one UV-set mesh, as the properties tree stores it.
CRef IslandData(CMultiMeshUV& mesh) {
  CRef d(VT_TABLE);
  AddPins(*d, mesh);
  AddConstrainedEdges(*d, mesh);
  AddHiddenIslands(*d, mesh);
  const std::vector<std::vector<unsigned>> islandPolys = IslandPolys(mesh);
  AddIslandRecords(*d, std::as_const(mesh), islandPolys);
  std::as_const(mesh).UpdateIfNeeded();
  d->Add("Mesh.SymPlane", CRef(std::as_const(mesh).GetAs<CSymPlane>("SymPlane").Clone()));
  CRef group(std::as_const(mesh).Get("RootGroup").Clone());
  CSubMeshGroup::ConvertIslandIDToPolyIDs(group, islandPolys);
  d->Add("Mesh.RootGroup", CRef::Freeze(group));
  d->Add("Mesh.Maps", MapsCopy(mesh));
  return d;
}

}

namespace {

// The island of every vertex and of every ordinary polygon, -1 where the mesh maps none.
CRef IndexTables(const CMultiMeshUV& mesh, bool vertexTable, bool polygonTable) {
  CRef output(VT_TABLE);
  if (vertexTable) {
    const auto& map = mesh.GetVertGlobIDToDoubleSubID();
    std::vector<int> ids(mesh.GetVertsNB(), -1);
    for (std::size_t v = 0; v < ids.size() && v < map.size(); ++v) ids[v] = int(map[v].SubMeshID);
    output->Add(CVal::PathOf(TO_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS), CRef(std::move(ids)));
  }
  if (polygonTable) {
    const auto& map = mesh.GetPolyGlobIDToDoubleSubID();
    std::vector<int> ids;
    for (unsigned p = 0; p < mesh.GetPolysNB(); ++p)
      if (!mesh.GetPoly(p).HasProperty(CPolyUV::PROPERTY_FILLIN))
        ids.push_back(p < map.size() ? int(map[p].SubMeshID) : -1);
    output->Add(CVal::PathOf(TO_EXPORT_INDEX_TABLE_POLYGON_IDS_TO_ISLAND_IDS), CRef(std::move(ids)));
  }
  return output;
}

// A copy of the kept IO object without its UV sets, which are rebuilt; the kept one keeps them
// whatever happens.
std::unique_ptr<CMeshIO> WorkingCopy(CMeshIO& kept) {
  std::vector<CMeshIOBase::CUVSet> keptSets = std::move(kept.m_UVSets);
  kept.m_UVSets.clear();
  std::unique_ptr<CMeshIO> work;
  try {
    work = std::make_unique<CMeshIO>(kept);
  } catch (...) {
    kept.m_UVSets = std::move(keptSets);
    throw;
  }
  kept.m_UVSets = std::move(keptSets);
  return work;
}

// A UV set from a UV-set mesh: its UVWs (into frame's unit square when reframed) and the corners
// of its ordinary polygons, one list per polygon of the file (ioPolys).
void FillUVSet(CMeshIOBase::CUVSet& set, CMultiMeshUV& mesh, std::size_t ioPolys, const CBox2D* frame, bool props) {
  set.m_UVWs.resize(mesh.GetVertsNB());
  const CBox2D unframed;
  const CBox2D& box = frame != nullptr ? *frame : unframed;
  const double du = box.GetXMax() - box.GetXMin();
  const double dv = box.GetYMax() - box.GetYMin();
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v) {
    CVector3 uvw = mesh.GetVert(v).GetUVW();
    if (frame != nullptr) {
      uvw.x = du == 0.0 ? 0.0 : (uvw.x - box.GetXMin()) / du;
      uvw.y = dv == 0.0 ? 0.0 : (uvw.y - box.GetYMin()) / dv;
    }
    set.m_UVWs[v] = uvw;
  }

  set.m_PolyUVWIDs.clear();
  set.m_PolyUVWIDs.reserve(ioPolys);
  if (ioPolys > 0) {
    for (unsigned p = 0; p < mesh.GetPolysNB() && set.m_PolyUVWIDs.size() < ioPolys; ++p) {
      const CPolyUV& poly = mesh.GetPoly(p);
      if (poly.HasProperty(CPolyUV::PROPERTY_FILLIN)) continue;
      CMeshIOBase::CPolygon& corners = set.m_PolyUVWIDs.emplace_back();
      corners.resize(poly.GetVertsNB());
      for (unsigned k = 0; k < poly.GetVertsNB(); ++k) corners[k] = poly.GetVertID(k);
    }
    // A mesh with fewer polygons than the file leaves the rest without UVs, so every list stays
    // aligned with the file's polygons.
    set.m_PolyUVWIDs.resize(ioPolys);
  }
  if (props) set.m_Properties = IslandData(mesh);
}

// Every UV set of the library rebuilt into work from its mesh.
void RebuildUVSets(CTalvoUV& library, CMeshIO& work, const CVal& params) {
  const bool props = params.Enabled(T_EXPORT_FILE_UVW_PROPS);
  const bool reframe = params.Exists(T_EXPORT_REFRAME_BOX);
  const CBox2D frame = reframe ? params.GetBox2D(T_EXPORT_REFRAME_BOX) : CBox2D();
  const CTable& sets = std::as_const(library).GetTable("UVSets");
  for (std::size_t i = 0; i < sets.Size(); ++i) {
    CMultiMeshUV& mesh = dynamic_cast<CMultiMeshUV&>(*library.SetTable("UVSets").SetAt(i));
    const std::string name = CVal::M2H(sets.GetNameAt(i));
    const unsigned long s = work.CreateUVSet(name);
    CMeshIOBase::CUVSet& set = work.SetUVSet(s);
    library.GetVars().SetInfoString("UV Set " + name);
    FillUVSet(set, mesh, work.m_Polygons.size(), reframe ? &frame : nullptr, props);
  }
}

// The id in work of the library's current UV set. CEx when there is none.
unsigned long CurrentSet(const CTalvoUV& library, const CMeshIO& work) {
  const std::string name = CVal::M2H(library.GetString("CurrentUVSetName"));
  if (work.GetUVSetsNB() == 0) throw CEx("Export: No UVSet present in CMeshIO. Did you forget to load a mesh?");
  const long id = work.FindUVSetID(name);
  if (id < 0) throw CEx("Export: The UVSet " + name + " is not found.");
  return static_cast<unsigned long>(id);
}

// Writes set s of work to path: an OBJ file (with the UVs as positions when asked), else through
// the FBX writer. The writer's code.
int WriteFile(CMeshIO& work, const CVal& params, const std::string& path, unsigned long s,
              NJIXTools::EWriteFailure& failure) {
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  if (EndsWithObj(path)) {
    if (!given(T_EXPORT_FILE_UVW_IN_XYZ)) return work.SaveToObjFile(path.c_str(), s, &failure);
    const CBox2D box = params.Exists(T_EXPORT_FILE_UVW_IN_XYZ_CROPPING_BOX)
                           ? params.GetBox2D(T_EXPORT_FILE_UVW_IN_XYZ_CROPPING_BOX)
                           : CBox2D();
    return work.SaveToObjFileUVin3DSpace(path.c_str(), box, s, &failure);
  }
  CMeshIOFBX::CFBXSaveOptions options;
  if (params.Exists(T_EXPORT_FILE_FBX_COMPATIBILITY))
    options.compatibility = params.GetString(T_EXPORT_FILE_FBX_COMPATIBILITY);
  if (params.Exists(T_EXPORT_FILE_FBX_FORMAT_DESCRIPTOR))
    options.formatDescriptor = params.GetString(T_EXPORT_FILE_FBX_FORMAT_DESCRIPTOR);
  options.useUVSetNames = given(T_EXPORT_FILE_FBX_USE_UV_SET_NAMES);
  options.uvwProps = given(T_EXPORT_FILE_UVW_PROPS);
  options.deleteUnusedUVSets = given(T_EXPORT_FILE_FBX_DELETE_UNUSED_UV_SETS);
  options.partialUVSets = given(T_EXPORT_FILE_FBX_PARTIAL_UV_SETS);
  return work.SaveToFBXFile(path, options, &failure);
}

}

void CTaskExport::Do(CTalvoUV& library) {
  const CVal& params = GetParams();
  const auto given = [&](const std::string& key) { return params.Enabled(key); };
  const bool vertexTable = given(T_EXPORT_INDEX_TABLE_VERTEX_IDS_TO_ISLAND_IDS);
  const bool polygonTable = given(T_EXPORT_INDEX_TABLE_POLYGON_IDS_TO_ISLAND_IDS);
  if (vertexTable || polygonTable) {
    SetOutput(IndexTables(std::as_const(library).GetMultiMesh(), vertexTable, polygonTable));
    return;
  }
  const bool fileMode = given(T_EXPORT_FILE_PATH);
  if (!fileMode && !given(T_EXPORT_DATA)) throw CEx("Exporting task parameters doesn't specify anything to export.");

  CMeshIO& kept = library.GetMeshIO();
  const std::unique_ptr<CMeshIO> work = WorkingCopy(kept);
  RebuildUVSets(library, *work, params);

  if (fileMode) {
    const std::string path = params.GetString(T_EXPORT_FILE_PATH);
    if (path.empty()) {
      ExportError(EXPORT_MISFORMED_PATH);
      return;
    }
    const unsigned long s = CurrentSet(library, *work);
    library.GetVars().SetInfoString("File Write");
    NJIXTools::EWriteFailure failure = NJIXTools::EWriteFailure::NONE;
    const std::vector<std::string> withoutNormals =
        EndsWithObj(path) ? std::vector<std::string>() : work->MeshesLosingNormals();
    const int code = WriteFile(*work, params, path, s, failure);
    ExportError(static_cast<EXPORT_TASK_ERRORS>(code), failure, path);
    if (code == EXPORT_OK && !withoutNormals.empty()) {
      std::string text;
      for (const std::string& mesh : withoutNormals)
        text += "The normals of the mesh '" + mesh +
                "' were not saved: only some of its polygons have normals, and an FBX mesh holds them on every "
                "corner or on none.\n";
      CRef output = GetOutput() && GetOutput()->IsTable() ? GetOutput() : CRef(VT_TABLE);
      output->Add(kWarningMsg, CRef(text));
      output->Add(kWarningCode, CRef(int(EXPORT_OK)));
      SetOutput(output);
    }
    return;
  }
  ExportData(library, *work, CurrentSet(library, *work));
}

void CTaskExport::ExportData(CTalvoUV& library, CMeshIO& work, unsigned long s) {
  CMeshIO& kept = library.GetMeshIO();
  CRef output(VT_TABLE);
  SetOutput(output);
  if (GetParams().Enabled(T_EXPORT_DATA_USE_IMPORTED_UVW_POLYGONS)) {
    std::vector<double> coords;
    int code = EXPORT_IMPOSED_POLYGON_LIST_SIZE;
    if (s < kept.GetUVSetsNB()) {
      const CMeshIOBase::CUVSet& reference = kept.GetUVSet(s);
      code = work.ExportUVWData(coords, reference.m_PolyUVWIDs, unsigned(reference.m_UVWs.size()), s);
    }
    output->Add(CVal::PathOf(TO_EXPORT_DATA_COORDS_UVW), CRef(std::move(coords)));
    ExportError(static_cast<EXPORT_TASK_ERRORS>(code));
  } else {
    std::vector<int> sizes;
    std::vector<int> ids;
    std::vector<double> coords;
    work.ExportUVWData(sizes, ids, coords, s);
    output->Add(CVal::PathOf(TO_EXPORT_DATA_POLY_SIZES), CRef(std::move(sizes)));
    output->Add(CVal::PathOf(TO_EXPORT_DATA_POLY_UVW_IDS), CRef(std::move(ids)));
    output->Add(CVal::PathOf(TO_EXPORT_DATA_COORDS_UVW), CRef(std::move(coords)));
  }
  const CMultiMeshUV& mesh = std::as_const(library).GetMultiMesh();
  std::vector<int> selected;
  for (unsigned v = 0; v < mesh.GetVertsNB(); ++v)
    if (mesh.GetVert(v).HasProperty(CVertexUV::PROPERTY_SELECTED)) selected.push_back(int(v));
  GetOutput()->Add(CVal::PathOf(TO_EXPORT_DATA_SELECTED_VERT_IDS), CRef(std::move(selected)));
}

}
