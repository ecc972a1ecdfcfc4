#pragma once

#include <wx/containr.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <functional>

class CJIXButton;
class CJIXSlider;

// What the integer and real fields share: an optional label, a borderless entry that takes a number
// or a math-only Lua expression ("2*3", "math.pi/4"), and + and - step buttons. Values are clamped
// to hard limits; soft limits (UI minimum and maximum) only map a slider position (0 to 100) to a
// value. An optional display factor shows the value in other units; an optional increment function
// makes the real step depend on the value. UI thread only.
class CJIXCtrlNumberBase : public wxNavigationEnabled<wxWindow> {
public:
  // Style bits.
  static constexpr long STYLE_SLIDER = 1;       // slider form: the label inside a slider over the soft range
  static constexpr long STYLE_FIXED_SLIDER = 2; // with STYLE_SLIDER: as wide as the soft range
  static constexpr long STYLE_FLOOR_SLIDER = 4; // real field: slider values rounded down
  static constexpr long STYLE_NO_ENTRY = 0x10;  // no text entry
  // The value that stands for several different values (the largest single-precision float).
  static constexpr double kSeveralValues = 3.4028234663852886e38;

  CJIXCtrlNumberBase(wxWindow* parent, int id, wxString label, const wxPoint& pos, const wxSize& size, long style,
                     double minimum, double maximum, double uiMinimum, double uiMaximum, double increment);
  ~CJIXCtrlNumberBase() override;

  // Shows x clamped to the hard limits (the marker shows "(?)"); nothing when it is the value
  // already and no display factor is set.
  void SetValue(double x);
  double GetValue() const { return m_value; }
  // The hard limits of later values; the value shown stays as it is.
  void SetLimits(double minimum, double maximum);
  double GetMinimum() const { return m_minimum; }
  double GetMaximum() const { return m_maximum; }
  double GetUIMinimum() const { return m_uiMinimum; }
  double GetUIMaximum() const { return m_uiMaximum; }
  void SetUIMin(double uiMinimum);
  void SetUIMax(double uiMaximum);
  // Empty functions remove them.
  void SetDisplayFactor(std::function<double(double)> factor) { m_displayFactor = std::move(factor); }
  void SetIncrementFunction(std::function<double(double)> increment) { m_incrementFunction = std::move(increment); }
  // The field window stays enabled (its tooltip still shows); the entry becomes read-only, the
  // buttons disabled, the label dimmed halfway to the background.
  bool Enable(bool enable = true) override;
  // The state Enable last set (the window itself always answers enabled).
  bool IsFieldEnabled() const { return m_enabled; }
  bool SetForegroundColour(const wxColour& colour) override;
  bool SetBackgroundColour(const wxColour& colour) override;
  virtual void SetToolTip(const wxString& tip);

  // The step buttons' pictures for every field made afterwards (the icon mosaic's arrows); drawn
  // arrows until set.
  static void SetStepBitmaps(const wxBitmap& plus, const wxBitmap& minus);

  // --- parts, for owners and tests
  wxTextCtrl* GetEntry() const { return m_entry; }
  CJIXButton* GetPlusButton() const { return m_plus; }
  CJIXButton* GetMinusButton() const { return m_minus; }
  wxStaticText* GetLabelWindow() const { return m_label; }
  CJIXSlider* GetSlider() const { return m_slider; }

protected:
  wxSize DoGetBestSize() const override { return GetMinSize(); }
  // The value the event asks for, before clamping: a typed expression over the display factor, a
  // step, a slider position; `integral` truncates (integer field).
  double Candidate(wxCommandEvent& event, bool integral, double step) const;
  // Whether the change `event` made to the value (it was `old`) is reported now: a slider drag
  // only marks it pending, so a whole drag reports once, when it ends.
  bool ReportNow(const wxCommandEvent& event, double old);
  // Queues Enter with the entry's first line, so a typed value counts when the focus leaves.
  void OnFocus(wxFocusEvent& event);
  // Moves the slider to the value on the new soft range (and sizes a fixed one).
  void SoftRangeChanged();
  // The slider position of a value on the soft range (0 to 100 inside it; any double outside).
  double SliderPosition(double v) const;

  wxTextCtrl* m_entry = nullptr;
  CJIXButton* m_plus = nullptr;
  CJIXButton* m_minus = nullptr;
  wxStaticText* m_label = nullptr;
  CJIXSlider* m_slider = nullptr;
  wxWindow* m_upperSpacer = nullptr;
  wxWindow* m_lowerSpacer = nullptr;
  bool m_enabled = true;
  wxColour m_foreground;
  wxColour m_background;
  double m_increment = 1;
  bool m_pending = false;
  double m_value;
  double m_maximum;
  double m_minimum;
  double m_uiMaximum;
  double m_uiMinimum;
  long m_style = 0;
  std::function<double(double)> m_displayFactor;
  std::function<double(double)> m_incrementFunction;
};
