#pragma once

#include "lib/core/CMVector.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/io/CMeshIOBase.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CMeshUV.h"
#include "lib/mesh/CTopoError.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class CLibStatus;
class CMeshIO;
class CMultiMeshUV;
class CTalvoUV;

// Brings a mesh into the library, from a file (OBJ; other extensions go to the FBX reader) or from
// number arrays, and builds the 3D mesh and one
// mesh per UV set from the loaded data. In data mode the arrays may instead overwrite the UVs of the
// current mesh, set single corners or add data maps; a run that only sets UVs of the current mesh
// is undoable (EditsCurrentUVs).
//
// A load is all or nothing: the new meshes are built aside and installed together only when every
// build succeeded, so a failing load (reader code, topology error, bad data, exception) leaves
// "Mesh", "UVSets", "CurrentUVSetName", the mesh IO data and the undo history as they were. Every id
// and length that comes from a file or a script is checked before it is used.
class CTaskImport : public CTask {
public:
  // Validates params against CTaskImportParams (unknown key: CExNotFound) and checks the modes:
  // CCodeEx for "File.XYZ" with "File.UVWProps" and for "File" with "Data". Sets "Flush" when a file
  // build is asked ("File.XYZ" or "File.XYZUVW") and the snapshot kind from the parameters.
  explicit CTaskImport(CRef params);
  CTaskImport(const CTaskImport& other) = default;
  ~CTaskImport() override;
  CVal* Clone() const override;

  void Do(CTalvoUV& library) override;
  // Without a snapshot list, records the UVWs of every island (hidden ones included).
  void StoreUndoCoordinates(CTalvoUV& library, const std::vector<std::uint32_t>* islandIDs) override;
  // True for a data run that only sets UVs of the current mesh ("Data.CoordsUVW", "Data.CoordsUVWPartial"
  // or "Data.CoordsUVWInternalPath", with no file, mesh arrays or maps): such a run is undoable
  // and takes the coordinates snapshot.
  bool EditsCurrentUVs() const;
  // "File.Path" when given, else "Mesh not loaded from the file system".
  std::string GetFilePath() const;
  const CVal& GetParams() const { return Get("Params"); }

  // The message of a load report code (reader, ImportData) and whether it is an error; empty for
  // codes that report nothing here. withAdvice appends the re-export advice to the codes 2 to 5.
  static std::string LoadReportText(int code, const std::string& path, bool withAdvice, bool& isError);

  // --- mesh builders
  // The 3D mesh from the IO object's positions and polygons (UVs = 3D positions moved to the
  // origin, normalised with "NormalizeUVW"), its topology warnings in output, and with
  // "File.ImportGroups" the file's name tables. A null handle after an unfixable topology error
  // ("Error" in output).
  // `plan`: the import's plan made ahead from io's points and polygons (CMeshUV::PlanImport), if any.
  static CRef BuildMeshFromMeshIO(CTalvoUV& library, CMeshIO& io, const CVal& params, CRef output,
                                  CMeshUV::SImportPlan* plan = nullptr);
  // The mesh of UV set s: the 3D mesh cut along the set's seams with the set's UVWs, seam twins
  // linked and, with "File.UVWProps", the island data the set carries. Reads this task's "Params"
  // and writes its output. A null handle after an unfixable topology error. CEx for island data
  // whose ids or sizes do not fit the mesh.
  CRef BuildMeshFromMeshIOUVSet(CTalvoUV& library, CMeshIO& io, CMultiMeshUV& mesh3D, unsigned long s);
  // The seams of a UV set over its 3D mesh: the edges of two triangles whose sides carry
  // different UVWs (appended in id order), each with its two sides (polygon, loop position) twice.
  static void FindSeamEdges(const CMultiMeshUV& mesh, const std::vector<CMeshIOBase::CPolygon>& uvPolys,
                            std::vector<unsigned>& cut, std::vector<std::array<unsigned, 4>>& cutSides);
  // Adds to each record the positions of its vertices and their ids in the file's numbering
  // (filePolygons: per mesh polygon, the file ids of its corners).
  static void UpgradeTopoErrors(CTopoErrors& errors, const CMultiMeshUV& mesh,
                                const std::vector<CMVector<4u, unsigned int>>& filePolygons);
  // Copies the IO object's object, material, smoothing-group and group tables into the mesh (names
  // become tree keys there: '.' written ':'). CCodeEx when a table does not have one entry per
  // ordinary polygon.
  static void TransferPolyGroups(CMultiMeshUV* mesh, const CMeshIO& io);
  // Appends the mesh vertex of every corner that uses each of the UVW ids of set s.
  static void ConvertOrigVertIDsToNewVertIDs(const std::vector<int>& uvwIDs, const CMeshIO& io,
                                             std::vector<int>& result, const CMultiMeshUV& mesh, unsigned long s);

  // --- a file's meshes built aside
  // What a file's import builds before it is installed: the parameters it was built for (as the
  // task holds them), the sets' meshes, the current one and its name, the output the builds wrote
  // and the warnings they would log.
  struct SBuilt {
    CRef params;
    CRef sets;
    CRef mesh;
    std::string current;
    CRef output;
    std::vector<std::string> warnings;
  };
  // The meshes Do would build for these parameters from io (a file read whole, reader code 0) and
  // the plan made from it, built with no library: below no parent, reporting to a status of their
  // own. Only a file's import with its UV sets ("File.XYZUVW") is built so; null for any other task,
  // for a build that met an error or threw (Do meets it again in turn and reports it). May run on
  // any thread: it touches nothing but io, the plan and what it makes.
  static std::shared_ptr<SBuilt> BuildAside(const CVal& params, CMeshIO& io, CMeshUV::SImportPlan* plan);

private:
  // Where the builds run: the parent of the meshes while they are built, the status their steps
  // report to, and where a warning for the log goes.
  struct SSite {
    CVal* parent = nullptr;
    CLibStatus& status;
    std::function<void(const std::string&)> warn;
  };
  static SSite SiteOf(CTalvoUV& library);
  // beside, when given, runs on the pool once the mesh's records are built, while its box, groups
  // and island ids are set (they write no edge, triangle or polygon record); ended before the
  // return.
  static CRef BuildMeshFromMeshIOAt(const SSite& site, CMeshIO& io, const CVal& params, CRef output,
                                    CMeshUV::SImportPlan* plan,
                                    const std::function<void(const CMultiMeshUV&)>& beside = {});

  // What reading the input gave (CTaskImportExport.cpp).
  struct CLoad;
  // Do's steps: the file or the data arrays read into io; the load's report into the output (false
  // after an error); the new meshes built aside and installed together (false when a build failed);
  // the current mesh's UVs set from the data.
  void ReadInput(CTalvoUV& library, CMeshIO& io, CLoad& load);
  void ReadFile(CTalvoUV& library, CMeshIO& io, CLoad& load);
  void ReadData(CMeshIO& io, CLoad& load);
  bool ReportLoad(const CLoad& load);
  // built: the meshes built aside from the same read for the same parameters, installed instead.
  bool BuildMeshes(CTalvoUV& library, CMeshIO& io, CMeshUV::SImportPlan* plan, SBuilt* built);
  // The new meshes into built; false when a build failed.
  bool MakeMeshes(const SSite& site, CMeshIO& io, CMeshUV::SImportPlan* plan, SBuilt& built);
  // The table of the UV sets' meshes over a fresh 3D mesh; null after an unfixable topology error.
  CRef BuildUVSetMeshes(const SSite& site, CMeshIO& io, CMeshUV::SImportPlan* plan);
  void SetCurrentUVs(CTalvoUV& library);
  // The corners kept at path in the library's tree, when they are there and fit the mesh; else an
  // error in the output and nothing changed.
  void SetCornersFromTree(CTalvoUV& library, const std::string& path);
  // The UV-set build on base (the 3D mesh), which it takes over when takeBase, else copies.
  // The seams of a set found ahead on the base's records (FindSeamEdges), taken instead of a search.
  struct SSeams {
    std::vector<unsigned> cut;
    std::vector<std::array<unsigned, 4>> sides;
  };
  CRef BuildUVSetMesh(const SSite& site, CMeshIO& io, const CRef& base, bool takeBase, unsigned long s,
                      SSeams* found = nullptr);
  // Steps 6 to 9 of a data-mode run on the current mesh.
  void OverwriteUVs(CTalvoUV& library);
  void SetCorners(CTalvoUV& library, const CVal& table, const std::string& what);
  // Why a table of whole islands' corners (kept by the automatic seams) does not fit the mesh:
  // bad ids, a vertex given two positions, a vertex of a reached island left out; "" when it fits.
  static std::string WholeIslandsMismatch(CTalvoUV& library, const CVal& table);
  void AddMaps(CTalvoUV& library);
  // Island data of set s's properties tree applied to the new mesh (checked before any change).
  // vertexOf: the mesh vertex of every UVW id of the set (NO_PRIM_ID for none).
  void ApplyIslandData(const SSite& site, CMultiMeshUV& mesh, const CMeshIOBase::CUVSet& set,
                       const std::vector<unsigned>& vertexOf);
};

// Codes of the export failures (ExportError gives their messages).
enum EXPORT_TASK_ERRORS : int {
  EXPORT_OK = 0,
  EXPORT_MISFORMED_PATH = 1,
  EXPORT_UNKNOWN_EXTENSION = 2,
  EXPORT_CANNOT_OPEN = 3,
  EXPORT_IMPOSED_POLYGON_SIZE = 4,
  EXPORT_IMPOSED_POLYGON_LIST_SIZE = 5,
  EXPORT_IMPOSED_UVW_LIST_SIZE = 6,
  EXPORT_INVALID_FILE_VERSION = 7,
  EXPORT_INSUFFICIENT_MEMORY = 8,
  EXPORT_INVALID_PARAMETER = 9,
  EXPORT_INVALID_FILE = 10,
  EXPORT_INDEX_OUT_OF_RANGE = 11,
  EXPORT_PASSWORD_ERROR = 12,
  EXPORT_FBX_NOT_COMPILED = 13
};

// Takes the mesh out of the library: every UV set to a file (OBJ, OBJ with the UVs as positions, or
// the FBX writer), the current set as number arrays ("Data"), or the island of every vertex and
// polygon ("IndexTable"). Works on a copy of the library's IO object whose UV sets are rebuilt
// from the library's UV-set meshes, so the kept data never changes. Not undoable, no snapshot.
class CTaskExport : public CTask {
public:
  // Validates params against CTaskExportParams (unknown key: CExNotFound).
  explicit CTaskExport(CRef params);
  CTaskExport(const CTaskExport& other) = default;
  ~CTaskExport() override;
  CVal* Clone() const override;

  void Do(CTalvoUV& library) override;
  // Code 0 does nothing; any other replaces the output by {"Error": {"Msg", "Code"}}. A file that
  // could not be written (3) because it is read-only or the disk is full (failure) gets a message
  // that says so, code 3 all the same.
  void ExportError(EXPORT_TASK_ERRORS code, NJIXTools::EWriteFailure failure = NJIXTools::EWriteFailure::NONE,
                   const std::string& path = {});
  static std::string ExportErrorText(EXPORT_TASK_ERRORS code);
  // "File.Path" when given, else "".
  std::string GetFilePath() const;
  const CVal& GetParams() const { return Get("Params"); }

private:
  // The data mode's output: set s of work as number arrays (or its UVWs over the imported
  // polygons), and the selected vertices.
  void ExportData(CTalvoUV& library, CMeshIO& work, unsigned long s);
};

}
