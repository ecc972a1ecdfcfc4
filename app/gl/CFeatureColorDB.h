#pragma once

#include "app/base/AppTools.h"
#include "app/scripting/CFeature.h"

class wxWindow;

// The named colours of the interface, process-wide: eight fixed defaults, and twelve view colours
// copied from "Prefs.Viewport.Colors.<name>" in every first refresh pass. A feature without a
// window. Read on the UI thread only.
class CFeatureColorDB : public CFeature {
public:
  using CColour = AppTools::CColour;

  // The parent and id are not used: the database has no window.
  CFeatureColorDB(wxWindow* parent, int id);

  void UpdateFromData(const NJIX::CRef& data) override;
  // Copies the twelve preference colours from the tree whose root holds "Prefs": each channel
  // trunc(255 x component), held in 0 to 255; alpha 255. The tree's exception for a missing or
  // mistyped colour, before any colour changed.
  static void Refresh(const NJIX::CVal& root);

  // --- fixed
  static CColour DefaultMeshWire;
  static CColour DefaultMeshNegStretch;
  static CColour DefaultMeshNoStretch;
  static CColour DefaultMeshPosStretch;
  static CColour DefaultGridLike;
  static CColour DefaultPrimaryBrandColor;
  static CColour DefaultUIForeground;
  static CColour DefaultUIBackground;
  // --- from the preferences
  static CColour BackgroundUV;
  static CColour Background3DLow;
  static CColour Background3DUp;
  static CColour BlockedOrPinned;
  static CColour SelectedOpositeEdge;
  static CColour EdgeConstrainedVerticaly;
  static CColour EdgeConstrainedHorizontaly;
  static CColour MeshBorders;
  static CColour MeshWireOverPolysEdgeMode;
  static CColour MeshWireOverPolys;
  static CColour MeshWire;
  static CColour Selected;
};
