#pragma once

#include "lib/core/CRef.h"
#include "lib/core/CVal.h"
#include "lib/library/CTask.h"

#include <string>

namespace NJIX {

class CTalvoUV;

// Draws the UV layout of a set of islands into an Encapsulated PostScript file: island borders
// and polygon outlines as stroked segments, optionally through a crop box, inside a black frame.
// The unit UV square (or the crop box) spans "SizeX" by "SizeY" points from the lower left corner.
// Reads the library's mesh and changes nothing; takes no undo snapshot and is not undoable.
class CTaskPSExport : public CTask {
public:
  // Validated parameters. Every key has a default: "FilePath" "" (the file to write),
  // "WorkingSet" "Visible", "Flags" 3 (1 borders, 2 polygon outlines, 4 crop, 8 write nothing when
  // no drawn point lies inside the page), "CropBox" (0, 1, 0, 1), "SizeX" and "SizeY" 100 points,
  // "Offset" 5 (unused), "WidthInside" 1 point of line width, "ColFrontier" (0.5, 0.5, 0.5).
  class CParams : public CVal {
  public:
    static CRef Definition();
    explicit CParams(const CVal& given);
    explicit CParams(VALPROPS mask);
    CParams(const CParams& other) = default;
    ~CParams() override;
    CVal* Clone() const override;
  };

  // --- construction
  // Validates a copy of params (an unknown key: CExNotFound naming it; a null handle gives the
  // defaults). No snapshots, name "Postscript Export", not undoable.
  explicit CTaskPSExport(const CRef& params);
  CTaskPSExport(const CTaskPSExport& other);
  ~CTaskPSExport() override;
  CVal* Clone() const override;

  // --- running
  // Builds the EPS text and writes it to "FilePath" through a temporary file renamed into place.
  // A file that cannot be written leaves no file and replaces the output by "Error" {"Msg",
  // "Code" 0}. With "Flags" bit 8 and nothing inside the page nothing is written, without error.
  // CExBadType for a "CropBox" that is no box (with bit 4), CEx for one without area.
  void Do(CTalvoUV& library) override;
  using CTask::EndDo;

  // --- access
  // The EPS text for the library's mesh, or empty when bit 8 finds nothing inside the page.
  std::string BuildText(const CTalvoUV& library) const;
  const CParams& GetParams() const { return m_params; }

private:
  CParams m_params;
};

}  // namespace NJIX
