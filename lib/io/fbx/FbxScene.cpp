/*
 * Holds the object graph of one FBX document and converts it from and to the tree of records.
 * Reading moves the document in, turns each object record into a typed object, and then resolves
 * the connection records into parent, attribute and material pointers. Writing starts from a copy
 * of the kept document, or from a fresh skeleton, and replaces the sections that the scene models.
 * The connection list and the pointers between nodes are separate state: ReadConnections fills
 * both, while Connect and Disconnect change the list alone. Objects are owned by the scene and
 * refer to each other by plain pointers, so removing one means clearing those pointers first.
 */
#include "lib/io/fbx/FbxScene.h"

#include "lib/core/CEx.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxNode.h"
#include "lib/io/fbx/FbxSurfacePhong.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace NJIX {

namespace {
// The length is given because the text starts with a zero byte; without it the string would end
// there and be empty.
const std::string NameSeparator("\0\x01", 2);

CFbxValue I32(int value) { return CFbxValue::Int32(value); }
CFbxValue Str(std::string value) { return CFbxValue::String(std::move(value)); }

void AddIntSetting(FbxObject& settings, const char* name, int value) {
  FbxProperty property = FbxProperty::Create(&settings, FbxDataType(eFbxInt, "int"), name, "Integer");
  // Create marks a new property "U" for user-defined, which a built-in setting should not carry.
  property.Data()->m_Flags.clear();
  property.Set(value);
}

// The child at a slash path of record names, or null.
CFbxNode* Descend(CFbxNode& node, std::initializer_list<const char*> path) {
  CFbxNode* at = &node;
  for (const char* name : path)
    if (!(at = at->FindChild(name)))
      return nullptr;
  return at;
}
const CFbxNode* Descend(const CFbxNode& node, std::initializer_list<const char*> path) {
  // Casting const away is harmless here: the other overload only looks children up, and its result
  // becomes const again on return.
  return Descend(const_cast<CFbxNode&>(node), path);
}
} // namespace

FbxScene* FbxScene::Create(FbxManager* manager, const std::string& name) {
  return manager ? manager->AdoptScene(std::make_unique<FbxScene>(manager, name)) : nullptr;
}

// The scene is itself an object and passes itself as its own scene. Clear then makes the root node
// and the settings, which the other methods use without a null test.
FbxScene::FbxScene(FbxManager* manager, std::string name)
    : FbxObject(this, "Document", std::move(name), "Scene"), m_Manager(manager) {
  Clear();
}

FbxScene::~FbxScene() = default;

void FbxScene::Destroy() {
  if (m_Manager)
    m_Manager->DestroyScene(this);
}

// Copies by writing to a document and reading that back, so the copy gets its own objects. The
// version is capped at 7500; a 7700 scene therefore yields a 7500 copy.
FbxScene* FbxScene::Clone() const {
  FbxScene* copy = Create(m_Manager, GetName());
  if (copy)
    copy->ReadDocument(WriteDocument(m_FileVersion > 7500 ? 7500 : m_FileVersion));
  return copy;
}

// Puts the scene in its starting state: a root node, default axes and a unit scale of 1.
// ReadDocument relies on it both before reading and after a failure.
void FbxScene::Clear() {
  m_Objects.clear();
  m_Connections.clear();
  m_Props.clear();
  m_Comment.clear();
  m_NodeTemplate.reset();
  m_Kept = {};
  m_FromFile = false;
  m_FileVersion = 7400;
  m_NextID = 1000000;
  // Takes the first id, 1000000, so the next new object gets 1000001.
  m_ID = NewID();
  auto root = std::make_unique<FbxNode>(this, "RootNode");
  m_Root = root.get();
  // Connection records name the top of the tree by this id, unless a document read later gives the
  // root another one.
  m_Root->m_ID = 0;
  m_Objects.push_back(std::move(root));
  // Kept outside m_Objects, so it does not show up in GetObjects or in the Objects section. It has
  // to exist before SetAxisSystem stores the axes in it.
  m_GlobalSettings = std::make_unique<FbxObject>(this, "GlobalSettings", "", "");
  SetAxisSystem(FbxAxisSystem());
  FbxProperty unit = FbxProperty::Create(m_GlobalSettings.get(), FbxDataType(eFbxDouble, "double"), "UnitScaleFactor", "Number");
  unit.Data()->m_Flags.clear();
  unit.Set(1.0);
}

// Settings read from a file replace the defaults as a whole and may lack some of the six fields,
// so each has its own fallback.
FbxAxisSystem FbxScene::GetAxisSystem() const {
  const auto get = [&](const char* name, int fallback) {
    const FbxProperty property = m_GlobalSettings->FindProperty(name);
    return property.IsValid() ? property.GetInt() : fallback;
  };
  return FbxAxisSystem::FromFileAxes(get("UpAxis", 1), get("UpAxisSign", 1), get("FrontAxis", 2),
                                     get("FrontAxisSign", 1), get("CoordAxis", 0), get("CoordAxisSign", 1));
}

void FbxScene::SetAxisSystem(const FbxAxisSystem& axes) {
  int upSign = 1, frontSign = 1;
  axes.GetUpVector(upSign);
  axes.GetFrontVector(frontSign);
  const std::pair<const char*, int> fields[] = {{"UpAxis", axes.UpAxis()},       {"UpAxisSign", upSign},
                                                {"FrontAxis", axes.FrontAxis()}, {"FrontAxisSign", frontSign},
                                                {"CoordAxis", axes.CoordAxis()}, {"CoordAxisSign", axes.CoordSign()}};
  for (const auto& [name, value] : fields) {
    FbxProperty property = m_GlobalSettings->FindProperty(name);
    // An existing setting keeps its label and flags and only changes its value.
    if (property.IsValid())
      property.Set(value);
    else
      AddIntSetting(*m_GlobalSettings, name, value);
  }
}

std::vector<FbxObject*> FbxScene::GetObjects() const {
  std::vector<FbxObject*> out;
  for (const auto& object : m_Objects)
    if (object.get() != m_Root)
      out.push_back(object.get());
  return out;
}

// The root node is counted too, so an empty scene answers 1.
int FbxScene::GetNodeCount() const {
  int count = 0;
  for (const auto& object : m_Objects)
    count += dynamic_cast<const FbxNode*>(object.get()) ? 1 : 0;
  return count;
}

std::int64_t FbxScene::NewID() { return m_NextID++; }

// Searches the object list, which includes the root but neither the scene itself nor its global
// settings.
FbxObject* FbxScene::FindByID(std::int64_t id) const {
  for (const auto& object : m_Objects)
    if (object->m_ID == id)
      return object.get();
  return nullptr;
}

// Adds the record only, child id before parent id, the order in which ReadConnections takes them.
// Node pointers are not updated here.
void FbxScene::Connect(std::int64_t child, std::int64_t parent) {
  m_Connections.emplace_back("C", std::vector<CFbxValue> {Str("OO"), CFbxValue::Int64(child), CFbxValue::Int64(parent)});
}

// Removes the first matching record; a duplicate of the same link stays. The size test comes first
// because the list also keeps records from files that may have fewer fields.
void FbxScene::Disconnect(std::int64_t child, std::int64_t parent) {
  const auto it = std::find_if(m_Connections.begin(), m_Connections.end(), [&](const CFbxNode& c) {
    return c.m_Props.size() >= 3 && c.m_Props[0].IsText() && c.m_Props[0].AsString() == "OO" &&
           c.m_Props[1].IsInteger() && c.m_Props[1].AsInt() == child && c.m_Props[2].IsInteger() &&
           c.m_Props[2].AsInt() == parent;
  });
  if (it != m_Connections.end())
    m_Connections.erase(it);
}

// Counts links of every kind, not just "OO", as long as the third field is the given id.
int FbxScene::CountLinksTo(std::int64_t parent) const {
  return int(std::count_if(m_Connections.begin(), m_Connections.end(), [&](const CFbxNode& c) {
    return c.m_Props.size() >= 3 && c.m_Props[2].IsInteger() && c.m_Props[2].AsInt() == parent;
  }));
}

// Follows the steps of ReadObjects for a mesh, but does not assign the id found in the record,
// which belongs to the mesh being copied.
FbxMesh* FbxScene::CopyMesh(const CFbxNode& record) {
  std::string name = record.m_Props.size() > 1 && record.m_Props[1].IsText() ? record.m_Props[1].AsString() : "";
  if (const std::size_t cut = name.find(NameSeparator); cut != std::string::npos)
    name.resize(cut);
  auto mesh = std::make_unique<FbxMesh>(this, name);
  mesh->ReadMeshRecord(record);
  if (const CFbxNode* properties = record.FindChild("Properties70"))
    mesh->ReadProperties70(*properties);
  mesh->SetSourceRecord(record);
  // Comes after SetSourceRecord, in the same order as in ReadObjects.
  mesh->DropRegeneratedFields();
  return Adopt(std::move(mesh));
}

// Nodes are refused and left as they are. For other objects the links and pointers go first and
// the object last, so no node is left pointing at freed memory.
void FbxScene::DestroyObject(FbxObject* object) {
  if (!object || dynamic_cast<FbxNode*>(object))
    return;
  // The id is what the connection records know the object by; the nodes know it by address.
  const std::int64_t id = object->m_ID;
  std::erase_if(m_Connections, [&](const CFbxNode& c) {
    return c.m_Props.size() >= 3 && ((c.m_Props[1].IsInteger() && c.m_Props[1].AsInt() == id) ||
                                     (c.m_Props[2].IsInteger() && c.m_Props[2].AsInt() == id));
  });
  for (const auto& other : m_Objects)
    if (auto* node = dynamic_cast<FbxNode*>(other.get())) {
      if (node->m_Attribute == object)
        node->m_Attribute = nullptr;
      std::erase(node->m_Materials, object);
    }
  std::erase_if(m_Objects, [&](const std::unique_ptr<FbxObject>& held) { return held.get() == object; });
}

// Replaces the whole content. If any step throws, the scene is cleared again before the exception
// goes on, so a half-read graph is never left behind.
void FbxScene::ReadDocument(CFbxDocument document) {
  Clear();
  try {
    m_Kept = std::move(document);
    m_FromFile = true;
    m_FileVersion = m_Kept.m_Version;
    // Refers into the kept document, from which ReadObjects later moves the object records out.
    CFbxNode& top = m_Kept.m_Root;
    if (const CFbxNode* comment = Descend(top, {"FBXHeaderExtension", "SceneInfo", "MetaData", "Comment"});
        comment && !comment->m_Props.empty() && comment->m_Props[0].IsText())
      m_Comment = comment->m_Props[0].AsString();
    if (const CFbxNode* settings = top.FindChild("GlobalSettings")) {
      // Drops the defaults set by Clear, so that a rewrite does not add settings the file did not
      // have.
      m_GlobalSettings->m_Props.clear();
      if (const CFbxNode* properties = settings->FindChild("Properties70"))
        m_GlobalSettings->ReadProperties70(*properties);
      m_GlobalSettings->SetSourceRecord(*settings);
    }
    if (const CFbxNode* record = Descend(top, {"Documents", "Document"})) {
      SetSourceRecord(*record);
      if (!record->m_Props.empty() && record->m_Props[0].IsInteger())
        m_ID = record->m_Props[0].AsInt();
      if (const CFbxNode* properties = record->FindChild("Properties70"))
        ReadProperties70(*properties);
      // The root's id has to be known before the objects and connections are read: ReadObjects
      // reserves it and ReadConnections looks it up.
      if (const CFbxValue* root = record->ChildProp("RootNode"); root && root->IsInteger())
        m_Root->m_ID = root->AsInt();
    }
    if (const CFbxNode* definitions = top.FindChild("Definitions"))
      for (const CFbxNode* type : definitions->FindChildren("ObjectType"))
        if (!type->m_Props.empty() && type->m_Props[0].IsText() && type->m_Props[0].AsString() == "Model")
          if (const CFbxNode* properties = Descend(*type, {"PropertyTemplate", "Properties70"})) {
            m_NodeTemplate = std::make_unique<FbxObject>(this, "Template", "FbxNode", "");
            m_NodeTemplate->ReadProperties70(*properties);
          }
    // Objects come before connections, which can only be resolved once the ids are known.
    if (CFbxNode* objects = top.FindChild("Objects"))
      ReadObjects(*objects);
    if (const CFbxNode* connections = top.FindChild("Connections"))
      ReadConnections(*connections);
    // Nodes without a parent link hang under the root, as other readers place them.
    for (const auto& object : m_Objects)
      if (auto* node = dynamic_cast<FbxNode*>(object.get()); node && node != m_Root && !node->m_Parent) {
        // Only the pointers are set. No connection record is added, so the connection list stays
        // as the file had it.
        node->m_Parent = m_Root;
        m_Root->m_Children.push_back(node);
      }
    // Checks the depth with a list of its own instead of recursion, so a very deep tree cannot
    // exhaust the call stack. The root counts as 0 and a node at exactly MaxNodeDepth is still
    // accepted. The walk ends because ReadConnections gives a node one parent at most and refuses
    // loops.
    std::vector<std::pair<const FbxNode*, int>> pending {{m_Root, 0}};
    while (!pending.empty()) {
      const auto [node, depth] = pending.back();
      pending.pop_back();
      if (depth > MaxNodeDepth)
        throw CEx("The FBX node tree is nested deeper than " + std::to_string(MaxNodeDepth) + " levels.");
      for (const FbxNode* child : node->m_Children)
        pending.emplace_back(child, depth + 1);
    }
  } catch (...) {
    Clear();
    throw;
  }
}

// Consumes the section: each record is moved into the object made from it. A missing or repeated
// id throws, since connections could not be resolved without unique ids.
void FbxScene::ReadObjects(CFbxNode& objects) {
  // Starting with the root's id makes an object that claims the same id fail as a duplicate.
  std::unordered_set<std::int64_t> ids {m_Root->m_ID};
  for (CFbxNode& record : objects.m_Children) {
    if (record.m_Props.empty() || !record.m_Props[0].IsInteger())
      throw CEx("FBX object record '" + record.m_Name + "' has no id.");
    const std::int64_t id = record.m_Props[0].AsInt();
    if (!ids.insert(id).second)
      throw CEx("Two FBX objects share the id " + std::to_string(id) + ".");
    std::string name = record.m_Props.size() > 1 && record.m_Props[1].IsText() ? record.m_Props[1].AsString() : "";
    // The field holds the name, the separator and a class name; cutting at the separator leaves
    // just the name.
    if (const std::size_t cut = name.find(NameSeparator); cut != std::string::npos)
      name.resize(cut);
    const std::string subClass = record.m_Props.size() > 2 && record.m_Props[2].IsText() ? record.m_Props[2].AsString() : "";
    FbxObject* object = nullptr;
    if (record.m_Name == "Model") {
      // Geometry other than meshes, like any record name not listed here, becomes a plain
      // FbxObject that carries its record along.
      object = Adopt(std::make_unique<FbxNode>(this, name));
    } else if (record.m_Name == "Geometry" && subClass == "Mesh") {
      FbxMesh* mesh = Adopt(std::make_unique<FbxMesh>(this, name));
      mesh->ReadMeshRecord(record);
      object = mesh;
    } else if (record.m_Name == "NodeAttribute") {
      object = Adopt(std::make_unique<FbxNodeAttribute>(this, record.m_Name, name, subClass));
    } else if (record.m_Name == "Material") {
      const CFbxValue* model = record.ChildProp("ShadingModel");
      const std::string shading = model && model->IsText() ? model->AsString() : "";
      // The model is compared in lower case, so "Phong" and "phong" both match, while the material
      // keeps the spelling of the file.
      std::string lower = shading;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      FbxSurfaceMaterial* material = lower == "phong" ? Adopt(std::make_unique<FbxSurfacePhong>(this, name))
                                                      : Adopt(std::make_unique<FbxSurfaceMaterial>(this, name));
      material->SetShadingModel(shading);
      object = material;
    } else {
      object = Adopt(std::make_unique<FbxObject>(this, record.m_Name, name, subClass));
    }
    // The file's id is put in place after adoption, because the connection records refer to it.
    object->m_ID = id;
    object->m_SubClass = subClass;
    // Has to happen before the record is moved away below, as this pointer leads into it.
    if (const CFbxNode* properties = record.FindChild("Properties70"))
      object->ReadProperties70(*properties);
    // Each object keeps its own record; the Objects section is rebuilt from them at every write.
    object->SetSourceRecord(std::move(record));
    if (auto* mesh = dynamic_cast<FbxMesh*>(object))
      mesh->DropRegeneratedFields();
    if (auto* phong = dynamic_cast<FbxSurfacePhong*>(object))
      phong->FindColours();
    // Keeps new ids above those read: after an object with id 2000000 the next new one is at least
    // 2000001.
    m_NextID = std::max(m_NextID, id + 1);
  }
  // The records left here have been moved from and hold nothing useful.
  objects.m_Children.clear();
  m_NextID = std::max(m_NextID, m_ID + 1);
}

// Resolves object-to-object links into pointers. Links with an unknown id, or whose parent is not
// a node, set no pointer.
void FbxScene::ReadConnections(const CFbxNode& connections) {
  std::unordered_map<std::int64_t, FbxObject*> byID;
  for (const auto& object : m_Objects)
    byID[object->m_ID] = object.get();
  for (const CFbxNode& record : connections.m_Children) {
    // Stored before any test, so that records the scene cannot interpret are still written back.
    m_Connections.push_back(record);
    const auto& props = record.m_Props;
    if (record.m_Name != "C" || props.size() < 3 || !props[0].IsText() || props[0].AsString() != "OO" ||
        !props[1].IsInteger() || !props[2].IsInteger())
      continue;
    const auto child = byID.find(props[1].AsInt());
    const auto parent = byID.find(props[2].AsInt());
    if (child == byID.end() || parent == byID.end())
      continue;
    auto* node = dynamic_cast<FbxNode*>(parent->second);
    if (!node)
      continue;
    if (auto* childNode = dynamic_cast<FbxNode*>(child->second)) {
      // A second parent, or a link that would close a loop, is ignored.
      bool loop = childNode == m_Root;
      // Climbs from the new parent towards the top. If A already hangs under B, a link putting B
      // under A meets B on the way up and is refused. The climb ends because earlier links were
      // checked the same way.
      for (const FbxNode* up = node; up && !loop; up = up->m_Parent)
        loop = up == childNode;
      if (!childNode->m_Parent && !loop) {
        childNode->m_Parent = node;
        node->m_Children.push_back(childNode);
      }
    } else if (auto* attribute = dynamic_cast<FbxNodeAttribute*>(child->second)) {
      // The first attribute linked to a node wins; later ones stay objects of the scene without
      // being attached.
      if (!node->m_Attribute)
        node->m_Attribute = attribute;
    } else if (auto* material = dynamic_cast<FbxSurfaceMaterial*>(child->second)) {
      // Materials are appended in the order of their links, and repeated links are kept.
      node->m_Materials.push_back(material);
    }
  }
}

// Starts from the record that was read, so fields not set here survive. The id, properties and
// root id are always taken from the scene.
CFbxNode FbxScene::WriteRecord() const {
  CFbxNode record = GetSourceRecord().m_Name.empty() ? CFbxNode("Document") : GetSourceRecord();
  record.m_Props = {CFbxValue::Int64(m_ID), Str("Scene"), Str("Scene")};
  // The other two fields are taken over only when the record has exactly the expected three.
  if (!GetSourceRecord().m_Name.empty() && GetSourceRecord().m_Props.size() == 3)
    record.m_Props = {CFbxValue::Int64(m_ID), GetSourceRecord().m_Props[1], GetSourceRecord().m_Props[2]};
  record.SetChild("Properties70", {}).m_Children = WriteProperties70().m_Children;
  record.SetChild("RootNode", {CFbxValue::Int64(m_Root->m_ID)});
  return record;
}

// Builds the skeleton for a scene that was not read from a file. The version, comment, Document
// record and object counts are placeholders that WriteDocument fills in.
CFbxDocument FbxScene::FreshDocument() const {
  CFbxDocument document;
  CFbxNode& top = document.m_Root;
  const std::time_t now = std::time(nullptr);
  std::tm utc {};
  gmtime_r(&now, &utc);
  CFbxNode& header = top.AddChild("FBXHeaderExtension");
  header.AddChild("FBXHeaderVersion", {I32(1003)});
  header.AddChild("FBXVersion", {I32(7400)});
  header.AddChild("EncryptionType", {I32(0)});
  CFbxNode& stamp = header.AddChild("CreationTimeStamp");
  // The C time structure counts years from 1900 and months from 0, hence the additions.
  const std::pair<const char*, int> fields[] = {{"Version", 1000},         {"Year", utc.tm_year + 1900},
                                                {"Month", utc.tm_mon + 1}, {"Day", utc.tm_mday},
                                                {"Hour", utc.tm_hour},     {"Minute", utc.tm_min},
                                                {"Second", utc.tm_sec},    {"Millisecond", 0}};
  for (const auto& [name, value] : fields)
    stamp.AddChild(name, {I32(value)});
  header.AddChild("Creator", {Str("TalvoUV")});
  CFbxNode& info = header.AddChild("SceneInfo", {Str("GlobalInfo" + NameSeparator + "SceneInfo"), Str("UserData")});
  info.AddChild("Type", {Str("UserData")});
  info.AddChild("Version", {I32(100)});
  CFbxNode& meta = info.AddChild("MetaData");
  meta.AddChild("Version", {I32(100)});
  for (const char* name : {"Title", "Subject", "Author", "Keywords", "Revision", "Comment"})
    meta.AddChild(name, {Str("")});
  top.AddChild("FileId", {CFbxValue::Raw(std::string(16, '\0'))});
  char created[80];
  std::snprintf(created, sizeof created, "%04d-%02d-%02d %02d:%02d:%02d:000", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  top.AddChild("CreationTime", {Str(created)});
  top.AddChild("Creator", {Str("TalvoUV")});
  top.AddChild("GlobalSettings").AddChild("Version", {I32(1000)});
  CFbxNode& documents = top.AddChild("Documents");
  documents.AddChild("Count", {I32(1)});
  documents.AddChild("Document");
  top.AddChild("References");
  CFbxNode& definitions = top.AddChild("Definitions");
  definitions.AddChild("Version", {I32(100)});
  definitions.AddChild("Count", {I32(0)});
  top.AddChild("Objects");
  top.AddChild("Connections");
  top.AddChild("Takes").AddChild("Current", {Str("")});
  return document;
}

// Works on a copy of the kept document, so the scene stays unchanged and can be written
// repeatedly, in different versions.
CFbxDocument FbxScene::WriteDocument(unsigned version) const {
  CFbxDocument document = m_FromFile ? m_Kept : FreshDocument();
  document.m_Version = version;
  CFbxNode& top = document.m_Root;
  // Finds a section or adds it when the file had none. Adding one may move its siblings, so a
  // reference answered here should not be used after the next call.
  const auto section = [&](const char* name) -> CFbxNode& {
    CFbxNode* found = top.FindChild(name);
    return found ? *found : top.AddChild(name);
  };
  if (CFbxNode* header = top.FindChild("FBXHeaderExtension")) {
    if (header->FindChild("FBXVersion"))
      header->SetChild("FBXVersion", {I32(int(version))});
    if (CFbxNode* meta = Descend(*header, {"SceneInfo", "MetaData"}))
      meta->SetChild("Comment", {Str(m_Comment)});
  }
  CFbxNode& settings = section("GlobalSettings");
  settings.SetChild("Properties70", {}).m_Children = m_GlobalSettings->WriteProperties70().m_Children;
  CFbxNode& documents = section("Documents");
  // Only the first Document record is replaced; further ones stay as read.
  if (CFbxNode* record = documents.FindChild("Document"))
    *record = WriteRecord();
  else
    documents.m_Children.push_back(WriteRecord());

  CFbxNode& objects = section("Objects");
  objects.m_Children.clear();
  std::map<std::string, int> perClass;
  // The root has no record of its own; the Document record's RootNode field stands for it.
  for (const auto& object : m_Objects)
    if (object.get() != m_Root) {
      objects.m_Children.push_back(object->WriteRecord());
      ++perClass[object->GetClassName()];
    }
  section("Connections").m_Children = m_Connections;

  // Definitions count the objects of each kind; templates stay as they were.
  CFbxNode& definitions = section("Definitions");
  // The settings are not in m_Objects, so their single instance is counted by hand.
  perClass["GlobalSettings"] = 1;
  int total = 0;
  for (CFbxNode& type : definitions.m_Children)
    if (type.m_Name == "ObjectType" && !type.m_Props.empty() && type.m_Props[0].IsText()) {
      // Kinds already listed are updated, down to 0 when no object is left, and taken out of the
      // map. What remains has no entry yet. With two Model objects, one Material and a file
      // listing only Model, Model gets 2, then GlobalSettings and Material are added with 1 each,
      // and the total is 4.
      const auto it = perClass.find(type.m_Props[0].AsString());
      const int count = it == perClass.end() ? 0 : it->second;
      if (it != perClass.end())
        perClass.erase(it);
      type.SetChild("Count", {I32(count)});
      total += count;
    }
  for (const auto& [name, count] : perClass) {
    definitions.AddChild("ObjectType", {Str(name)}).AddChild("Count", {I32(count)});
    total += count;
  }
  definitions.SetChild("Count", {I32(total)});
  return document;
}

} // namespace NJIX
