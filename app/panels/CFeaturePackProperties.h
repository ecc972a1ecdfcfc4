#pragma once

#include "app/gl/CJIXGLWidget.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CRef.h"
#include "lib/core/CVal.h"

#include <wx/weakref.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxCloseEvent;

// The "Packing Properties" panel (feature 336): the global packing options (pack all groups, fit
// after pack, initial scaling, custom texel density) and the pack properties of the selected
// islands, groups and tiles (quality, mutations, lock, orientation, outline mode, stacking), or of
// the root group when nothing is selected. Every edit queues the island-properties and/or the
// island-groups command; the refresh shows the common values of the selection. UI thread.
class CFeaturePackProperties : public CFeaturePanel {
public:
  // With a parent the window is made at once (the registry passes none).
  CFeaturePackProperties(wxWindow* parent, int id);
  ~CFeaturePackProperties() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // The selection flags, states, field values and title from the mesh; the argument is not read.
  void UpdateFromData(const NJIX::CRef& data) override;
  // Shows "(?)" in the quality and mutation fields while their value is mixed.
  void DataToUI() override;
  void OnCommandEvent(CCommandEvent& event) override;
  // Quality (89) and mutations (83), typed or by preset.
  void OnSpinEvent(CCommandEvent& event) override;
  // Step (120), min (118) and max (119) angles, typed or by preset.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

  // What the refresh shows for a selection: the selection flags, the states with their mixed
  // markers (-2 for the ints, INT_MAX for quality and mutations, the float maximum for the angles)
  // and the values, the root's where no selected element sets one.
  struct CStates {
    bool nonEmpty = false;
    bool islands = false;
    bool normalGroupsOrIslands = false;
    bool groups = false;
    bool tiles = false;
    bool normalGroups = false;
    int lock = 0;
    int bbox = 0;
    int stack = 0;
    int rotation = 0;
    bool rotationInherited = true;
    int resolution = 0;
    int mutations = 0;
    double step = 0.0;
    double min = 0.0;
    double max = 0.0;
    bool stepUnset = true;
    bool minUnset = true;
    bool maxUnset = true;
  };
  // `tables`: the pack tables of the selection (CFeatureLayout::SelectedPackTables), empty when
  // nothing is selected; `rootPack`: the root group's pack table, whose missing keys read as the
  // root's creation defaults; the counts of selected islands, normal groups and tiles.
  static CStates StatesOf(std::vector<NJIX::CRef> tables, const NJIX::CVal& rootPack, std::size_t islands,
                          unsigned int normalGroups, unsigned int tiles);

  // The one-line summary of a pack table; lengths are multiplied by `scale` (pixels when it is
  // above 1, printed whole; UV units otherwise, printed with their significant digits).
  static std::string PackPropertiesToStr(const NJIX::CVal& pack, double scale);

  // The free values of the angle fields and their "G" toggles: "Min", "Max", "MinUnset",
  // "MaxUnset", "StepUnset".
  const NJIX::CVal& FreeValues() const { return *m_free; }
  // The black outline of the visible locked islands, drawn in the UV view (layer 13).
  const CJIXGLWidget& LockedOutline() const { return *m_outline; }

  // Answers the lock and texel-density warnings instead of the dialog (tests): true for OK; sets
  // `dontShowAgain` when the box would be ticked.
  std::function<bool(const std::string& message, bool& dontShowAgain)> askWarning;

  static const char* const kDensityWarning;
  static const char* const kLockWarning;

private:
  bool ConfirmWarning(const std::string& preference, const std::string& message);
  void UpdateLockedOutline();

  NJIX::CRef m_free;
  std::unique_ptr<CJIXGLWidget> m_outline;
  // The scaling mode at the last refresh, put back when the texel-density warning is cancelled.
  int m_scalingMode = 2;
  wxWeakRef<wxWindow> m_window;
};
