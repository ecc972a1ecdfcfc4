/*
 * Keeps the interface's colours in static storage, so drawing code reads them without holding an
 * instance. An update passes the application's data root to Refresh, which pairs each preference
 * name with the address of its static, reads every value into a local array and then copies the
 * array over the statics.
 */
#include "app/gl/CFeatureColorDB.h"

#include "app/base/CAppData.h"

#include <array>
#include <utility>

using CColour = AppTools::CColour;

CColour CFeatureColorDB::DefaultMeshWire{128, 128, 128, 255};
CColour CFeatureColorDB::DefaultMeshNegStretch{200, 0, 0, 255};
CColour CFeatureColorDB::DefaultMeshNoStretch{120, 120, 120, 255};
CColour CFeatureColorDB::DefaultMeshPosStretch{0, 90, 200, 255};
// The one default that is not opaque: alpha 90 of 255 is about 35 percent.
CColour CFeatureColorDB::DefaultGridLike{255, 255, 255, 90};
CColour CFeatureColorDB::DefaultPrimaryBrandColor{255, 64, 0, 255};
CColour CFeatureColorDB::DefaultUIForeground{170, 170, 170, 255};
CColour CFeatureColorDB::DefaultUIBackground{26, 26, 26, 255};
// Opaque white stands in for this and the colours below until the first Refresh succeeds.
CColour CFeatureColorDB::BackgroundUV{255, 255, 255, 255};
CColour CFeatureColorDB::Background3DLow{255, 255, 255, 255};
CColour CFeatureColorDB::Background3DUp{255, 255, 255, 255};
CColour CFeatureColorDB::BlockedOrPinned{255, 255, 255, 255};
CColour CFeatureColorDB::SelectedOpositeEdge{255, 255, 255, 255};
CColour CFeatureColorDB::EdgeConstrainedVerticaly{255, 255, 255, 255};
CColour CFeatureColorDB::EdgeConstrainedHorizontaly{255, 255, 255, 255};
CColour CFeatureColorDB::MeshBorders{255, 255, 255, 255};
CColour CFeatureColorDB::MeshWireOverPolysEdgeMode{255, 255, 255, 255};
CColour CFeatureColorDB::MeshWireOverPolys{255, 255, 255, 255};
CColour CFeatureColorDB::MeshWire{255, 255, 255, 255};
CColour CFeatureColorDB::Selected{255, 255, 255, 255};

CFeatureColorDB::CFeatureColorDB(wxWindow*, int) {}

void CFeatureColorDB::UpdateFromData(const NJIX::CRef&)
{
  // The update's own data is ignored, so the root must already exist here.
  Refresh(*CAppData::GetData());
}

void CFeatureColorDB::Refresh(const NJIX::CVal& root)
{
  // The strings are preference keys and must match the tree letter for letter, odd spellings
  // included. Row order is free, but a new colour needs a row and a larger size both here and in
  // the read array.
  const std::array<std::pair<const char*, CColour*>, 12> colours = {{
      {"Selected", &Selected},
      {"MeshWire", &MeshWire},
      {"MeshWireOverPolys", &MeshWireOverPolys},
      {"MeshWireOverPolysEdgeMode", &MeshWireOverPolysEdgeMode},
      {"MeshBorders", &MeshBorders},
      {"EdgeConstrainedHorizontaly", &EdgeConstrainedHorizontaly},
      {"EdgeConstrainedVerticaly", &EdgeConstrainedVerticaly},
      {"SelectedOpositeEdge", &SelectedOpositeEdge},
      {"BlockedOrPinned", &BlockedOrPinned},
      {"BackgroundUV", &BackgroundUV},
      {"Background3DUp", &Background3DUp},
      {"Background3DLow", &Background3DLow},
  }};
  // Read them all before writing any, so that a bad preference leaves the colours as they were.
  std::array<CColour, 12> read;
  // For k = 0 the path is Prefs.Viewport.Colors.Selected.
  for (std::size_t k = 0; k < colours.size(); ++k)
    read[k] = AppTools::Vector3DToColour(root.GetVector3D(std::string("Prefs.Viewport.Colors.") + colours[k].first));
  for (std::size_t k = 0; k < colours.size(); ++k)
    *colours[k].second = read[k];
}
