/*
 * Converts colours between the core's and the toolkit's types, decodes image files into textures
 * and paints windows in the theme colours. SetThemeColors walks a window tree from the top down:
 * KindOf sorts each window into a theme class, ThemeStep turns that class into a set of changes,
 * and the walk applies them and goes on to the children if the step says so. The colour rules
 * themselves stay in the core's tools, and this code only carries values across.
 */
#include "app/gui/WxAppTools.h"

#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <cstring>

namespace AppTools {

wxColour ToWx(const CColour& colour)
{
  return wxColour(colour.r, colour.g, colour.b, colour.a);
}

CColour FromWx(const wxColour& colour)
{
  return {colour.Red(), colour.Green(), colour.Blue(), colour.Alpha()};
}

wxColour Vector3DTowxColour(const NJIX::CVector3& rgb)
{
  return ToWx(Vector3DToColour(rgb));
}

// The inner call gets CColour arguments, so it picks the core's overload and does not call itself.
wxColour Mix(const wxColour& c1, const wxColour& c2, float t)
{
  return ToWx(Mix(FromWx(c1), FromWx(c2), t));
}

bool DecodeImage(const std::string& path, CTextureImage& image)
{
  // Once, and not over handlers someone else registered already.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxInitAllImageHandlers();
  // Silences the toolkit's log until the function returns, so it has to exist before LoadFile
  // runs.
  wxLogNull quiet;
  wxImage decoded;
  if (!decoded.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ANY) || !decoded.IsOk())
    return false;
  CTextureImage result(unsigned(decoded.GetWidth()), unsigned(decoded.GetHeight()));
  // The toolkit keeps three bytes per pixel, red, green and blue, without row padding, and any
  // alpha in a separate plane that is not copied. The length is the destination's, so
  // CTextureImage has to use the same layout: 4 by 2 pixels are 24 bytes.
  std::memcpy(result.SetData().data(), decoded.GetData(), result.SetData().size());
  // Assigned only after a full decode, so a failure leaves the caller's image as it was.
  image = std::move(result);
  return true;
}

namespace {

bool InsideCustomizer(wxWindow* window)
{
  for (wxWindow* w = window; w != nullptr; w = w->GetParent())
    if (w->GetId() == kCustomizerWindowId)
      return true;
  return false;
}

// The theme class of a toolkit window, the most specific first.
THEME_WINDOWS KindOf(wxWindow* window, const COwnerDrawnKind& ownerDrawn)
{
  // Asked first, because an owner-drawn window may derive from a toolkit class tested below and
  // would be taken for that one.
  if (ownerDrawn) {
    if (const auto kind = ownerDrawn(window))
      return *kind;
  }
  if (dynamic_cast<wxSpinCtrlDouble*>(window) != nullptr)
    return TW_SPIN_DOUBLE;
  if (dynamic_cast<wxSpinCtrl*>(window) != nullptr)
    return TW_SPIN;
  if (dynamic_cast<wxGrid*>(window) != nullptr)
    return TW_GRID;
  if (dynamic_cast<wxStaticText*>(window) != nullptr || dynamic_cast<wxCheckBox*>(window) != nullptr ||
      dynamic_cast<wxSlider*>(window) != nullptr)
    return TW_LABEL;
  if (dynamic_cast<wxTextCtrl*>(window) != nullptr)
    return TW_TEXT;
  // The cast also matches derived classes, so a wxScrolledWindow counts as a panel.
  if (dynamic_cast<wxPanel*>(window) != nullptr)
    return TW_PANEL;
  if (dynamic_cast<wxStatusBar*>(window) != nullptr)
    return TW_STATUS_BAR;
  return TW_OTHER;
}

}

void SetThemeColors(wxWindow* window, const NJIX::CVal& prefs, bool assigningHotkeys, const COwnerDrawnKind& ownerDrawn)
{
  // A native colour button draws its colour as its own background: a theme colour over it leaves
  // an empty box.
  if (window == nullptr || dynamic_cast<wxColourPickerCtrl*>(window) != nullptr)
    return;
  const CColour background = ThemeColour(prefs, "UI.Color.Background", kDefaultBackground);
  const CColour foreground = ThemeColour(prefs, "UI.Color.Foreground", kDefaultForeground);
  // The parent's colour at the moment the child is painted: the walk goes from the top down.
  const CColour base = window->GetParent() != nullptr ? FromWx(window->GetParent()->GetBackgroundColour()) : background;
  // The plain theme colours go on first; the step below replaces either one only where the class
  // needs another.
  window->SetBackgroundColour(ToWx(background));
  window->SetForegroundColour(ToWx(foreground));

  const THEME_WINDOWS kind = KindOf(window, ownerDrawn);
  const CThemeStep step =
      ThemeStep(kind, base, assigningHotkeys, kind == TW_JIX_BUTTON && assigningHotkeys && InsideCustomizer(window));
  if (step.setBackground)
    window->SetBackgroundColour(ToWx(step.background));
  if (step.setForeground)
    window->SetForegroundColour(ToWx(step.foreground));
  if (step.gridCells) {
    // The kind may come from the ownerDrawn callback, so it does not prove that the window is a
    // wxGrid.
    if (auto* grid = dynamic_cast<wxGrid*>(window)) {
      grid->SetDefaultCellBackgroundColour(ToWx(step.background));
      grid->SetDefaultCellTextColour(ToWx(step.foreground));
    }
  }
  if (step.refresh)
    window->Refresh(true);
  if (!step.recurse)
    return;
  // Children come after their parent has its final colour, since each reads it as its base.
  for (wxWindow* child : window->GetChildren())
    SetThemeColors(child, prefs, assigningHotkeys, ownerDrawn);
}

}
