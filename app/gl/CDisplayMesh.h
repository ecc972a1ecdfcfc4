#pragma once

#include "app/gl/CDisplaySubMesh.h"
#include "lib/core/CVersion.h"

#include <functional>
#include <vector>

namespace NJIX {
class CDataRepport;
class CMultiMeshUV;
class CVal;
}

// The drawn form of the whole mesh: one CDisplaySubMesh per island, in island order, kept in step
// with the mesh from each command's change report. Colours that depend on settings (the displayed
// colour map, texel-density range, pack resolution, tile size, selected, wire and border colours)
// are baked into the lists, so a change of any of them rebuilds every list; a change of the range
// the map colours by (the stretch bounds, the islands' texel-density range) only the map colours.
//
// The islands a report names are rebuilt in parallel over (island, list) pairs: what lives in the
// value tree is read first on the calling (UI) thread, the lists are then built from the mesh's
// plain arrays alone. UI thread.
class CDisplayMesh {
public:
  using GLLISTTYPE = CDisplaySubMesh::GLLISTTYPE;
  using DISPLAYMODES = CDisplaySubMesh::DISPLAYMODES;
  using COLOR_MAPS = CDisplaySubMesh::COLOR_MAPS;

  // The inputs besides the mesh that the list colours depend on, as at the last update.
  struct CDependantData {
    unsigned colorMapID = ~0u;
    double sMax = 0.0;
    double sMin = 0.0;
    double mapResolution = 0.0;
    double tileWidth = 0.0;
    double texelDensity = 0.0;
    double userMax = 0.0;
    double userMin = 0.0;
    unsigned rangeMode = 0;
    NJIX::CVersion selectedStamp;
    NJIX::CVersion wireStamp;
    NJIX::CVersion bordersStamp;

    // Reads them from the tree holding "Prefs" and "Vars"; the mesh's "SMax" and "SMin" come from
    // `bounds`, asked only when the displayed map colours by them.
    void Define(const NJIX::CVal& root, const std::function<void(double& sMin, double& sMax)>& bounds);
    // Doubles compared exactly, a NaN always counting as different.
    bool SameAs(const CDependantData& other) const;
    // The same but for sMax and sMin, which only the colour map's colours of the faces depend on.
    bool SameBesidesRange(const CDependantData& other) const;
  };

  CDisplayMesh();
  ~CDisplayMesh();

  // --- update (from the application's tree, or the given one holding "Prefs" and "Vars")
  void UpdateFromRepport(NJIX::CMultiMeshUV& mesh, const NJIX::CDataRepport& report);
  void UpdateFromRepport(NJIX::CMultiMeshUV& mesh, const NJIX::CDataRepport& report, const NJIX::CVal& root);
  // The next update moves these islands (by island) by a translation alone: their shapes stay,
  // so their stretch extremes and map colours are kept as they are instead of being computed
  // again. Only for that update.
  void KeepShapesInNextUpdate(std::vector<char> islands) { m_shapesKept = std::move(islands); }
  // Wall seconds of the last update, for the benchmarks.
  double GetLastUpdateSeconds() const { return m_lastUpdateSeconds; }
  // Updates were made since construction (each update that rebuilt anything counts once).
  unsigned GetUpdatesNB() const { return m_updates; }
  // Stepped whenever the displayed islands are made again or their number changes.
  unsigned GetIslandsGeneration() const { return m_islandsGeneration; }
  // The inputs of the last update.
  const CDependantData& GetDependantData() const { return m_dependant; }

  // The mesh's "SMin" and "SMax" as the tree folds them from its islands' "Stretch", without
  // computing them in the tree: each island's extremes are the tree's when its "Stretch" is up to
  // date, else those kept from an earlier call for the same stamps, else computed on the workers
  // from the triangles. `trisS` gets, by island, the triangle stretch values computed so (empty
  // for the others), which the colours of the lists take instead of computing them again, and
  // `flats` the islands' IsFlat where it was found (1 or 0; -1 for the others).
  void StretchBounds(NJIX::CMultiMeshUV& mesh, double& sMin, double& sMax, std::vector<std::vector<double>>& trisS,
                     std::vector<signed char>& flats);

  // --- drawing: the list of every island whose properties hold all bits of mask
  void Display(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours, unsigned mask);
  void DisplaySubMesh(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours, unsigned mask, unsigned island);

  // --- islands
  unsigned GetSubMeshNB() const { return unsigned(m_islands.size()); }
  // CAppException for an index beyond the displayed islands.
  CDisplaySubMesh& GetSubMesh(unsigned island);
  const CDisplaySubMesh& GetSubMesh(unsigned island) const;
  bool HasSubMeshProperty(unsigned island, unsigned bits) const;
  bool IsSubMeshOpen(unsigned island) const { return HasSubMeshProperty(island, CDisplaySubMesh::PROP_OPEN); }
  bool IsSubMeshSetFlat(unsigned island) const { return HasSubMeshProperty(island, CDisplaySubMesh::PROP_FLAT); }
  bool IsUVSetFlat() const;
  bool OneUVSetFlat() const;
  void ResetSubMeshProperties();
  // The displayed triangles of every island (the composer's smoothing rule).
  std::size_t GetDisplayedTrisNB() const;
  // Bytes held by the lists' CPU arrays.
  std::size_t GetMemoryBytes() const;

private:
  [[noreturn]] static void InternalError(int line);

  std::vector<CDisplaySubMesh> m_islands;
  CDependantData m_dependant;
  // Per island: the magnitudes of its smallest and largest triangle stretch ("Stretch" values 0
  // and 1) for the stamp of the sources its "Stretch" had then.
  struct CStretchExtremes {
    bool known = false;
    NJIX::CVersion stamp{0};
    double smallest = 0.0;
    double largest = 0.0;
    // The triangles' 3D areas for the island's 3D stamp: a UV change leaves them.
    bool areasKnown = false;
    NJIX::CVersion areasStamp{0};
    std::vector<double> areas3D;
  };
  std::vector<CStretchExtremes> m_extremes;
  struct CUpdateWork;
  void ChooseIslandsToUpdate(const NJIX::CDataRepport& report, unsigned meshIslands, bool replaced,
                             const CDependantData& current, CUpdateWork& work);
  void RebuildIslands(NJIX::CMultiMeshUV& mesh,
                      const std::vector<std::pair<unsigned, const NJIX::CSubMeshPropRepport*>>& work,
                      CCustomColorMapper& mapper, std::vector<std::vector<double>>& computedTrisS,
                      std::vector<signed char>& flats);
  void RebuildListsOnWorkers(const std::vector<std::pair<unsigned, const NJIX::CSubMeshPropRepport*>>& work,
                             const std::vector<NJIX::CSubMesh*>& islands, CCustomColorMapper& mapper,
                             std::vector<CDisplaySubMesh::CInputs>& inputs);
  // An island whose extremes are not known for its sources' stamps.
  struct CStaleStretch {
    unsigned island;
    const NJIX::CSubMesh* record;
    NJIX::CVersion stamp;
    const std::vector<double>* treeTrisS; // the tree's, when up to date; else from the triangles
    NJIX::CVersion areasStamp;
  };
  // Takes the extremes the tree holds or that were kept, and lists the islands left; false where
  // an island's values are not of the tree's own form (the tree's fold is taken then).
  bool FindStaleStretch(NJIX::CMultiMeshUV& mesh, std::vector<CStaleStretch>& stale);
  // One listed island's extremes, its triangle values into trisS where the tree has none, its
  // vertices' UVs into uvs.
  void ComputeStretchExtremes(const NJIX::CMultiMeshUV& mesh, const CStaleStretch& s, bool flat,
                              std::vector<NJIX::CVector3>& uvs, std::vector<double>& trisS);
  void FoldStretchExtremes(double& sMin, double& sMax) const;
  unsigned m_updates = 0;
  unsigned m_islandsGeneration = 0;
  // Islands the update in progress (or the next) moves by a translation alone.
  std::vector<char> m_shapesKept;
  double m_lastUpdateSeconds = 0.0;
  bool ShapeKept(unsigned island) const { return island < m_shapesKept.size() && m_shapesKept[island] != 0; }
};
