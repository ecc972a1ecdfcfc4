/*
 * Renders the edges of a working set into an RGB picture and saves it as JPEG, and converts
 * lengths and print resolutions. Do picks the format from the file extension; DoJpeg checks size
 * and crop box, allocates the picture, has Draw fill it, and writes it unless an empty result is
 * to be skipped. Draw takes its pixel size from the image it is given, not from the parameters, so
 * it also works on a picture made elsewhere.
 */
#include "lib/files/CTaskRasterExport.h"

#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/files/CRGBImage.h"
#include "lib/geometry/GeoTools.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace NJIX {

namespace {

// 1000 / 25.4, from the 25.4 mm of an inch.
constexpr double kInchesPerMetre = 39.3700787402;

CTaskRasterExportParams Validated(const CRef& params) {
  return params ? CTaskRasterExportParams(*params) : CTaskRasterExportParams(VP_ADDDEFAULT);
}

// One side of the picture in whole pixels, 0 when it is out of range (NaN included).
unsigned WholePixels(double value) {
  // Fractions are cut before the range test: 0.9 becomes 0 and is refused, 65535.7 becomes 65535
  // and passes. The negated condition is what catches NaN, which fails both comparisons.
  const double whole = std::trunc(value);
  if (!(whole >= 1.0 && whole <= CTaskRasterExport::kMaxSide)) return 0;
  return static_cast<unsigned>(whole);
}

// A clipped UV coordinate (0 to 1) to a pixel index along a side of `last` + 1 pixels.
std::int32_t ToPixel(double t, unsigned last) {
  // Scaling by the last index keeps t = 1 within the picture: with 100 pixels, 1.0 gives 99 and
  // 0.5 gives 49 (49.5 cut).
  return static_cast<std::int32_t>(std::clamp(t, 0.0, 1.0) * last);
}

}  // namespace

// --- construction

CTaskRasterExport::CTaskRasterExport(const CRef& params)
    : CTask(TASKDATA_NONE, "Raster Export", false), m_params(Validated(params)) {}

CTaskRasterExport::CTaskRasterExport(const CTaskRasterExport& other) = default;

CTaskRasterExport::~CTaskRasterExport() = default;

CVal* CTaskRasterExport::Clone() const {
  CTaskRasterExport* const clone = new CTaskRasterExport(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

// --- running

void CTaskRasterExport::Do(CTalvoUV& library) {
  CTask::Do(library);
  const std::string& path = m_params.GetString("FilePath");
  const std::size_t dot = path.rfind('.');
  // A dot in a folder name counts as well: "dir.v2/layout" yields "v2/layout", which is not
  // recognized.
  const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
  if (extension == "jpg" || extension == "jpeg") {
    DoJpeg(library);
  } else if (extension == "tif" || extension == "tiff") {
    DoTiff(library);
  } else {
    library.Log(CVal(std::string("File extension is not recognized.")), CTalvoUV::LOG_ERROR);
  }
  CTask::EndDo(library);
}

void CTaskRasterExport::DoTiff(CTalvoUV&) { throw CEx("LibTiff is not compiled into the TalvoUV library."); }

void CTaskRasterExport::PictureSize(unsigned& width, unsigned& height) const {
  const double givenWidth = m_params.GetDouble("Width");
  const double givenHeight = m_params.GetDouble("Height");
  // Both sides can be in range and still fail together: 40000 x 35000 needs 4.2e9 bytes and
  // passes, 40000 x 36000 needs 4.32e9 and exceeds 2^32.
  width = WholePixels(givenWidth);
  height = WholePixels(givenHeight);
  // Three bytes a pixel, counted in 64 bits: the buffer must stay below 4 GiB.
  if (width == 0 || height == 0 || 3ull * width * height >= (1ull << 32))
    throw CEx("The picture size " + std::to_string(givenWidth) + " x " + std::to_string(givenHeight) +
              " cannot be exported: width and height must be from 1 to 65535 pixels, with fewer than "
              "1,431,655,766 pixels in all.");
}

NLayoutDraw::CUVFrame CTaskRasterExport::Frame() const {
  if (!m_params.Enabled("CroppingBox")) return NLayoutDraw::UnitFrame();
  return NLayoutDraw::CropFrame(m_params.GetBox2D("CroppingBox"), "CroppingBox");
}

bool CTaskRasterExport::Draw(const CTalvoUV& library, CRGBImage& image) const {
  const NLayoutDraw::CUVFrame frame = Frame();
  const bool frontierOnly = m_params.Enabled("FrontierOnly");
  // The sides are unsigned, so subtracting 1 from 0 would wrap to a huge last index.
  if (image.GetWidth() == 0 || image.GetHeight() == 0) return false;
  const unsigned lastColumn = image.GetWidth() - 1;
  const unsigned lastRow = image.GetHeight() - 1;

  const CMultiMeshUV& mesh = library.GetMultiMesh();
  bool drawn = false;
  for (const unsigned int islandID : mesh.WorkingSetIDs(m_params.GetString("WorkingSet"))) {
    const CSubMesh& island = mesh.GetSubMesh(islandID);
    for (unsigned int edgeID = 0; edgeID < island.GetEdgesNB(); ++edgeID) {
      const CEdgeUV& edge = island.GetEdge(edgeID);
      const unsigned int props = edge.GetProperties();
      if ((props & NLayoutDraw::kEdgeDiagonal) != 0) continue;
      if (frontierOnly && (props & (NLayoutDraw::kEdgeBorder | NLayoutDraw::kEdgeVirtualBorder)) == 0) continue;
      const CVector2 p0 = frame(edge.GetVert(0).GetUVW());
      const CVector2 p1 = frame(edge.GetVert(1).GetUVW());
      double x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
      // NaN would pass through the clamp in ToPixel, and its cast to an integer is undefined.
      if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
      // Tests the four corners of the edge's bounding box, not just its ends: from (-0.2, 0.5) to
      // (0.5, 1.2) both ends lie outside, but the corner (0.5, 0.5) is inside and the edge is
      // kept.
      if (!NLayoutDraw::StrictlyInside(x0, y0) && !NLayoutDraw::StrictlyInside(x1, y0) &&
          !NLayoutDraw::StrictlyInside(x0, y1) && !NLayoutDraw::StrictlyInside(x1, y1))
        continue;
      NGeo::CropUV(x0, y0, x1, y1);
      // Row 0 is the top of the picture while v grows upwards, hence 1 - y: v = 1 lands on row 0.
      const CPixelC from{ToPixel(x0, lastColumn), ToPixel(1.0 - y0, lastRow)};
      const CPixelC to{ToPixel(x1, lastColumn), ToPixel(1.0 - y1, lastRow)};
      image.WriteLine(from, to, 255, 255, 255);
      drawn = true;
    }
  }
  return drawn;
}

void CTaskRasterExport::DoJpeg(CTalvoUV& library) {
  unsigned width = 0;
  unsigned height = 0;
  PictureSize(width, height);
  // Called only for its exception: a bad crop box is reported before the picture buffer is
  // allocated.
  Frame();
  CRGBImage image(width, height);
  const bool drawn = Draw(library, image);
  // Leaves before the encoder is called, so a file already at the path is not touched.
  if (m_params.Enabled("NoExportIfEmpty") && !drawn) return;
  const std::string& path = m_params.GetString("FilePath");
  if (!image.WriteJpeg(path.c_str()))
    throw CEx("The JPEG encoder could not write the picture to " + path + "; no file was written.");
}

// --- unit conversions

double CTaskRasterExport::Convert(UNITS from, UNITS to, RESOLUNITS resolutionUnit, double resolution, double value) {
  if (from == UNIT_NONE || to == UNIT_NONE) return value;
  // Lengths go through pixels, using pixels per metre: 10 mm at 300 per inch is 300 * 39.37 =
  // 11811 per metre, so 118.11 pixels. RESOLUNIT_NONE counts as per millimetre here. A length as
  // target divides by perMetre, so the resolution must not be 0.
  double perMetre = 0.0;
  switch (resolutionUnit) {
    case RESOLUNIT_PER_CM: perMetre = resolution * 100.0; break;
    case RESOLUNIT_PER_MM:
    case RESOLUNIT_NONE: perMetre = resolution * 1000.0; break;
    case RESOLUNIT_PER_INCH: perMetre = resolution * kInchesPerMetre; break;
  }
  double pixels = value;
  if (from == UNIT_MILLIMETRES) pixels = value * perMetre / 1000.0;
  else if (from == UNIT_INCHES) pixels = value * perMetre / kInchesPerMetre;
  switch (to) {
    case UNIT_PIXELS: return pixels;
    case UNIT_MILLIMETRES: return pixels / perMetre * 1000.0;
    case UNIT_INCHES: return pixels / perMetre * kInchesPerMetre;
    default: return 0.0;
  }
}

double CTaskRasterExport::Convert(RESOLUNITS from, RESOLUNITS to, double value) {
  if (from == RESOLUNIT_NONE || to == RESOLUNIT_NONE) return value;
  // Pixels per millimetre is the common step: 300 per inch becomes 300 * 39.37 / 1000 = 11.811,
  // and from there 118.11 per centimetre.
  double perMillimetre = value;
  if (from == RESOLUNIT_PER_CM) perMillimetre = value / 10.0;
  else if (from == RESOLUNIT_PER_INCH) perMillimetre = value * kInchesPerMetre / 1000.0;
  switch (to) {
    case RESOLUNIT_PER_CM: return perMillimetre * 10.0;
    case RESOLUNIT_PER_MM: return perMillimetre;
    case RESOLUNIT_PER_INCH: return perMillimetre / kInchesPerMetre * 1000.0;
    default: return 0.0;
  }
}

}  // namespace NJIX
