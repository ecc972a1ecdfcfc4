#pragma once

#include "app/commands/JIXIDS.h"
#include "app/scripting/CFeature.h"

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/string.h>
#include <wx/window.h>

class CIconManager;
class CJIXButton;
class CJIXCheckBox;
class CJIXChoice;
class CJIXColorMapWindow;
class CJIXColorPicker;
class CJIXCtrlDouble;
class CJIXCtrlInt;
class CJIXCtrlText;
class CJIXPanel;

// The toolkit controls of registered features. Each Create* is called on a panel's feature (the
// owner) with the id of one of its children: it builds the owner-drawn control of that child, binds
// the control's event to the child's handler, gives it the child's tooltip and help text and
// records it among the child's windows, so that the refresh passes show, hide, enable and fill it.
// A missing child raises "Feature to set doesn't exist: <id>", a child that is no CFeatureWidget
// std::bad_cast, a child of the wrong kind the message of its factory; nothing is created then.
// The toolkit owns the controls. UI thread only.
namespace NWxFeatureControls {

// The icon mosaic the bitmap buttons read (the application's, set at start-up); `icons` must
// outlive the controls made afterwards. Without one a bitmap button shows a blank picture.
void SetIconManager(const CIconManager* icons);

// A real field with the child's limits, UI limits and increment.
CJIXCtrlDouble* CreateCtrlDouble(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                                 const wxString& label);
// An integer field with the child's limits; its UI limits set afterwards.
CJIXCtrlInt* CreateCtrlInt(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                           const wxString& label);
// A choice among `choices`; a style of 0 becomes 1.
CJIXChoice* CreateChoice(CFeature& owner, wxWindow* parent, JIXIDS id, const wxArrayString& choices,
                         const wxString& label, const wxSize& size, long style);
// A check box of a toggle; an empty label takes the child's; a style of 0 becomes 1.
CJIXCheckBox* CreateCheckBox(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                             const wxSize& size, long style);
// A colour picker of a colour-picker child; an empty label takes the child's.
CJIXColorPicker* CreateColorPicker(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                                   const wxSize& size, long style);
// A text field of a string child, reporting on Enter; an empty label takes the child's.
CJIXCtrlText* CreateCtrlString(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label,
                               const wxSize& size, long style);
// A text toggle for a toggle or radio child, else a text button; an empty label takes the child's.
wxWindow* CreateButton(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& label, const wxSize& size,
                       long style);
// The child's icon (its cell and part, neither greyed nor highlighted) as a bitmap toggle for a
// toggle or radio child (with `text` beside it when not empty), else a bitmap button; the default
// size becomes the icon part's size.
wxWindow* CreateBitmapButton(CFeature& owner, wxWindow* parent, JIXIDS id, const wxSize& size, long style,
                             const wxString& text);
// The legend of a colour-map child, given a copy of its filler; no event, tooltip or help text.
CJIXColorMapWindow* CreateColorMapWindow(CFeature& owner, wxWindow* parent, JIXIDS id, const wxString& unused);

// A collapsible group for the toggle child `toggle`: a CJIXPanel of that orientation, title and
// style recorded among the toggle's windows, whose expanded look and the visibility of the child
// `content` both follow the toggle's bound value. The size is not used.
CJIXPanel* CreateExpandablePanel(CFeature& owner, int orientation, wxWindow* parent, const wxString& title,
                                 JIXIDS content, JIXIDS toggle, int style, const wxSize& size, int flags,
                                 int border);

// The feature's own window: for a kind above 2 a floating tool frame (caption, close box, resize
// border, on top of its parent, its font at five sixths), else a panel repainted whole on resize,
// named after the title. It gets the feature's tooltip and help text and joins its windows.
wxWindow* DoCreateWindow(CFeature& feature, wxWindow* parent, int id, CFeature::WIN_TYPES kind,
                         const wxSize& size, const wxString& title, long style);

// Appends the feature `id` of the subtree of `root` to `menu`: a normal item for a button, a check
// item for a toggle, a radio item for a radio, reading its label, a tab and its hotkey, with its
// help as help string; choosing it reaches the feature's OnCommandEvent and the refresh passes keep
// its check mark and enable state. Another kind adds no item. CEx "Feature to set doesn't exist."
// when there is no such feature.
void AddFeatToMenu(CFeature& root, JIXIDS id, wxMenu* menu);

}
