/*
 * Turns registered features into toolkit controls that report back to them. A factory looks up the
 * feature, checks its kind where one is demanded, builds the control, binds its event if it has
 * one and leaves a record of callbacks in the feature's CreatedWindows. Data then runs both ways:
 * a user event becomes a CCommandEvent handed to the feature, and the record's showValue puts the
 * feature's value into the control. Handlers and callbacks hold plain references and pointers, so
 * a feature must outlive the controls bound to it, and a record must not be used once its control
 * is gone.
 */
#include "app/widgets/NWxFeatureControls.h"

#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CIconManager.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/CJIXCheckBox.h"
#include "app/widgets/CJIXChoice.h"
#include "app/widgets/CJIXColorMapWindow.h"
#include "app/widgets/CJIXColorPicker.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/CJIXCtrlInt.h"
#include "app/widgets/CJIXCtrlText.h"
#include "app/widgets/CJIXPanel.h"
#include "app/widgets/CJIXToggleButton.h"
#include "app/widgets/NWxFeatureWindows.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tglbtn.h>

namespace {

// Not owned. It is null until SetIconManager is called, and CreateBitmapButton checks for that.
const CIconManager* g_icons = nullptr;

// Step 1 of every factory: the child by id, as a widget feature.
CFeatureWidget& Child(CFeature& owner, JIXIDS id)
{
  return dynamic_cast<CFeatureWidget&>(owner.SetFeat(id));
}

wxString LabelOr(const CFeature& feature, const wxString& label)
{
  return label.empty() ? NWxText::FromBytes(feature.GetLabel()) : label;
}

// Callers run this before they construct the control, so a throw leaves no stray window on the
// parent.
void RequireKind(const CFeature& feature, CFeature::TYPE kind, const char* message)
{
  if (feature.GetKind() != kind)
    throw NJIX::CEx(message);
}

// The last steps: the tooltip through the control's own SetToolTip (several controls pass it on to
// their parts), the help text, and the record among the feature's windows, which keeps the typed
// tooltip for later hotkey changes.
template <class Control>
CFeature::CCreatedWindow Recorded(CFeature& feature, Control* control)
{
  // A blank text sets no tooltip at all: an empty one pops up as an empty box.
  const auto setToolTip = [control](const std::string& text) {
    if (NWxFeatureWindows::BlankToolTip(text))
      control->UnsetToolTip();
    else
      control->SetToolTip(NWxText::FromBytes(text));
  };
  setToolTip(feature.FormatToolTipString());
  control->SetHelpText(NWxText::FromBytes(feature.GetHelp()));
  // Created installs the plain wxWindow tooltip callback, so the typed one has to replace it
  // afterwards. Capturing the pointer as Control* is what makes the control's own SetToolTip the
  // one that is called.
  CFeature::CCreatedWindow created = NWxFeatureWindows::Created(control);
  created.setToolTip = setToolTip;
  return created;
}

// Takes the finished record by value and moves it into the feature's list, so a factory sets
// showValue before calling this. Returning the control with its own type lets the factory end in
// one statement.
template <class Control>
Control* Record(CFeature& feature, Control* control, CFeature::CCreatedWindow created)
{
  feature.CreatedWindows().push_back(std::move(created));
  return control;
}

// Binds a command event of the control or menu (for the feature's id) to the feature's handler; the
// event climbs the feature tree from there, not the window tree.
template <class Event>
void BindToFeature(wxEvtHandler* control, const wxEventTypeTag<Event>& type, CFeature& feature,
                   void (CFeature::*handler)(CCommandEvent&), CCommandEvent (*convert)(const Event&))
{
  // The id passed to Bind filters the events, which lets a single menu serve many features. The
  // lambda copies the two function pointers but holds the feature by reference. It doesn't call
  // Skip, so the toolkit counts the event as handled.
  control->Bind(
      type,
      [&feature, handler, convert](Event& event) {
        CCommandEvent core = convert(event);
        (feature.*handler)(core);
      },
      static_cast<int>(feature.GetId()));
}

CCommandEvent FromSpinEvent(const wxSpinEvent& event) { return NWxFeatureWindows::FromSpin(event); }

// A toggle shows the bool; a composite one (a text beside an inner bitmap toggle) shows it on the
// inner toggle too, which is the one painted and clicked.
void ShowToggle(CJIXToggleButton* toggle, bool on)
{
  // GetInner may give null for a toggle without an inner part, which the loop passes over. A
  // toggle that already shows the value is left alone, so repeated refreshes cause no needless
  // repaint.
  for (CJIXToggleButton* shown : {toggle, toggle->GetInner()}) {
    if (shown == nullptr || shown->value == on)
      continue;
    shown->value = on;
    shown->Refresh(true);
  }
}

// Shared end of the text and bitmap toggle factories. The parameter keeps its concrete type until
// the record is made, so that the tooltip goes through CJIXToggleButton; only then is it cast to
// the wxWindow that the factories return.
wxWindow* Toggle(CFeatureWidget& feature, CJIXToggleButton* toggle)
{
  BindToFeature(toggle, wxEVT_TOGGLEBUTTON, feature, &CFeature::OnCommandEvent, NWxFeatureWindows::FromCommand);
  CFeature::CCreatedWindow created = Recorded(feature, toggle);
  created.showValue = [toggle](const NJIX::CVal& value) { ShowToggle(toggle, value.GetBool()); };
  return Record(feature, static_cast<wxWindow*>(toggle), std::move(created));
}

// The counterpart of Toggle for plain buttons. A button has no value to display, so its record
// goes in without a showValue callback.
wxWindow* Button(CFeatureWidget& feature, CJIXButton* button)
{
  BindToFeature(button, wxEVT_BUTTON, feature, &CFeature::OnCommandEvent, NWxFeatureWindows::FromCommand);
  return Record(feature, static_cast<wxWindow*>(button), Recorded(feature, button));
}

// Radio features use the same toggle control as toggles; this test picks the control class in both
// button factories.
bool IsToggleKind(const CFeature& feature)
{
  return feature.GetKind() == CFeature::TYPE_TOGGLE || feature.GetKind() == CFeature::TYPE_RADIO;
}

// The legend's provider over a copy of the feature's filler.
CJIXColorMapWindow::Provider Provider(CFeature::ColorMapFiller filler)
{
  // The filler writes plain bytes, so the text takes a detour through a std::string, while the
  // range and the colour function are filled in place. With an empty filler the text comes out
  // empty and the other three arguments keep the caller's values.
  return [filler = std::move(filler)](wxString& text, float& low, float& high,
                                      CJIXColorMapWindow::ColourFunction& colour) {
    std::string bytes;
    if (filler)
      filler(bytes, low, high, colour);
    text = NWxText::FromBytes(bytes);
  };
}

// A colour component of 0 to 1 as a byte: truncated, its low eight bits kept.
unsigned char Channel(double component)
{
  // There is no rounding, so 0.5 gives 127, and 1.0 gives 255. Values above 1 wrap instead of
  // saturating: 1.01 gives 257, of which the low byte is 1.
  return static_cast<unsigned char>(static_cast<int>(255 * component) & 0xFF);
}

}

namespace NWxFeatureControls {

void SetIconManager(const CIconManager* icons)
{
  // The pointer is read each time a bitmap button is created, so a change here doesn't alter the
  // pictures of existing buttons.
  g_icons = icons;
}

CJIXCtrlDouble* CreateCtrlDouble(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                                 const wxString& label)
{
  CFeatureWidget& feature = Child(owner, id);
  auto* field = new CJIXCtrlDouble(parent, id, label, wxDefaultPosition, size, style, feature.minimum,
                                   feature.maximum, feature.uiMinimum, feature.uiMaximum, feature.increment);
  field->SetUIMin(feature.uiMinimum);
  field->SetUIMax(feature.uiMaximum);
  BindToFeature(field, wxEVT_SPINCTRLDOUBLE, feature, &CFeature::OnSpinDoubleEvent,
                NWxFeatureWindows::FromSpinDouble);
  CFeature::CCreatedWindow created = Recorded(feature, field);
  // Goes in after Recorded, which returns the record with the tooltip and the general window
  // callbacks already filled in.
  created.showValue = [field](const NJIX::CVal& value) { field->SetValue(value.GetDouble()); };
  return Record(feature, field, std::move(created));
}

CJIXCtrlInt* CreateCtrlInt(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                           const wxString& label)
{
  CFeatureWidget& feature = Child(owner, id);
  auto* field =
      new CJIXCtrlInt(parent, id, label, wxDefaultPosition, size, style, feature.intMinimum, feature.intMaximum);
  field->SetUIMin(feature.intUiMinimum);
  field->SetUIMax(feature.intUiMaximum);
  // The conversion takes the number from the spin event's position and passes it on as the core
  // event's integer.
  BindToFeature(field, wxEVT_SPINCTRL, feature, &CFeature::OnSpinEvent, FromSpinEvent);
  CFeature::CCreatedWindow created = Recorded(feature, field);
  created.showValue = [field](const NJIX::CVal& value) { field->SetValue(value.GetInt()); };
  return Record(feature, field, std::move(created));
}

CJIXChoice* CreateChoice(CFeature& owner, wxWindow* parent, JIXIDS id, const wxArrayString& choices,
                         const wxString& label, const wxSize& size, long style)
{
  CFeatureWidget& feature = Child(owner, id);
  auto* choice = new CJIXChoice(parent, id, choices, label, wxDefaultPosition, size, style == 0 ? 1 : style);
  BindToFeature(choice, wxEVT_CHOICE, feature, &CFeature::OnChoiceEvent, NWxFeatureWindows::FromChoice);
  CFeature::CCreatedWindow created = Recorded(feature, choice);
  // The feature's value is the index of the choice, counted from 0. FromChoice reports the same
  // index, so both directions agree.
  created.showValue = [choice](const NJIX::CVal& value) { choice->SetSelection(value.GetInt()); };
  return Record(feature, choice, std::move(created));
}

CJIXCheckBox* CreateCheckBox(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                             const wxSize& size, long style)
{
  CFeatureWidget& feature = Child(owner, id);
  // A radio feature is refused here, although CreateButton and CreateBitmapButton accept one as a
  // toggle.
  RequireKind(feature, CFeature::TYPE_TOGGLE, "Check box created on a feature which is not a CFeature::TYPE_TOGGLE");
  auto* box = new CJIXCheckBox(parent, id, LabelOr(feature, label), wxDefaultPosition, size, style == 0 ? 1 : style);
  BindToFeature(box, wxEVT_CHECKBOX, feature, &CFeature::OnCommandEvent, NWxFeatureWindows::FromCommand);
  CFeature::CCreatedWindow created = Recorded(feature, box);
  // Repainted when the state changes: a check box set by a script or another control would show
  // its old state until the pointer passed over it.
  created.showValue = [box](const NJIX::CVal& value) {
    const bool on = value.GetBool();
    if (box->value == on)
      return;
    box->value = on;
    box->Refresh(true);
  };
  return Record(feature, box, std::move(created));
}

CJIXColorPicker* CreateColorPicker(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                                   const wxSize& size, long style)
{
  CFeatureWidget& feature = Child(owner, id);
  RequireKind(feature, CFeature::TYPE_COLOR_PICKER,
              "Color Picker created on a feature which is not a CFeature::TYPE_COLORPICKER");
  auto* picker = new CJIXColorPicker(parent, id, LabelOr(feature, label), wxDefaultPosition, size, style);
  BindToFeature(picker, wxEVT_COLOURPICKER_CHANGED, feature, &CFeature::OnColorPickerChangeEvent,
                NWxFeatureWindows::FromColourPicker);
  CFeature::CCreatedWindow created = Recorded(feature, picker);
  created.showValue = [picker](const NJIX::CVal& value) {
    const NJIX::CVector3 colour = value.GetVector3D();
    // The vector's x, y and z are red, green and blue as fractions. The way back differs:
    // FromColourPicker hands the feature whole bytes from 0 to 255.
    picker->SetColour(wxColour(Channel(colour.x), Channel(colour.y), Channel(colour.z)));
  };
  return Record(feature, picker, std::move(created));
}

CJIXCtrlText* CreateCtrlString(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                               const wxSize& size, long style)
{
  CFeatureWidget& feature = Child(owner, id);
  RequireKind(feature, CFeature::TYPE_STRING, "wxTextCtrl created on a feature which is not a CFeature::TYPE_STRING");
  auto* field = new CJIXCtrlText(parent, id, LabelOr(feature, label), wxDefaultPosition, size, style);
  BindToFeature(field, wxEVT_TEXT_ENTER, feature, &CFeature::OnCommandEvent, NWxFeatureWindows::FromCommand);
  CFeature::CCreatedWindow created = Recorded(feature, field);
  // Text crosses the border in both directions as bytes: NWxText::FromBytes decodes it here, and
  // FromCommand encodes the typed text as UTF-8.
  created.showValue = [field](const NJIX::CVal& value) { field->SetValue(NWxText::FromBytes(value.GetString())); };
  return Record(feature, field, std::move(created));
}

wxWindow* CreateButton(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label, const wxSize& size,
                       long style)
{
  CFeatureWidget& feature = Child(owner, id);
  const wxString text = LabelOr(feature, label);
  if (IsToggleKind(feature))
    return Toggle(feature, new CJIXToggleButton(parent, id, text, wxDefaultPosition, size, style));
  // Reached by features of whatever other kind, since this factory makes no RequireKind check.
  return Button(feature, new CJIXButton(parent, id, text, wxDefaultPosition, size, style));
}

wxWindow* CreateBitmapButton(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                             const wxString& text)
{
  CFeatureWidget& feature = Child(owner, id);
  const auto part = static_cast<CIconManager::ICON_SUBPARTS>(feature.iconSubPart);
  const wxBitmap icon =
      g_icons != nullptr ? g_icons->GetIcon(feature.iconRow, feature.iconColumn, false, false, part) : wxBitmap();
  // An explicit size is passed on as given and doesn't scale the icon here. GetSize is called on
  // the class, so the default size is known even without an icon manager.
  const wxSize shown = size == wxDefaultSize ? CIconManager::GetSize(part) : size;
  if (IsToggleKind(feature))
    return Toggle(feature, new CJIXToggleButton(parent, id, icon, wxDefaultPosition, shown, style, text));
  // The text goes to the toggle variant alone; a plain bitmap button is built without it.
  return Button(feature, new CJIXButton(parent, id, icon, wxDefaultPosition, shown, style));
}

CJIXColorMapWindow* CreateColorMapWindow(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString&)
{
  CFeatureWidget& feature = Child(owner, id);
  auto* legend = new CJIXColorMapWindow(parent);
  legend->provider = Provider(feature.colorMapFiller);
  // Uses Created instead of Recorded, which would set a tooltip and help text on the legend. The
  // callback is then cleared as well, so that a later tooltip change has nothing to call.
  CFeature::CCreatedWindow created = NWxFeatureWindows::Created(legend);
  created.setToolTip = nullptr;
  // Swaps in a provider over a copy of the new filler and repaints, because the provider made at
  // creation holds its own copy and wouldn't notice a change in the feature.
  created.fillColorMap = [legend](const CFeature::ColorMapFiller& filler) {
    legend->provider = Provider(filler);
    legend->Refresh(true);
  };
  return Record(feature, legend, std::move(created));
}

CJIXPanel* CreateExpandablePanel(CFeature& owner, int orientation, wxWindow* parent, const wxString& title,
                                 JIXIDS content, JIXIDS toggle, int style, const wxSize&, int flags, int border)
{
  // The panel belongs to the toggle child, not to the content child, so tooltip, help text and
  // window record come from the toggle.
  CFeatureWidget& feature = Child(owner, toggle);
  auto* panel = new CJIXPanel(orientation, parent, title, toggle, style, flags, border);
  feature.CreatedWindows().push_back(Recorded(feature, panel));
  // The content shows while the toggle's value is true; the panel paints its title by it.
  owner.SetFeat(content).SetVisibleCondition(feature.GetValueBinder());
  // Panel and content share one value binder, so the painted title and the content's visibility
  // can't follow different values. That is why the record carries no showValue.
  panel->SetBoundValue(feature.GetValueBinder());
  return panel;
}

wxWindow* DoCreateWindow(CFeature& feature, wxWindow* parent, int id, CFeature::WIN_TYPES kind,
                         const wxSize& size, const wxString& title, long style)
{
  wxWindow* window = nullptr;
  // Both branches end in a plain wxWindow pointer, so Recorded installs the base tooltip call. No
  // event is bound here.
  if (kind > 2) {
    auto* frame = new wxFrame(parent, id, title, wxDefaultPosition, size,
                              style | wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT |
                                  wxFRAME_TOOL_WINDOW,
                              "frame");
    // Scales whatever font the frame starts with, so a 12 point font becomes 10 point.
    frame->SetFont(frame->GetFont().Scaled(0.8333333f));
    window = frame;
  } else {
    // A panel has no caption, so the title serves as its window name.
    window = new wxPanel(parent, id, wxDefaultPosition, size, style | wxFULL_REPAINT_ON_RESIZE, title);
  }
  CFeature::CCreatedWindow created = Recorded(feature, window);
  feature.CreatedWindows().push_back(std::move(created));
  return window;
}

void AddFeatToMenu(CFeature& root, JIXIDS id, wxMenu* menu)
{
  // Searches the whole subtree and accepts a plain CFeature, whereas Child needs a CFeatureWidget.
  // The null check has to come before the flag and the binding, which both use the feature.
  CFeature* feature = root.FindFeatRecursive(id);
  if (feature == nullptr)
    throw NJIX::CEx("Feature to set doesn't exist.");
  feature->SetInMenu(true);
  BindToFeature(menu, wxEVT_MENU, *feature, &CFeature::OnCommandEvent, NWxFeatureWindows::FromCommand);
  // The toolkit reads what follows the tab as the accelerator, so "Open\tCtrl+O" shows the label
  // with the key beside it.
  const wxString text = NWxText::FromBytes(feature->GetLabel() + "\t" + feature->GetHotkey());
  const wxString help = NWxText::FromBytes(feature->GetHelp());
  switch (feature->GetKind()) {
  case CFeature::TYPE_BUTTON:
    menu->Append(id, text, help, wxITEM_NORMAL);
    break;
  case CFeature::TYPE_TOGGLE:
    menu->Append(id, text, help, wxITEM_CHECK);
    break;
  // Radio items appended one after another form a group in the toolkit, so the order of calls
  // decides which of them exclude each other.
  case CFeature::TYPE_RADIO:
    menu->Append(id, text, help, wxITEM_RADIO);
    break;
  default:
    // Takes back the flag set above, since a kind outside the three gets no menu item.
    feature->SetInMenu(false);
    break;
  }
}

}
