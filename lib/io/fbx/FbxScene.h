#pragma once

#include "lib/io/fbx/CFbxNode.h"
#include "lib/io/fbx/FbxAxisSystem.h"
#include "lib/io/fbx/FbxObject.h"

#include <memory>
#include <string>
#include <vector>

namespace NJIX {

class FbxManager;
class FbxNode;
class FbxMesh;

// A whole FBX scene: the root node and every object, the connections between them, the global
// settings and the document comment. A scene read from a file keeps the file's records, and
// writing it back changes only what the objects model (geometry, layers, properties, links,
// comment); everything else goes out as it came in. The scene's own properties are those of the
// file's document record. Owns its objects.
class FbxScene : public FbxObject {
public:
  static FbxScene* Create(FbxManager* manager, const std::string& name);
  FbxScene(FbxManager* manager, std::string name);
  ~FbxScene() override;
  // Removes the scene from its manager (the handle dies).
  void Destroy();
  // A deep copy owned by the same manager.
  FbxScene* Clone() const;

  // --- content
  FbxNode* GetRootNode() const { return m_Root; }
  FbxManager* GetFbxManager() const { return m_Manager; }
  FbxAxisSystem GetAxisSystem() const;
  void SetAxisSystem(const FbxAxisSystem& axes);
  FbxObject* GetGlobalSettings() const { return m_GlobalSettings.get(); }
  const std::string& GetDocumentComment() const { return m_Comment; }
  void SetDocumentComment(std::string comment) { m_Comment = std::move(comment); }
  // File version the scene was read from (7400 for a new scene).
  unsigned GetFileVersion() const { return m_FileVersion; }
  // Properties of the file's Model template (defaults of every node); null when none.
  const FbxObject* GetNodeTemplate() const { return m_NodeTemplate.get(); }
  // Every object but the root, in file order (new ones last).
  std::vector<FbxObject*> GetObjects() const;
  int GetNodeCount() const;

  // --- objects and links (called by the objects' Create and link operations)
  template <class T> T* Adopt(std::unique_ptr<T> object) {
    object->m_ID = NewID();
    T* held = object.get();
    m_Objects.push_back(std::move(object));
    return held;
  }
  void Connect(std::int64_t child, std::int64_t parent);
  void Disconnect(std::int64_t child, std::int64_t parent);
  // Number of links whose parent is the object of that id.
  int CountLinksTo(std::int64_t parent) const;
  // A new mesh, with an id of its own and no links, made from a mesh record (another mesh's
  // WriteRecord gives a copy of it); CEx for a record that does not fit.
  FbxMesh* CopyMesh(const CFbxNode& record);
  // Removes an object that is not a node, with every link to or from it; nodes that carried it
  // lose it.
  void DestroyObject(FbxObject* object);

  // Deepest node nesting a file may hold (transforms and node walks recurse over it).
  static constexpr int MaxNodeDepth = 1000;

  // --- records
  // Empties the scene, then builds it from a file's records (taken over: pass a temporary or
  // std::move to spare a copy); CEx for records that contradict each other (unknown ids, bad
  // indices...). On an exception the scene is left empty.
  void ReadDocument(CFbxDocument document);
  // The scene as records of the given version.
  CFbxDocument WriteDocument(unsigned version) const;
  CFbxNode WriteRecord() const override;

private:
  void Clear();
  void ReadObjects(CFbxNode& objects);
  void ReadConnections(const CFbxNode& connections);
  std::int64_t NewID();
  FbxObject* FindByID(std::int64_t id) const;
  CFbxDocument FreshDocument() const;

  FbxManager* m_Manager;
  FbxNode* m_Root = nullptr;
  std::vector<std::unique_ptr<FbxObject>> m_Objects;  // the root first
  std::vector<CFbxNode> m_Connections;                 // "C" records in order
  std::unique_ptr<FbxObject> m_GlobalSettings;
  std::unique_ptr<FbxObject> m_NodeTemplate;
  std::string m_Comment;
  unsigned m_FileVersion = 7400;
  bool m_FromFile = false;
  CFbxDocument m_Kept;  // the records read, for what the objects do not model
  std::int64_t m_NextID = 1000000;
};

} // namespace NJIX
