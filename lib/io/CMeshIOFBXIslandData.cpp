// Our island data inside FBX files: value trees as FBX properties, and per-polygon user-data
// layers for island group ids and island properties.
#include "lib/io/CMeshIOFBX.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/io/fbx/FbxLayer.h"
#include "lib/io/fbx/FbxLayerElementUserData.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxObject.h"
#include "lib/io/fbx/FbxProperty.h"

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>
#include <map>
#include <stdexcept>
#include <typeinfo>

namespace NJIX {

namespace {

// Blob codes of tables: a plain table, or an island group.
constexpr std::int32_t kPlainTable = 1;
// The reader compares with a strict greater-than, so 10001 itself is not taken for a table code,
// while kGroupCode, one above it, is.
constexpr std::int32_t kFirstExtended = 10001;
constexpr std::int32_t kGroupCode = 10002;
const char* const kGroupTypeName = "CSubMeshGroup";

// Writes the code low byte first by shifting, so the bytes in the file do not depend on the host's
// byte order. 10002 is 0x2712 and becomes 12 27 00 00.
FbxBlob CodeBlob(std::int32_t code) {
  unsigned char bytes[4];
  const auto u = static_cast<std::uint32_t>(code);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFFu);
  return FbxBlob(bytes, 4);
}

// Inverse of CodeBlob. It reads four bytes without looking at the size, so the caller must have
// checked that the blob holds at least four.
std::int32_t BlobCode(const FbxBlob& blob) {
  const auto* b = static_cast<const unsigned char*>(blob.Access());
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(b[i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// With an object the property is created directly on it and parent is ignored; without one it goes
// below parent.
FbxProperty CreateProperty(const FbxProperty& parent, FbxObject* object, const FbxDataType& type,
                           const std::string& name) {
  return object ? FbxProperty::Create(object, type, name) : FbxProperty::Create(parent, type, name);
}

CRef Fresh(VALTYPES type) {
  return CRef(new CVal(type, VP_NONE));
}

// Children of a property through the first-child and next-sibling walk.
template <class F> void ForChildren(const FbxProperty& property, F&& visit) {
  for (FbxProperty child = property.GetChild(); child.IsValid(); child = child.GetSibling()) visit(child);
}

}

// Writes a value tree depth first, with scalars as the matching FBX type, and tables and boxes as
// a blob holding a type code with their content in child properties. FbxPropertyToRef reads the
// same layout back, so both must change together. With lenient set, list and matrix types leave an
// empty string property under their name; otherwise they throw. A type with no case below throws
// in either mode.
FbxProperty CMeshIOFBX::RefToFbxProperty(const FbxProperty& parent, const CRef& value, const std::string& name,
                                         FbxObject* object, bool lenient) {
  // A null reference is written like a VT_NONE value, as an undefined property, so its name still
  // appears in the file.
  const VALTYPES type = value ? value->GetType() : VT_NONE;
  const auto placeholder = [&](const char* what) {
    if (!lenient) throw CEx(std::string("RefToFbxProp:: ") + what + " Not implemented");
    return FbxProperty::Create(parent, FbxStringDT, name);
  };
  // Shared by both box types. The blob code is the VALTYPES value itself, which is how the reader
  // tells a 2D box from a 3D one.
  const auto box = [&](double x0, double x1, double y0, double y1, const double* z, std::int32_t code) {
    FbxProperty p = CreateProperty(parent, object, FbxBlobDT, name);
    p.Set(CodeBlob(code));
    // Must be the first child: the reader takes the first child for the x and y ranges by position
    // and type, without checking its name.
    FbxProperty xy = FbxProperty::Create(p, FbxDouble4DT, "xXyY");
    xy.Set(FbxDouble4 {x0, x1, y0, y1});
    // The z range follows the x and y ranges, so a box keeps its depth.
    if (z) FbxProperty::Create(p, FbxDouble4DT, "zZ").Set(FbxDouble4 {z[0], z[1], 0.0, 0.0});
    return p;
  };
  switch (type) {
  case VT_NONE: return CreateProperty(parent, object, FbxUndefinedDT, name);
  case VT_TABLE: {
    const CVal& held = *value;
    // This compares the exact dynamic type, so a class derived from CSubMeshGroup would be written
    // as a plain table.
    const bool group = typeid(held) == typeid(CSubMeshGroup);
    FbxProperty p = CreateProperty(parent, object, FbxBlobDT, name);
    p.Set(CodeBlob(group ? kGroupCode : kPlainTable));
    const CTable& table = value->GetTable();
    // Entries go below p, hence the null object. They are always written leniently, even under a
    // strict caller, so a list inside a table becomes a placeholder instead of stopping the
    // export.
    for (std::size_t i = 0; i < table.Size(); ++i) RefToFbxProperty(p, table.GetAt(i), table.GetNameAt(i), nullptr, true);
    return p;
  }
  case VT_INT: {
    FbxProperty p = CreateProperty(parent, object, FbxIntDT, name);
    p.Set(value->GetInt());
    return p;
  }
  case VT_FLOAT: {
    FbxProperty p = CreateProperty(parent, object, FbxFloatDT, name);
    p.Set(value->GetFloat());
    return p;
  }
  case VT_DOUBLE: {
    FbxProperty p = CreateProperty(parent, object, FbxDoubleDT, name);
    p.Set(value->GetDouble());
    return p;
  }
  case VT_STRING: {
    FbxProperty p = CreateProperty(parent, object, FbxStringDT, name);
    p.Set(value->GetString());
    return p;
  }
  case VT_BOOL: {
    FbxProperty p = CreateProperty(parent, object, FbxBoolDT, name);
    p.Set(value->GetBool());
    return p;
  }
  case VT_INTS: return placeholder("VAL_INTS");
  case VT_FLOATS: return placeholder("VAL_FLOATS");
  case VT_DOUBLES: return placeholder("VAL_DOUBLES");
  case VT_STRINGS: return placeholder("VAL_STRINGS");
  case VT_BOOLS: return placeholder("VAL_BOOLS");
  case VT_MATRIX3D: return placeholder("VAL_MATRIX3D");
  case VT_BOX3D: {
    const CBox3D b = value->GetBox3D();
    const double z[2] = {b.GetZMin(), b.GetZMax()};
    return box(b.GetXMin(), b.GetXMax(), b.GetYMin(), b.GetYMax(), z, VT_BOX3D);
  }
  case VT_VECTOR3D: {
    const CVector3 v = value->GetVector3D();
    FbxProperty p = CreateProperty(parent, object, FbxDouble3DT, name);
    p.Set(FbxDouble3 {v.x, v.y, v.z});
    return p;
  }
  case VT_BOX2D: {
    const CBox2D b = value->GetBox2D();
    return box(b.GetXMin(), b.GetXMax(), b.GetYMin(), b.GetYMax(), nullptr, VT_BOX2D);
  }
  default: throw CEx("RefToFbxProp:: Not implemented");
  }
}

// Rebuilds a value from a property by its FBX type, and for blobs by the code in their first four
// bytes. Tables recurse into their children with the same lenient setting. Lenient affects only
// the range of types tested in the default case; an empty blob or another type without a case
// throws regardless.
CRef CMeshIOFBX::FbxPropertyToRef(const FbxProperty& property, bool lenient) {
  const FbxDataType dataType = property.GetPropertyDataType();
  const int code = int(dataType.GetType());
  const auto notImplemented = [&]() {
    return CEx("FbxPropertyToRef: Type Not implemented: " + dataType.GetName());
  };
  switch (code) {
  case eFbxUndefined: return Fresh(VT_NONE);
  case eFbxBool: {
    CRef r = Fresh(VT_BOOL);
    r->SetBool() = property.GetBool();
    return r;
  }
  case eFbxInt: {
    CRef r = Fresh(VT_INT);
    r->SetInt() = property.GetInt();
    return r;
  }
  case eFbxFloat: {
    CRef r = Fresh(VT_FLOAT);
    r->SetFloat() = property.GetFloat();
    return r;
  }
  case eFbxDouble: {
    CRef r = Fresh(VT_DOUBLE);
    r->SetDouble() = property.GetDouble();
    return r;
  }
  case eFbxDouble3: {
    const FbxDouble3 d = property.GetDouble3();
    CRef r = Fresh(VT_VECTOR3D);
    r->SetVector3D() = CVector3(d[0], d[1], d[2]);
    return r;
  }
  case eFbxString: {
    CRef r = Fresh(VT_STRING);
    r->SetString() = property.GetString();
    return r;
  }
  case eFbxBlob: {
    const FbxBlob blob = property.GetBlob();
    if (blob.Size() == 0) throw notImplemented();
    // Blobs under four bytes get 0 here because BlobCode would read past their end. They then fail
    // the size tests below and are handled as raw data.
    const std::int32_t tag = blob.Size() >= 4 ? BlobCode(blob) : 0;
    // Only a blob of exactly four bytes can be a table marker; a longer one that happens to start
    // with the same bytes is raw data.
    if (blob.Size() == 4 && (tag == kPlainTable || tag > kFirstExtended)) {
      CRef table = Fresh(VT_TABLE);
      ForChildren(property, [&](const FbxProperty& child) {
        table->Add(child.GetName(), FbxPropertyToRef(child, lenient), false);
      });
      if (tag == kPlainTable) return table;
      // Only the group code has a type name to build from. Other codes above kFirstExtended leave
      // object null and end up as a plain table.
      CRef object = tag == kGroupCode ? CVal::Factory(kGroupTypeName, nullptr) : CRef();
      // Island groups are ours to make even where no factory hook is installed.
      if (!object && tag == kGroupCode) object = CRef(new CSubMeshGroup());
      // A type we do not know stays a plain table, so nothing of the file is lost.
      if (!object) return table;
      // A list was written as an empty placeholder: the object's own empty list stays.
      CTable& read = table->SetTable();
      // Runs from the back so that removing an entry does not shift the ones still to be visited.
      for (std::size_t i = read.Size(); i-- > 0;) {
        const CRef& value = read.GetAt(i);
        const std::string& key = read.GetNameAt(i);
        // Recognises a placeholder by three signs: it is an empty string, the new object has the
        // same key, and the object's value there is not a string. For example, a PolyIDs list
        // comes back as an empty string; dropping it keeps the merge from putting a string where
        // an int list belongs. A real empty string member is kept.
        if (value->GetType() == VT_STRING && value->GetString().empty() && object->Exists(key) &&
            object->Get(key).GetType() != VT_STRING)
          read.RemoveAt(i);
      }
      return CRef::Merge(object, table, CRef::A_ADD | CRef::B_CLONE | CRef::AIB_ADD_A_VALUE_B);
    }
    if (blob.Size() == 4 && (tag == VT_BOX3D || tag == VT_BOX2D)) {
      const FbxProperty first = property.GetChild();
      // A child of another type counts as absent, so GetDouble4 is called only on a property that
      // holds four doubles.
      const bool given = first.IsValid() && first.GetPropertyDataType().GetType() == eFbxDouble4;
      if (tag == VT_BOX2D) {
        CRef r = Fresh(VT_BOX2D);
        if (given) {
          const FbxDouble4 d = first.GetDouble4();
          r->SetBox2D() = CBox2D(d[0], d[1], d[2], d[3]);
        } else {
          // Without stored ranges the box becomes the unit square, not an empty box.
          r->SetBox2D() = CBox2D(0.0, 1.0, 0.0, 1.0);
        }
        return r;
      }
      CRef r = Fresh(VT_BOX3D);
      if (given) {
        const FbxDouble4 d = first.GetDouble4();
        // A file may hold a 3D box with only its x and y ranges. The depth is then 0 to 0, unlike
        // the case with no ranges at all, which gives the unit cube.
        double z0 = 0.0, z1 = 0.0;
        const FbxProperty second = first.GetSibling();
        if (second.IsValid() && second.GetName() == "zZ" && second.GetPropertyDataType().GetType() == eFbxDouble4) {
          const FbxDouble4 z = second.GetDouble4();
          z0 = z[0];
          z1 = z[1];
        }
        r->SetBox3D() = CBox3D(d[0], d[1], d[2], d[3], z0, z1);
      } else {
        r->SetBox3D() = CBox3D(0.0, 1.0, 0.0, 1.0, 0.0, 1.0);
      }
      return r;
    }
    // Any other non-empty blob, including a four-byte one whose code matched nothing above, is
    // passed on as raw bytes and the value is filled from them.
    CRef r = Fresh(VT_NONE);
    r->SetFromBlob(blob.Access(), blob.Size());
    return r;
  }
  default:
    // This range test relies on the order of the FBX type enum. Types inside it become an empty
    // value when lenient, so one unsupported property does not stop the reading of a whole object.
    if (code >= eFbxChar && code <= eFbxHalfFloat) {
      if (!lenient) throw notImplemented();
      return Fresh(VT_NONE);
    }
    throw notImplemented();
  }
}

// Collects the properties of an object into one flat table. The hierarchical name is the key, so
// properties with the same short name below different parents stay apart.
CRef CMeshIOFBX::FbxObjectPropertiesToRef(const FbxObject& object, bool lenient) {
  CRef table = Fresh(VT_TABLE);
  for (FbxProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p))
    table->Add(p.GetHierarchicalName(), FbxPropertyToRef(p, lenient), false);
  return table;
}

// Numbers the groups from 0 in the order the recursion visits them, writes the tree with that
// number as each group's ID, and returns the group number of each polygon. If the second group
// visited lists polygons 3 and 4, the result has 1 at both places. A polygon in no group keeps 0,
// the number of the first group visited; one listed twice gets the group visited last. The
// caller's tree is not changed, since all edits go to a clone.
std::vector<int> CMeshIOFBX::ExportIslandGroupHierarchy(const FbxProperty& property, const CRef& groupTree,
                                                        const std::string& name, unsigned polygonCount) {
  if (!groupTree) throw CExNotFound("Mesh.RootGroup");
  // Frozen: the computed values that remain must not be recomputed from the ones removed.
  CRef clone = CRef::Freeze(CRef(groupTree->Clone()));
  std::vector<int> ids(polygonCount, 0);
  int counter = 0;
  CSubMeshGroup::RecursionNonConst(clone, -1, [&](CRef& group) {
    // A group without polygons may have no list at all.
    if (group->Exists("PolyIDs"))
      for (const int p : group->GetInts("PolyIDs"))
        if (p >= 0 && unsigned(p) < polygonCount) ids[std::size_t(p)] = counter;
    // Must come after the ids were taken from PolyIDs above. Membership travels in the per-polygon
    // layer instead, and is put back by ReadLayerElementTalvoUVIslandGroups.
    for (const char* key : {"PolyIDs", "BBox3D", "BBoxUV", "Area3D", "AreaUV"}) group->Remove(key, false);
    // This number is the only link between a group in the property tree and the values in the
    // layer, so both have to come from the same counter.
    group->Add("ID", CRef(counter), false);
    ++counter;
  });
  RefToFbxProperty(property, clone, name, nullptr, true);
  return ids;
}

// Maps each polygon to the position of its entry in the table, not to the entry's name, so the
// table must not be reordered while the map is in use. Polygons that no entry lists keep
// DefaultIslandPropID, ids out of range are skipped, and the later entry wins when two list the
// same polygon.
std::vector<unsigned> CMeshIOFBX::CreatePolyIDsToIslandPropIDMap(const CRef& islandProperties, unsigned polygonCount) {
  std::vector<unsigned> map(polygonCount, DefaultIslandPropID);
  const CTable& table = islandProperties->GetTable();
  for (std::size_t i = 0; i < table.Size(); ++i)
    for (const int p : table.GetAt(i)->GetInts("PolyIDs"))
      if (p >= 0 && unsigned(p) < polygonCount) map[std::size_t(p)] = unsigned(i);
  return map;
}

// Starts the property tree afresh: an existing TalvoUV property is destroyed with everything below
// it, including the data of UV sets already written. It therefore has to run before the sets are
// written, not between them.
void CMeshIOFBX::InitFbxMeshPropertyTalvoUV(FbxMesh* mesh) {
  if (FbxProperty old = mesh->FindProperty("TalvoUV"); old.IsValid()) old.DestroyRecursively();
  FbxProperty top = FbxProperty::Create(mesh, FbxIntDT, "TalvoUV");
  top.Set(JIXFBXIOVersion);
  FbxProperty::Create(top, FbxStringDT, "UVSets");
}

// These names become part of the layer element names in the file, so changing one means layers in
// existing files are no longer found.
std::string CMeshIOFBX::UserDataIDToUserDataName(int kind) {
  switch (kind) {
  case USER_DATA_ISLAND_GROUP_IDS: return "IslandGroupIDs";
  case USER_DATA_ISLAND_PROPERTIES: return "IslandProperties";
  default: throw CEx("UserDataID not found in UserDataIDToUserDataName");
  }
}

// Writer and reader both build the name here. For a set named "map1" and the group kind the result
// is "TalvoUV___map1___IslandGroupIDs".
std::string CMeshIOFBX::LayerElementName(const std::string& setName, int kind) {
  return "TalvoUV___" + setName + "___" + UserDataIDToUserDataName(kind);
}

// Returns the first match in layer order, or null. The element still belongs to the mesh.
FbxLayerElementUserData* CMeshIOFBX::FindLayerElementUserData(const FbxMesh* mesh, const std::string& elementName) {
  for (int i = 0; i < mesh->GetLayerCount(); ++i)
    if (FbxLayerElementUserData* data = mesh->GetLayer(i)->GetUserData())
      if (data->GetName() == elementName) return data;
  return nullptr;
}

// A layer has one user-data slot, so each element needs a layer of its own. The first layer with
// an empty slot is used, and a new one is made only when all are taken. Returns false when no
// layer could be made.
bool CMeshIOFBX::AttachToFreeLayerSlot(FbxMesh* mesh, FbxLayerElementUserData* element) {
  for (int i = 0; i < mesh->GetLayerCount(); ++i)
    if (!mesh->GetLayer(i)->GetUserData()) {
      mesh->GetLayer(i)->SetUserData(element);
      return true;
    }
  FbxLayer* layer = mesh->GetLayer(mesh->CreateLayer());
  if (!layer) return false;
  layer->SetUserData(element);
  return true;
}

namespace {

// The named element of one int array, created and attached when missing, sized to n polygons.
FbxLayerElementArrayTemplate<int>& PolygonInts(FbxMesh* mesh, const std::string& elementName, int kind, int n) {
  FbxLayerElementUserData* element = CMeshIOFBX::FindLayerElementUserData(mesh, elementName);
  if (!element) {
    element = FbxLayerElementUserData::Create(mesh, elementName, kind, {FbxIntDT},
                                              {CMeshIOFBX::UserDataIDToUserDataName(kind)});
    if (!element || !CMeshIOFBX::AttachToFreeLayerSlot(mesh, element))
      throw CEx("FBX couldn't create the layer element '" + elementName + "'.");
  }
  // Done for a found element as well, so exporting again into the same mesh adapts the old element
  // to the current polygon count.
  element->SetMappingMode(FbxLayerElement::eByPolygon);
  element->ResizeAllDirectArrays(n);
  FbxLayerElementArrayTemplate<int>* values = element->GetIntArray(0);
  if (!values) throw CEx("FBX layer element '" + elementName + "' holds no int array.");
  return *values;
}

// The first int array of the named element; null when the element or the array is missing.
const FbxLayerElementArrayTemplate<int>* FindPolygonInts(const FbxMesh* mesh, const std::string& elementName) {
  FbxLayerElementUserData* element = CMeshIOFBX::FindLayerElementUserData(mesh, elementName);
  return element ? element->GetIntArray(0) : nullptr;
}

}

// Entry i of the layer belongs to polygon i of this mesh, while groupIDs is indexed by the id that
// polyIDs gives for it. With polyIDs {5, 6} and groupIDs[5] equal to 2, the first value is 2. An
// id outside groupIDs gets 0, the same value that ungrouped polygons have.
void CMeshIOFBX::CreateLayerElementTalvoUVIslandGroups(FbxMesh* mesh, const std::string& setName,
                                                       const std::vector<int>& polyIDs,
                                                       const std::vector<int>& groupIDs) {
  auto& values = PolygonInts(mesh, LayerElementName(setName, USER_DATA_ISLAND_GROUP_IDS),
                             USER_DATA_ISLAND_GROUP_IDS, int(polyIDs.size()));
  for (std::size_t i = 0; i < polyIDs.size(); ++i) {
    const int p = polyIDs[i];
    values.SetAt(int(i), p >= 0 && std::size_t(p) < groupIDs.size() ? groupIDs[std::size_t(p)] : 0);
  }
}

// Gives the groups their polygon lists back. It first collects a pointer to the list of each group
// by ID, then appends each polygon to the list its layer value names. Lists are appended to, not
// cleared, so several meshes can fill one tree in turn. Each group needs an ID from the export.
void CMeshIOFBX::ReadLayerElementTalvoUVIslandGroups(FbxMesh* mesh, const std::string& setName,
                                                     const std::vector<int>& polyIDs, CRef& groupTree) {
  const auto* values = FindPolygonInts(mesh, LayerElementName(setName, USER_DATA_ISLAND_GROUP_IDS));
  if (!values) return;
  std::map<int, CVal*> byID;
  CSubMeshGroup::RecursionNonConst(groupTree, -1, [&](CRef& group) {
    // The export removes PolyIDs from the written tree, so a group read from a file normally has
    // no list yet.
    if (!group->Exists("PolyIDs")) group->Add("PolyIDs", CRef(std::vector<int>()), false);
    const int id = group->Get("ID").GetInt();
    CVal& ids = group->Set("PolyIDs");
    if (ids.GetType() != VT_INTS) throw CExBadType("PolyIDs", VT_INTS, ids.GetType());
    // The pointer refers into the tree, so groups and their members must not be added or removed
    // until the second loop has finished. If two groups share an ID, the one visited last receives
    // the polygons.
    byID[id] = &ids;
  });
  // When the lengths differ, only the common part is read. The island properties reader is
  // stricter and drops such a layer whole.
  const std::size_t n = std::min(polyIDs.size(), std::size_t(values->GetCount()));
  for (std::size_t i = 0; i < n; ++i) {
    const auto it = byID.find(values->Values()[i]);
    if (it != byID.end()) it->second->SetInts().push_back(polyIDs[i]);
  }
}

// Writes only the entries that this mesh's polygons use, numbered from 1, and a layer with the
// number for each polygon. If the polygons use entries 4 and 7 of the source, these are written as
// "1" and "2", and a polygon of entry 7 stores 2.
void CMeshIOFBX::CreateFbxPropertyAndLayerElementTalvoUVIslandProperties(FbxMesh* mesh, const CRef& islandProperties,
                                                                         const std::string& setName,
                                                                         const std::vector<int>& polyIDs,
                                                                         const std::vector<unsigned>& entryPerPolygon) {
  // The holder is shared by all UV sets of the mesh, so it is created only when missing; creating
  // it again would remove the sets written before.
  FbxProperty sets = mesh->FindProperty("TalvoUV|UVSets");
  if (!sets.IsValid()) {
    InitFbxMeshPropertyTalvoUV(mesh);
    sets = mesh->FindProperty("TalvoUV|UVSets");
  }
  FbxProperty setProperty = FbxProperty::Create(sets, FbxStringDT, setName);
  // Both loops below must resolve a polygon through this function, so that the entries that get
  // numbered are the same ones the layer refers to.
  const auto entryOf = [&](std::size_t i) {
    const int p = polyIDs[i];
    return p >= 0 && std::size_t(p) < entryPerPolygon.size() ? entryPerPolygon[std::size_t(p)] : DefaultIslandPropID;
  };
  const CTable& source = islandProperties->GetTable();
  // An ordered map, so the numbers follow the order of the source table and not the order in which
  // polygons happen to use the entries.
  std::map<unsigned, int> number;
  for (std::size_t i = 0; i < polyIDs.size(); ++i) {
    const unsigned k = entryOf(i);
    // The 0 only reserves the key. The numbers are given in the next loop, once all used entries
    // are known.
    if (k != DefaultIslandPropID && k < source.Size()) number.emplace(k, 0);
  }
  CRef table = Fresh(VT_TABLE);
  int next = 1;
  for (auto& [k, n] : number) {
    n = next++;
    table->Add(std::to_string(n), source.GetAt(k), false);
  }
  // Written leniently: int lists such as PolyIDs shrink to empty placeholders, because the layer
  // below carries the membership.
  RefToFbxProperty(setProperty, table, "IslandProperties", nullptr, true);
  auto& values = PolygonInts(mesh, LayerElementName(setName, USER_DATA_ISLAND_PROPERTIES),
                             USER_DATA_ISLAND_PROPERTIES, int(polyIDs.size()));
  for (std::size_t i = 0; i < polyIDs.size(); ++i) {
    const auto it = number.find(entryOf(i));
    values.SetAt(int(i), it == number.end() ? DefaultIslandPropLocID : it->second);
  }
}

// Returns the island properties of one set with their PolyIDs rebuilt from the layer. A null
// reference means the mesh has no usable data for this set: the layer or one of the properties is
// missing, or the lengths differ. Content of the wrong type or an entry not named by a number
// throws instead.
CRef CMeshIOFBX::ReadLayerElementTalvoUVIslandProperties(FbxMesh* mesh, const std::string& setName,
                                                         const std::vector<int>& polyIDs) {
  const auto* values = FindPolygonInts(mesh, LayerElementName(setName, USER_DATA_ISLAND_PROPERTIES));
  if (!values) return CRef();
  const FbxProperty sets = mesh->FindProperty("TalvoUV|UVSets");
  if (!sets.IsValid()) return CRef();
  const FbxProperty set = sets.Find(setName);
  if (!set.IsValid()) return CRef();
  const FbxProperty islands = set.Find("IslandProperties");
  if (!islands.IsValid()) return CRef();
  // A layer of another length belongs to other polygons: it is left out whole.
  if (std::size_t(values->GetCount()) != polyIDs.size()) return CRef();
  CRef table = FbxPropertyToRef(islands, true);
  if (!table->IsTable()) throw CExBadType("", VT_TABLE, table->GetType());
  std::map<int, CVal*> byNumber;
  CTable& entries = table->SetTable();
  for (std::size_t i = 0; i < entries.Size(); ++i) {
    CRef& entry = entries.SetAt(i);
    if (!entry->IsTable()) throw CExBadType(entries.GetNameAt(i), VT_TABLE, entry->GetType());
    // What the file holds under PolyIDs is usually the string placeholder of the export, so it is
    // replaced by an empty int list that the last loop can append to.
    if (entry->Exists("PolyIDs")) entry->Remove("PolyIDs");
    entry->Add("PolyIDs", CRef(std::vector<int>()), false);
    int number = 0;
    // std::stoi throws std::invalid_argument for text without a number and std::out_of_range for
    // one too large. Both derive from std::logic_error, so the one handler covers them.
    try {
      number = std::stoi(entries.GetNameAt(i));
    } catch (const std::logic_error&) {
      throw CEx("The FBX file is damaged: the island properties of UV set '" + setName + "' hold an entry named '" +
                entries.GetNameAt(i).substr(0, 40) + "', which is no number.");
    }
    // Taken only after the list was added to its entry. No entry is added or removed from here on,
    // so the pointer holds until the polygons are distributed.
    byNumber[number] = &entry->Set("PolyIDs");
  }
  for (std::size_t j = 0; j < polyIDs.size(); ++j) {
    const int v = values->Values()[j];
    // The export numbers entries from 1, so 0 stands for a polygon without island properties.
    if (v == 0) continue;
    const auto it = byNumber.find(v);
    if (it != byNumber.end()) it->second->SetInts().push_back(polyIDs[j]);
  }
  return table;
}

namespace {

// The position in this array decides the flag bit: key j uses 2 << j, giving 2, 4 and 8 for H, V
// and A. Reordering the keys would change the meaning of flags in existing files.
const char* const kConstraintKeys[3] = {"Mesh.EdgesUVW.ConstrainedH", "Mesh.EdgesUVW.ConstrainedV",
                                        "Mesh.EdgesUVW.ConstrainedA"};
constexpr int kCornerDataID = 2;
// Takes the lowest bit, which is why the constraint bits start at 2.
constexpr int kPinnedBit = 1;

std::string CornerFlagsName(const std::string& setName) {
  return "TalvoUV___" + setName + "___CornerFlags";
}

std::string MapLayerName(const std::string& setName, const std::string& mapName) {
  return "TalvoUV___" + setName + "___Map___" + mapName;
}

// The named user-data element with these arrays and mapping, found or made, sized to n values.
FbxLayerElementUserData* UserLayer(FbxMesh* mesh, const std::string& elementName, const std::vector<FbxDataType>& types,
                                   const std::vector<std::string>& names, FbxLayerElement::EMappingMode mode, int n) {
  FbxLayerElementUserData* element = CMeshIOFBX::FindLayerElementUserData(mesh, elementName);
  // The arrays of an element are fixed when it is created. If a map changed from two values per
  // item to three, the old element cannot hold it and is replaced by a new one.
  if (element && element->GetDirectArrayCount() != int(types.size())) {
    mesh->RemoveElement(element);
    element = nullptr;
  }
  if (!element) {
    element = FbxLayerElementUserData::Create(mesh, elementName, kCornerDataID, types, names);
    if (!element || !CMeshIOFBX::AttachToFreeLayerSlot(mesh, element))
      throw CEx("FBX couldn't create the layer element '" + elementName + "'.");
  }
  element->SetMappingMode(mode);
  element->ResizeAllDirectArrays(n);
  return element;
}

const CTable* MapsOf(const CVal& d) {
  if (!d.IsTable() || !d.Exists("Mesh.Maps")) return nullptr;
  const CVal& maps = d.Get("Mesh.Maps");
  return maps.IsTable() ? &maps.GetTable() : nullptr;
}

// Kind ("Vertex" or "Polygon") and values per item of a map record; false for a record without them.
bool MapShape(const CVal& record, bool& perVertex, std::size_t& width) {
  if (!record.IsTable() || !record.Exists("PrimType") || !record.Exists("Size")) return false;
  const std::string kind = record.GetString("PrimType");
  const int size = record.GetInt("Size");
  if (size <= 0 || (kind != "Vertex" && kind != "Polygon")) return false;
  perVertex = kind == "Vertex";
  width = std::size_t(size);
  return true;
}

}

// Stores pins, edge constraints and map values by polygon corner or polygon instead of by UV
// vertex id, so they can be assigned to the vertex ids of the set that is built on import.
// polyIDs[i] is the polygon of the set that became polygon i of this mesh.
void CMeshIOFBX::CreateLayerElementTalvoUVCornerData(FbxMesh* mesh, const CUVSet& set,
                                                     const std::vector<int>& polyIDs) {
  const CVal& d = *set.m_Properties;
  if (!d.IsTable()) return;
  // Null when polygon i has no counterpart in the set. Its corners are still counted below, since
  // skipping them would shift the values of the polygons that follow.
  const auto cornersOf = [&](std::size_t i) -> const CPolygon* {
    const int p = polyIDs[i];
    return p >= 0 && std::size_t(p) < set.m_PolyUVWIDs.size() ? &set.m_PolyUVWIDs[std::size_t(p)] : nullptr;
  };
  const int corners = mesh->GetPolygonVertexCount();

  std::unordered_set<unsigned> pins;
  if (d.Exists("Mesh.VertsUVW.Pined"))
    for (const int id : d.GetInts("Mesh.VertsUVW.Pined"))
      if (id >= 0) pins.insert(unsigned(id));
  // An edge is kept as larger id first, then smaller, so a constraint is found whichever way round
  // a polygon runs along the edge.
  std::set<std::pair<unsigned, unsigned>> pairs[3];
  bool any = !pins.empty();
  for (int j = 0; j < 3; ++j) {
    if (!d.Exists(kConstraintKeys[j])) continue;
    const std::vector<int>& list = d.GetInts(kConstraintKeys[j]);
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
      if (list[i] >= 0 && list[i + 1] >= 0)
        pairs[j].emplace(unsigned(std::max(list[i], list[i + 1])), unsigned(std::min(list[i], list[i + 1])));
    any = any || !pairs[j].empty();
  }
  // A set without pins or constraints gets no flags layer, which the reader accepts as having
  // none.
  if (any) {
    FbxLayerElementUserData* element =
        UserLayer(mesh, CornerFlagsName(set.m_Name), {FbxIntDT}, {"CornerFlags"}, FbxLayerElement::eByPolygonVertex,
                  corners);
    auto& flags = *element->GetIntArray(0);
    int c = 0;
    for (std::size_t i = 0; i < polyIDs.size(); ++i) {
      const CPolygon* ids = cornersOf(i);
      const int size = mesh->GetPolygonSize(int(i));
      for (int k = 0; k < size && c < corners; ++k, ++c) {
        int value = 0;
        if (ids && unsigned(k) < ids->size()) {
          const unsigned a = (*ids)[unsigned(k)];
          // A corner carries the flags of the edge to the next corner, and the modulo closes the
          // loop: in a quad, corner 3 stands for the edge from 3 back to 0.
          const unsigned b = (*ids)[(unsigned(k) + 1) % ids->size()];
          // The bits add up: a pinned corner whose edge is constrained in H and A stores 1 + 2 + 8
          // = 11.
          if (pins.count(a)) value |= kPinnedBit;
          for (int j = 0; j < 3; ++j)
            if (pairs[j].count({std::max(a, b), std::min(a, b)})) value |= 2 << j;
        }
        flags.SetAt(c, value);
      }
    }
  }

  const CTable* maps = MapsOf(d);
  if (!maps) return;
  for (std::size_t m = 0; m < maps->Size(); ++m) {
    const CRef& record = maps->GetAt(m);
    bool perVertex = true;
    std::size_t width = 0;
    if (!record || !MapShape(*record, perVertex, width) || !record->Exists("Data")) continue;
    const std::vector<double> data = record->GetDoubles("Data");
    // One double array per component, so a map with two values per item gets the arrays Value0 and
    // Value1. The reader checks that the count equals the width.
    std::vector<FbxDataType> types(width, FbxDoubleDT);
    std::vector<std::string> names;
    for (std::size_t j = 0; j < width; ++j) names.push_back("Value" + std::to_string(j));
    FbxLayerElementUserData* element =
        UserLayer(mesh, MapLayerName(set.m_Name, maps->GetNameAt(m)), types, names,
                  perVertex ? FbxLayerElement::eByPolygonVertex : FbxLayerElement::eByPolygon,
                  perVertex ? corners : int(polyIDs.size()));
    const auto put = [&](int at, std::size_t item) {
      for (std::size_t j = 0; j < width; ++j) {
        // Item 5 of a map with width 2 reads data[10] and data[11]. Places beyond the end of the
        // data are written as 0.0.
        const std::size_t from = item * width + j;
        element->GetDoubleArray(int(j))->SetAt(at, from < data.size() ? data[from] : 0.0);
      }
    };
    int c = 0;
    for (std::size_t i = 0; i < polyIDs.size(); ++i) {
      if (!perVertex) {
        if (polyIDs[i] >= 0) put(int(i), std::size_t(polyIDs[i]));
        continue;
      }
      const CPolygon* ids = cornersOf(i);
      const int size = mesh->GetPolygonSize(int(i));
      for (int k = 0; k < size && c < corners; ++k, ++c)
        if (ids && unsigned(k) < ids->size()) put(c, (*ids)[unsigned(k)]);
    }
  }
}

// Writes the description of each map, such as its kind and size, below the set's "Maps" property.
// The reader needs these records to know which map layers to look for and how wide they are.
void CMeshIOFBX::ExportMapRecords(const FbxProperty& setProperty, const CUVSet& set) {
  const CTable* maps = MapsOf(*set.m_Properties);
  if (!maps || maps->IsEmpty()) return;
  FbxProperty holder = FbxProperty::Create(setProperty, FbxStringDT, "Maps");
  for (std::size_t m = 0; m < maps->Size(); ++m) {
    if (!maps->GetAt(m) || !maps->GetAt(m)->IsTable()) continue;
    // The values travel in the meshes' layers.
    CRef record(maps->GetAt(m)->Clone());
    // Removed from the clone only, so the set that is being exported keeps its values.
    record->Remove("Data", false);
    RefToFbxProperty(holder, record, maps->GetNameAt(m), nullptr, true);
  }
}

// Has to run before ReadLayerElementTalvoUVCornerData, which fills only maps already present in
// the set. Existing maps are replaced, but only if the file holds at least one record with a valid
// kind and size.
void CMeshIOFBX::ImportMapRecords(const FbxProperty& setProperty, CUVSet& set) {
  const FbxProperty holder = setProperty.Find("Maps");
  if (!holder.IsValid()) return;
  CRef maps = Fresh(VT_TABLE);
  ForChildren(holder, [&](const FbxProperty& child) {
    CRef record = FbxPropertyToRef(child, true);
    bool perVertex = true;
    std::size_t width = 0;
    // Leaves only this call of the lambda, so one unusable record is skipped and the remaining
    // ones are still read.
    if (!MapShape(*record, perVertex, width)) return;
    // The empty list is needed: the later steps pass over a record that has no Data.
    record->Add("Data", CRef(std::vector<double>()), false);
    maps->Add(child.GetName(), record, false);
  });
  if (maps->GetTable().IsEmpty()) return;
  if (set.m_Properties->Exists("Mesh.Maps")) set.m_Properties->Remove("Mesh.Maps");
  set.m_Properties->Add("Mesh.Maps", maps);
}

// Adds the data of one mesh to the set, where the mesh's polygons start at firstPolygon. Results
// accumulate over the calls for several meshes, so duplicates and gaps are expected until
// CompleteCornerData has run. The set's polygons must already be in place with the same corner
// counts as in the mesh, because c walks through the layer by their sizes.
void CMeshIOFBX::ReadLayerElementTalvoUVCornerData(const FbxMesh* mesh, CUVSet& set, unsigned firstPolygon) {
  CVal& d = *set.m_Properties;
  if (!d.IsTable()) return;
  const int polygons = mesh->GetPolygonCount();
  const int corners = mesh->GetPolygonVertexCount();
  const auto idsOf = [&](int i) -> const CPolygon& { return set.m_PolyUVWIDs.at(firstPolygon + unsigned(i)); };

  // Layers of another length belong to other polygons: they are left out.
  const auto* flags = FindPolygonInts(mesh, CornerFlagsName(set.m_Name));
  if (flags && flags->GetCount() == corners) {
    std::vector<int> pins;
    std::vector<int> pairs[3];
    int c = 0;
    for (int i = 0; i < polygons; ++i) {
      const CPolygon& ids = idsOf(i);
      for (unsigned k = 0; k < ids.size(); ++k, ++c) {
        const int value = flags->Values()[std::size_t(c)];
        // A vertex shared by four polygons is added four times here; CompleteCornerData reduces
        // that to one.
        if (value & kPinnedBit) pins.push_back(int(ids[k]));
        for (int j = 0; j < 3; ++j)
          if (value & (2 << j)) {
            pairs[j].push_back(int(ids[k]));
            pairs[j].push_back(int(ids[(k + 1) % ids.size()]));
          }
      }
    }
    const auto append = [&](const char* key, const std::vector<int>& more) {
      if (more.empty()) return;
      // The list is created only when there is something to add, so a set without pins or
      // constraints does not gain empty ones.
      if (!d.Exists(key)) d.Add(key, CRef(std::vector<int>()));
      std::vector<int>& list = d.SetInts(key);
      list.insert(list.end(), more.begin(), more.end());
    };
    append("Mesh.VertsUVW.Pined", pins);
    for (int j = 0; j < 3; ++j) append(kConstraintKeys[j], pairs[j]);
  }

  if (!d.Exists("Mesh.Maps") || !d.Get("Mesh.Maps").IsTable()) return;
  CTable& maps = d.SetTable("Mesh.Maps");
  // Marks items that no layer has filled. Zero would not do, since it is a legitimate map value;
  // CompleteCornerData later turns the marks into the default.
  constexpr double unset = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t m = 0; m < maps.Size(); ++m) {
    CRef& record = maps.SetAt(m);
    bool perVertex = true;
    std::size_t width = 0;
    if (!record || !MapShape(*record, perVertex, width) || !record->Exists("Data")) continue;
    FbxLayerElementUserData* element = FindLayerElementUserData(mesh, MapLayerName(set.m_Name, maps.GetNameAt(m)));
    if (!element || element->GetDirectArrayCount() != int(width)) continue;
    std::vector<const FbxLayerElementArrayTemplate<double>*> arrays;
    for (std::size_t j = 0; j < width; ++j) arrays.push_back(element->GetDoubleArray(int(j)));
    const int expected = perVertex ? corners : polygons;
    bool fits = true;
    // The null test comes before GetCount in the chain, so a missing array makes the map unfit
    // instead of being dereferenced.
    for (const auto* array : arrays) fits = fits && array && array->GetCount() == expected;
    if (!fits) continue;
    std::vector<double>& data = record->SetDoubles("Data");
    const auto put = [&](std::size_t item, int at) {
      // Grows the data just far enough for the item: writing item 5 with width 2 makes room for 12
      // values, and those skipped on the way stay marked as unset.
      if (data.size() < (item + 1) * width) data.resize((item + 1) * width, unset);
      for (std::size_t j = 0; j < width; ++j) data[item * width + j] = arrays[j]->Values()[std::size_t(at)];
    };
    int c = 0;
    for (int i = 0; i < polygons; ++i) {
      if (!perVertex) {
        put(firstPolygon + unsigned(i), i);
        continue;
      }
      const CPolygon& ids = idsOf(i);
      // Corners sharing a vertex write the same item, so the last one read decides its value.
      for (unsigned k = 0; k < ids.size(); ++k, ++c) put(ids[k], c);
    }
  }
}

// Finishes a set after the corner data of all its meshes was read: it removes repeated pins and
// edges and brings each map to full length. Before that, map data may be too short and contain
// NaN.
void CMeshIOFBX::CompleteCornerData(CUVSet& set) {
  CVal& d = *set.m_Properties;
  if (!d.IsTable()) return;
  if (d.Exists("Mesh.VertsUVW.Pined")) {
    std::vector<int>& pins = d.SetInts("Mesh.VertsUVW.Pined");
    // std::unique drops only neighbouring duplicates, so the ids have to be sorted first.
    std::sort(pins.begin(), pins.end());
    pins.erase(std::unique(pins.begin(), pins.end()), pins.end());
  }
  for (const char* key : kConstraintKeys) {
    if (!d.Exists(key)) continue;
    std::vector<int>& list = d.SetInts(key);
    std::set<std::pair<int, int>> pairs;
    // The two polygons along an edge report it in opposite directions. Putting the larger id first
    // makes 3, 7 and 7, 3 the same pair, which is kept once as 7, 3. An unpaired last value is
    // dropped.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
      pairs.emplace(std::max(list[i], list[i + 1]), std::min(list[i], list[i + 1]));
    list.clear();
    for (const auto& [a, b] : pairs) list.insert(list.end(), {a, b});
  }
  if (!d.Exists("Mesh.Maps") || !d.Get("Mesh.Maps").IsTable()) return;
  CTable& maps = d.SetTable("Mesh.Maps");
  for (std::size_t m = 0; m < maps.Size(); ++m) {
    CRef& record = maps.SetAt(m);
    bool perVertex = true;
    std::size_t width = 0;
    if (!record || !MapShape(*record, perVertex, width) || !record->Exists("Data")) continue;
    const double fallback = record->Exists("DefaultValue") ? record->GetDouble("DefaultValue") : 0.0;
    std::vector<double>& data = record->SetDoubles("Data");
    // One item per UV vertex or per polygon: 100 vertices with width 2 give 200 values. New places
    // get the fallback at once, and data beyond that length is cut off.
    data.resize(width * (perVertex ? set.m_UVWs.size() : set.m_PolyUVWIDs.size()), fallback);
    // Fills the gaps that growing the data left between written items. A NaN that came from the
    // file itself is replaced in the same way.
    for (double& value : data)
      if (std::isnan(value)) value = fallback;
  }
}

}
