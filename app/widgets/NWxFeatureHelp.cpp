/*
 * Connects a feature's help to the toolkit: one function builds the button that opens the help,
 * the other returns a callback that writes a control's icon to disk.
 */
#include "app/widgets/NWxFeatureHelp.h"

#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CIconManager.h"
#include "app/widgets/CJIXButton.h"
#include "app/widgets/NWxFeatureWindows.h"
#include "app/widgets/NWxText.h"
#include "lib/core/CEx.h"

#include <wx/log.h>

namespace NWxFeatureHelp {

CJIXButton* CreateHelpButton(CFeature& feature, wxWindow* parent)
{
  auto* button = new CJIXButton(parent, kHelpButtonId, "?", wxDefaultPosition, wxSize(wxDefaultCoord, 8), 0);
  // The id is the same for all help buttons, so the captured feature, not the id, tells whose help
  // to open. The feature must outlive the button.
  button->Bind(wxEVT_BUTTON, [&feature](wxCommandEvent&) { feature.OnFeatureHelp(); }, kHelpButtonId);
  button->SetToolTip(NWxText::FromBytes(feature.GetLabel() + "\n " + feature.GetHelpWithHotkey()));
  CFeature::CCreatedWindow created = NWxFeatureWindows::Created(button);
  // The help button keeps its own tooltip when the feature's hotkey changes.
  created.setToolTip = nullptr;
  feature.CreatedWindows().push_back(std::move(created));
  return button;
}

CFeature::HelpPictureSaver PictureSaver(const CIconManager& icons)
{
  return [&icons](const CFeatureWidget& widget, const std::string& path) {
    try {
      const wxImage icon = icons.GetIconImage(widget.iconRow, widget.iconColumn, false, false,
                                              static_cast<CIconManager::ICON_SUBPARTS>(widget.iconSubPart));
      // Silences the toolkit's own error messages until the lambda returns; a failed save is
      // reported by the false result alone.
      wxLogNull quiet;
      return icon.IsOk() && icon.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    } catch (const NJIX::CEx&) {
      // A failed icon lookup counts as a picture not saved, so the caller has one kind of failure
      // to handle.
      return false;
    }
  };
}

}
