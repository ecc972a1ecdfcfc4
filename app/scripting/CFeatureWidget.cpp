#include "app/scripting/CFeatureWidget.h"

#include "app/base/AppTools.h"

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
