#pragma once

#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVal.h"

#include <wx/event.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <array>
#include <memory>
#include <string>

class CGLCanvas;
class CJIXCtrlDouble;
class CJIXGLWidget;
class CJIXStaticBoxSizer;
struct CCommandEvent;
namespace NJIX {
class CMultiMeshUV;
}

// The "Brush Map" panel: the brush record of the current tool ("Vars.Brushes.<tool>": value,
// pressure, radius, profile, pin-map switch), the two painting switches, the reset and invert of
// the map the tool paints, and the brush circle that follows the pointer. It mirrors the record in
// local properties ("BrushValue", "BrushPressure", "BrushRadius", "BrushProfile",
// "BrushPinMapEnabled") that its fields show; a change writes the local copy and the record through
// the set command. Never skipped: the fields and the circle follow the tool after every command.
// UI thread only.
class CFeatureBrushMap : public CFeaturePanel {
public:
  // --- parameter builders
  // The paint task's parameters of Reset (mode 0) or Invert (mode 2) of the map `mapName` on the
  // islands of `workingSet`.
  static NJIX::CVal MapParams(const std::string& mapName, int paintMode, const std::string& workingSet);
  // The working set Reset and Invert act on, from the view's flags (NJIX::IWS bits): the selected
  // islands among them, or all of them when none is selected.
  static std::string MapWorkingSet(const NJIX::CMultiMeshUV& mesh, unsigned viewFlags);
  // The circle's colour for a tool and its brush value (each channel 0 to 1): the density or pin
  // colour of the value for those maps, (0, 0.5, 0.5, 1) for Unfold, (1, 0.5, 0.5, 1) otherwise.
  static std::array<float, 4> CircleColour(int toolMode, double value);
  // Whether the brush circle is drawn: a view with the focus or the mouse capture; the map-painting
  // tools (Density, Pin, Protect) in both views, the other brush tools in the UV view only.
  static bool CircleShown(bool is3D, bool focusOrCapture, int toolMode);

  // Registers the local properties and the nine controls; no window yet.
  CFeatureBrushMap();
  ~CFeatureBrushMap() override;

  // Copies the current tool's record into the local properties, bounds the value field by the
  // tool's map, shows the parts that fit the brush and rebuilds the circle; a tool without a record
  // changes nothing.
  void UpdateFromData(const NJIX::CRef& data) override;
  bool Skipable() override { return false; }
  // 198 value, 200 pressure, 199 radius: the local copy and the record's entry.
  void OnSpinDoubleEvent(CCommandEvent& event) override;
  // 201 profile: the local copy and the record's "ProfileType".
  void OnChoiceEvent(CCommandEvent& event) override;
  // 402 pin map into the record; 204 reset and 205 invert the tool's map.
  void OnCommandEvent(CCommandEvent& event) override;
  // "Brush Settings", "Constrains" and "Map" boxes, top to bottom.
  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  void OnCloseEvent(wxCloseEvent& event);

  // --- for the views and tests
  // The circle's widget; null before the first refresh with a brush tool.
  const CJIXGLWidget* GetCircleWidget() const { return m_circle.get(); }
  CJIXStaticBoxSizer* GetSettingsBox() const { return m_settings; }
  CJIXStaticBoxSizer* GetConstrainsBox() const { return m_constrains; }
  CJIXStaticBoxSizer* GetMapBox() const { return m_map; }
  CJIXCtrlDouble* GetValueField() const { return m_value; }

private:
  // "Vars.Brushes." + the current tool's name; empty when the tool has no record.
  static std::string RecordPath();
  // Posts the set of the record's `key` to `value`, logged.
  static void SetRecord(const std::string& key, NJIX::CRef value);
  void ShowParts(bool mapBrush);
  void RebuildCircle(const NJIX::CVal& record, int toolMode);

  CJIXStaticBoxSizer* m_settings = nullptr;
  CJIXStaticBoxSizer* m_constrains = nullptr;
  CJIXStaticBoxSizer* m_map = nullptr;
  CJIXCtrlDouble* m_value = nullptr;
  // The parts below live while the window does.
  wxWeakRef<wxWindow> m_window;
  std::unique_ptr<CJIXGLWidget> m_circle;
};
