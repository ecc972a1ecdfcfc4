#include "app/panels/CFeatureTextureMultiplier.h"

#include "app/base/CAppData.h"
#include "app/commands/CTaskDataTreeChangeParam.h"
#include "app/main/CApp.h"
#include "app/scripting/CBinder.h"
#include "app/scripting/CBinderVector.h"
#include "app/scripting/CCommandEvent.h"
#include "app/scripting/CFeatureWidget.h"
#include "app/widgets/CJIXStaticBoxSizer.h"
#include "app/widgets/CJIXCtrlDouble.h"
#include "app/widgets/NWxFeatureControls.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CEx.h"

#include <wx/sizer.h>

#include <limits>

namespace {

NJIX::CRef Bound(const std::string& path, const NJIX::CVal& fixed = NJIX::CVal())
{
  return NJIX::CRef(new CBinder(path, fixed));
}

const char* const kLongHelp =
    "The two texture multipliers scale the texture shown on the mesh (checkerboard, grid or your own picture) in U "
    "and in V, in both views. Factors of 1 map the texture once on the UV tile; larger factors repeat it that many "
    "times. Values above 1 suit the checkerboard, all the more for meshes made of many small parts. The PageUp and "
    "PageDown keys change the factors from the keyboard.";

}

CFeatureTextureMultiplier::CFeatureTextureMultiplier()
{
  SetLabel("Texture Multipliers");
  SetHelp(kLongHelp);
  const double largest = std::numeric_limits<double>::max();

  CVal::Add("Tiling", NJIX::CRef(NJIX::CVector3(1, 1, 1)));
  CVal::Add("TileBox", NJIX::CRef(NJIX::CBox3D(0, 1, 0, 1, 0, 0)));
  // The fields only show the factors: the spin handler computes and writes them.
  RegDouble(JIXID_TEXTURE_MULTIPLIER_U_UI, NJixIds::MacroName(JIXID_TEXTURE_MULTIPLIER_U_UI),
            NJIX::CRef(new CBinderVector(kTilingPath, 0, NJIX::CVal())), "Texture Multiplier U",
            "Texture multiplier U value. Tip: Use PageDown and PageUp keys to change the values using the keyboard.",
            0, largest, 1, 120, 1)
      .SetUIToDataBinder(NJIX::CRef());
  CFeatureWidget& v = RegDouble(JIXID_TEXTURE_MULTIPLIER_V_UI, NJixIds::MacroName(JIXID_TEXTURE_MULTIPLIER_V_UI),
                                NJIX::CRef(new CBinderVector(kTilingPath, 1, NJIX::CVal())), "Texture Multiplier V",
                                "Texture multiplier V value", 0, largest, 1, 120, 1);
  v.SetUIToDataBinder(NJIX::CRef());
  CVal::Add("EnableVMultiplier", NJIX::CRef(false));
  v.SetEnableCondition(NJIX::CRef(new CBinder(this, "EnableVMultiplier", NJIX::CVal(), false)));
  CVal::Add("TileRatioMode", NJIX::CRef(std::string("1:1")));

  struct SRadio {
    JIXIDS id;
    const char* mode;
    const char* label;
    const char* help;
  };
  const SRadio radios[] = {
      {JIXID_TEXTURE_FACTOR_U_V_1_1_ENABLE_UI, "1:1", "Set Texture Tiling Ratio mode to 1:1",
       "Impose equality between U and V Texture Tiling Factor."},
      {JIXID_TEXTURE_FACTOR_U_V_LINKED_ENABLE_UI, "Link", "Set Texture Tiling Ratio mode to linked",
       "Link U and V Texture Tiling Factor by the current ratio."},
      {JIXID_TEXTURE_FACTOR_U_V_FREE_RATIO_ENABLE_UI, "Free", "Set Texture Tiling Ratio mode to Free",
       "Unlink U and V Texture Tiling Factor."},
      {JIXID_TEXTURE_FACTOR_U_V_CUSTOM_TEX_RATIO_ENABLE_UI, "Pic", "Set Texture Tiling Ratio mode From Custom Picture",
       "Set the Texture Tiling Ratio From the Custom Picture."},
  };
  for (const SRadio& radio : radios)
    RegRadio(radio.id, NJixIds::MacroName(radio.id), Bound(kRatioModePath, NJIX::CVal(std::string(radio.mode))),
             radio.label, "", radio.help, -1, -1);
}

// --- the ratio rules

NJIX::CVector3 CFeatureTextureMultiplier::ComputeTiling(const SRatioInputs& in, double u, double v, bool uChanged)
{
  NJIX::CVector3 result(1, 1, 1);
  if (in.mode == "1:1") {
    result.x = result.y = u;
  } else if (in.mode == "Link") {
    const double currentV = in.current.y != 0.0 ? in.current.y : 1.0;
    double ratio = in.current.x / currentV;
    if (ratio == 0.0)
      ratio = 1.0;
    if (uChanged) {
      result.x = u;
      result.y = u / ratio;
    } else {
      result.x = ratio * v;
      result.y = v;
    }
  } else if (in.mode == "Free") {
    result.x = u;
    result.y = v;
  } else if (in.mode == "Pic") {
    // A tile without width has no ratio to keep: V follows U.
    const double tileRatio = in.tileU > 0.0 ? in.tileV / in.tileU : 1.0;
    result.x = u;
    if (in.textureID == 2 && in.pixelHeight != 0)
      result.y = tileRatio * u * double(in.pixelWidth) / double(in.pixelHeight);
    else
      result.y = u * tileRatio;
  }
  return result;
}

CFeatureTextureMultiplier::SRatioInputs CFeatureTextureMultiplier::ReadInputs()
{
  const NJIX::CVal& root = *CAppData::GetData();
  const NJIX::CVal& vars = CAppData::GetVars();
  SRatioInputs in;
  in.mode = root.GetString(kRatioModePath);
  in.current = root.GetVector3D(kTilingPath);
  const NJIX::CBox3D box = root.GetBox3D(kTileBoxPath);
  in.tileU = box.GetXDim();
  in.tileV = box.GetYDim();
  in.textureID = vars.GetInt("Viewport.TextureID");
  in.pixelWidth = vars.GetInt("UserTexture.PixelWidth");
  in.pixelHeight = vars.GetInt("UserTexture.PixelHeight");
  return in;
}

NJIX::CVector3 CFeatureTextureMultiplier::ComputeTiling(double u, double v, bool uChanged) const
{
  return ComputeTiling(ReadInputs(), u, v, uChanged);
}

NJIX::CVector3 CFeatureTextureMultiplier::GetTextureTiling(bool local)
{
  if (!local)
    return CAppData::GetData()->GetVector3D(kTilingPath);
  auto* root = dynamic_cast<CFeature*>(&CAppData::Current());
  const CFeature* panel = root != nullptr ? root->FindFeatRecursive(JIXID_CUSTOM_TEXTURE_MULTIPLIER_UI) : nullptr;
  if (panel == nullptr || !panel->Exists("Tiling"))
    return NJIX::CVector3(1, 1, 1);
  return panel->GetVector3D("Tiling");
}

// --- feature

void CFeatureTextureMultiplier::UpdateFromData(const NJIX::CRef&)
{
  const NJIX::CVal& root = *CAppData::GetData();
  SetVector3D("Tiling") = root.GetVector3D(kTilingPath);
  const std::string& mode = root.GetString(kRatioModePath);
  SetString("TileRatioMode") = mode;
  SetBox3D("TileBox") = root.GetBox3D(kTileBoxPath);
  // The V field follows the mode however it was set, a loaded mesh's or a script's included.
  SetBool("EnableVMultiplier") = mode == "Link" || mode == "Free";
}

void CFeatureTextureMultiplier::WriteTiling(const NJIX::CVector3& tiling)
{
  auto& app = dynamic_cast<CApp&>(CAppData::Current());
  app.ExecuteCommand(JIXID_CMD_SET, CTaskDataTreeChangeParam(kTilingPath, NJIX::CRef(tiling), false, true), true,
                     false, false);
}

void CFeatureTextureMultiplier::OnSpinDoubleEvent(CCommandEvent& event)
{
  const NJIX::CVector3 current = CAppData::GetData()->GetVector3D(kTilingPath);
  if (event.id == JIXID_TEXTURE_MULTIPLIER_U_UI)
    WriteTiling(ComputeTiling(event.real, current.y, true));
  else if (event.id == JIXID_TEXTURE_MULTIPLIER_V_UI)
    WriteTiling(ComputeTiling(current.x, event.real, false));
}

void CFeatureTextureMultiplier::OnCommandEvent(CCommandEvent& event)
{
  // The radio's own set of the mode is queued and has not run: the rules take the chosen mode.
  const auto withMode = [](const char* mode) {
    SRatioInputs in = ReadInputs();
    in.mode = mode;
    return in;
  };
  switch (event.id) {
  case JIXID_TEXTURE_FACTOR_U_V_1_1_ENABLE_UI: {
    SetBool("EnableVMultiplier") = false;
    const NJIX::CVector3 current = CAppData::GetData()->GetVector3D(kTilingPath);
    WriteTiling(NJIX::CVector3(current.x, current.x, 1));
    break;
  }
  case JIXID_TEXTURE_FACTOR_U_V_LINKED_ENABLE_UI:
  case JIXID_TEXTURE_FACTOR_U_V_FREE_RATIO_ENABLE_UI:
    SetBool("EnableVMultiplier") = true;
    break;
  case JIXID_TEXTURE_FACTOR_U_V_CUSTOM_TEX_RATIO_ENABLE_UI: {
    SetBool("EnableVMultiplier") = false;
    const SRatioInputs in = withMode("Pic");
    WriteTiling(ComputeTiling(in, in.current.x, in.current.y, true));
    break;
  }
  default:
    break;
  }
}

wxWindow* CFeatureTextureMultiplier::CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size,
                                                  const wxString& title)
{
  using namespace NWxFeatureControls;
  wxWindow* window = DoCreateWindow(parent, id, kind, size, title, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* box = new CJIXStaticBoxSizer(wxHORIZONTAL, window, "U & V", GetBoxMargin(), 0);
  const wxSize field(100, -1);
  box->AddSpacer(1);
  box->Add(CreateCtrlDouble(*this, box, JIXID_TEXTURE_MULTIPLIER_U_UI, field, 0, "U Tiling Factor"), 0, wxEXPAND, 0);
  box->AddSpacer(1);
  box->Add(CreateCtrlDouble(*this, box, JIXID_TEXTURE_MULTIPLIER_V_UI, field, 0, "V Tiling Factor"), 0, wxEXPAND, 0);
  box->AddSpacer(1);
  auto* modes = new wxBoxSizer(wxHORIZONTAL);
  modes->Add(CreateButton(*this, box, JIXID_TEXTURE_FACTOR_U_V_1_1_ENABLE_UI, "1:1", wxDefaultSize, 0), 0, wxEXPAND, 0);
  modes->Add(CreateButton(*this, box, JIXID_TEXTURE_FACTOR_U_V_LINKED_ENABLE_UI, "Link", wxDefaultSize, 0), 0,
             wxEXPAND, 0);
  modes->Add(CreateButton(*this, box, JIXID_TEXTURE_FACTOR_U_V_FREE_RATIO_ENABLE_UI, "Free", wxDefaultSize, 0), 1,
             wxEXPAND, 0);
  modes->Add(CreateButton(*this, box, JIXID_TEXTURE_FACTOR_U_V_CUSTOM_TEX_RATIO_ENABLE_UI, "Pic", wxDefaultSize, 0), 0,
             wxEXPAND, 0);
  box->Add(modes, 1, wxEXPAND, 0);
  row->Add(box, 1, wxEXPAND | wxALL, GetBorder());
  window->SetSizer(row);
  // Closing a floating copy changes nothing: the toggle that shows the panel owns its visibility.
  window->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) {});
  return window;
}
