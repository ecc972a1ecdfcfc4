#pragma once

#include "app/base/AppTools.h"
#include "app/gl/CCustomColorMapper.h"
#include "app/gl/CDispPrimSet.h"
#include "lib/core/CVersion.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace NJIX {
class CSubMesh;
struct CSubMeshPropRepport;
}

// The drawn form of one island: a word of display properties and twelve draw lists (visible
// triangles, wireframe, points, selected and highlighted elements, borders, constraints, pinned and
// repaired vertices, ...), each with the colour sets its drawing needs. A command's change report
// says which element bits changed; only the lists that depend on those bits are rebuilt.
//
// Rebuilding runs in two steps so that islands and lists can be built on several threads: Prepare
// (UI thread) reads what lives in the value tree (map values, pin values, the database colours) and
// the island's properties; RebuildList then reads only the mesh's plain arrays and writes only its
// own list. A list's content does not depend on the thread that built it.
class CDisplaySubMesh {
public:
  enum PROPERTIES : unsigned {
    PROP_HIGHLIGHTED = 0x2,
    PROP_SELECTED = 0x4,
    PROP_VISIBLE = 0x8,
    PROP_FLAT = 0x10,
    PROP_NOT_FLAT = 0x20,
    PROP_OPEN = 0x40,
    PROP_CUT_WELDED = 0x80
  };
  // The colour set of a draw list; COLOR_NONE draws with the current GL colour.
  enum COLOR_MAPS : int { COLOR_NONE = -1, COLOR_IDS = 0, COLOR_STATE = 1, COLOR_MAP = 2 };
  // Element ids at or past the limit are not the mesh's to draw in the id pass (another owner of
  // CGLWidgetIds holds them): they are drawn as "no id", so they pick nothing rather than a widget.
  static std::uint32_t idLimit;
  static unsigned IdColour(std::uint32_t id) { return id < idLimit ? id : 0xFFFFFFu; }
  using GLLISTTYPE = CDispPrimSet::GLLISTTYPE;
  using DISPLAYMODES = unsigned;
  static constexpr unsigned kListsNB = 12;

  // What a rebuild reads off the value tree, taken on the UI thread.
  struct CInputs {
    CCustomColorMapper::CIslandData map;
    bool hasPin = false;
    std::vector<double> pin;
    AppTools::CColour selected{0, 255, 255, 255};
    AppTools::CColour borders{255, 255, 255, 255};
    // The island's 3D stamp: lists whose elements stay and whose XYZ were written for it keep them
    // without comparing.
    bool has3DStamp = false;
    NJIX::CVersion stamp3D{0};
    // The faces' map colours stay as built (the island only moved by a translation).
    bool keepMapColours = false;
  };

  CDisplaySubMesh();
  virtual ~CDisplaySubMesh();

  // --- update
  // Prepare, the counts, then every list the report names, on the calling thread.
  void UpdateFromRepport(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report,
                         const CCustomColorMapper& mapper);
  // Bit n set: list n is rebuilt for that report (the list table).
  static unsigned ListsToRebuild(const NJIX::CSubMeshPropRepport& report);
  // UI thread: the properties when the report asks, and the inputs of the rebuild. Stretch values
  // out of date in the tree are left to the mapper's CompleteIslandData (any thread), which must
  // run before the lists are rebuilt.
  CInputs Prepare(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report, const CCustomColorMapper& mapper);
  // The same where every triangle of the island has had its corners read since its last change
  // (their caches are filled: the lists' jobs only read them).
  // `flat`: the island's IsFlat when the caller knows it.
  CInputs Prepare(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report, const CCustomColorMapper& mapper,
                  bool cornersRead, std::optional<bool> flat = std::nullopt);
  // The vertex count, and the edge and triangle counts when the report changed diagonals or fill-ins.
  void UpdateCounts(const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report);
  // Fills one list from the island's arrays alone. Lists 3 and 11 show the same vertices but for
  // hidden ones: when the report rebuilds both, list 3's rebuild fills list 11 too, holding list
  // 3's position arrays when the two hold the same vertices, and list 11's own rebuild does
  // nothing. The wire (list 2) holds list 3's position arrays when list 3 holds every vertex.
  // Lists 2, 3 and 11 are rebuilt on one thread, in the order 3, 11, 2.
  void RebuildList(GLLISTTYPE list, const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report,
                   const CCustomColorMapper& mapper, const CInputs& inputs);
  // Recomputes the bits 2 to 0x80 from the island, leaving the others.
  void UpdateProperties(const NJIX::CSubMesh& island, std::optional<bool> flat = std::nullopt);

  // --- element selection: ids (island-local, ascending) of the elements with bit 1, a bit of
  // include and none of exclude
  static void PopulateVertSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                              unsigned exclude);
  static void PopulateEdgeSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                              unsigned exclude);
  static void PopulateTriSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                             unsigned exclude);

  // --- list filling (keepXYZ: the XYZ array is known to hold the elements' positions already)
  void PopulateDisplayableVertSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, GLLISTTYPE list,
                                  const std::vector<int>& colourSets, unsigned stateMask, const CInputs& inputs,
                                  bool keepXYZ = false);
  // sameVertices: a set holding the positions of every vertex of the island in order, which an
  // indexed edge list then holds too instead of its own.
  void PopulateDisplayableEdgeSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, GLLISTTYPE list,
                                  const std::vector<int>& colourSets, unsigned stateMask, const CInputs& inputs,
                                  bool keepXYZ = false, const CDispPrimSet* sameVertices = nullptr);
  void PopulateDisplayableTriSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, GLLISTTYPE list,
                                 const std::vector<int>& colourSets, const CCustomColorMapper& mapper,
                                 const NJIX::CSubMeshPropRepport& report, const CInputs& inputs,
                                 bool keepXYZ = false);
  // The working state of one rebuild of a triangle list, passed from step to step.
  struct SFaceBuild;
  // Triangle colours of set 0 (ids) or 1 (state); any other set gives zeros at the right size.
  static void PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, int set,
                                    const AppTools::CColour& selected, CVBO<unsigned>& colours);

  // --- colour rules (packed words, red in the low byte)
  static unsigned VertexStateColour(unsigned f, const AppTools::CColour& selected);
  static unsigned EdgeStateColour(unsigned f, const AppTools::CColour& selected, const AppTools::CColour& borders);
  static unsigned TriangleStateColour(unsigned t, const AppTools::CColour& selected);

  // --- drawing (GL context current)
  // Draws the list, or, while a filter is set that answers corners for it, the primitives of
  // those corners only.
  void Display(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours);
  using DrawFilter = std::function<const std::vector<unsigned>*(const CDispPrimSet& set, DISPLAYMODES modes)>;
  void SetDrawFilter(DrawFilter filter) { m_drawFilter = std::move(filter); }
  // Draws the list's runs of corners only; while a filter is set, as Display draws.
  void DisplayRuns(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours,
                   const std::vector<CDispPrimSet::SCornerRun>& runs);
  // The triangles (positions in list 1) whose map colours the last recolour of painted values
  // wrote, and the revisions of list 1's map colours before and after it.
  struct SRecoloured {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::vector<unsigned> triangles;
  };
  const SRecoloured& GetRecoloured() const { return m_recoloured; }
  unsigned SetSize(GLLISTTYPE list) const { return m_lists[list].GetPrimNB(); }
  const CDispPrimSet& GetList(GLLISTTYPE list) const { return m_lists[list]; }
  // The island-local ids of a list's elements, in list order.
  const std::vector<unsigned>& GetListIDs(GLLISTTYPE list) const { return m_ids[list]; }

  // The comparisons of a list's XYZ with the island's positions so far, over every list; for the
  // tests of the rule that keeps XYZ while the island's 3D stamp stays.
  unsigned GetXYZComparisonsNB() const;
  // How many times the list was rebuilt.
  unsigned GetRebuildsNB(GLLISTTYPE list) const { return list < kListsNB ? m_rebuilds[list] : 0u; }

  // Whether the pin colours of list 3 hold a visible (not fully transparent) colour.
  bool PinsShown() const { return m_pinsShown; }

  // --- counts
  unsigned GetVertsNB() const { return m_vertsNB; }
  int GetEdgesNB() const { return m_edgesNB; }
  int GetTrisNB() const { return m_trisNB; }

  // --- properties
  unsigned GetProperties() const { return m_properties; }
  unsigned& SetProperties() { return m_properties; }
  void ResetProperties() { m_properties = PROP_VISIBLE; }
  bool HasProperty(unsigned bits) const { return (m_properties & bits) == bits; }
  bool SetProperty(unsigned bits);
  bool UnSetProperty(unsigned bits);
  bool SetUnSetProperty(unsigned bits, bool on);

private:
  unsigned m_vertsNB = 0;
  int m_edgesNB = 0;
  int m_trisNB = 0;
  unsigned m_properties = PROP_VISIBLE;
  bool m_pinsShown = false;
  std::array<CDispPrimSet, kListsNB> m_lists;
  // The island-local ids each list shows, as at its last build.
  std::array<std::vector<unsigned>, kListsNB> m_ids;
  std::array<bool, kListsNB> m_idsKnown{};
  // The 3D stamp each list's XYZ were last written or found equal for.
  std::array<NJIX::CVersion, kListsNB> m_xyzStamps{};
  std::array<bool, kListsNB> m_xyzStampsKnown{};
  // Written by the job of the list alone.
  std::array<unsigned, kListsNB> m_xyzComparisons{};
  std::array<unsigned, kListsNB> m_rebuilds{};

  // Whether list `list` may keep its XYZ: its elements were not collected again and its XYZ were
  // written for the island's present 3D stamp.
  bool KeepsXYZ(GLLISTTYPE list, bool collected, std::size_t size, const CInputs& inputs) const;
  // The same for the wire's indices while it holds the points' positions.
  bool KeepsWireIndices(bool collected, std::size_t n, const CInputs& inputs) const;
  void WriteXYZFor(GLLISTTYPE list, const CInputs& inputs);
  // The floats of the XYZ array of edge or triangle list `list` for n primitives, in its present
  // layout.
  std::size_t XYZArraySize(GLLISTTYPE list, const NJIX::CSubMesh& island, std::size_t n) const;
  // List 11 from list 3, just rebuilt: their positions when they hold the same vertices.
  void RebuildFromList3(const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& report, const CInputs& inputs);

  // The map values the map colours of list 1 were last written from, and what else those colours
  // depend on: when only values changed since (a brush stroke), only the triangles that read a
  // changed value are coloured again.
  struct CMapColoured {
    bool known = false;
    CCustomColorMapper::CUSTOM_COLOR_MAPS mapID = CCustomColorMapper::MAP_NONE;
    CCustomColorMapper::DATA_KINDS dataKind = CCustomColorMapper::DATA_NONE;
    CCustomColorMapper::ColourFunction function = nullptr;
    double offset = 0.0;
    double scale = 1.0;
    std::size_t triangles = 0;
    std::vector<double> data;
    // The entries each triangle of the list reads (DataIndices), made at the first recolour.
    std::vector<unsigned> indices;
  };
  CMapColoured m_mapColoured;
  // The faces' private slots in order (past the island's vertices): the island vertex each one
  // repeats, ~0 where the triangle's last corner names none; made with the faces' indices (only
  // list 1 is indexed: list 4's job never touches it).
  std::vector<unsigned> m_privateVertices;
  // The second-class flags (CCustomColorMapper::SecondClass) of list 1's triangles in list order,
  // made at the first recolour in a kept layout after they were collected or a triangle bit was
  // reported (empty: not made): the triangles' records are not read again at each UV change.
  std::vector<unsigned char> m_secondClass;
  SRecoloured m_recoloured;
  DrawFilter m_drawFilter;
  // The steps of PopulateDisplayableTriSet, in order.
  // Whether the faces take map colours, recoloured where only painted values changed, else made
  // per corner unless the map gives one colour per triangle.
  void ColourFacesByMap(SFaceBuild& b, const std::vector<int>& colourSets, const NJIX::CSubMeshPropRepport& r);
  // Indexed or not, whether that changed, whether the positions stay.
  void ChooseFaceLayout(SFaceBuild& b, bool keepXYZ) const;
  // The indices of an indexed layout, with the private last corners in triangle order.
  void MakeFaceIndices(SFaceBuild& b);
  // The slot count and, indexed, the triangle each slot belongs to.
  static void FindSlotOwners(SFaceBuild& b);
  // XYZ, normals and indices.
  void WriteFacePositions(SFaceBuild& b);
  void WriteFaceUVs(SFaceBuild& b);
  void WriteFaceColourSet(SFaceBuild& b, int k);
  // The unindexed layout's map colours, made per corner already.
  void TakeMapCorners(SFaceBuild& b);
  // One colour per triangle into the kept layout's slots.
  void WriteMapColoursInKeptSlots(SFaceBuild& b);
  // After list 1's map colours were written whole from `read`.
  void KeepMapColoured(const CCustomColorMapper& mapper, const CCustomColorMapper::CIslandData& read,
                       std::size_t triangles);
  // Recolours list 1's triangles whose values changed since KeepMapColoured; false, nothing
  // written, where the colours must be written whole.
  bool RecolourChangedValues(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                             const CCustomColorMapper& mapper, const CCustomColorMapper::CIslandData& read);
};
