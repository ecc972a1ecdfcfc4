#pragma once

#include "lib/core/CRef.h"
#include "lib/files/NLayoutDraw.h"
#include "lib/library/CTask.h"
#include "lib/params/CTaskParamsIO.h"

namespace NJIX {

class CRGBImage;
class CTalvoUV;

// Draws the UV layout of a set of islands as white lines on a black picture and writes it as a
// JPEG file chosen by the extension of "FilePath" ("jpg"/"jpeg", exact case; "tif"/"tiff" are
// refused). The unit UV square (or "CroppingBox") fills the picture, v = 1 on the top row. Also
// offers the unit conversions of the exporter panel. Reads the library's mesh and changes nothing;
// takes no undo snapshot and is not undoable.
class CTaskRasterExport : public CTask {
public:
  // Length units of Convert.
  enum UNITS : int { UNIT_PIXELS = 0, UNIT_MILLIMETRES = 1, UNIT_INCHES = 2, UNIT_NONE = 3 };
  // Print resolution units of Convert: pixels per centimetre, millimetre, inch; no conversion.
  enum RESOLUNITS : int { RESOLUNIT_PER_CM = 0, RESOLUNIT_PER_MM = 1, RESOLUNIT_PER_INCH = 2, RESOLUNIT_NONE = 3 };
  // Largest picture side, in pixels.
  static constexpr unsigned kMaxSide = 65535;

  // --- construction
  // Validates params against CTaskRasterExportParams (an unknown key: CExNotFound naming it; a
  // null handle gives the defaults). No snapshots, name "Raster Export", not undoable.
  explicit CTaskRasterExport(const CRef& params);
  CTaskRasterExport(const CTaskRasterExport& other);
  ~CTaskRasterExport() override;
  CVal* Clone() const override;

  // --- running
  // By the text after the last '.' of "FilePath" (the whole path without '.'): DoJpeg, DoTiff, or
  // the error log line "\"File extension is not recognized.\"" and nothing else.
  void Do(CTalvoUV& library) override;
  using CTask::EndDo;
  // Always CEx: this library writes no TIFF.
  virtual void DoTiff(CTalvoUV& library);
  // Draws the picture and writes it (see Draw). With "NoExportIfEmpty" and nothing drawn, no file.
  // CEx before anything is drawn for a size outside 1 to 65535 pixels per side or of 2^32 bytes or
  // more, and for a "CroppingBox" without area; CEx when the encoder fails or the file cannot be
  // written, leaving no file (the previous one stays as it was).
  virtual void DoJpeg(CTalvoUV& library);
  // Draws the working set's edges into the picture at its size and answers whether a line was
  // drawn: edges that have a corner of their box strictly inside the unit square, clipped to it;
  // polygon diagonals never, and with "FrontierOnly" only border edges. Edges with a non-finite
  // UV are skipped. CEx for a "CroppingBox" without area, before anything is drawn.
  bool Draw(const CTalvoUV& library, CRGBImage& image) const;

  // --- unit conversions of the exporter panel
  // A length from one unit to another at a print resolution; unit 3 on either side returns value.
  static double Convert(UNITS from, UNITS to, RESOLUNITS resolutionUnit, double resolution, double value);
  // A print resolution from one unit to another; unit 3 on either side returns value.
  static double Convert(RESOLUNITS from, RESOLUNITS to, double value);

  const CTaskRasterExportParams& GetParams() const { return m_params; }

private:
  // "Width" and "Height" as whole pixels, checked.
  void PictureSize(unsigned& width, unsigned& height) const;
  // The crop frame of "CroppingBox", the unit frame without it.
  NLayoutDraw::CUVFrame Frame() const;

  CTaskRasterExportParams m_params;
};

}  // namespace NJIX
