#pragma once

#include "app/base/CAppData.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/params/CTaskParamsSelect.h"

#include <future>

class wxCloseEvent;

// The "Auto Seams" panel (feature 344): one of six automatic seam tools (the master tool), its
// options and the common post-processing, and three buttons: Select (the seam edges), Flatten
// (select, cut, load the pipeline's own UVs) and Pack (Flatten, then distribute and pack). Every
// option is a variable below "Vars.AutoSelect."; the panel keeps none of them. UI thread.
class CFeatureAutoSelect : public CFeaturePanel {
public:
  using VIEWPORTS = CAppData::VIEWPORTS;

  // Registers the 58 controls; with a parent, also makes its window there as a top-level frame.
  explicit CFeatureAutoSelect(wxWindow* parent = nullptr, int id = 0);

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Select (544), Flatten (592) and Pack (600) queue their sequences; other ids queue nothing.
  void OnCommandEvent(CCommandEvent& event) override;
  // At the end of the selection of a Flatten or Pack: when it stored no UVs (failed, stopped), the
  // rest of the sequence is dropped, so that nothing is cut or loaded. A selection that ended or
  // went out of the queue unseen decides nothing for the commands that come later.
  void UpdateFromData(const NJIX::CRef& data) override;

  // --- table builders (read the variables afresh, no display needed)
  // The selection table of the master tool and options for the view's working set, narrowed to
  // the selected islands when some are. CExBadType for a variable of the wrong type.
  static NJIX::CTaskSelectParams CreateSelectParams(VIEWPORTS view);
  // The keys that make the selection keep its flattened UVs for the load. CEx "Unknown
  // FlatteningMode" for a mode other than "Auto", "Unfold", "AvgNormal" and "Box".
  static void AddFlattening(NJIX::CVal& params);

  // Where the selection keeps the flattened UVs between the selection and the load.
  static const char* const kStoredUVWPath;

private:
  // Whether the selection works on the selected islands only: some island of the view's working
  // set, taken with the selection, is selected.
  static bool Narrowed(VIEWPORTS view);
  static void AddPostProcessCutters(NJIX::CVal& params);
  static void AddSizeLimiter(NJIX::CVal& params);
  static void AddStretchLimiter(NJIX::CVal& params);
  static void AddReWeld(NJIX::CVal& params);
  static void AddSmoothing(NJIX::CVal& params);
  void OnCloseEvent(wxCloseEvent& event);

  // The ticket of the selection of the last Flatten or Pack, until its end is seen (invalid then):
  // fulfilled once the selection is published, or dropped from the queue.
  std::future<NJIX::CRef> m_selectEnded;
};
