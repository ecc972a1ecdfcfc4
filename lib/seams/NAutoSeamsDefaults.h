#pragma once

#include "lib/core/CVal.h"
#include "lib/params/CTaskParams.h"
#include "lib/params/CTaskParamsIO.h"

#include <string>

namespace NJIX {

// The default options of the automatic seams, and the selection keys they give. The auto seams
// panel creates its option variables ("Vars.AutoSelect.") from these values and turns them into the
// keys the same way; the benches and tests run the library with the same keys, so what they
// measure is what a user gets from a first press.
namespace NAutoSeamsDefaults {

// The options of a Hierarchical Pelt run (master tool 0), each named after its variable below
// "Vars.AutoSelect.", at its default.
struct SPeltOptions
{
  // --- the pelt ("Hierarchical.")
  bool openMesh = true;  // link the extremities of the islands
  bool leafs = false;
  bool branches = false;
  bool trunk = false;
  // --- post-processing cutters
  bool linkHoles = false;     // "LinkHoles": "Auto.PipesCutter"
  bool cutHandles = true;     // "CutHandles": "Auto.HandleCutter"
  bool openCylinders = true;  // "OpenCylinders": "Auto.QuadLoopCutter"
  // --- size limiter ("SizeLimiter.Enabled", "SizeLimiter.LengthRatio")
  bool sizeLimiter = false;
  double lengthRatio = 5.0;
  // --- stretch limiter ("Bijectiver", "BijectiverMinQ"): without it a closed mesh comes out as
  // one pelt, crushed wherever the skeleton's cuts do not open it enough.
  bool bijectiver = true;
  double bijectiverMinQ = 0.5;  // "Auto.Quality": 0 passes every layout, 1 only an isometry
  // --- re-weld ("ReWeld", "ReWeldThreshold", "ReWeldPolyMax", "ReWeldLengthMax"): on, the small
  // pieces the limiter cut off go back onto a neighbour they lie beside without overlap (half the
  // islands or fewer on the shared meshes, L2 within 0.01). The length limit is in UV units of the
  // flattened pieces, which keep their 3D size.
  bool reWeld = true;
  double reWeldThreshold = 0.01;
  int reWeldPolyMax = 30;
  double reWeldLengthMax = 1.0;
  // --- flattening ("Flattening.TriangleFlipsAndOverlapsOn"): unfold under the keeper
  bool triangleFlipsAndOverlaps = true;
};

// The selection table of the Flatten and Pack buttons for master tool 0 with the unfold
// flattening: the edge selection of the visible islands, "Auto" with the skeleton, the
// post-processing cutters, the limiters and re-weld the options turn on, and the UVs kept at
// "Mesh.Tmp.AutoSelect.UVW" for the load that follows the cut.
CRef PeltKeys(const SPeltOptions& options = SPeltOptions());

// The cut of the selected seam edges over the islands of `workingSet` (the view's whole working
// set, never narrowed to the selected islands), and the load of the UVs the selection kept; the
// Flatten and Pack buttons send both after the selection.
CTaskCutParams CutKeys(const std::string& workingSet);
CTaskImportParams LoadKeys();

}

}
