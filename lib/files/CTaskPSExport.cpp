/*
 * Turns the UV layout of a library's working set into EPS text and writes it to disk. The
 * parameters fix the page scale, line style and optional crop; BuildText then walks the islands,
 * polygons before borders, and sends each mesh point through SPage, which maps it, scales it and
 * notes whether a tested one fell inside. Do has the complete text in hand before it touches the
 * file, and takes an empty text to mean that nothing is to be written.
 */
#include "lib/files/CTaskPSExport.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CVector3.h"
#include "lib/core/NMiscTools.h"
#include "lib/core/TaskConstants.h"
#include "lib/files/NLayoutDraw.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/params/CTaskParams.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace NJIX {

namespace {

// Bits of "Flags", tested independently: 14 = 2 + 4 + 8 draws polygon outlines through the crop
// box and writes nothing when no tested point falls inside.
constexpr int kFlagBorders = 1;
constexpr int kFlagPolygons = 2;
constexpr int kFlagCrop = 4;
constexpr int kFlagSkipEmpty = 8;

const char* const kOpenError = "Failed to open file for writing, please check access rights.";

// printf's %g: six significant digits, no trailing zeros, '.' whatever the process locale.
void AppendNumber(std::string& text, double value) {
  // Six significant digits with sign and exponent stay well below 32 characters (-1.23457e-300
  // takes 13), so result.ec is not checked. to_chars writes no terminating null, hence the append
  // by range.
  char buffer[32];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
  text.append(buffer, result.ptr);
}

// A page extent as the whole number of points that holds it (negative and unbounded sizes give 0).
void AppendWholePoints(std::string& text, double value) {
  // 100.2 gives 101. The cap keeps the cast below within long long, as converting a double out of
  // its range is undefined.
  const double whole = std::isfinite(value) && value > 0.0 ? std::min(std::ceil(value), 9.0e15) : 0.0;
  text += std::to_string(static_cast<long long>(whole));
}

// The drawing state of one export: page scale, crop frame and whether a drawn point fell inside.
struct SPage {
  double sx = 0.0;
  double sy = 0.0;
  NLayoutDraw::CUVFrame frame;
  bool inside = true;

  // "X Y " of a UV, and its strict-inside test after cropping.
  void AppendPoint(std::string& text, const CVector3& uvw, bool testInside) {
    // The frame works in UV units, the scale in points: with a crop box from 0.25 to 0.75 and sx
    // 100, u = 0.5 stays 0.5 and is written as 50. Points outside the page are written too, as
    // nothing is clipped here.
    const CVector2 uv = frame(uvw);
    AppendNumber(text, uv.x * sx);
    text += ' ';
    AppendNumber(text, uv.y * sy);
    text += ' ';
    if (testInside && NLayoutDraw::StrictlyInside(uv.x, uv.y)) inside = true;
  }
};

CTaskPSExport::CParams Validated(const CRef& params) {
  return params ? CTaskPSExport::CParams(*params) : CTaskPSExport::CParams(VP_ADDDEFAULT);
}

}  // namespace

// --- parameters

CRef CTaskPSExport::CParams::Definition() {
  // The key names must match those that BuildText and Do read.
  static const std::string kFilePath = "#FilePath string \"\"";
  static const std::string kFlags = "#Flags int 3";
  static const std::string kCropBox = "#CropBox box2d 0 1 0 1";
  static const std::string kSizeX = "#SizeX double 100.0";
  static const std::string kSizeY = "#SizeY double 100.0";
  static const std::string kOffset = "#Offset double 5.0";
  static const std::string kWidthInside = "#WidthInside double 1.0";
  static const std::string kColFrontier = "#ColFrontier vector3d 0.5 0.5 0.5";
  return NTaskParams::BuildDefinition({kFilePath, T_PSEXPORT_WORKING_SET, kFlags, kCropBox, kSizeX, kSizeY,
                                       kOffset, kWidthInside, kColFrontier});
}

CTaskPSExport::CParams::CParams(const CVal& given) : CVal(*NTaskParams::Validate(Definition(), given)) {}
CTaskPSExport::CParams::CParams(VALPROPS mask) : CVal(*NTaskParams::Filter(Definition(), mask)) {}
CTaskPSExport::CParams::~CParams() = default;
CVal* CTaskPSExport::CParams::Clone() const { return NTaskParams::CloneRecord(*this); }

// --- construction

CTaskPSExport::CTaskPSExport(const CRef& params)
    : CTask(TASKDATA_NONE, "Postscript Export", false), m_params(Validated(params)) {}

CTaskPSExport::CTaskPSExport(const CTaskPSExport& other) = default;

CTaskPSExport::~CTaskPSExport() = default;

CVal* CTaskPSExport::Clone() const {
  CTaskPSExport* const clone = new CTaskPSExport(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// --- running

std::string CTaskPSExport::BuildText(const CTalvoUV& library) const {
  const int flags = m_params.GetInt("Flags");
  SPage page;
  // Passing through float drops tiny excesses before the bounding box is rounded up: 100.000001
  // becomes 100 and not a page of 101 points.
  page.sx = static_cast<float>(m_params.GetDouble("SizeX"));
  page.sy = static_cast<float>(m_params.GetDouble("SizeY"));
  const double lineWidth = static_cast<float>(m_params.GetDouble("WidthInside"));
  const CVector3 colour = m_params.GetVector3D("ColFrontier");
  // Without the crop bit, inside keeps its initial true, so bit 8 can hold back an export only
  // together with bit 4.
  if ((flags & kFlagCrop) != 0) {
    page.frame = NLayoutDraw::CropFrame(m_params.GetBox2D("CropBox"), "CropBox");
    page.inside = false;
  }

  // Readers of the structuring comments want whole points in %%BoundingBox: the page rounded out,
  // its exact size beside it.
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 ";
  AppendWholePoints(text, page.sx);
  text += ' ';
  AppendWholePoints(text, page.sy);
  text += "\n%%HiResBoundingBox: 0 0 ";
  AppendNumber(text, page.sx);
  text += ' ';
  AppendNumber(text, page.sy);
  text += "\n";
  AppendNumber(text, 0.0);
  text += ' ';
  AppendNumber(text, 0.0);
  text += " translate\n";
  for (double component : {colour.x, colour.y, colour.z}) {
    AppendNumber(text, component);
    text += ' ';
  }
  text += "setrgbcolor\n";
  AppendNumber(text, lineWidth);
  // The segments of both passes gather in this one path, painted by a single stroke with the
  // colour and width set above.
  text += " setlinewidth\n[ ] 0 setdash\nnewpath\n";

  const CMultiMeshUV& mesh = library.GetMultiMesh();
  const std::vector<unsigned int> islandIDs = mesh.WorkingSetIDs(m_params.GetString("WorkingSet"));
  if ((flags & kFlagPolygons) != 0) {
    for (const unsigned int islandID : islandIDs) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      for (unsigned int polyID = 0; polyID < island.GetPolysNB(); ++polyID) {
        const CPolyUV& poly = island.GetPoly(polyID);
        const unsigned int cornersNB = poly.GetVertsNB();
        // Each corner is the lineto end of one segment, and testing that end alone covers every
        // corner once. The modulo closes the outline: in a triangle, corner 2 draws from vertex 0
        // to vertex 2.
        for (unsigned int corner = 0; corner < cornersNB; ++corner) {
          page.AppendPoint(text, poly.GetVert((corner + 1) % cornersNB).GetUVW(), false);
          text += "moveto ";
          page.AppendPoint(text, poly.GetVert(corner).GetUVW(), true);
          text += "lineto ";
        }
      }
    }
  }
  if ((flags & kFlagBorders) != 0) {
    for (const unsigned int islandID : islandIDs) {
      const CSubMesh& island = mesh.GetSubMesh(islandID);
      for (unsigned int edgeID = 0; edgeID < island.GetEdgesNB(); ++edgeID) {
        const CEdgeUV& edge = island.GetEdge(edgeID);
        if ((edge.GetProperties() & (NLayoutDraw::kEdgeBorder | NLayoutDraw::kEdgeVirtualBorder)) == 0) continue;
        page.AppendPoint(text, edge.GetVert(0).GetUVW(), true);
        text += "moveto ";
        page.AppendPoint(text, edge.GetVert(1).GetUVW(), false);
        text += "lineto ";
      }
    }
  }
  text += "stroke\n";
  // Decided only now because either pass may have set inside; the text built so far is dropped.
  if ((flags & kFlagSkipEmpty) != 0 && !page.inside) return {};

  // The page frame is a separate path with its own colour and width, and its points bypass
  // AppendPoint, so it never counts as content.
  text += "0 0 0 setrgbcolor\n0.5 setlinewidth\n[ ] 0 setdash\nnewpath\n0  0  moveto\n";
  AppendNumber(text, page.sx);
  text += "  0  lineto\n";
  AppendNumber(text, page.sx);
  text += ' ';
  AppendNumber(text, page.sy);
  text += "  lineto\n0 ";
  AppendNumber(text, page.sy);
  text += " lineto\nclosepath\nstroke\nshowpage\n";
  return text;
}

void CTaskPSExport::Do(CTalvoUV& library) {
  CTask::Do(library);
  const std::string text = BuildText(library);
  // An empty text skips the write without an error, and EndDo still runs.
  if (!text.empty() && !NJIXTools::ReplaceFile(m_params.GetString("FilePath").c_str(), text)) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError(kOpenError, 0);
  }
  CTask::EndDo(library);
}

}  // namespace NJIX
