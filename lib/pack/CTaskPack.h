#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CRef.h"
#include "lib/library/CTask.h"

namespace NJIX {

class CSubMesh;
class CTalvoUV;
enum IWS : unsigned int;

// What is done with a tile's content after it is packed ("LayoutScalingMode").
enum E_PACK_LAYOUT_SCALING_MODES : int {
  PACK_LAYOUT_SCALING_NONE = 0,
  // The lower-left corner of the content's UV box lands on the frame's.
  PACK_LAYOUT_SCALING_MOVE = 1,
  // Scaled uniformly until it fills the frame's width or height, from the frame's lower-left corner.
  PACK_LAYOUT_SCALING_FIT = 2,
  // Its UV box mapped onto the frame, width and height scaled apart.
  PACK_LAYOUT_SCALING_STRETCH = 3
};

// The pack task ("Pack"): walks the island-group tree below "RootGroup" from its deepest chosen
// level up to the tiles and packs every chosen group: its islands and child groups are arranged in
// the group's frame (NFinalPack::RotateScaleTranslateElements). A tile's frame is its box less
// "MarginSize", and its content is then moved, fitted or stretched into that frame
// ("LayoutScalingMode"); any other group gets a box that fits its new content. Deeper levels go
// first, so a packed group then moves as one rigid element when its parent is packed; a group
// whose "TopoStable.Pack.Stacked" is enabled is never rearranged inside. Undo restores the UVs.
//
// Output: "Coverages", one entry per packed group in packing order: the UV area of the elements it
// packed over the area of its frame after the pack (a tile's box less the margin, a group's new box);
// after a pack that ran to its end, "SelfOverlappingIslandIDs": the flat islands of the working set
// with a polygon over another of their own (NGeoTopo::MeshTools::OwnOverlappingIslands).
class CTaskPack : public CTask
{
public:
  // --- construction
  // Parameters validated against CTaskPackParams (a null handle gives the defaults) and kept as
  // "Params"; name "Pack", UV coordinate snapshots, undoable. CEx for a key the definition lacks.
  explicit CTaskPack(const CRef& params);
  CTaskPack(const CTaskPack& other);
  ~CTaskPack() override;
  CVal* Clone() const override;

  // --- running
  // Before snapshot, Task with "Params", after snapshot.
  void Do(CTalvoUV& lib) override;
  // The pack. std::bad_cast when "RootGroup" names no group; CEx for a frame without width or a
  // bad slice setting (before that group changes). A stop request keeps what is packed so far.
  void Task(CTalvoUV& lib, const CRef& params);
  // The layout scaling of one tile: its children (islands in ws, child groups in ws without the
  // flatness bits) lose the cut-or-weld mark, get their W centred on 0, and are then moved
  // (mode 1), fitted (2) or stretched (3) into frame as one. Answers the factor by which UV areas
  // were scaled (1 for modes 0 and 1).
  // Islands in no group below the root (held by the root itself or by no group, as a load of
  // positions leaves them) that the working set packs go into the reference tile, the root's tile
  // at (0, 0), and are packed with it; the change of the group tree is kept for undo. Nothing
  // happens without such a tile or when it is locked or not packed.
  void FileLooseIslands(CTalvoUV& lib, const CRef& root, const std::string& path, IWS ws, bool processTiles);
  static double PostScaling(CTalvoUV& lib, E_PACK_LAYOUT_SCALING_MODES mode, const CRef& tile, const CBox3D& frame,
                          IWS ws);
  // Angle in the UV plane of (vertex 0 - vertex 1) of the island's local edge 0; 0 without edges.
  static double GetAbsoluteOrientation(const CSubMesh& island);
};

}
