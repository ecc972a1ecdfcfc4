/*
 * Turns a debugging mesh found among the library's outputs into one GL widget holding up to three
 * drawables. UpdateFromData looks the output up by name and either hands a mesh to UpdateFromMesh
 * or drops the drawing on the string "Delete"; when the output is absent or is something else, the
 * current drawing stays. UpdateFromMesh rebuilds from scratch, and its helpers fill parallel
 * arrays of positions, colours and labels that must stay in step. The widget is owned by m_widget,
 * while m_glWidgets holds a bare pointer to it, so the two are set and cleared together.
 */
#include "app/panels/CFeatureMeshVisualizer.h"

#include "app/base/AppTools.h"
#include "app/gl/CJIXGLWidget.h"
#include "lib/mesh/CMeshUV.h"

#include <vector>

namespace {

// The list under `key` when it holds at least `needed` entries; null otherwise.
template <class T>
const std::vector<T>* List(const NJIX::CMeshUV& mesh, const char* key, std::size_t needed,
                           const std::vector<T>& (NJIX::CVal::*get)() const)
{
  if (!mesh.Exists(key))
    return nullptr;
  const NJIX::CVal& value = mesh.Get(key);
  try {
    const std::vector<T>& list = (value.*get)();
    // A longer list is accepted and its tail ignored. The pointer refers to the list inside the
    // mesh, so it may only be used while the mesh keeps that value.
    return list.size() >= needed ? &list : nullptr;
  } catch (const NJIX::CEx&) {
    // A value whose getter throws, such as one of another type, counts as no list: the mesh is
    // still drawn, just without those colours or labels.
    return nullptr;
  }
}

const std::vector<int>* Colours(const NJIX::CMeshUV& mesh, const char* key, std::size_t needed)
{
  return List<int>(mesh, key, needed, &NJIX::CVal::GetInts);
}

const std::vector<std::string>* Labels(const NJIX::CMeshUV& mesh, const char* key, std::size_t needed)
{
  return List<std::string>(mesh, key, needed, &NJIX::CVal::GetStrings);
}

// Label `i` of the list, when there is one, for the next primitive of the set.
void Label(CDispPrimSet& set, const std::vector<std::string>* labels, unsigned i)
{
  if (labels == nullptr)
    return;
  // The first label creates the single label set; later calls leave its size alone. Labels are
  // matched by position, so a caller must add one for each primitive it draws and none for those
  // it skips.
  set.SetLabelSets().resize(1);
  set.SetLabelSets()[0].push_back((*labels)[i]);
}

void Corner(CDispPrimSet& set, const NJIX::CVertexUV& vertex)
{
  // Both arrays grow together, so one index names the same corner in XYZ and in UVW.
  set.SetXYZ().Push(vertex.Get3D());
  set.SetUVW().Push(vertex.GetUVW());
}

}

CFeatureMeshVisualizer::CFeatureMeshVisualizer(std::string outputName) : m_outputName(std::move(outputName))
{
  SetLabel("Mesh Visualizer: " + m_outputName);
}

CFeatureMeshVisualizer::~CFeatureMeshVisualizer()
{
  Clear();
}

void CFeatureMeshVisualizer::Clear()
{
  // The bare pointer goes first, so the list never refers to a destroyed widget.
  m_glWidgets.clear();
  m_widget.reset();
}

void CFeatureMeshVisualizer::UpdateFromData(const NJIX::CRef& data)
{
  const NJIX::CVal* output = AppTools::LibOutputNamed(data, m_outputName);
  if (output == nullptr)
    return;
  if (const auto* mesh = dynamic_cast<const NJIX::CMeshUV*>(output)) {
    mesh->UpdateIfNeeded();
    UpdateFromMesh(*mesh);
  } else if (output->GetType() == NJIX::VT_STRING && output->GetString() == "Delete") {
    Clear();
  }
}

void CFeatureMeshVisualizer::UpdateFromMesh(const NJIX::CMeshUV& mesh)
{
  Clear();
  m_widget = std::make_unique<CJIXGLWidget>(kLayer);
  // 7 is 1 + 2 + 4, so a mesh without an integer "DrawMode" gets all three sets. A mode of 5 gives
  // points and triangles.
  int mode = 7;
  if (mesh.Exists("DrawMode") && mesh.Get("DrawMode").GetType() == NJIX::VT_INT)
    mode = mesh.GetInt("DrawMode");
  const unsigned none = NJIX::NO_PRIM_ID;

  if (mode & 1) {
    CJIXGLWidget::CGLDrawable points;
    CDispPrimSet& set = points.primSet;
    const std::vector<int>* colours = Colours(mesh, "VertColors", mesh.GetVertsNB());
    const std::vector<std::string>* labels = Labels(mesh, "VertStrings", mesh.GetVertsNB());
    unsigned count = 0;
    for (unsigned i = 0; i < mesh.GetVertsNB(); ++i) {
      const NJIX::CVertexUV& vertex = mesh.GetVert(i);
      // Elements without an id are left out. Colours and labels are still read at the mesh index
      // `i`, not at `count`, so a skipped element does not shift those of the next ones.
      if (vertex.GetID() == none)
        continue;
      Corner(set, vertex);
      if (colours)
        set.SetColourSet(0).push_back(unsigned((*colours)[i]));
      Label(set, labels, i);
      ++count;
    }
    set.Set(CDispPrimSet::PRIM_VERTICES, 0, count);
    m_widget->SetDrawables().push_back(std::move(points));
  }
  if (mode & 2) {
    CJIXGLWidget::CGLDrawable lines;
    CDispPrimSet& set = lines.primSet;
    const std::size_t edges = mesh.GetEdgesNB();
    // Two colours an edge when the list has exactly twice as many entries, else one for both ends.
    const std::vector<int>* twoEnds = Colours(mesh, "EdgeColors", 2 * edges);
    const std::vector<int>* colours =
        twoEnds != nullptr && twoEnds->size() == 2 * edges ? twoEnds : Colours(mesh, "EdgeColors", edges);
    const bool perEnd = colours != nullptr && colours == twoEnds;
    const std::vector<std::string>* labels = Labels(mesh, "EdgeStrings", edges);
    unsigned count = 0;
    for (unsigned i = 0; i < edges; ++i) {
      const NJIX::CEdgeUV& edge = mesh.GetEdge(i);
      if (edge.GetID() == none)
        continue;
      Corner(set, mesh.GetVert(edge.GetVertID(0)));
      Corner(set, mesh.GetVert(edge.GetVertID(1)));
      if (colours) {
        CVBO<unsigned>& out = set.SetColourSet(0);
        // With 10 edges and 20 colours, edge 3 takes entries 6 and 7 for its two ends; with 10
        // colours it takes entry 3 twice. Either way two colours go out for the two corners pushed
        // above.
        out.push_back(unsigned((*colours)[perEnd ? 2 * i : i]));
        out.push_back(unsigned((*colours)[perEnd ? 2 * i + 1 : i]));
      }
      Label(set, labels, i);
      ++count;
    }
    set.Set(CDispPrimSet::PRIM_EDGES, 0, count);
    m_widget->SetDrawables().push_back(std::move(lines));
  }
  if (mode & 4) {
    CJIXGLWidget::CGLDrawable triangles;
    CDispPrimSet& set = triangles.primSet;
    const std::vector<int>* colours = Colours(mesh, "TriColors", mesh.GetTrisNB());
    const std::vector<std::string>* labels = Labels(mesh, "TriStrings", mesh.GetTrisNB());
    unsigned count = 0;
    for (unsigned t = 0; t < mesh.GetTrisNB(); ++t) {
      const NJIX::CTriUV& triangle = mesh.GetTri(t);
      if (triangle.GetID() == none)
        continue;
      for (unsigned k = 0; k < 3; ++k) {
        Corner(set, mesh.GetVert(triangle.GetVertID(k)));
        // The triangle's one colour is repeated for its three corners, because the colour array
        // runs parallel to the corners.
        if (colours)
          set.SetColourSet(0).push_back(unsigned((*colours)[t]));
      }
      Label(set, labels, t);
      ++count;
    }
    // The count is in triangles, not corners: 2 drawn triangles mean 6 corners in the arrays but a
    // count of 2.
    set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, count);
    m_widget->SetDrawables().push_back(std::move(triangles));
  }
  m_glWidgets.push_back(m_widget.get());
}
