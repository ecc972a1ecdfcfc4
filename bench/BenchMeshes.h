#pragma once

// Library and mesh helpers of the table-printing benchmarks.

#include "lib/core/CLibStatus.h"
#include "lib/io/CMeshIOBase.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace NBenchMeshes {

// Sets a library up as the program does, with an undo history of `undoHistorySize` steps.
inline void Init(NJIX::CTalvoUV& library, int undoHistorySize)
{
  NJIX::CRef params(NJIX::VT_TABLE);
  params->Add("UndoHistorySize", NJIX::CRef(undoHistorySize));
  NJIX::CDataRepport report;
  library.Do(NJIX::CRef(new NJIX::CTaskInit(params)), report);
}

// A library set up as the program sets it up, with a short undo history.
inline std::unique_ptr<NJIX::CTalvoUV> NewLibrary()
{
  auto library = std::make_unique<NJIX::CTalvoUV>();
  Init(*library, 5);
  return library;
}

// The file's first UV set as the mesh: one vertex per UV id, so the UV seams are the mesh's seams;
// the UVs start as the file's.
inline void ImportFirstUVSet(NJIX::CMultiMeshUV& mesh, const NJIX::CMeshIOBase& io)
{
  const NJIX::CMeshIOBase::CUVSet& set = io.GetUVSet(0);
  {
    NJIX::CProgress progress;
    mesh.Import(progress, io.GetXYZForPolygonUVWs(0), set.m_PolyUVWIDs);
  }
  for (unsigned int v = 0; v < mesh.GetVertsNB() && v < set.m_UVWs.size(); ++v)
    mesh.GetVert(v).SetUVWNoVersionIncrement(set.m_UVWs[v].x, set.m_UVWs[v].y, 0.0);
  mesh.IncrementUVCoords();
}

// The mesh as OBJ with one UV per vertex (for ../shared/tools/uvmetrics.py); uvScale, when given,
// scales each vertex's UV about the origin.
inline void WriteOBJ(const NJIX::CMultiMeshUV& mesh, const std::filesystem::path& path,
                     const std::vector<double>* uvScale = nullptr, int precision = 6)
{
  std::ofstream out(path);
  out.precision(precision);
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const NJIX::CVector3& p = mesh.GetVert(v).Get3D();
    out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  for (unsigned int v = 0; v < mesh.GetVertsNB(); ++v) {
    const NJIX::CVector3& uv = mesh.GetVert(v).GetUVW();
    const double s = uvScale != nullptr ? (*uvScale)[v] : 1.0;
    out << "vt " << uv.x * s << ' ' << uv.y * s << '\n';
  }
  for (unsigned int polyID = 0; polyID < mesh.GetPolysNB(); ++polyID) {
    const NJIX::CPolyUV& poly = mesh.GetPoly(polyID);
    out << 'f';
    for (unsigned int k = 0; k < poly.GetVertsNB(); ++k)
      out << ' ' << poly.GetVertID(k) + 1 << '/' << poly.GetVertID(k) + 1;
    out << '\n';
  }
}

}
