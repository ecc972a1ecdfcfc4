#pragma once

#include "app/base/AppTools.h"
#include "app/base/CTextureImage.h"
#include "lib/core/CVal.h"

#include <wx/colour.h>
#include <wx/window.h>

#include <functional>
#include <optional>
#include <string>

// The toolkit's side of the colour tools, the image decoder of the views' textures and the theme
// walk over the windows. UI thread only.
namespace AppTools {

// The id of the keyboard and mouse binding customizer dialog.
inline constexpr int kCustomizerWindowId = 330;

wxColour ToWx(const CColour& colour);
CColour FromWx(const wxColour& colour);
// (red, green, blue) in 0 to 1 to a toolkit colour (Vector3DToColour).
wxColour Vector3DTowxColour(const NJIX::CVector3& rgb);
// Per channel, alpha included: t = 0 gives c1, t = 1 gives c2.
wxColour Mix(const wxColour& c1, const wxColour& c2, float t);

// Reads an image file with the toolkit's handlers, the format found from the content (PNG, JPEG,
// TIFF, BMP and the other registered types; the first image of the file), rows top first. False
// when it does not decode; the toolkit's own error boxes are kept quiet.
bool DecodeImage(const std::string& path, CTextureImage& image);

// Says which theme class an owner-drawn window belongs to; none for the toolkit's own classes.
using COwnerDrawnKind = std::function<std::optional<THEME_WINDOWS>(wxWindow*)>;
// Paints `window` and, by its class, its descendants in the theme colours of `prefs`
// ("UI.Color.Background", "UI.Color.Foreground"). `assigningHotkeys`: the binding customizer is
// open. CExBadType naming a theme key that holds no vector3d (windows not reached yet keep their
// colours).
void SetThemeColors(wxWindow* window, const NJIX::CVal& prefs, bool assigningHotkeys,
                    const COwnerDrawnKind& ownerDrawn = {});

}
