#pragma once

#include "app/scripting/CFeature.h"

#include <wx/window.h>

class CIconManager;
class CJIXButton;

// The toolkit's side of a feature's help: the "?" button of a panel and the icons of its controls
// on the help page. UI thread only.
namespace NWxFeatureHelp {

// The window id of every help button.
constexpr int kHelpButtonId = 45;

// A "?" text button on `parent` (default width, 8 high) that opens the feature's help page, with
// the label and the help with hotkey as its tooltip; recorded among the feature's windows so that
// its visibility and enable conditions reach it.
CJIXButton* CreateHelpButton(CFeature& feature, wxWindow* parent);
// Saves a control's icon from `icons` (its cell and part, neither greyed nor highlighted) as a PNG
// file. `icons` must outlive the saver.
CFeature::HelpPictureSaver PictureSaver(const CIconManager& icons);

}
