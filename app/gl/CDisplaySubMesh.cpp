#include "app/gl/CDisplaySubMesh.h"

#include "app/gl/CFeatureColorDB.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTask.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CPolyUV.h"
#include "lib/mesh/CTriUV.h"
#include "lib/mesh/CVertexUV.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using CColour = AppTools::CColour;

// Element bits.
constexpr unsigned kVisible = 0x1;

struct SListDef {
  CDispPrimSet::PRIMTYPES kind;
  unsigned include;
  unsigned exclude;
  unsigned stateMask;
};

// Lists 0 and 10 are never filled.
constexpr SListDef kLists[CDisplaySubMesh::kListsNB] = {
    {CDispPrimSet::PRIM_NONE, 0, 0, 0},
    {CDispPrimSet::PRIM_TRIANGLES, 0x1, 0x8, 0},
    {CDispPrimSet::PRIM_EDGES, 0x1, 0x40, 0x1},
    {CDispPrimSet::PRIM_VERTICES, 0x1, 0x20, 0x1},
    {CDispPrimSet::PRIM_TRIANGLES, 0x206, 0x8, 0},
    {CDispPrimSet::PRIM_EDGES, 0x1886, 0x40, 0x1886},
    {CDispPrimSet::PRIM_VERTICES, 0x46, 0x20, 0x46},
    {CDispPrimSet::PRIM_EDGES, 0x28, 0x40, 0x28},
    {CDispPrimSet::PRIM_EDGES, 0x8700, 0x40, 0x8700},
    {CDispPrimSet::PRIM_VERTICES, 0xb080, 0x20, 0xb080},
    {CDispPrimSet::PRIM_NONE, 0, 0, 0},
    {CDispPrimSet::PRIM_VERTICES, 0x1, 0x800, 0x1},
};

// The order in which an island's lists are rebuilt.
constexpr CDisplaySubMesh::GLLISTTYPE kRebuildOrder[] = {3, 11, 6, 9, 2, 5, 7, 8, 1, 4};

unsigned Pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}

unsigned Pack(const CColour& c)
{
  return Pack(c.r, c.g, c.b, c.a);
}

unsigned Halved(const CColour& c, unsigned alpha)
{
  return Pack(c.r >> 1, c.g >> 1, c.b >> 1, alpha);
}

// Each byte of a packed word through f.
template <class F>
unsigned MapBytes(unsigned word, F f)
{
  unsigned out = 0;
  for (unsigned k = 0; k < 4; ++k)
    out |= (unsigned(f(double((word >> (8 * k)) & 0xFF))) & 0xFF) << (8 * k);
  return out;
}

template <class T>
bool SameArray(const CVBO<T>& a, const CVBO<T>& b)
{
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

enum class EArray { XYZ, UVW, NORMALS };

// Writes positions (three floats per corner) through fill(scratch) and swaps them in when changed.
template <class Fill>
void WritePositions(CDispPrimSet& set, EArray which, Fill fill)
{
  // Built aside and swapped in only when it differs, so an unchanged array keeps its GPU copy.
  CVBO<float> scratch;
  fill(scratch);
  const CVBO<float>& current = which == EArray::XYZ ? set.GetXYZ() : which == EArray::UVW ? set.GetUVW() : set.GetNormals();
  if (SameArray(scratch, current))
    return;
  CVBO<float>& target = which == EArray::XYZ ? set.SetXYZ() : which == EArray::UVW ? set.SetUVW() : set.SetNormals();
  std::swap(target, scratch);
}

template <class Fill>
void WriteColours(CDispPrimSet& set, unsigned k, Fill fill)
{
  CVBO<unsigned> scratch;
  fill(scratch);
  const std::vector<CVBO<unsigned>>& sets = set.GetColourSets();
  if (k < sets.size() && SameArray(scratch, sets[k]))
    return;
  std::swap(set.SetColourSet(k), scratch);
}

void Push(CVBO<float>& out, const NJIX::CVector3& p)
{
  out.push_back(float(p.x));
  out.push_back(float(p.y));
  out.push_back(float(p.z));
}

template <class Element>
void Collect(unsigned n, std::vector<unsigned>& ids, unsigned include, unsigned exclude, Element element)
{
  ids.clear();
  for (unsigned k = 0; k < n; ++k) {
    const unsigned p = element(k);
    if ((p & kVisible) && (p & include) && !(p & exclude))
      ids.push_back(k);
  }
}

}

CDisplaySubMesh::CDisplaySubMesh() = default;

CDisplaySubMesh::~CDisplaySubMesh() = default;

// --- properties

bool CDisplaySubMesh::SetProperty(unsigned bits)
{
  const bool was = HasProperty(bits);
  m_properties |= bits;
  return was;
}

bool CDisplaySubMesh::UnSetProperty(unsigned bits)
{
  const bool was = HasProperty(bits);
  m_properties &= ~bits;
  return was;
}

bool CDisplaySubMesh::SetUnSetProperty(unsigned bits, bool on)
{
  return on ? SetProperty(bits) : UnSetProperty(bits);
}

void CDisplaySubMesh::UpdateProperties(const NJIX::CSubMesh& island)
{
  const bool flat = island.IsFlat();
  SetUnSetProperty(PROP_HIGHLIGHTED, island.HasProperty(NJIX::CSubMesh::PROPERTY_HIGHLIGHTED));
  SetUnSetProperty(PROP_SELECTED, island.HasProperty(NJIX::CSubMesh::PROPERTY_SELECTED));
  SetUnSetProperty(PROP_VISIBLE, island.HasProperty(NJIX::CSubMesh::PROPERTY_VISIBLE));
  SetUnSetProperty(PROP_FLAT, flat);
  SetUnSetProperty(PROP_NOT_FLAT, !flat);
  SetUnSetProperty(PROP_OPEN, island.IsOpen());
  SetUnSetProperty(PROP_CUT_WELDED, island.HasProperty(NJIX::CSubMesh::PROPERTY_CUT_WELDED));
}

// --- update

unsigned CDisplaySubMesh::ListsToRebuild(const NJIX::CSubMeshPropRepport& r)
{
  const bool c = r.UVCoordsChanged;
  const unsigned v = r.VertPropsChanged, e = r.EdgePropsChanged, t = r.TriPropsChanged;
  unsigned lists = 0;
  const auto mark = [&lists](GLLISTTYPE list, bool on) {
    if (on)
      lists |= 1u << list;
  };
  mark(1, c || (t & 0x9) || r.DensityChanged || r.PinChanged || r.ProtectChanged);
  mark(2, c || (e & 0x41));
  mark(3, c || (v & 0x1) || r.PinChanged);
  mark(4, c || (t & 0x20e));
  mark(5, c || (e & 0x18c7));
  mark(6, c || (v & 0x46));
  mark(7, c || (e & 0x69));
  mark(8, c || (e & 0x8741));
  mark(9, c || (v & 0xb080));
  mark(11, c || (v & 0x801));
  return lists;
}

CDisplaySubMesh::CInputs CDisplaySubMesh::Prepare(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                                  const CCustomColorMapper& mapper)
{
  // The island finds its mesh once through the tree; later look-ups on other threads only read.
  island.GetMeshUV();
  if (r.SubMeshPropsChanged != 0 || r.UVCoordsChanged)
    UpdateProperties(island);
  CInputs inputs;
  const unsigned lists = ListsToRebuild(r);
  if (lists & (1u << 1))
    inputs.map = mapper.ReadIslandData(island);
  if ((lists & (1u << 3)) && island.Exists("Pin")) {
    inputs.hasPin = true;
    inputs.pin = island.GetDoubles("Pin");
  }
  inputs.selected = CFeatureColorDB::Selected;
  inputs.borders = CFeatureColorDB::MeshBorders;
  return inputs;
}

void CDisplaySubMesh::UpdateCounts(const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r)
{
  m_vertsNB = island.GetVertsNB();
  if (r.EdgePropsChanged & 0x40) {
    int n = 0;
    for (unsigned k = 0; k < island.GetEdgesNB(); ++k)
      n += !(island.GetEdge(k).GetProperties() & 0x40);
    m_edgesNB = n;
  }
  if (r.TriPropsChanged & 0x8) {
    int n = 0;
    for (unsigned k = 0; k < island.GetTrisNB(); ++k)
      n += !(island.GetTri(k).GetProperties() & 0x8);
    m_trisNB = n;
  }
}

void CDisplaySubMesh::RebuildList(GLLISTTYPE list, const NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                  const CCustomColorMapper& mapper, const CInputs& inputs)
{
  const SListDef& def = kLists[list];
  thread_local std::vector<unsigned> ids;
  std::vector<int> sets;
  switch (def.kind) {
  case CDispPrimSet::PRIM_VERTICES:
    PopulateVertSet(island, ids, def.include, def.exclude);
    if (list == 3) {
      if (r.VertPropsChanged != 0)
        sets = {COLOR_IDS, COLOR_MAP};
      else if (r.PinChanged)
        sets = {COLOR_MAP};
    } else if (list != 11 && r.VertPropsChanged != 0) {
      sets = {COLOR_STATE};
    }
    PopulateDisplayableVertSet(island, ids, list, sets, def.stateMask, inputs);
    return;
  case CDispPrimSet::PRIM_EDGES:
    PopulateEdgeSet(island, ids, def.include, def.exclude);
    if (r.EdgePropsChanged != 0)
      sets = {list == 2 ? COLOR_IDS : COLOR_STATE};
    PopulateDisplayableEdgeSet(island, ids, list, sets, def.stateMask, inputs);
    return;
  case CDispPrimSet::PRIM_TRIANGLES:
    PopulateTriSet(island, ids, def.include, def.exclude);
    if (list == 1)
      sets = r.TriPropsChanged != 0 ? std::vector<int>{COLOR_IDS, COLOR_MAP} : std::vector<int>{COLOR_MAP};
    else if (r.TriPropsChanged != 0)
      sets = {COLOR_STATE};
    PopulateDisplayableTriSet(island, ids, list, sets, mapper, r, inputs);
    return;
  default:
    return;
  }
}

void CDisplaySubMesh::UpdateFromRepport(NJIX::CSubMesh& island, const NJIX::CSubMeshPropRepport& r,
                                        const CCustomColorMapper& mapper)
{
  const CInputs inputs = Prepare(island, r, mapper);
  UpdateCounts(island, r);
  const unsigned lists = ListsToRebuild(r);
  for (const GLLISTTYPE list : kRebuildOrder)
    if (lists & (1u << list))
      RebuildList(list, island, r, mapper, inputs);
}

// --- element selection

void CDisplaySubMesh::PopulateVertSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                      unsigned exclude)
{
  Collect(island.GetVertsNB(), ids, include, exclude, [&](unsigned k) { return island.GetVert(k).GetProperties(); });
}

void CDisplaySubMesh::PopulateEdgeSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                      unsigned exclude)
{
  Collect(island.GetEdgesNB(), ids, include, exclude, [&](unsigned k) { return island.GetEdge(k).GetProperties(); });
}

void CDisplaySubMesh::PopulateTriSet(const NJIX::CSubMesh& island, std::vector<unsigned>& ids, unsigned include,
                                     unsigned exclude)
{
  Collect(island.GetTrisNB(), ids, include, exclude, [&](unsigned k) { return island.GetTri(k).GetProperties(); });
}

// --- colour rules

unsigned CDisplaySubMesh::VertexStateColour(unsigned f, const CColour& selected)
{
  unsigned c;
  if (f & 0x2)
    c = Pack(selected);
  else if (f & 0x40)
    c = Halved(selected, 255);
  else if (f & 0x80)
    c = Pack(0, 0, 0, 255);
  else if (f & 0x8000)
    c = Pack(255, 255, 0, 255);
  else if (f & 0x2000)
    c = Pack(255, 0, 0, 255);
  else if (f & 0x1000)
    c = Pack(255, 165, 0, 255);
  else
    c = Pack(255, 255, 255, 255);
  if (f & 0x4)
    c = MapBytes(c, [](double v) { return std::trunc(v * 0.5 + 127.5); });
  return c;
}

unsigned CDisplaySubMesh::EdgeStateColour(unsigned f, const CColour& selected, const CColour& borders)
{
  unsigned c;
  if (f & 0x2)
    c = Pack(selected);
  else if (f & 0x1000)
    c = Halved(selected, 255);
  else if (f & 0x100)
    c = Pack(128, 128, 255, 255);
  else if (f & 0x200)
    c = Pack(128, 255, 128, 255);
  else if (f & 0x400)
    c = Pack(255, 255, 0, 255);
  else if (f & 0x800)
    c = Halved(selected, 255);
  else if (f & 0x80)
    c = Pack(200, 200, 200, 255);
  else if (f & 0x10)
    c = Pack(255, 0, 0, 255);
  else if (f & (0x8 | 0x20))
    c = Pack(borders);
  else
    c = (f & 0x8000) ? Pack(150, 255, 150, 255) : Pack(255, 255, 255, 255);
  if (f & 0x4) {
    // 0.15 as a single-precision value read back as a double, slightly below 0.15: 255 becomes 254.
    const double k = 0.1499999761581421;
    c = MapBytes(c, [k](double v) { return std::trunc(v * k + 216.75); });
  }
  return c;
}

unsigned CDisplaySubMesh::TriangleStateColour(unsigned t, const CColour& selected)
{
  const bool isSelected = (t & 0x2) != 0;
  unsigned r = isSelected ? selected.r : 255, g = isSelected ? selected.g : 255, b = isSelected ? selected.b : 255;
  unsigned a = isSelected ? 100 : 255;
  if (t & 0x4) {
    const auto lighten = [](unsigned v) { return unsigned(std::trunc(v * 0.5 + 127.5)); };
    r = lighten(r);
    g = lighten(g);
    b = lighten(b);
    a = isSelected ? 100 : 177;
  }
  if (t & 0x200)
    return Halved(selected, 100);
  return Pack(r, g, b, a);
}

// --- list filling

void CDisplaySubMesh::PopulateDisplayableVertSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                 GLLISTTYPE list, const std::vector<int>& colourSets,
                                                 unsigned stateMask, const CInputs& inputs)
{
  CDispPrimSet& set = m_lists[list];
  set.Set(CDispPrimSet::PRIM_VERTICES, list, unsigned(ids.size()));
  WritePositions(set, EArray::XYZ, [&](CVBO<float>& out) {
    out.reserve(unsigned(3 * ids.size()));
    for (const unsigned k : ids)
      Push(out, island.GetVert(k).Get3D());
  });
  WritePositions(set, EArray::UVW, [&](CVBO<float>& out) {
    out.reserve(unsigned(3 * ids.size()));
    for (const unsigned k : ids)
      Push(out, island.GetVert(k).GetUVW());
  });
  for (const int k : colourSets)
    WriteColours(set, unsigned(k), [&](CVBO<unsigned>& out) {
      out.resize(unsigned(ids.size()), 0u);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const unsigned v = ids[i];
        unsigned& c = out[unsigned(i)];
        if (k == COLOR_IDS) {
          c = island.GetVertGlobID(v);
        } else if (k == COLOR_STATE) {
          c = VertexStateColour(island.GetVert(v).GetProperties() & stateMask, inputs.selected);
        } else if (k == COLOR_MAP && inputs.hasPin && v < inputs.pin.size()) {
          const double alpha = std::clamp(std::trunc(inputs.pin[v] * 255.0), 0.0, 255.0);
          c = Pack(0, 0, 0, std::isnan(alpha) ? 0u : unsigned(alpha));
        }
      }
    });
}

void CDisplaySubMesh::PopulateDisplayableEdgeSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                 GLLISTTYPE list, const std::vector<int>& colourSets,
                                                 unsigned stateMask, const CInputs& inputs)
{
  CDispPrimSet& set = m_lists[list];
  set.Set(CDispPrimSet::PRIM_EDGES, list, unsigned(ids.size()));
  const auto ends = [&](bool uv) {
    return [&island, &ids, uv](CVBO<float>& out) {
      out.reserve(unsigned(6 * ids.size()));
      for (const unsigned k : ids) {
        const NJIX::CEdgeUV& edge = island.GetEdge(k);
        for (unsigned end = 0; end < 2; ++end)
          Push(out, uv ? edge.GetVert(end).GetUVW() : edge.GetVert(end).Get3D());
      }
    };
  };
  WritePositions(set, EArray::XYZ, ends(false));
  WritePositions(set, EArray::UVW, ends(true));
  for (const int k : colourSets)
    WriteColours(set, unsigned(k), [&](CVBO<unsigned>& out) {
      out.resize(unsigned(2 * ids.size()), 0u);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const unsigned e = ids[i];
        unsigned c = 0;
        if (k == COLOR_IDS)
          c = island.GetEdgeGlobID(e);
        else if (k == COLOR_STATE)
          c = EdgeStateColour(island.GetEdge(e).GetProperties() & stateMask, inputs.selected, inputs.borders);
        out[unsigned(2 * i)] = c;
        out[unsigned(2 * i + 1)] = c;
      }
    });
}

void CDisplaySubMesh::PopulateDisplayableTriSet(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids,
                                                GLLISTTYPE list, const std::vector<int>& colourSets,
                                                const CCustomColorMapper& mapper,
                                                const NJIX::CSubMeshPropRepport& r, const CInputs& inputs)
{
  CDispPrimSet& set = m_lists[list];
  set.Set(CDispPrimSet::PRIM_TRIANGLES, list, unsigned(ids.size()));
  const auto corners = [&](bool uv) {
    return [&island, &ids, uv](CVBO<float>& out) {
      out.reserve(unsigned(9 * ids.size()));
      for (const unsigned k : ids) {
        const NJIX::CTriUV& tri = island.GetTri(k);
        for (unsigned corner = 0; corner < 3; ++corner)
          Push(out, uv ? tri.GetVert(corner).GetUVW() : tri.GetVert(corner).Get3D());
      }
    };
  };
  if (r.TriPropsChanged != 0) {
    WritePositions(set, EArray::XYZ, corners(false));
    WritePositions(set, EArray::NORMALS, [&](CVBO<float>& out) {
      out.reserve(unsigned(9 * ids.size()));
      for (const unsigned k : ids) {
        const NJIX::CVector3 normal = island.GetTri(k).GetPoly().GetNormal(true);
        for (unsigned corner = 0; corner < 3; ++corner)
          Push(out, normal);
      }
    });
  }
  if (r.TriPropsChanged != 0 || r.UVCoordsChanged)
    WritePositions(set, EArray::UVW, corners(true));
  for (const int k : colourSets)
    WriteColours(set, unsigned(k), [&](CVBO<unsigned>& out) {
      if (k == COLOR_MAP)
        mapper.PopulateColorArrayTri(island, ids, inputs.map, out);
      else
        PopulateColorArrayTri(island, ids, k, inputs.selected, out);
    });
}

void CDisplaySubMesh::PopulateColorArrayTri(const NJIX::CSubMesh& island, const std::vector<unsigned>& ids, int set,
                                            const CColour& selected, CVBO<unsigned>& colours)
{
  colours.resize(0);
  colours.resize(unsigned(3 * ids.size()), 0u);
  if (set != COLOR_IDS && set != COLOR_STATE)
    return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const NJIX::CTriUV& tri = island.GetTri(ids[i]);
    const unsigned c = set == COLOR_IDS ? tri.GetID() : TriangleStateColour(tri.GetProperties(), selected);
    for (unsigned corner = 0; corner < 3; ++corner)
      colours[unsigned(3 * i + corner)] = c;
  }
}

// --- drawing

void CDisplaySubMesh::Display(GLLISTTYPE list, DISPLAYMODES modes, COLOR_MAPS colours)
{
  if (list >= kListsNB)
    return;
  CDispPrimSet& set = m_lists[list];
  if (set.GetPrimType() == CDispPrimSet::PRIM_NONE || set.GetPrimNB() == 0)
    return;
  set.Display(modes, colours < 0 ? CDispPrimSet::kNone : unsigned(colours), CDispPrimSet::kNone);
}
