/*
 * Moves mesh data between an FBX scene and the flat arrays of the IO base: positions, polygons,
 * normals, names and UV sets. Loading imports a scene, picks the UV sets, then walks the node tree
 * depth first, appending one mesh after another while running offsets turn mesh-local indices into
 * global ones. The scene stays in m_Scene, and its presence decides how saving works: with it, UV
 * data are written back into the loaded scene; without it, a new scene is built from the arrays. A
 * UVW with z exactly 0 is a real UV, while one with another z is a copied 3D position, and many
 * choices when writing rest on that mark. Before meshes are filled, saving must work out the write
 * state and the per-set records; the result goes to a temporary file that is renamed onto the
 * target.
 */
#include "lib/io/CMeshIOFBX.h"

#include "lib/core/CEx.h"
#include "lib/core/CVal.h"
#include "lib/core/NMiscTools.h"
#include "lib/io/CMeshIOOBJ.h"
#include "lib/islands/CSubMeshGroup.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxGeometryConverter.h"
#include "lib/io/fbx/FbxIOSettings.h"
#include "lib/io/fbx/FbxImporter.h"
#include "lib/io/fbx/FbxLayerElementMaterial.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxNode.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/FbxSurfacePhong.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace NJIX {

namespace {

// The reader and the writer of the scene records both look these names up, so changing one would
// leave the records of files already saved unfound.
const char* const kPropRoot = "TalvoUV";
const char* const kPropSets = "UVSets";

// Import answer for an importer status: the import task's codes for a damaged file (8), an
// encrypted one (9), a wrong format (10) and a version we do not read (11). A file that opened as
// binary FBX and then fails to read is damaged, not of another format.
int ImportStatusToCode(FbxStatus::EStatusCode status, bool opened) {
  switch (status) {
  case FbxStatus::ePasswordError: return 9;
  case FbxStatus::eInvalidFileVersion: return 11;
  case FbxStatus::eInvalidFile: return opened ? 8 : 10;
  default: return 8;
  }
}

// Our up axis of a scene's axis system; y unless the file names x or z.
NGeo::UP_AXIS UpAxisOf(const FbxAxisSystem& axes) {
  // GetUpVector also gives back a direction sign, which is not used: a scene with negative z up
  // still counts as z.
  int sign = 1;
  switch (axes.GetUpVector(sign)) {
  case FbxAxisSystem::eXAxis: return NGeo::UP_AXIS::x;
  case FbxAxisSystem::eZAxis: return NGeo::UP_AXIS::z;
  default: return NGeo::UP_AXIS::y;
  }
}

// A free name for a new file in the same folder as target (created empty, so nobody takes it).
// lockFd keeps the file's lock, which tells other saves that it is being written, until it is
// closed; the reason of a failure goes to failure.
std::string ReserveTempBeside(std::string& target, int& lockFd, NJIXTools::EWriteFailure* failure) {
  std::string temp;
  lockFd = NJIXTools::CreateTempBeside(target, ".fbxpart", temp, failure);
  return lockFd < 0 ? std::string() : temp;
}

// Exports scene to the file temp with the writer and version options name; the exporter's status,
// a failure never answered as success. writeError: the errno of a failed write (0 else), which
// tells a full disk from other failures.
int ExportToFile(FbxManager* manager, FbxScene* scene, const std::string& temp,
                 const CMeshIOFBX::CFBXSaveOptions& options, int& writeError) {
  FbxExporter* exporter = FbxExporter::Create(manager, "");
  // The writer is chosen by its description text, the same text the export descriptor functions at
  // the end hand out.
  const int writer = manager->GetIOPluginRegistry()->FindWriterIDByDescription(options.formatDescriptor);
  bool ok = exporter->Initialize(temp, writer, manager->GetIOSettings());
  if (ok && !options.compatibility.empty()) exporter->SetFileExportVersion(options.compatibility, 0);
  // errno keeps its value across successful calls, so it is cleared here; otherwise an old error
  // could be reported as the reason this export failed.
  errno = 0;
  ok = ok && exporter->Export(scene);
  writeError = ok ? 0 : errno;
  int status = exporter->GetStatus().GetCode();
  // The exporter can answer false while its status still reads success; without this line the
  // caller would rename an incomplete file onto the target.
  if (!ok && status == FbxStatus::eSuccess) status = FbxStatus::eFailure;
  exporter->Destroy();
  return status;
}

// After an export that answered code, the file temp (open as fd) synced and renamed onto target:
// the data reach the disk before the rename, so a crash never leaves a short file in place. The
// code of the whole write; for a 3, why it came goes to failure (writeError: the export's errno).
int PutInPlace(int code, int writeError, int fd, const std::string& temp, const std::string& target,
               NJIXTools::EWriteFailure* failure) {
  // Holds the errno of a failed sync or rename. It stays 0 when the export itself had already
  // failed with 3, and then writeError gives the reason instead.
  int writeFailure = 0;
  if (code == 0 && fsync(fd) != 0) {
    writeFailure = errno;
    code = 3;
  }
  // rename replaces the target in one step, so a reader of that path sees either the old file or
  // the complete new one.
  if (code == 0 && rename(temp.c_str(), target.c_str()) != 0) {
    writeFailure = errno;
    code = 3;
  }
  if (code == 3 && failure != nullptr)
    *failure = NJIXTools::WriteFailureOf(writeFailure != 0 ? writeFailure : writeError);
  return code;
}

// Closes a descriptor when the scope ends, however it ends.
struct SCloseOnExit {
  // -1 means nothing to close, so the scope may end before a descriptor was obtained.
  int fd = -1;
  ~SCloseOnExit() {
    if (fd >= 0) close(fd);
  }
};

FbxMesh* MeshOf(const FbxNode* node) {
  return node ? node->GetMesh() : nullptr;
}

// Parents come before their children in out. Nodes deeper than the limit are left out without an
// error here; ImportNode is the one that rejects such a tree.
void CollectNodes(FbxNode* node, std::vector<FbxNode*>& out, int depth) {
  if (!node || depth > FbxScene::MaxNodeDepth) return;
  out.push_back(node);
  for (int i = 0; i < node->GetChildCount(); ++i) CollectNodes(node->GetChild(i), out, depth + 1);
}

// The node under root whose path is given (each part the first child of that name).
FbxNode* FindPath(FbxNode* root, const std::vector<std::string>& parts) {
  // An empty list of parts gives root itself. Among siblings of equal name the first one wins, and
  // there is no way back to try the second if a later part is missing below the first.
  FbxNode* node = root;
  for (const std::string& part : parts) {
    FbxNode* next = nullptr;
    for (int i = 0; node && i < node->GetChildCount() && !next; ++i)
      if (node->GetChild(i)->GetName() == part) next = node->GetChild(i);
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

CVector3 ToVector(const FbxVector4& v) {
  return {v[0], v[1], v[2]};
}

// True when some listed polygon has all its UVWs flattened in the set (w = 0: UVs a file gave or
// an unfold made), not copied from the 3D positions.
bool HasFlattened(const CMeshIOBase::CUVSet& set, const std::vector<int>& polyIDs) {
  // Ids outside the set and polygons without UVWs are passed over and do not count as flattened.
  // Comparing with exactly 0.0 works because the reading steps move copied positions off z = 0.
  for (int p : polyIDs) {
    if (p < 0 || std::size_t(p) >= set.m_PolyUVWIDs.size() || set.m_PolyUVWIDs[std::size_t(p)].empty()) continue;
    const auto& ids = set.m_PolyUVWIDs[std::size_t(p)];
    if (std::all_of(ids.begin(), ids.end(), [&](unsigned id) { return id < set.m_UVWs.size() && set.m_UVWs[id].z == 0.0; }))
      return true;
  }
  return false;
}

// The sets written by position: matched by position, a set must stand at its own position, so
// every set before the last one wanted is written (one past that set; 0 when none is wanted).
std::size_t WantedUpTo(const std::vector<bool>& wanted) {
  // The search runs from the back. For wanted = {no, yes, no} it stops at index 1 and the distance
  // to rend() is 2, so sets 0 and 1 are written; with nothing wanted it ends at rend() and gives
  // 0.
  const auto last = std::find(wanted.rbegin(), wanted.rend(), true);
  return std::size_t(wanted.rend() - last);
}

// The node at path under the scene's root (each part the first child of that name), created with
// what is missing, the last part with a mesh; null for an empty path.
FbxNode* AddNodePath(FbxScene* scene, const std::string& path) {
  // A node that already exists is taken as it is and gets no mesh here, which is why the caller
  // checks for one. The object map is sorted, so "A" is handled before "A/B" and a parent with
  // polygons has its mesh by the time its child is added.
  const std::vector<std::string> parts = NJIXTools::Split(path, '/');
  if (parts.empty()) return nullptr;
  FbxNode* node = scene->GetRootNode();
  for (std::size_t i = 0; i < parts.size() && node; ++i) {
    FbxNode* next = nullptr;
    for (int c = 0; c < node->GetChildCount() && !next; ++c)
      if (node->GetChild(c)->GetName() == parts[i]) next = node->GetChild(c);
    if (!next) {
      next = FbxNode::Create(scene, parts[i]);
      node->AddChild(next);
      if (i + 1 == parts.size()) next->SetNodeAttribute(FbxMesh::Create(scene, parts[i]));
    }
    node = next;
  }
  return node;
}

// Two meshes that would be written alike but for their ids.
bool SameGeometry(const FbxMesh& a, const FbxMesh& b) {
  // The first property of the records holds the id, so it is made equal before comparing;
  // everything else must match exactly.
  const CFbxNode left = a.WriteRecord();
  CFbxNode right = b.WriteRecord();
  if (!left.m_Props.empty() && !right.m_Props.empty()) right.m_Props[0] = left.m_Props[0];
  return left == right;
}

// Room for `extra` more items, growing geometrically so a file of many small meshes stays linear.
template <class T> void ReserveMore(std::vector<T>& list, std::size_t extra) {
  // With size and capacity 100 and 10 more items, this reserves max(110, 200) = 200. Reserving
  // exactly 110 would make the next small mesh copy the whole array again.
  if (list.capacity() < list.size() + extra) list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
}

// Sets a name keyed by polygon; polygons come in increasing order, so the end is the place.
void PutName(std::map<unsigned, std::string>& names, unsigned polygon, std::string name) {
  // The end iterator is just a hint for speed: a key out of order still lands in its right place,
  // and a key already present gets the new name.
  names.insert_or_assign(names.end(), polygon, std::move(name));
}

// The island group tree of a set as the file gave it must have the shape the group walkers take
// for granted: every node an island group, its "Children" a table, its "ID" an int and its id
// lists ints. CEx naming the set and the group otherwise.
void CheckIslandGroupTree(const CRef& group, const std::string& setName, const std::string& path, int depth) {
  // Throws in every case, so each check below may rely on the ones before it, such as reading
  // "Children" as a table after its type was tested.
  const auto damaged = [&](const std::string& what) {
    throw CEx("The FBX file is damaged: the island group '" + path + "' of UV set '" + setName + "' " + what + ".");
  };
  if (depth > FbxScene::MaxNodeDepth) damaged("is nested too deep");
  if (!group || !dynamic_cast<const CSubMeshGroup*>(group.Ptr())) damaged("is not an island group record");
  if (!group->Exists("Children") || !group->Get("Children").IsTable()) damaged("has no list of child groups");
  if (!group->Exists("ID") || group->Get("ID").GetType() != VT_INT) damaged("has no group id");
  for (const char* key : {"IslandIDs", "PolyIDs"})
    if (group->Exists(key) && group->Get(key).GetType() != VT_INTS) damaged(std::string("has a broken ") + key + " list");
  const CTable& children = group->Get("Children").GetTable();
  // The child's name is added to the path, so the error names the exact group, for example
  // 'RootGroup/X' for a child X of the top group.
  for (std::size_t i = 0; i < children.Size(); ++i)
    CheckIslandGroupTree(children.GetAt(i), setName, path + "/" + children.GetNameAt(i), depth + 1);
}

}

// --- life

CMeshIOFBX::CMeshIOFBX() {
  // Each constructor counts the object, the copy constructor too, because the destructor that
  // brings the count to 0 destroys the manager shared by all of them.
  ++Instances;
}

// The copy gets its own clone of the scene. Sharing the pointer would make both destructors
// destroy the same scene.
CMeshIOFBX::CMeshIOFBX(const CMeshIOFBX& other) : CMeshIOBase(other) {
  ++Instances;
  if (other.m_Scene) m_Scene = other.m_Scene->Clone();
}

CMeshIOFBX& CMeshIOFBX::operator=(const CMeshIOFBX& other) {
  // Without this test, assigning an object to itself would destroy the scene first and then try to
  // clone it.
  if (this == &other) return *this;
  FreeClassData();
  if (other.m_Scene) m_Scene = other.m_Scene->Clone();
  return *this;
}

CMeshIOFBX::~CMeshIOFBX() {
  // The scene goes before the manager that created it. The manager is then destroyed with the last
  // living object, and the pointer is cleared so that GetFbxManager can make a new one later.
  FreeClassData();
  if (--Instances == 0 && FbxSdkManager) {
    FbxSdkManager->Destroy();
    FbxSdkManager = nullptr;
  }
}

// Creates the manager on first use and shares it from then on, together with its IO settings. The
// file dialog functions call this without any object of the class.
FbxManager* CMeshIOFBX::GetFbxManager() {
  if (!FbxSdkManager) {
    FbxSdkManager = FbxManager::Create();
    FbxSdkManager->SetIOSettings(FbxIOSettings::Create(FbxSdkManager, "IOSRoot"));
  }
  return FbxSdkManager;
}

void CMeshIOFBX::FreeClassData() {
  if (m_Scene) m_Scene->Destroy();
  // The null pointer is a state of its own: saving takes it to mean that no file was loaded and
  // builds a new scene.
  m_Scene = nullptr;
}

// --- reading

int CMeshIOFBX::LoadFBXFile(const std::string& path, bool useUVSetNames, std::string* message) {
  // Answers 0 on success and a nonzero import code otherwise; damaged content may also be reported
  // by a thrown CEx. In both failing cases the scene is dropped, so a later save cannot write into
  // a scene whose arrays were read only in part.
  FreeData();
  if (message) message->clear();
  if (const int code = ImportScene(path, message); code != 0) return code;
  // Reading leaves the kept scene as the file gave it (smoothing groups are worked out beside it).
  try {
    const int code = ReadKeptScene(useUVSetNames);
    if (code != 0) FreeClassData();
    return code;
  } catch (...) {
    FreeClassData();
    throw;
  }
}

int CMeshIOFBX::ImportScene(const std::string& path, std::string* message) {
  FbxManager* manager = GetFbxManager();
  FbxImporter* importer = FbxImporter::Create(manager, "");
  if (!importer->Initialize(path, -1, manager->GetIOSettings())) {
    // The status and its text belong to the importer, so they are taken before it is destroyed.
    const FbxStatus::EStatusCode status = importer->GetStatus().GetCode();
    if (message) *message = importer->GetStatus().GetErrorString();
    importer->Destroy();
    // A general failure while opening is answered with 1, apart from the codes for format, version
    // and password. The false tells the mapping that the file never opened, so an invalid file
    // becomes 10 here but 8 after a failed import below.
    return status == FbxStatus::eFailure ? 1 : ImportStatusToCode(status, false);
  }
  m_Scene = FbxScene::Create(manager, path);
  if (!importer->Import(m_Scene)) {
    FbxStatus::EStatusCode status = importer->GetStatus().GetCode();
    // A password error gets one more import into the same scene with the password option switched
    // on, and the outcome of that attempt replaces the first status.
    if (status == FbxStatus::ePasswordError) {
      manager->GetIOSettings()->SetStringProp("Import|AdvOptGrp|FileFormat|Fbx|Password", "");
      manager->GetIOSettings()->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
      status = importer->Import(m_Scene) ? FbxStatus::eSuccess : importer->GetStatus().GetCode();
    }
    if (status != FbxStatus::eSuccess) {
      // A half-read scene is never read on.
      if (message) *message = importer->GetStatus().GetErrorString();
      importer->Destroy();
      FreeClassData();
      return ImportStatusToCode(status, true);
    }
  }
  importer->Destroy();
  return 0;
}

// The order matters: UV sets must exist before their records are looked up by name, and the group
// trees must be loaded before the node walk hands them to each mesh. The root group and the
// completion steps come last, when all meshes have added their polygons.
int CMeshIOFBX::ReadKeptScene(bool useUVSetNames) {
  m_UpAxis = UpAxisOf(m_Scene->GetAxisSystem());
  FbxNode* root = m_Scene->GetRootNode();
  if (!root) throw CEx("No root node in the FBX Scene");

  std::vector<std::string> names = ScanUVSets(root, useUVSetNames);
  // Without any UV element in the file there is still one set to work on. No mesh has an element
  // for it, so it is filled with copies of the 3D positions.
  if (names.empty()) names.push_back("Default");
  for (const std::string& name : names) CreateUVSet(name);
  std::vector<CRef> trees = ReadSetRecords();

  COffsets offsets;
  // Each set keeps its own count of UVWs, since the sets grow by different amounts per mesh;
  // positions and normals need just one offset each.
  offsets.uvOffsets.assign(m_UVSets.size(), 0);
  offsets.useUVSetNames = useUVSetNames;
  if (const int code = ImportNode(offsets, root, trees, "", 0); code != 0) return code;
  for (std::size_t s = 0; s < m_UVSets.size(); ++s)
    if (trees[s]) {
      // An existing root group is removed first so that the tree from the file replaces it. Sets
      // without a tree in the file are left as they are.
      if (m_UVSets[s].m_Properties->Exists("Mesh.RootGroup")) m_UVSets[s].m_Properties->Remove("Mesh.RootGroup");
      m_UVSets[s].m_Properties->Add("Mesh.RootGroup", trees[s]);
    }
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    CheckThenCompleteUVWArrays(s);
    CompleteCornerData(m_UVSets[s]);
  }
  return 0;
}

// Gives one entry per UV set, in the order of m_UVSets, empty where the file holds no group tree
// for it. A scene without the top property is normal and gives only empty entries, but a top
// property without its list of sets is an error.
std::vector<CRef> CMeshIOFBX::ReadSetRecords() {
  std::vector<CRef> trees(m_UVSets.size());
  const FbxProperty top = m_Scene->FindProperty(kPropRoot);
  if (!top.IsValid()) return trees;
  const FbxProperty sets = top.Find(kPropSets);
  if (!sets.IsValid()) throw CEx("Error: TalvoUV doesn't contain any UVSets data property.");
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    // Records are matched by set name, even when the UV elements themselves are matched by
    // position.
    const FbxProperty set = sets.Find(m_UVSets[s].m_Name);
    if (!set.IsValid()) continue;
    const FbxProperty group = set.Find("RootGroup");
    if (group.IsValid()) {
      trees[s] = FbxPropertyToRef(group, true);
      // The tree is checked right away, before ReadUVSet passes it to the code that walks it for
      // each mesh.
      CheckIslandGroupTree(trees[s], m_UVSets[s].m_Name, "RootGroup", 0);
    }
    ImportMapRecords(set, m_UVSets[s]);
  }
  return trees;
}

// Decides which UV sets the data get. By name, that is every name found on some mesh, in sorted
// order; by position, it is one set per position, named by the majority. Saving runs the same scan
// on the kept scene to tell sets of the file from sets added later.
std::vector<std::string> CMeshIOFBX::ScanUVSets(const FbxNode* root, bool useUVSetNames) {
  std::vector<FbxNode*> nodes;
  CollectNodes(const_cast<FbxNode*>(root), nodes, 0);
  std::set<std::string> all;
  std::vector<std::map<std::string, unsigned>> counts;
  for (const FbxNode* node : nodes) {
    const FbxMesh* mesh = MeshOf(node);
    if (!mesh) continue;
    const std::vector<std::string> names = mesh->GetUVSetNames();
    if (counts.size() < names.size()) counts.resize(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      // Counts how many meshes use a name at position k. Three meshes whose first sets are "map1",
      // "map1" and "uv" give counts 2 and 1, so set 0 is called "map1"; on a tie the name that
      // sorts first stays.
      ++counts[k][names[k]];
      all.insert(names[k]);
    }
  }
  if (useUVSetNames) return {all.begin(), all.end()};
  std::vector<std::string> out;
  for (const auto& atK : counts) {
    const std::string* best = nullptr;
    unsigned bestCount = 0;
    for (const auto& [name, count] : atK)  // ascending names: a later one must beat strictly
      if (!best || count > bestCount) {
        best = &name;
        bestCount = count;
      }
    if (best) out.push_back(*best);
  }
  return out;
}

// One node's mesh as its reading steps share it: the node, its mesh, the transform to the scene
// (the geometric transform applies to the attribute only, after the node's own), the node's path,
// its counts, and the ids its polygons take in the IO data.
struct CMeshIOFBX::CNodeMesh {
  FbxNode* node = nullptr;
  FbxMesh* mesh = nullptr;
  FbxAMatrix transform;
  std::string path;
  int points = 0;
  int polygons = 0;
  // The size of m_Polygons before this mesh is added, so local polygon i has the global id
  // firstPolygon + i.
  unsigned firstPolygon = 0;
  // Global ids in the mesh's own polygon order; entry i belongs to FBX polygon i.
  std::vector<int> polyIDs;
};

// Reads the node's mesh, then its children, so each subtree lies in one unbroken range of the
// arrays. A nonzero code ends the whole walk at once; it is passed up through all levels.
int CMeshIOFBX::ImportNode(COffsets& offsets, FbxNode* node, std::vector<CRef>& groupTrees,
                           const std::string& parentPath, int depth) {
  if (!node) return 0;
  if (depth > FbxScene::MaxNodeDepth) throw CEx("Problem importing FBX file: the node tree is too deep.");
  const std::string& name = node->GetName();
  // The slash separates the parts of an object path. A name containing one would be split when
  // saving, and FindPath could not reach the node again.
  if (name.find('/') != std::string::npos) return 12;
  // The root's own name is left out, and depth 1 is handled apart to avoid a leading slash: a
  // child "Body" of the root gives "Body", and its child "Arm" gives "Body/Arm".
  const std::string path = depth == 0 ? std::string() : depth == 1 ? name : parentPath + "/" + name;

  if (FbxMesh* mesh = MeshOf(node)) {
    if (mesh->GetControlPointsCount() == 0) return 8;
    CNodeMesh read;
    read.node = node;
    read.mesh = mesh;
    read.transform = node->EvaluateGlobalTransform() * node->GetGeometricTransform();
    read.path = path;
    read.points = mesh->GetControlPointsCount();
    read.polygons = mesh->GetPolygonCount();
    read.firstPolygon = unsigned(m_Polygons.size());
    read.polyIDs.resize(std::size_t(std::max(read.polygons, 0)));
    for (int i = 0; i < read.polygons; ++i) read.polyIDs[std::size_t(i)] = int(read.firstPolygon) + i;
    ImportMesh(offsets, read, groupTrees);
  }

  // The offsets move past this node's data before the children are read. After a first mesh of 8
  // points and 6 polygons, the next mesh starts at vertex 8 and polygon 6. A node without a mesh
  // leaves them unchanged.
  offsets.vertexOffset = unsigned(m_Positions.size());
  offsets.polygonOffset = unsigned(m_Polygons.size());
  offsets.normalOffset = unsigned(m_Normals.size());
  for (int i = 0; i < node->GetChildCount(); ++i)
    if (const int code = ImportNode(offsets, node->GetChild(i), groupTrees, path, depth + 1)) return code;
  return 0;
}

// The order of the steps is fixed by what they need: polygons are checked against the point count,
// normals by control point copy the polygons, and UVs copied from positions need both points and
// polygons in place.
void CMeshIOFBX::ImportMesh(COffsets& offsets, const CNodeMesh& read, std::vector<CRef>& groupTrees) {
  ReadControlPoints(read);
  ReadPolygons(offsets, read);
  ReadNormals(offsets, read);
  // The path is stored once, under the mesh's first polygon. A mesh without polygons gets no
  // entry, because that id would belong to the next mesh or to no polygon at all.
  if (read.polygons > 0) PutName(m_ObjectNames, read.firstPolygon, read.path);
  ReadMaterials(offsets, read);
  ReadSmoothing(offsets, read);
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) ReadUVSet(offsets, read, s, groupTrees[s]);
}

void CMeshIOFBX::ReadControlPoints(const CNodeMesh& read) {
  ReserveMore(m_Positions, std::size_t(read.points));
  for (int j = 0; j < read.points; ++j) {
    // Positions are stored in scene space. The points inside the kept scene stay local, and saving
    // into that scene does not write positions back.
    const CVector3 p = ToVector(read.transform.MultT(read.mesh->GetControlPointAt(j)));
    // The mesh's geometry cannot place what is not a number.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw CEx("The FBX file is damaged: control point " + std::to_string(j) + " of '" + read.path +
                "' is not a finite number (or its node's transform makes it so).");
    m_Positions.push_back(p);
  }
}

void CMeshIOFBX::ReadPolygons(const COffsets& offsets, const CNodeMesh& read) {
  ReserveMore(m_Polygons, std::size_t(std::max(read.polygons, 0)));
  for (int p = 0; p < read.polygons; ++p) {
    // A polygon is added even when its size is 0 or negative, so that global id minus firstPolygon
    // stays equal to the FBX polygon index.
    CPolygon& poly = m_Polygons.emplace_back();
    const int size = read.mesh->GetPolygonSize(p);
    poly.resize(unsigned(std::max(size, 0)));
    for (int k = 0; k < size; ++k) {
      const int v = read.mesh->GetPolygonVertex(p, k);
      if (v < 0 || v >= read.points)
        throw CEx("Problem importing FBX file polygons: a corner of '" + read.path + "' names no control point.");
      // With a vertex offset of 8, local control point 3 becomes global vertex 11. The range test
      // above keeps a corner from pointing into another mesh.
      poly[unsigned(k)] = unsigned(v) + offsets.vertexOffset;
    }
  }
}

namespace {

// Normals turn with the node but do not move or stretch.
CVector3 NormalOf(const FbxAMatrix& transform, const FbxVector4& n) {
  CVector3 v = ToVector(transform.MultR(n));
  // Rescales the turned vector to unit length. A zero normal stays zero, since dividing by its
  // length would give values that are not numbers.
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length > 0.0) v = CVector3(v.x / length, v.y / length, v.z / length);
  return v;
}

}

void CMeshIOFBX::ReadNormals(const COffsets& offsets, const CNodeMesh& read) {
  // Element 0 is the one that is read; further normal elements are ignored. A mesh without any
  // adds nothing, and its place in m_NormalPolygons is filled with empty polygons once a later
  // mesh has normals.
  const FbxLayerElementNormal* normals = read.mesh->GetElementNormal(0);
  if (!normals) return;
  if (normals->GetMappingMode() == FbxLayerElement::eByControlPoint)
    ReadNormalsByPoint(offsets, read, *normals);
  else if (normals->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
    ReadNormalsByCorner(read, *normals);
  else
    for (int j = 0; j < read.points; ++j) m_Normals.emplace_back(0.0, 0.0, 0.0);
}

// Adds one normal per control point in point order, so the normal polygons can be made from the
// vertex polygons by shifting the ids.
void CMeshIOFBX::ReadNormalsByPoint(const COffsets& offsets, const CNodeMesh& read,
                                    const FbxLayerElementNormal& normals) {
  const auto& direct = normals.GetDirectArray();
  const auto& index = normals.GetIndexArray();
  const FbxLayerElement::EReferenceMode ref = normals.GetReferenceMode();
  for (int j = 0; j < read.points; ++j) {
    if (ref == FbxLayerElement::eDirect)
      m_Normals.push_back(NormalOf(read.transform, direct.GetAt(j)));
    else if (ref == FbxLayerElement::eIndex || ref == FbxLayerElement::eIndexToDirect)
      m_Normals.push_back(NormalOf(read.transform, direct.GetAt(index.GetAt(j))));
  }
  while (m_NormalPolygons.size() < read.firstPolygon) m_NormalPolygons.emplace_back();
  // m_NormalPolygons was padded up to this mesh first, because its index must equal the polygon
  // id. With vertex offset 8 and normal offset 5, corner vertex 11 takes normal 11 - 8 + 5 = 8.
  for (unsigned p = read.firstPolygon; p < m_Polygons.size(); ++p) {
    CPolygon copy = m_Polygons[p];
    for (unsigned& id : copy) id = id - offsets.vertexOffset + offsets.normalOffset;
    m_NormalPolygons.push_back(copy);
  }
}

// Handles two layouts. Direct normals are added one per corner as the polygons are walked; indexed
// ones are copied as a block first, and the corners then refer into that block.
void CMeshIOFBX::ReadNormalsByCorner(const CNodeMesh& read, const FbxLayerElementNormal& normals) {
  const auto& direct = normals.GetDirectArray();
  const auto& index = normals.GetIndexArray();
  const FbxLayerElement::EReferenceMode ref = normals.GetReferenceMode();
  // Start of this mesh's normals. In the indexed case a corner with index 3 and a base of 24
  // refers to normal 27.
  const unsigned base = unsigned(m_Normals.size());
  if (ref != FbxLayerElement::eDirect)
    for (int i = 0; i < direct.GetCount(); ++i) m_Normals.push_back(NormalOf(read.transform, direct.GetAt(i)));
  while (m_NormalPolygons.size() < read.firstPolygon) m_NormalPolygons.emplace_back();
  ReserveMore(m_NormalPolygons, std::size_t(std::max(read.polygons, 0)));
  ReserveMore(m_Normals, std::size_t(read.mesh->GetPolygonVertexCount()));
  // Runs through the corners of the whole mesh and is not reset per polygon, since the element
  // stores its corners in one long row.
  int c = 0;
  for (int p = 0; p < read.polygons; ++p) {
    CPolygon& poly = m_NormalPolygons.emplace_back();
    const int size = read.mesh->GetPolygonSize(p);
    poly.resize(unsigned(size));
    for (int k = 0; k < size; ++k, ++c) {
      if (ref == FbxLayerElement::eDirect) {
        const CVector3 n = NormalOf(read.transform, direct.GetAt(c));
        poly[unsigned(k)] = unsigned(m_Normals.size());
        // Normals stored directly are rounded to single precision here; indexed ones keep the
        // precision they were read with.
        m_Normals.emplace_back(double(float(n.x)), double(float(n.y)), double(float(n.z)));
      } else {
        const int id = index.GetAt(c);
        // Checked against this mesh's own array, because base plus a bad index could otherwise
        // land on a normal that exists but belongs elsewhere.
        if (id < 0 || id >= direct.GetCount())
          throw CEx("Problem importing FBX file normals: an index of '" + read.path + "' is outside its array.");
        poly[unsigned(k)] = base + unsigned(id);
      }
    }
  }
}

void CMeshIOFBX::ReadMaterials(const COffsets& offsets, const CNodeMesh& read) {
  // Only the first material element is used, and only in an indexed mode, since the name is found
  // by taking the polygon's index into the node's material slots. Polygons whose slot is empty get
  // no name.
  const FbxLayerElementMaterial* materials = read.mesh->GetElementMaterial(0);
  if (!materials || (materials->GetReferenceMode() != FbxLayerElement::eIndex &&
                     materials->GetReferenceMode() != FbxLayerElement::eIndexToDirect))
    return;
  const auto& index = materials->GetIndexArray();
  // One entry per polygon at most: a longer array would name polygons of other meshes.
  const int count = std::min(index.GetCount(), read.polygons);
  for (int j = 0; j < count; ++j)
    if (const FbxSurfaceMaterial* material = read.node->GetMaterial(index.GetAt(j)))
      PutName(m_MaterialNames, offsets.polygonOffset + unsigned(j), material->GetName());
}

void CMeshIOFBX::ReadSmoothing(const COffsets& offsets, const CNodeMesh& read) {
  // Without smoothing groups in the file they come from the normals (or the edge smoothing),
  // worked out beside the mesh, which stays as the file gave it.
  const FbxLayerElementSmoothing* smoothing = read.mesh->GetElementSmoothing(0);
  // Smoothing by edge gives no value per polygon, so it is handled like a file without smoothing:
  // groups are derived per polygon. If that fails, the mesh simply gets no entries.
  if (!smoothing || smoothing->GetMappingMode() == FbxLayerElement::eByEdge) {
    std::vector<int> derived;
    if (FbxGeometryConverter(GetFbxManager()).ComputePolygonSmoothing(*read.mesh, derived))
      for (int j = 0; j < read.polygons; ++j)
        PutName(m_SmoothingGroups, offsets.polygonOffset + unsigned(j), std::to_string(derived[std::size_t(j)]));
    return;
  }
  if (smoothing->GetMappingMode() != FbxLayerElement::eByPolygon) return;
  const auto& direct = smoothing->GetDirectArray();
  const auto& index = smoothing->GetIndexArray();
  for (int j = 0; j < read.polygons; ++j) {
    int value = 0;
    // Direct takes the polygon's own value, index-to-direct goes through the index array, and in
    // other modes the first value serves the whole mesh. The number is kept as decimal text, so
    // group 4 becomes "4".
    if (smoothing->GetReferenceMode() == FbxLayerElement::eDirect)
      value = direct.GetAt(j);
    else if (smoothing->GetReferenceMode() == FbxLayerElement::eIndexToDirect)
      value = direct.GetAt(index.GetAt(j));
    else
      value = direct.GetAt(0);
    PutName(m_SmoothingGroups, offsets.polygonOffset + unsigned(j), std::to_string(value));
  }
}

// Fills one UV set from one mesh. Island groups and properties are tied to polygon ids and are
// read first; then the mesh's UVs are added, and the corner data and the new offset follow because
// they come after those UVWs.
void CMeshIOFBX::ReadUVSet(COffsets& offsets, const CNodeMesh& read, std::size_t s, CRef& groupTree) {
  CUVSet& set = m_UVSets[s];
  ReserveMore(set.m_PolyUVWIDs, std::size_t(std::max(read.polygons, 0)));
  if (groupTree) ReadLayerElementTalvoUVIslandGroups(read.mesh, set.m_Name, read.polyIDs, groupTree);
  if (CRef islands = ReadLayerElementTalvoUVIslandProperties(read.mesh, set.m_Name, read.polyIDs)) {
    const CTable& table = islands->GetTable();
    for (std::size_t e = 0; e < table.Size(); ++e) set.AddIslandPropertiesPolyIDBased(table.GetAt(e));
  }
  // By name, a mesh lacking the set gives null. By position, element s is taken whatever its name,
  // and null stands for a mesh with fewer elements. Null or another mapping mode leads to copies
  // of the positions.
  const FbxLayerElementUV* uv =
      offsets.useUVSetNames ? read.mesh->GetElementUV(set.m_Name)
                            : (int(s) < read.mesh->GetElementUVCount() ? read.mesh->GetElementUV(int(s)) : nullptr);
  if (uv && uv->GetMappingMode() == FbxLayerElement::eByPolygonVertex)
    ReadUVsByCorner(read, *uv, offsets.uvOffsets[s], set);
  else
    PositionsAsUVs(offsets, read, set);
  ReadLayerElementTalvoUVCornerData(read.mesh, set, read.firstPolygon);
  // Taken from the real size and not from the file's UV count, because copied positions may have
  // been added behind the UVs.
  offsets.uvOffsets[s] = unsigned(set.m_UVWs.size());
}

// The mesh's UVs take a block of ids in file order, and copies of positions for corners without a
// UV go behind it. With uvOffset 100 and 50 UVs in the file, UV 7 gets id 107 and the first copied
// position gets id 150.
void CMeshIOFBX::ReadUVsByCorner(const CNodeMesh& read, const FbxLayerElementUV& uv, unsigned uvOffset,
                                 CUVSet& set) const {
  const auto& direct = uv.GetDirectArray();
  const auto& index = uv.GetIndexArray();
  // Makes room for the whole block before any corner is read, so positions appended later cannot
  // take the ids of file UVs. Entries that no corner names stay at zero.
  set.m_UVWs.resize(uvOffset + unsigned(direct.GetCount()), CVector3(0.0, 0.0, 0.0));
  std::unordered_map<unsigned, unsigned> copied;  // position -> UVW made from it
  int c = 0;
  for (int p = 0; p < read.polygons; ++p) {
    const CPolygon& corners = m_Polygons[read.firstPolygon + unsigned(p)];
    CPolygon ids;
    ids.resize(corners.size());
    for (unsigned k = 0; k < corners.size(); ++k, ++c) {
      // Gives the corner's place in the direct array. -1 means the corner has no UV, while -2
      // marks an index array that ended too early and is rejected below.
      const int mIndex = uv.GetReferenceMode() == FbxLayerElement::eDirect ? c
                         : c < index.GetCount()                            ? index.GetAt(c)
                                                                           : -2;
      if (mIndex == -1) {
        const unsigned position = corners[k];
        // Corners without a UV that share a position also share one UVW, so neighbouring polygons
        // stay joined in the set.
        auto [it, fresh] = copied.try_emplace(position, unsigned(set.m_UVWs.size()));
        if (fresh) {
          CVector3 xyz = m_Positions[position];
          // A z of exactly 0 would mark this copy as a real UV, so points lying on that plane get
          // SmallZOffset instead.
          if (xyz.z == 0.0) xyz.z = SmallZOffset;
          set.m_UVWs.push_back(xyz);
        }
        ids[k] = it->second;
        continue;
      }
      // The size test alone is not enough. In the example above, index 55 would pass it once six
      // positions had been copied, and would then name one of those copies; the comparison with
      // the file's own count stops that.
      if (mIndex < -1 || std::size_t(uvOffset) + std::size_t(mIndex) >= set.m_UVWs.size() ||
          mIndex >= direct.GetCount())
        throw CEx("Problem importing FBX file UV Set");
      const FbxVector2 value = direct.GetAt(mIndex);
      if (!std::isfinite(value[0]) || !std::isfinite(value[1]))
        throw CEx("The FBX file is damaged: UV " + std::to_string(mIndex) + " of '" + read.path + "' in UV Set '" +
                  set.m_Name + "' is not a finite number.");
      set.m_UVWs[uvOffset + unsigned(mIndex)] = CVector3(value[0], value[1], 0.0);
      ids[k] = uvOffset + unsigned(mIndex);
    }
    while (set.m_PolyUVWIDs.size() < read.firstPolygon + unsigned(p)) set.m_PolyUVWIDs.emplace_back();
    // Polygons missing before this one were filled in as empty, so the index into m_PolyUVWIDs
    // stays equal to the polygon id.
    set.m_PolyUVWIDs.push_back(std::move(ids));
  }
}

// Gives the mesh one UVW per control point, copied from its 3D position, so that the set has ids
// for all its polygons even without UVs in the file.
void CMeshIOFBX::PositionsAsUVs(const COffsets& offsets, const CNodeMesh& read, CUVSet& set) const {
  const unsigned base = unsigned(set.m_UVWs.size());
  for (int p = 0; p < read.polygons; ++p) {
    CPolygon ids = m_Polygons[read.firstPolygon + unsigned(p)];
    // The ids are worked out before the UVWs are added below. With vertex offset 8 and base 100,
    // corner vertex 11 gets id 103, which is where the loop below puts position 11.
    for (unsigned& id : ids) id = id - offsets.vertexOffset + base;
    while (set.m_PolyUVWIDs.size() < read.firstPolygon + unsigned(p)) set.m_PolyUVWIDs.emplace_back();
    set.m_PolyUVWIDs.push_back(std::move(ids));
  }
  // The range from the vertex offset to the end is exactly this mesh, because its children have
  // not been read yet.
  for (std::size_t v = offsets.vertexOffset; v < m_Positions.size(); ++v) {
    CVector3 xyz = m_Positions[v];
    if (xyz.z == 0.0) xyz.z = SmallZOffset;
    set.m_UVWs.push_back(xyz);
  }
}

// --- writing

int CMeshIOFBX::ExportStatusToCode(int status) {
  switch (status) {
  case FbxStatus::eSuccess: return 0;
  case FbxStatus::eFailure: return 3;
  case FbxStatus::eInsufficientMemory: return 8;
  case FbxStatus::eInvalidParameter: return 9;
  case FbxStatus::eIndexOutOfRange: return 11;
  case FbxStatus::ePasswordError: return 12;
  case FbxStatus::eInvalidFileVersion: return 7;
  case FbxStatus::eInvalidFile: return 10;
  default: return 3;  // a failure is never answered as success
  }
}

// Rewrites the element from the set and answers whether it is still on the mesh. After false the
// element has been removed, so the caller must not touch it again and writes no island layers for
// the set.
bool CMeshIOFBX::FillElementUV(FbxLayerElementUV* element, const std::vector<int>& polyIDs, const CUVSet& set,
                               const CFBXSaveOptions& options, FbxMesh* mesh) {
  element->GetDirectArray().Clear();
  element->GetIndexArray().Clear();
  element->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  element->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  // Maps a UVW id of the set to its place in this element, so a shared UV is stored once. Ids 5,
  // 9, 5 give two direct entries and the indices 0, 1, 0.
  std::unordered_map<unsigned, int> mapped;
  if (polyIDs.empty()) {
    if (options.deleteUnusedUVSets) {
      mesh->RemoveElementUV(element);
      return false;
    }
    return true;
  }
  auto& direct = element->GetDirectArray();
  auto& index = element->GetIndexArray();
  bool used = false;
  for (std::size_t i = 0; i < polyIDs.size(); ++i) {
    // Entry i of polyIDs is paired with FBX polygon i, so the list must be in the mesh's polygon
    // order.
    const int p = polyIDs[i];
    // Corners of the FBX polygon: the index array must keep one entry per corner so that the
    // following polygons stay aligned.
    const int fbxCorners = std::max(mesh->GetPolygonSize(int(i)), 0);
    const CPolygon* ids = p >= 0 && std::size_t(p) < set.m_PolyUVWIDs.size() ? &set.m_PolyUVWIDs[std::size_t(p)]
                                                                                : nullptr;
    bool write = ids && !ids->empty();
    // With partialUVSets, a polygon not fully flattened is written without UVs. With
    // deleteUnusedUVSets alone its copied positions are still written, but it does not count as
    // use of the set.
    if (write && (options.partialUVSets || options.deleteUnusedUVSets)) {
      bool flat = true;
      // One corner with another z, or with an id outside the set, makes the whole polygon count as
      // not flattened. The negated comparison also catches a z that is not a number.
      for (unsigned id : *ids)
        if (id >= set.m_UVWs.size() || !(set.m_UVWs[id].z == 0.0)) flat = false;
      if (flat)
        used = true;
      else if (options.partialUVSets)
        write = false;
    } else if (!write && (options.partialUVSets || options.deleteUnusedUVSets)) {
      // A polygon without any UVW ids also counts as use, so the element is kept on its account.
      used = true;
    }
    if (write) {
      // The FBX polygon decides the number of entries. With 4 corners and 3 ids, one -1 is added
      // at the end; with more ids than corners, the surplus is dropped.
      const unsigned written = std::min(unsigned(ids->size()), unsigned(fbxCorners));
      for (unsigned k = 0; k < written; ++k) {
        const unsigned id = (*ids)[k];
        if (id >= set.m_UVWs.size()) {
          index.Add(-1);
          continue;
        }
        auto [it, fresh] = mapped.try_emplace(id, direct.GetCount());
        if (fresh) direct.Add(FbxVector2(set.m_UVWs[id].x, set.m_UVWs[id].y));
        index.Add(it->second);
      }
      for (unsigned k = written; k < unsigned(fbxCorners); ++k) index.Add(-1);
    } else {
      for (int k = 0; k < fbxCorners; ++k) index.Add(-1);
    }
  }
  // Can be decided only after the last polygon, since a single flattened one is enough to keep the
  // element.
  if (options.deleteUnusedUVSets && !used) {
    mesh->RemoveElementUV(element);
    return false;
  }
  return true;
}

// Needs two earlier steps: WriteSetRecords must have filled the group ids and property entries of
// set s in state, and the mesh must have its own top property. It is also called for sets whose UV
// element is left out, so their island data are still written.
void CMeshIOFBX::WriteIslandLayers(FbxMesh* mesh, unsigned long s, const std::vector<int>& polyIDs,
                                   const CFBXSaveOptions& options, const CWriteState& state) {
  if (!options.uvwProps) return;
  const CUVSet& set = m_UVSets[s];
  CreateLayerElementTalvoUVIslandGroups(mesh, set.m_Name, polyIDs, state.groupIDs[s]);
  CreateLayerElementTalvoUVCornerData(mesh, set, polyIDs);
  if (set.HasIslandProperties())
    CreateFbxPropertyAndLayerElementTalvoUVIslandProperties(mesh, set.GetIslandProperties(), set.m_Name, polyIDs,
                                                            state.entries[s]);
}

// Answers per set whether this mesh needs it: either the set goes on all meshes, or at least one
// of the polygons listed here is flattened in it.
std::vector<bool> CMeshIOFBX::WantedSets(const std::vector<int>& polyIDs, const CWriteState& state) const {
  std::vector<bool> wanted(m_UVSets.size());
  for (std::size_t s = 0; s < m_UVSets.size(); ++s)
    wanted[s] = state.onEveryMesh[s] || HasFlattened(m_UVSets[s], polyIDs);
  return wanted;
}

// Builds one node with a mesh per object. Control points come first because polygons refer to
// them, and UVs come after the polygons because FillElementUV asks the mesh for the size of each.
void CMeshIOFBX::FillFreshScene(FbxScene* scene, const CFBXSaveOptions& options, const CWriteState& state) {
  const std::map<std::string, std::vector<int>> objects = GetObjectNamesToPolyIDs(true);
  const std::vector<int> materialOf = GetMaterialsPolyIDs();
  const std::vector<int> smoothing = GetSmoothingGroups();
  const std::vector<FbxSurfacePhong*> materials = CreateMaterials(scene);
  for (const auto& [path, polyIDs] : objects) {
    FbxNode* node = AddNodePath(scene, path);
    FbxMesh* mesh = MeshOf(node);
    if (!mesh) throw CEx("Something went wrong when saving FBX file.");
    const std::unordered_map<unsigned, int> pointOf = WriteControlPoints(mesh, polyIDs);
    // Normals go on every corner or on none: a mesh where only some polygons have them (an OBJ
    // with "vn" on some faces) gets no normal element, since a shorter one cannot be read.
    if (NormalsEverywhere(polyIDs)) WriteNormals(mesh, polyIDs);
    if (!materials.empty()) {
      FbxLayerElementMaterial* element = mesh->CreateElementMaterial();
      element->SetMappingMode(FbxLayerElement::eByPolygon);
      element->SetReferenceMode(FbxLayerElement::eIndexToDirect);
      // Every mesh node receives all materials in the same order, so one material index means the
      // same material on each of them.
      for (FbxSurfacePhong* phong : materials) node->AddMaterial(phong);
    }
    if (!m_SmoothingGroups.empty()) {
      FbxLayerElementSmoothing* element = mesh->CreateElementSmoothing();
      element->SetMappingMode(FbxLayerElement::eByPolygon);
      for (int p : polyIDs)
        if (p >= 0 && std::size_t(p) < smoothing.size()) element->GetDirectArray().Add(smoothing[std::size_t(p)]);
    }
    WritePolygons(mesh, polyIDs, pointOf, materialOf);
    if (options.uvwProps) InitFbxMeshPropertyTalvoUV(mesh);
    WriteFreshUVSets(mesh, path, polyIDs, options, state);
  }
}

// Entry 0 of the material names gets no FBX material, so the list made here is shifted by one:
// names[1] becomes material 0. WritePolygons subtracts 1 to match.
std::vector<FbxSurfacePhong*> CMeshIOFBX::CreateMaterials(FbxScene* scene) const {
  std::vector<FbxSurfacePhong*> materials;
  if (m_MaterialNames.size() <= 1) return materials;
  const std::vector<std::string> materialNames = GetMaterialNames();
  for (std::size_t i = 1; i < materialNames.size(); ++i) {
    FbxSurfacePhong* phong = FbxSurfacePhong::Create(scene, materialNames[i]);
    phong->Emissive.Set(FbxDouble3 {0.0, 0.0, 0.0});
    phong->Ambient.Set(FbxDouble3 {0.3, 0.3, 0.3});
    phong->Diffuse.Set(FbxDouble3 {0.7, 0.7, 0.7});
    materials.push_back(phong);
  }
  return materials;
}

// Lists the objects for which a save would drop normals that some of their polygons have. An
// object without any normals is not listed, as nothing is lost there.
std::vector<std::string> CMeshIOFBX::MeshesLosingNormals() const {
  std::vector<std::string> losing;
  // A kept scene is never concerned, because saving into it leaves the normal elements of its
  // meshes alone.
  if (m_Scene != nullptr || m_Normals.empty()) return losing;
  for (const auto& [path, polyIDs] : GetObjectNamesToPolyIDs(true)) {
    if (NormalsEverywhere(polyIDs)) continue;
    // A polygon has normals when each of its corners names one.
    const bool some = std::any_of(polyIDs.begin(), polyIDs.end(), [this](int p) {
      if (p < 0 || std::size_t(p) >= m_NormalPolygons.size() || std::size_t(p) >= m_Polygons.size()) return false;
      const CPolygon& normals = m_NormalPolygons[std::size_t(p)];
      return !normals.empty() && normals.size() == m_Polygons[std::size_t(p)].size() &&
             std::all_of(normals.begin(), normals.end(), [this](unsigned n) { return n < m_Normals.size(); });
    });
    if (some) losing.push_back(path);
  }
  return losing;
}

// This is the precondition of WriteNormals, which indexes the normal arrays without further
// checks. Ids outside m_Polygons are skipped in the same way there, so they do not count against
// the mesh.
bool CMeshIOFBX::NormalsEverywhere(const std::vector<int>& polyIDs) const {
  if (m_Normals.empty()) return false;
  for (int p : polyIDs) {
    if (p < 0 || std::size_t(p) >= m_Polygons.size()) continue;
    // The normal polygons can end early: they are padded only when a later mesh brings normals, so
    // the last meshes may have no entry at all.
    if (std::size_t(p) >= m_NormalPolygons.size()) return false;
    const CPolygon& normals = m_NormalPolygons[std::size_t(p)];
    if (normals.size() != m_Polygons[std::size_t(p)].size()) return false;
    for (unsigned n : normals)
      if (n >= m_Normals.size()) return false;
  }
  return true;
}

// Gives the mesh just the vertices its polygons use, numbered in order of first use, and returns
// the map from global vertex to local point. Quads 10 11 12 13 and 12 13 14 15 give six points;
// vertex 12 becomes point 2 and vertex 14 becomes point 4.
std::unordered_map<unsigned, int> CMeshIOFBX::WriteControlPoints(FbxMesh* mesh, const std::vector<int>& polyIDs) const {
  std::unordered_map<unsigned, int> pointOf;
  std::vector<unsigned> points;
  for (int p : polyIDs)
    if (p >= 0 && std::size_t(p) < m_Polygons.size())
      for (unsigned v : m_Polygons[std::size_t(p)])
        if (pointOf.try_emplace(v, int(points.size())).second) points.push_back(v);
  mesh->InitControlPoints(int(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A polygon naming a vertex that does not exist stops the save, since leaving the point out
    // would shift the numbers of the points after it.
    if (points[i] >= m_Positions.size()) throw CEx("Something went wrong when saving FBX file.");
    const CVector3& xyz = m_Positions[points[i]];
    mesh->SetControlPointAt(FbxVector4(xyz.x, xyz.y, xyz.z, 1.0), int(i));
  }
  return pointOf;
}

// Writes one normal per corner, with no index array. The match between normal and corner rests on
// the order alone, so this loop must visit and skip the same polygons as WritePolygons.
void CMeshIOFBX::WriteNormals(FbxMesh* mesh, const std::vector<int>& polyIDs) const {
  FbxLayerElementNormal* normals = mesh->CreateElementNormal();
  normals->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  normals->SetReferenceMode(FbxLayerElement::eDirect);
  for (int p : polyIDs)
    if (p >= 0 && std::size_t(p) < m_Polygons.size())
      for (unsigned n : m_NormalPolygons[std::size_t(p)])
        normals->GetDirectArray().Add(FbxVector4(m_Normals[n].x, m_Normals[n].y, m_Normals[n].z, 1.0));
}

void CMeshIOFBX::WritePolygons(FbxMesh* mesh, const std::vector<int>& polyIDs,
                               const std::unordered_map<unsigned, int>& pointOf,
                               const std::vector<int>& materialOf) const {
  for (int p : polyIDs) {
    if (p < 0 || std::size_t(p) >= m_Polygons.size()) continue;
    // Material number 3 becomes index 2, the third material created, which carries names[3].
    // Number 0 becomes -1, which stands for no material.
    const int material = m_MaterialNames.empty() ? -1 : materialOf[std::size_t(p)] - 1;
    mesh->BeginPolygon(material, -1, -1, true);
    // at() finds each vertex because WriteControlPoints made the map from the same polygon list.
    for (unsigned v : m_Polygons[std::size_t(p)]) mesh->AddPolygon(pointOf.at(v), -1);
    mesh->EndPolygon();
  }
}

void CMeshIOFBX::WriteFreshUVSets(FbxMesh* mesh, const std::string& path, const std::vector<int>& polyIDs,
                                  const CFBXSaveOptions& options, const CWriteState& state) {
  const std::vector<bool> wanted = WantedSets(polyIDs, state);
  const std::size_t upTo = WantedUpTo(wanted);
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    // With wanted = {no, yes, no}, matching by name writes only set 1. Matching by position writes
    // sets 0 and 1, because set 1 would otherwise stand at position 0 and be read back as the
    // first set.
    if (options.useUVSetNames ? !wanted[s] : s >= upTo) {
      WriteIslandLayers(mesh, s, polyIDs, options, state);
      continue;
    }
    FbxLayerElementUV* uv = mesh->CreateElementUV(m_UVSets[s].m_Name, 0);
    if (!uv)
      throw CEx("FBX couldn't create new elementUV for object: '" + path + "' in UV Set '" + m_UVSets[s].m_Name +
                "'");
    if (FillElementUV(uv, polyIDs, m_UVSets[s], options, mesh)) WriteIslandLayers(mesh, s, polyIDs, options, state);
  }
}

// Brings the UV elements of a mesh from the loaded file in line with the current sets: elements
// without a set are removed, then the sets are written into the elements found for them or into
// new ones.
void CMeshIOFBX::WriteKeptMesh(FbxMesh* mesh, const std::string& path, const std::vector<int>& polyIDs,
                               const CFBXSaveOptions& options, const CWriteState& state) {
  if (options.useUVSetNames) {
    std::set<std::string> setNames;
    for (const CUVSet& set : m_UVSets) setNames.insert(set.m_Name);
    // The names are asked for again after each removal, so the search never works on a list that
    // still holds an element already gone.
    for (;;) {
      FbxLayerElementUV* stray = nullptr;
      for (const std::string& name : mesh->GetUVSetNames())
        if (!setNames.count(name)) {
          stray = mesh->GetElementUV(name);
          break;
        }
      if (!stray) break;
      mesh->RemoveElementUV(stray);
    }
  } else {
    const int count = mesh->GetElementUVCount();
    // Going from the last element down keeps the positions of those still to be removed unchanged.
    for (int i = count - 1; i >= int(m_UVSets.size()); --i) mesh->RemoveElementUV(mesh->GetElementUV(i));
  }
  if (options.uvwProps) InitFbxMeshPropertyTalvoUV(mesh);
  const int n = mesh->GetElementUVCount();
  // A set the mesh did not have is added only where the user made UVs of it (see WantedUpTo for
  // the order by position).
  const std::vector<bool> wanted = WantedSets(polyIDs, state);
  const std::size_t upTo = WantedUpTo(wanted);
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    const std::string& name = m_UVSets[s].m_Name;
    FbxLayerElementUV* uv = nullptr;
    if (options.useUVSetNames)
      uv = mesh->GetElementUV(name);
    else if (int(s) < n)
      uv = mesh->GetElementUV(int(s));
    if (!uv) {
      if (options.useUVSetNames ? !wanted[s] : s >= upTo) {
        WriteIslandLayers(mesh, s, polyIDs, options, state);
        continue;
      }
      uv = mesh->CreateElementUV(name, 0);
    }
    if (!uv) throw CEx("FBX couldn't create new elementUV for object: '" + path + "' in UV Set '" + name + "'");
    if (FillElementUV(uv, polyIDs, m_UVSets[s], options, mesh)) WriteIslandLayers(mesh, s, polyIDs, options, state);
  }
}

// Works in three passes: find and check all nodes, record the geometry of shared meshes, then
// write. The records must be taken before the first write, since the first model writes straight
// into the shared mesh.
void CMeshIOFBX::FillKeptScene(FbxScene* scene, const CFBXSaveOptions& options, const CWriteState& state) {
  const std::map<std::string, std::vector<int>> objects = GetObjectNamesToPolyIDs(false);
  // Every object is found first, so that data that does not match the scene changes nothing.
  std::vector<FbxNode*> nodes;
  // Counts how many objects use each mesh. Meshes with one user are written in place and need no
  // record.
  std::map<FbxMesh*, int> users;
  for (const auto& [path, polyIDs] : objects) {
    FbxNode* node = FindPath(scene->GetRootNode(), NJIXTools::Split(path, '/'));
    if (!node) throw CEx("Saved FBX data doesn't match to the loaded one (1).");
    FbxMesh* mesh = MeshOf(node);
    if (!mesh) throw CEx("Saved FBX data doesn't match to the loaded one (2).");
    // FillElementUV pairs polygons by position, so a different count would put UVs on the wrong
    // polygons.
    if (mesh->GetPolygonCount() != int(polyIDs.size()))
      throw CEx("Saved FBX data doesn't match to the loaded one (3).");
    nodes.push_back(node);
    ++users[mesh];
  }
  // Models sharing one geometry (instances) may now have different UVs. The first writes into the
  // shared geometry; each later one into a copy of the geometry as read, kept for it alone when it
  // differs from every geometry written so far for that mesh, else dropped.
  std::map<FbxMesh*, CFbxNode> asRead;
  for (const auto& [mesh, count] : users)
    if (count > 1) asRead.emplace(mesh, mesh->WriteRecord());
  // For each shared mesh, the distinct geometries now in use, each with the path of the first
  // model that has it.
  std::map<FbxMesh*, std::vector<std::pair<FbxMesh*, std::string>>> written;
  std::size_t i = 0;
  for (const auto& [path, polyIDs] : objects) {
    // The map is walked in the same order as in the first loop, so the running index picks the
    // node that belongs to this path.
    FbxNode* node = nodes[i++];
    FbxMesh* shared = MeshOf(node);
    const auto pristine = asRead.find(shared);
    if (pristine == asRead.end()) {
      WriteKeptMesh(shared, path, polyIDs, options, state);
      continue;
    }
    auto& done = written[shared];
    if (done.empty()) {
      WriteKeptMesh(shared, path, polyIDs, options, state);
      done.emplace_back(shared, path);
      continue;
    }
    FbxMesh* own = scene->CopyMesh(pristine->second);
    WriteKeptMesh(own, path, polyIDs, options, state);
    // Say A, B and C share a mesh. A writes into it; B differs and keeps its own copy; C turns out
    // equal to B, so C's copy is destroyed and C is linked to B's.
    const auto same = std::find_if(done.begin(), done.end(), [&](const auto& d) { return SameGeometry(*own, *d.first); });
    if (same != done.end()) {
      scene->DestroyObject(own);
      // A node whose result equals the shared mesh already points to it, so nothing needs to be
      // set.
      if (same->first != shared) node->SetNodeAttribute(same->first);
      continue;
    }
    // Deformers and the like name the geometry they act on: a copy would leave it without them.
    if (scene->CountLinksTo(shared->GetUniqueID()) > 0) {
      scene->DestroyObject(own);
      throw CEx("The models '" + done.front().second + "' and '" + path +
                "' share one geometry, which other data of the file act on, and their UVs now differ: the file "
                "cannot be written without losing the UVs of one of them.");
    }
    node->SetNodeAttribute(own);
    done.emplace_back(own, path);
  }
}

// Answers 0 on success and an export code otherwise; for a 3 the reason goes to failure. Errors
// while filling the scene are thrown, after the temporary file and a scene made just for this save
// have been removed.
int CMeshIOFBX::SaveToFBXFile(const std::string& path, const CFBXSaveOptions& options,
                              NJIXTools::EWriteFailure* failure) {
  if (failure != nullptr) *failure = NJIXTools::EWriteFailure::NONE;
  // The writer reads the sets' lists directly.
  UnfollowPositions();
  FbxManager* manager = GetFbxManager();
  const bool fresh = m_Scene == nullptr;
  // A scene created here lives for this one save. A loaded scene is changed in place and stays
  // with the object, so it is never destroyed in this function.
  FbxScene* scene = fresh ? FbxScene::Create(manager, "fbxFileScene") : m_Scene;
  std::string temp;
  // Declared outside the try block so that the descriptor, and with it the lock, is held until the
  // function ends, after the file was renamed or deleted.
  SCloseOnExit lock;
  const auto dropTemp = [&] {
    if (!temp.empty()) unlink(temp.c_str());
    temp.clear();
  };
  try {
    CWriteState state = StartWriteState(options, fresh);
    WriteSetRecords(scene, options, state);
    if (fresh)
      FillFreshScene(scene, options, state);
    else
      FillKeptScene(scene, options, state);
    scene->SetDocumentComment(CMeshIOOBJ::HeaderText());

    std::string target = path;
    // The temporary file lies in the target's folder, so the rename stays within one file system.
    // The call takes target by reference, and the rename uses that variable and not path.
    temp = ReserveTempBeside(target, lock.fd, failure);
    if (temp.empty()) {
      if (fresh) scene->Destroy();
      return 3;
    }
    int writeError = 0;
    const int status = ExportToFile(manager, scene, temp, options, writeError);
    if (fresh) scene->Destroy();
    // After this the catch block can no longer destroy the scene a second time if the last step
    // throws.
    scene = nullptr;
    const int code = PutInPlace(ExportStatusToCode(status), writeError, lock.fd, temp, target, failure);
    if (code != 0) dropTemp();
    return code;
  } catch (...) {
    if (fresh && scene) scene->Destroy();
    dropTemp();
    throw;
  }
}

// Must run before meshes are written: it scans the kept scene to learn which sets came from the
// file, and filling adds and removes UV elements there.
CMeshIOFBX::CWriteState CMeshIOFBX::StartWriteState(const CFBXSaveOptions& options, bool fresh) const {
  CWriteState state;
  state.groupIDs.resize(m_UVSets.size());
  state.entries.resize(m_UVSets.size());
  // A set that the file read had (the reader's "Default" when it had none) goes on a mesh that
  // lacked it only where the user made UVs of it; so does a set made here, unless it holds no
  // such UVs anywhere (it would be lost).
  std::vector<bool> fromFile(m_UVSets.size(), false);
  if (!fresh) {
    const std::vector<std::string> read = ScanUVSets(m_Scene->GetRootNode(), options.useUVSetNames);
    // By name a set counts as read when the scan finds its name. By position the first read.size()
    // sets count, so with two sets in the file a third one is new. For a fresh scene all sets
    // count as new.
    for (std::size_t s = 0; s < m_UVSets.size(); ++s)
      fromFile[s] = read.empty() ? m_UVSets[s].m_Name == "Default"
                    : options.useUVSetNames
                        ? std::find(read.begin(), read.end(), m_UVSets[s].m_Name) != read.end()
                        : s < read.size();
  }
  state.onEveryMesh.resize(m_UVSets.size());
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    // The ids 0 to n - 1, so that HasFlattened looks at every polygon of the set instead of those
    // of one mesh.
    std::vector<int> all(m_UVSets[s].m_PolyUVWIDs.size());
    std::iota(all.begin(), all.end(), 0);
    state.onEveryMesh[s] = !fromFile[s] && !HasFlattened(m_UVSets[s], all);
  }
  return state;
}

void CMeshIOFBX::WriteSetRecords(FbxScene* scene, const CFBXSaveOptions& options, CWriteState& state) {
  // Old records are removed even when no new ones are wanted; otherwise the file would keep island
  // data that no longer fit its UVs.
  if (FbxProperty old = scene->FindProperty(kPropRoot); old.IsValid()) old.DestroyRecursively();
  if (!options.uvwProps) return;
  FbxProperty top = FbxProperty::Create(scene, FbxIntDT, kPropRoot);
  top.Set(JIXFBXIOVersion);
  FbxProperty sets = FbxProperty::Create(top, FbxStringDT, kPropSets);
  for (std::size_t s = 0; s < m_UVSets.size(); ++s) {
    // Named after the set, because ReadSetRecords finds the record by that name.
    FbxProperty set = FbxProperty::Create(sets, FbxStringDT, m_UVSets[s].m_Name);
    const unsigned count = unsigned(m_UVSets[s].m_PolyUVWIDs.size());
    if (!m_UVSets[s].m_Properties->Exists("Mesh.RootGroup")) throw CExNotFound("Mesh.RootGroup");
    // Writes the group tree and keeps the ids per polygon in state, where WriteIslandLayers picks
    // them up for each mesh. This is why the records are written before the scene is filled.
    state.groupIDs[s] =
        ExportIslandGroupHierarchy(set, m_UVSets[s].m_Properties->Ref("Mesh.RootGroup"), "RootGroup", count);
    if (m_UVSets[s].HasIslandProperties())
      state.entries[s] = CreatePolyIDsToIslandPropIDMap(m_UVSets[s].GetIslandProperties(), count);
    ExportMapRecords(set, m_UVSets[s]);
  }
}

// --- file dialog descriptors

namespace {

struct SFormat {
  std::string extension;
  std::string description;
};

// Lists the formats in registry order, leaving out those whose extension is in exclusions. The
// comparison is exact, so case matters and a leading dot would not match.
std::vector<SFormat> Formats(bool readers, const std::set<std::string>& exclusions) {
  const FbxIOPluginRegistry* registry = CMeshIOFBX::GetFbxManager()->GetIOPluginRegistry();
  std::vector<SFormat> out;
  const int count = readers ? registry->GetReaderFormatCount() : registry->GetWriterFormatCount();
  for (int i = 0; i < count; ++i) {
    SFormat f {readers ? registry->GetReaderFormatExtension(i) : registry->GetWriterFormatExtension(i),
               readers ? registry->GetReaderFormatDescription(i) : registry->GetWriterFormatDescription(i)};
    if (!exclusions.count(f.extension)) out.push_back(std::move(f));
  }
  return out;
}

// A description D with extension "fbx" gives "D|*.fbx" with patterns and just "D" without. Each
// part ends in a bar and the last bar is cut off; the test for empty is needed because pop_back on
// an empty string is undefined.
std::string FilterString(const std::vector<SFormat>& formats, bool withPatterns) {
  std::string out;
  for (const SFormat& f : formats) {
    out += f.description + "|";
    if (withPatterns) out += "*." + f.extension + "|";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}

std::string CMeshIOFBX::GetAvailableImportFileDescriptors(const std::set<std::string>& exclusions, bool withPatterns) {
  return FilterString(Formats(true, exclusions), withPatterns);
}

std::string CMeshIOFBX::GetAvailableExportFileDescriptors(const std::set<std::string>& exclusions, bool withPatterns) {
  return FilterString(Formats(false, exclusions), withPatterns);
}

// Gives the descriptions in the same order as the joined string, so the index functions below fit
// both forms.
std::vector<std::string> CMeshIOFBX::GetAvailableExportFileDescriptors(const std::set<std::string>& exclusions) {
  std::vector<std::string> out;
  for (const SFormat& f : Formats(false, exclusions)) out.push_back(f.description);
  return out;
}

// The index counts within the filtered list. It points to the right dialog entry only if the same
// exclusions were used to build that dialog; -1 means no such description.
int CMeshIOFBX::GetExportFileDescriptorIndex(const std::set<std::string>& exclusions, const std::string& description) {
  const std::vector<SFormat> formats = Formats(false, exclusions);
  for (std::size_t i = 0; i < formats.size(); ++i)
    if (formats[i].description == description) return int(i);
  return -1;
}

// Several formats may share one extension; the first in registry order is returned, or -1 when
// none has it.
int CMeshIOFBX::GetExportFileDescriptorIndexByExt(const std::set<std::string>& exclusions,
                                                  const std::string& extension) {
  const std::vector<SFormat> formats = Formats(false, exclusions);
  for (std::size_t i = 0; i < formats.size(); ++i)
    if (formats[i].extension == extension) return int(i);
  return -1;
}

}
