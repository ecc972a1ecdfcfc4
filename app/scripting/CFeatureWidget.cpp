#include "app/scripting/CFeatureWidget.h"

#include "app/base/AppTools.h"
#include "app/scripting/CBinderBase.h"

std::string CFeatureWidget::GenerateHTMLHelpGraphicRepresentation(const std::string& folder,
                                                                  const HelpPictureSaver& pictures) const
{
  if (iconRow == -1 || iconColumn == -1 || !pictures)
    return "";
  const std::string name = "feat_" + GetScriptingName() + "_" + std::to_string(static_cast<int>(GetId())) + ".png";
  const bool joined = !folder.empty() && folder.back() == '/';
  // A picture that could not be written leaves a broken image; the page itself is still useful.
  pictures(*this, folder + (joined ? "" : "/") + name);
  return "<img src=\"" + AppTools::HtmlEscape(name) + "\">\n";
}

void CFeatureWidget::DataToUI()
{
  if (const NJIX::CRef& binder = GetValueBinder()) {
    // Reading a binder recomputes its cache; the binder itself is not changed.
    auto* computed = dynamic_cast<CBinderBase*>(const_cast<NJIX::CVal*>(binder.Ptr()));
    for (const CCreatedWindow& window : m_windows) {
      if (window.window == nullptr || !window.showValue)
        continue;
      const NJIX::CRef value = computed != nullptr ? computed->Value() : binder;
      // A missing path shows nothing rather than stopping the refresh of every other control.
      if (value->GetType() != NJIX::VT_NONE)
        window.showValue(*value);
    }
  }
  if (!colorMapFiller)
    return;
  for (const CCreatedWindow& window : m_windows) {
    if (window.shownWithParent && !window.shownWithParent())
      break;
    if (window.fillColorMap)
      window.fillColorMap(colorMapFiller);
  }
}
