/*
 * Holds a mesh as control points, a flat list of polygon corners with the offset where each
 * polygon starts, edges named by their first corner, and layers of elements. The offsets have one
 * entry more than there are polygons, so neighbouring entries bound a polygon. Elements belong to
 * the mesh and layers only point at them. When building by hand, set the control points before
 * adding corners, which are checked against them. ReadMeshRecord fills all this from a file record
 * and WriteRecord turns it back into one.
 */
#include "lib/io/fbx/FbxMesh.h"

#include "lib/io/fbx/FbxLayerElementMaterial.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxLayerElementUserData.h"
#include "lib/io/fbx/FbxScene.h"

#include <algorithm>
#include <unordered_map>

namespace NJIX {

namespace {
// A layer element of a kind we do not model (tangents, colours, ...), written back as read.
class CKeptElement : public FbxLayerElement {
public:
  // The type eUnknown is what lets several of these share a layer in SetElement. The version 0 is
  // not written, since WriteRecord is overridden.
  explicit CKeptElement(const CFbxNode& record) : FbxLayerElement(eUnknown, 0), m_Record(record) {}
  std::string RecordName() const override { return m_Record.m_Name; }
  CFbxNode WriteRecord(int typedIndex) const override {
    CFbxNode record = m_Record;
    // The first property is the element's index among records of the same name, which shifts when
    // an earlier one is removed; everything else stays as read.
    if (!record.m_Props.empty())
      record.m_Props[0] = CFbxValue::Int32(typedIndex);
    return record;
  }
  bool SameData(const FbxLayerElement& other) const override {
    const auto* kept = dynamic_cast<const CKeptElement*>(&other);
    return kept && kept->m_Record == m_Record;
  }

protected:
  // ReadMeshRecord gives the whole record to the constructor instead of calling ReadRecord, so
  // there are no arrays to take apart.
  void ReadArrays(const CFbxNode&) override {}
  void WriteArrays(CFbxNode&) const override {}
  void DropArrays(CFbxNode&) const override {}

private:
  CFbxNode m_Record;
};

// Null tells ReadMeshRecord to keep the record as a CKeptElement. The names must stay equal to
// those from RecordName, because layers refer to elements by that name in both directions.
std::unique_ptr<FbxLayerElement> NewElement(const std::string& recordName) {
  if (recordName == "LayerElementNormal")
    return std::make_unique<FbxLayerElementNormal>();
  if (recordName == "LayerElementUV")
    return std::make_unique<FbxLayerElementUV>();
  if (recordName == "LayerElementMaterial")
    return std::make_unique<FbxLayerElementMaterial>();
  if (recordName == "LayerElementSmoothing")
    return std::make_unique<FbxLayerElementSmoothing>();
  if (recordName == "LayerElementUserData")
    return std::make_unique<FbxLayerElementUserData>();
  return nullptr;
}

// rfind with position 0 can match only at the start, so this is a prefix test that also covers
// kinds without a class of their own.
bool IsLayerRecord(const std::string& name) { return name == "Layer" || name.rfind("LayerElement", 0) == 0; }
} // namespace

FbxMesh* FbxMesh::Create(FbxScene* scene, const std::string& name) {
  if (!scene)
    return nullptr;
  return scene->Adopt(std::make_unique<FbxMesh>(scene, name));
}

FbxMesh::FbxMesh(FbxScene* scene, std::string name) : FbxNodeAttribute(scene, "Geometry", std::move(name), "Mesh") {}
FbxMesh::~FbxMesh() = default;

// Growing keeps the points already there: going from 4 to 6 adds two at the origin with a fourth
// component of 1. A negative n empties the list.
void FbxMesh::InitControlPoints(int n) { m_ControlPoints.resize(n > 0 ? std::size_t(n) : 0, FbxVector4(0, 0, 0, 1)); }

FbxVector4 FbxMesh::GetControlPointAt(int i) const {
  if (i < 0 || i >= GetControlPointsCount())
    throw CEx("FBX mesh '" + GetName() + "' has no control point " + std::to_string(i) + ".");
  return m_ControlPoints[std::size_t(i)];
}

void FbxMesh::SetControlPointAt(const FbxVector4& point, int i) {
  if (i < 0 || i >= GetControlPointsCount())
    throw CEx("FBX mesh '" + GetName() + "' has no control point " + std::to_string(i) + ".");
  m_ControlPoints[std::size_t(i)] = point;
}

// With starts {0, 4, 7}, polygon 1 has 7 - 4 = 3 corners.
int FbxMesh::GetPolygonSize(int p) const {
  return p < 0 || p >= GetPolygonCount() ? -1 : m_PolygonStarts[std::size_t(p) + 1] - m_PolygonStarts[std::size_t(p)];
}

int FbxMesh::GetPolygonVertex(int p, int k) const {
  const int size = GetPolygonSize(p);
  // A bad p makes size -1, so every k fails one of the two tests and the start offsets are not
  // read.
  return k < 0 || k >= size ? -1 : m_PolygonVertices[std::size_t(m_PolygonStarts[std::size_t(p)] + k)];
}

// This is a position in the corner list, not a control point. Adding k gives the place of corner k
// in data mapped by polygon vertex.
int FbxMesh::GetPolygonVertexIndex(int p) const {
  return p < 0 || p >= GetPolygonCount() ? -1 : m_PolygonStarts[std::size_t(p)];
}

void FbxMesh::BeginPolygon(int material, int, int, bool) {
  // Starting the next polygon closes the previous one, but the last polygon needs its own
  // EndPolygon to be counted.
  if (m_PolygonOpen)
    EndPolygon();
  m_PolygonOpen = true;
  // One index is added per begun polygon, so the material element must exist and be mapped by
  // polygon before the first call, or the indices will not line up with the polygons.
  if (FbxLayerElementMaterial* materials = GetElementMaterial(0);
      materials && materials->GetMappingMode() == FbxLayerElement::eByPolygon)
    materials->GetIndexArray().Add(material);
}

void FbxMesh::AddPolygon(int index, int) {
  if (index < 0 || index >= GetControlPointsCount())
    throw CEx("FBX mesh '" + GetName() + "': polygon corner " + std::to_string(index) + " is not a control point.");
  if (!m_PolygonOpen)
    BeginPolygon();
  m_PolygonVertices.push_back(index);
}

void FbxMesh::EndPolygon() {
  if (!m_PolygonOpen)
    return;
  m_PolygonOpen = false;
  // A polygon without corners adds no start, so every counted polygon has at least one corner;
  // WriteRecord relies on that.
  if (int(m_PolygonVertices.size()) > m_PolygonStarts.back())
    m_PolygonStarts.push_back(int(m_PolygonVertices.size()));
}

// Finds the normal in two steps: the mapping mode picks a position, then an index array, if used,
// translates it into a place in the direct array. On false, the output is left untouched.
bool FbxMesh::GetPolygonVertexNormal(int p, int k, FbxVector4& normal) const {
  const FbxLayerElementNormal* normals = GetElementNormal(0);
  const int point = GetPolygonVertex(p, k);
  if (!normals || point < 0)
    return false;
  int at = -1;
  switch (normals->GetMappingMode()) {
  case FbxLayerElement::eByControlPoint: at = point; break;
  // With starts {0, 4, 7}, corner 2 of polygon 1 is at 4 + 2 = 6, whereas mapping by polygon would
  // use 1.
  case FbxLayerElement::eByPolygonVertex: at = m_PolygonStarts[std::size_t(p)] + k; break;
  case FbxLayerElement::eByPolygon: at = p; break;
  case FbxLayerElement::eAllSame: at = 0; break;
  // Mapping by edge, or none at all, gives no single value for a corner.
  default: return false;
  }
  // Both indexed modes take this path.
  if (normals->GetReferenceMode() != FbxLayerElement::eDirect) {
    if (at >= normals->GetIndexArray().GetCount())
      return false;
    at = normals->GetIndexArray().GetAt(at);
  }
  // Index values come from the file and may be negative or too large; testing here answers false
  // where GetAt would throw.
  if (at < 0 || at >= normals->GetDirectArray().GetCount())
    return false;
  normal = normals->GetDirectArray().GetAt(at);
  return true;
}

bool FbxMesh::GetMeshEdgeVertices(int e, int& start, int& end) const {
  if (e < 0 || e >= GetMeshEdgeCount())
    return false;
  const int corner = m_Edges[std::size_t(e)];
  // The polygon holding the corner: the last start not above it.
  const auto it = std::upper_bound(m_PolygonStarts.begin(), m_PolygonStarts.end(), corner);
  // With starts {0, 4, 7}, corner 5 finds the 7 at position 2, so the polygon is 1. Corner 4 gives
  // 1 too, because upper_bound steps past an equal start.
  const std::size_t p = std::size_t(it - m_PolygonStarts.begin()) - 1;
  const int first = m_PolygonStarts[p], last = m_PolygonStarts[p + 1];
  start = m_PolygonVertices[std::size_t(corner)];
  // An edge runs to the next corner of its polygon and wraps at the end: in the polygon with
  // corners 4 to 6, the edge from corner 6 ends at corner 4.
  end = m_PolygonVertices[std::size_t(corner + 1 < last ? corner + 1 : first)];
  return true;
}

// Lists each pair of neighbouring control points once, whatever its direction, by the first corner
// found to start it. Later polygon changes do not update the list, so call it again after them.
void FbxMesh::BuildMeshEdgeArray() {
  m_Edges.clear();
  std::unordered_map<std::uint64_t, int> seen;
  for (int p = 0; p < GetPolygonCount(); ++p) {
    const int first = m_PolygonStarts[std::size_t(p)], last = m_PolygonStarts[std::size_t(p) + 1];
    for (int c = first; c < last; ++c) {
      const std::uint32_t a = std::uint32_t(m_PolygonVertices[std::size_t(c)]);
      const std::uint32_t b = std::uint32_t(m_PolygonVertices[std::size_t(c + 1 < last ? c + 1 : first)]);
      // The smaller index goes into the upper half, so an edge from 5 to 2 and one from 2 to 5
      // share a key.
      const std::uint64_t key = (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
      // emplace succeeds only for a new key; two triangles sharing an edge therefore give five
      // edges, not six.
      if (seen.emplace(key, c).second)
        m_Edges.push_back(c);
    }
  }
}

// Counts layers that hold the kind, so an element that was added to the mesh but put in no layer
// is not included.
int FbxMesh::CountOf(FbxLayerElement::EType type) const {
  int count = 0;
  for (const auto& layer : m_Layers)
    count += layer->GetElement(type) ? 1 : 0;
  return count;
}

FbxLayerElement* FbxMesh::Nth(FbxLayerElement::EType type, int i) const {
  // i is lowered only when a layer has the kind, thanks to the short-circuit, so i = 1 passes over
  // the first match and returns the second.
  for (const auto& layer : m_Layers)
    if (FbxLayerElement* element = layer->GetElement(type); element && i-- == 0)
      return element;
  return nullptr;
}

FbxLayerElementNormal* FbxMesh::GetElementNormal(int i) const {
  return static_cast<FbxLayerElementNormal*>(Nth(FbxLayerElement::eNormal, i));
}
FbxLayerElementMaterial* FbxMesh::GetElementMaterial(int i) const {
  return static_cast<FbxLayerElementMaterial*>(Nth(FbxLayerElement::eMaterial, i));
}
FbxLayerElementSmoothing* FbxMesh::GetElementSmoothing(int i) const {
  return static_cast<FbxLayerElementSmoothing*>(Nth(FbxLayerElement::eSmoothing, i));
}
FbxLayerElementUV* FbxMesh::GetElementUV(int i) const {
  return static_cast<FbxLayerElementUV*>(Nth(FbxLayerElement::eUV, i));
}

// Searches in layer order, so the first of several sets with the same name wins.
FbxLayerElementUV* FbxMesh::GetElementUV(const std::string& name) const {
  for (int i = 0; i < GetElementUVCount(); ++i)
    if (GetElementUV(i)->GetName() == name)
      return GetElementUV(i);
  return nullptr;
}

std::vector<std::string> FbxMesh::GetUVSetNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < GetElementUVCount(); ++i)
    names.push_back(GetElementUV(i)->GetName());
  return names;
}

FbxLayerElement* FbxMesh::CreateInFreeLayer(std::unique_ptr<FbxLayerElement> element) {
  // Read before the move, which leaves the unique_ptr empty.
  const FbxLayerElement::EType type = element->GetType();
  FbxLayerElement* held = AddElement(std::move(element));
  // Putting the element in a layer that already has its kind would replace the one there, so a
  // second UV set goes to the next layer without UVs, or to a new one.
  auto free = std::find_if(m_Layers.begin(), m_Layers.end(), [&](const auto& layer) { return !layer->GetElement(type); });
  FbxLayer* layer = free != m_Layers.end() ? free->get() : GetLayer(CreateLayer());
  layer->SetElement(type, held);
  return held;
}

FbxLayerElementNormal* FbxMesh::CreateElementNormal() {
  return static_cast<FbxLayerElementNormal*>(CreateInFreeLayer(std::make_unique<FbxLayerElementNormal>()));
}
FbxLayerElementMaterial* FbxMesh::CreateElementMaterial() {
  return static_cast<FbxLayerElementMaterial*>(CreateInFreeLayer(std::make_unique<FbxLayerElementMaterial>()));
}
FbxLayerElementSmoothing* FbxMesh::CreateElementSmoothing() {
  return static_cast<FbxLayerElementSmoothing*>(CreateInFreeLayer(std::make_unique<FbxLayerElementSmoothing>()));
}

FbxLayerElementUV* FbxMesh::CreateElementUV(const std::string& name, int) {
  // Set names are kept unique here: a taken name gives null, not the existing element.
  if (GetElementUV(name))
    return nullptr;
  auto element = std::make_unique<FbxLayerElementUV>();
  element->SetName(name);
  return static_cast<FbxLayerElementUV*>(CreateInFreeLayer(std::move(element)));
}

void FbxMesh::RemoveElementUV(FbxLayerElementUV* element) { RemoveElement(element); }

void FbxMesh::RemoveElement(FbxLayerElement* element) {
  if (!element)
    return;
  // The layers must let go before the element is freed, or they would keep a dangling pointer that
  // the getters and WriteRecord follow.
  for (const auto& layer : m_Layers)
    layer->Forget(element);
  std::erase_if(m_Elements, [&](const auto& held) { return held.get() == element; });
}

FbxLayer* FbxMesh::GetLayer(int i) const {
  return i >= 0 && i < GetLayerCount() ? m_Layers[std::size_t(i)].get() : nullptr;
}

int FbxMesh::CreateLayer() {
  // Layers are held by unique_ptr, so pointers from GetLayer stay valid as more are added.
  m_Layers.push_back(std::make_unique<FbxLayer>());
  return GetLayerCount() - 1;
}

// Only takes ownership. Until SetElement puts it in a layer, the element is written to the file
// but not found by the indexed getters.
FbxLayerElement* FbxMesh::AddElement(std::unique_ptr<FbxLayerElement> element) {
  m_Elements.push_back(std::move(element));
  return m_Elements.back().get();
}

std::vector<FbxLayerElement*> FbxMesh::GetElements() const {
  std::vector<FbxLayerElement*> out;
  for (const auto& element : m_Elements)
    out.push_back(element.get());
  return out;
}

// Replaces the mesh's contents with those of the record. The order is fixed by the checks: corners
// are tested against the control points, edges against the corners, and layer entries against the
// elements.
void FbxMesh::ReadMeshRecord(const CFbxNode& record) {
  const auto fail = [&](const std::string& what) { throw CEx("FBX mesh '" + GetName() + "': " + what); };
  m_ControlPoints.clear();
  if (const CFbxValue* vertices = record.ChildProp("Vertices")) {
    std::vector<double> scratch;
    const std::vector<double>& flat = vertices->AsDoubles(scratch);
    if (flat.size() % 3 != 0)
      fail("its vertex array is not a whole number of points.");
    // Control points are addressed by int throughout, so a larger count could not be expressed.
    if (flat.size() / 3 > std::size_t(INT32_MAX))
      fail("it has more control points than can be indexed.");
    m_ControlPoints.resize(flat.size() / 3);
    for (std::size_t i = 0; i < m_ControlPoints.size(); ++i)
      m_ControlPoints[i] = FbxVector4(flat[3 * i], flat[3 * i + 1], flat[3 * i + 2], 1.0);
  }
  m_PolygonVertices.clear();
  // The leading 0 is the start of the first polygon; back() and the size differences need it even
  // for a mesh without polygons.
  m_PolygonStarts.assign(1, 0);
  if (const CFbxValue* corners = record.ChildProp("PolygonVertexIndex")) {
    std::vector<std::int32_t> scratch;
    const std::vector<std::int32_t>& raw = corners->AsInt32s(scratch);
    m_PolygonVertices.reserve(raw.size());
    const int pointCount = GetControlPointsCount();
    // Raw values 0, 1, 2, -4, 2, 1, -5 become corners 0, 1, 2, 3, 2, 1, 4 with starts {0, 4, 7}.
    // Adding one before negating keeps even the smallest 32-bit value from overflowing.
    for (const std::int32_t value : raw) {
      // The last corner of a polygon is stored as -index - 1.
      const int point = value < 0 ? -(value + 1) : value;
      // The decoded point cannot be negative, so the upper bound is the only test needed.
      if (point >= pointCount)
        fail("a polygon corner names control point " + std::to_string(point) + " of " + std::to_string(pointCount) + ".");
      m_PolygonVertices.push_back(point);
      if (value < 0)
        m_PolygonStarts.push_back(int(m_PolygonVertices.size()));
    }
    // An unterminated last polygon still counts.
    if (int(m_PolygonVertices.size()) > m_PolygonStarts.back())
      m_PolygonStarts.push_back(int(m_PolygonVertices.size()));
  }
  m_Edges.clear();
  if (const CFbxValue* edges = record.ChildProp("Edges")) {
    m_Edges = edges->ToInt32s();
    for (const int corner : m_Edges)
      if (corner < 0 || corner >= GetPolygonVertexCount())
        fail("an edge starts at corner " + std::to_string(corner) + " of " + std::to_string(GetPolygonVertexCount()) + ".");
  }
  m_Elements.clear();
  m_Layers.clear();
  // An element's place in the list for its record name serves as its typed index; the number in
  // the element's own record is not consulted.
  std::unordered_map<std::string, std::vector<FbxLayerElement*>> byRecord;
  for (const CFbxNode& child : record.m_Children) {
    // Layer records wait for the second pass, because they may stand before the elements they
    // refer to.
    if (child.m_Name == "Layer" || child.m_Name.rfind("LayerElement", 0) != 0)
      continue;
    std::unique_ptr<FbxLayerElement> element = NewElement(child.m_Name);
    if (element)
      element->ReadRecord(child);
    else
      element = std::make_unique<CKeptElement>(child);
    byRecord[child.m_Name].push_back(AddElement(std::move(element)));
  }
  for (const CFbxNode* layerRecord : record.FindChildren("Layer")) {
    FbxLayer* layer = GetLayer(CreateLayer());
    if (const CFbxValue* version = layerRecord->ChildProp("Version"); version && version->IsInteger())
      layer->m_Version = int(version->AsInt());
    for (const CFbxNode* entry : layerRecord->FindChildren("LayerElement")) {
      const CFbxValue* type = entry->ChildProp("Type");
      const CFbxValue* index = entry->ChildProp("TypedIndex");
      if (!type || !type->IsText() || !index || !index->IsInteger())
        fail("a layer lists an element without type or index.");
      // operator[] makes an empty list for a name the mesh does not have, and the range check
      // below then reports it.
      const auto& list = byRecord[type->AsString()];
      const std::int64_t at = index->AsInt();
      if (at < 0 || std::uint64_t(at) >= list.size())
        fail("a layer lists " + type->AsString() + " " + std::to_string(at) + ", which the mesh does not have.");
      // SetElement would quietly replace the first element, so a duplicate is refused beforehand.
      // Kinds without a class are exempt, as they may share a layer.
      if (layer->GetElement(list[std::size_t(at)]->GetType()) && list[std::size_t(at)]->GetType() != FbxLayerElement::eUnknown)
        fail("a layer lists two elements of one kind.");
      layer->SetElement(list[std::size_t(at)]->GetType(), list[std::size_t(at)]);
    }
  }
}

// Strips from the kept source record what WriteRecord rebuilds, so the large arrays are not held a
// second time.
void FbxMesh::DropRegeneratedFields() {
  CFbxNode& source = m_Source;
  for (CFbxNode& child : source.m_Children)
    if (child.m_Name == "Vertices" || child.m_Name == "PolygonVertexIndex" || child.m_Name == "Edges")
      child.m_Props.clear();
  // One empty layer record keeps the place where the layer records go back.
  bool first = true;
  std::erase_if(source.m_Children, [&](CFbxNode& child) {
    if (!IsLayerRecord(child.m_Name))
      return false;
    if (!first)
      return true;
    first = false;
    child = CFbxNode("Layer");
    return false;
  });
}

CFbxNode FbxMesh::WriteRecord() const {
  CFbxNode record = FbxObject::WriteRecord();
  // A mesh that was not read from a file has no source record, so its basic fields are set up
  // here.
  if (GetSourceRecord().m_Name.empty()) {
    record.m_Children.clear();
    record.AddChild("Properties70").m_Children = WriteProperties70().m_Children;
    record.AddChild("GeometryVersion", {CFbxValue::Int32(124)});
  }
  std::vector<double> vertices;
  vertices.reserve(m_ControlPoints.size() * 3);
  // The fourth component is dropped; ReadMeshRecord sets it to 1 again.
  for (const FbxVector4& point : m_ControlPoints)
    vertices.insert(vertices.end(), {point[0], point[1], point[2]});
  record.SetChild("Vertices", {CFbxValue::DoubleArray(std::move(vertices))});
  std::vector<std::int32_t> corners(m_PolygonVertices.begin(), m_PolygonVertices.end());
  // Marks the last corner of each polygon: with starts {0, 4, 7} these are corners 3 and 6, and
  // point 3 becomes -4. The extra -1 is needed because point 0 has no negative form of its own.
  for (std::size_t p = 1; p < m_PolygonStarts.size(); ++p) {
    std::int32_t& last = corners[std::size_t(m_PolygonStarts[p]) - 1];
    last = -last - 1;
  }
  record.SetChild("PolygonVertexIndex", {CFbxValue::Int32Array(std::move(corners))});
  // An empty edge list is still written when the record has the field, so that old edges do not
  // remain.
  if (!m_Edges.empty() || record.FindChild("Edges"))
    record.SetChild("Edges", {CFbxValue::Int32Array(m_Edges)});

  // Elements and layers go where the first of them stood, in element order then layer order.
  auto& children = record.m_Children;
  const auto first = std::find_if(children.begin(), children.end(), [](const CFbxNode& c) { return IsLayerRecord(c.m_Name); });
  // Taken before the erase, yet still right after it, since no layer record stands ahead of the
  // first one. Without any, this is the end of the list.
  const std::size_t insertAt = std::size_t(first - children.begin());
  std::erase_if(children, [](const CFbxNode& c) { return IsLayerRecord(c.m_Name); });
  std::vector<CFbxNode> layerRecords;
  std::unordered_map<const FbxLayerElement*, int> typedIndex;
  std::unordered_map<std::string, int> perRecord;
  for (const auto& element : m_Elements) {
    // Counts from 0 separately for each record name, so a normal and two UV sets get 0, 0 and 1.
    // This matches how ReadMeshRecord resolves typed indices.
    const int index = perRecord[element->RecordName()]++;
    typedIndex[element.get()] = index;
    layerRecords.push_back(element->WriteRecord(index));
  }
  for (std::size_t l = 0; l < m_Layers.size(); ++l) {
    CFbxNode layer("Layer", {CFbxValue::Int32(int(l))});
    layer.AddChild("Version", {CFbxValue::Int32(m_Layers[l]->m_Version)});
    for (const FbxLayerElement* element : m_Layers[l]->Elements()) {
      CFbxNode& entry = layer.AddChild("LayerElement");
      entry.AddChild("Type", {CFbxValue::String(element->RecordName())});
      // Every listed element must belong to this mesh; at() throws for one that m_Elements does
      // not hold.
      entry.AddChild("TypedIndex", {CFbxValue::Int32(typedIndex.at(element))});
    }
    layerRecords.push_back(std::move(layer));
  }
  children.insert(children.begin() + std::ptrdiff_t(std::min(insertAt, children.size())), layerRecords.begin(),
                  layerRecords.end());
  return record;
}

} // namespace NJIX
