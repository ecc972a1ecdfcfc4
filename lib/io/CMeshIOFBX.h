#pragma once

#include "lib/core/CRef.h"
#include "lib/core/NMiscTools.h"
#include "lib/io/CMeshIOBase.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace NJIX {

class FbxManager;
class FbxScene;
class FbxNode;
class FbxMesh;
class FbxObject;
class FbxProperty;
class FbxLayerElementNormal;
class FbxLayerElementUV;
class FbxLayerElementUserData;
class FbxSurfacePhong;

// The FBX half of the mesh IO object: reads FBX files through our FBX layer into the IO data and
// keeps the scene read, so that a write updates that very scene (only the UV layers, our island
// data and the comment change); without a kept scene a write builds a fresh scene. Our island
// groups and island properties travel inside the file as "TalvoUV" property trees and per-polygon
// user-data layers, keyed by UV set name.
//
// All instances share one FBX manager, created on first use and destroyed with the last instance.
// Not thread-safe.
class CMeshIOFBX : public virtual CMeshIOBase {
public:
  // Options of a write.
  class CFBXSaveOptions {
  public:
    // File version name ("FBX201400"...); empty: the default.
    std::string compatibility;
    // Description of the writer to use; unknown or empty: the native one.
    std::string formatDescriptor;
    // Match a kept mesh's UV elements to the sets by name, else by position.
    bool useUVSetNames = false;
    // Write our island data.
    bool uvwProps = false;
    // Remove a UV element in which no polygon is wholly flattened.
    bool deleteUnusedUVSets = false;
    // Leave the polygons that are not wholly flattened without UVs.
    bool partialUVSets = false;
  };

  // Running state of one recursive import.
  class COffsets {
  public:
    unsigned vertexOffset = 0;
    std::vector<unsigned> uvOffsets;
    unsigned polygonOffset = 0;
    unsigned normalOffset = 0;
    bool useUVSetNames = false;
  };

  // Kinds of user-data layers.
  enum USER_DATA_IDS : int { USER_DATA_ISLAND_GROUP_IDS = 0, USER_DATA_ISLAND_PROPERTIES = 1 };

  static constexpr int JIXFBXIOVersion = 0;
  static constexpr unsigned DefaultIslandPropID = 0xFFFFFFFFu;
  static constexpr int DefaultIslandPropLocID = 0;

  CMeshIOFBX();
  CMeshIOFBX(const CMeshIOFBX& other);
  // Drops the own kept scene and takes a deep clone of the other's.
  CMeshIOFBX& operator=(const CMeshIOFBX& other);
  ~CMeshIOFBX() override;

  // --- reading
  // Replaces the IO data by the file's (FreeData first). 0 read; 1 the file cannot be opened; 8 a
  // mesh without control points or a file the reader finds damaged (cut short, a broken record, a
  // required top-level record missing); 9 an encrypted file; 10 not a binary FBX file; 11 a file
  // version we do not read; 12 a node name with '/'. On any non-zero answer and on an exception no
  // scene is kept. CEx for data that does not fit (bad indices, island data of the wrong shape...).
  // When message is given it receives the reader's words on a refused file (what is damaged and
  // where), empty otherwise.
  int LoadFBXFile(const std::string& path, bool useUVSetNames, std::string* message = nullptr);
  // UV set names of the meshes under root: by name, all distinct names sorted; else per position
  // the name most meshes use there (ties to the smallest name).
  static std::vector<std::string> ScanUVSets(const FbxNode* root, bool useUVSetNames);
  // Reads node and its subtree into the IO data; 0, 8 (mesh without control points) or 12 (a
  // name with '/').
  int ImportNode(COffsets& offsets, FbxNode* node, std::vector<CRef>& groupTrees, const std::string& parentPath,
                 int depth);

  // --- writing
  // Writes the IO data: into the kept scene when there is one, else into a fresh scene. 0 written,
  // else an export error code from the exporter's status. The file is written beside the target
  // under a temporary name, synced and renamed into place, so a failed write leaves the old file
  // as it was; a read-only target is refused (3). Why a 3 came, when failure is given: a read-only
  // file, a full disk or another failure. A mesh gets the UV sets it had and those in which the
  // user made UVs (not copies of its 3D positions); models sharing one geometry whose UVs now
  // differ each get a geometry of their own; normals go on all corners of a fresh mesh or on none.
  // CEx for a kept scene that does not match the IO data, or whose instances cannot be parted.
  int SaveToFBXFile(const std::string& path, const CFBXSaveOptions& options,
                    NJIXTools::EWriteFailure* failure = nullptr);
  // Fills a UV element from set's UVWs for the listed polygons; false when the element was removed
  // from the mesh (deleteUnusedUVSets).
  static bool FillElementUV(FbxLayerElementUV* element, const std::vector<int>& polyIDs, const CUVSet& set,
                            const CFBXSaveOptions& options, FbxMesh* mesh);
  // Export error code of an exporter status.
  static int ExportStatusToCode(int status);

  // --- shared state
  static FbxManager* GetFbxManager();
  FbxScene* GetKeptScene() const { return m_Scene; }
  // The meshes (object paths) a save into a fresh scene writes without normals although some of
  // their polygons have them: a normal element goes on every corner or on none. Empty with a kept
  // scene, which keeps the normals it read.
  std::vector<std::string> MeshesLosingNormals() const;
  // Destroys the kept scene.
  void FreeClassData();

  // --- file dialog descriptors
  static std::string GetAvailableImportFileDescriptors(const std::set<std::string>& exclusions, bool withPatterns);
  static std::string GetAvailableExportFileDescriptors(const std::set<std::string>& exclusions, bool withPatterns);
  static std::vector<std::string> GetAvailableExportFileDescriptors(const std::set<std::string>& exclusions);
  static int GetExportFileDescriptorIndex(const std::set<std::string>& exclusions, const std::string& description);
  static int GetExportFileDescriptorIndexByExt(const std::set<std::string>& exclusions, const std::string& extension);

  // --- island data in FBX
  // Converts value into a property named name, on object when given, else under parent.
  static FbxProperty RefToFbxProperty(const FbxProperty& parent, const CRef& value, const std::string& name,
                                      FbxObject* object, bool lenient);
  static CRef FbxPropertyToRef(const FbxProperty& property, bool lenient);
  // Every property of the object by hierarchical name (diagnostics).
  static CRef FbxObjectPropertiesToRef(const FbxObject& object, bool lenient);
  // Writes a clone of the group tree with group ids under property; answers each polygon's group id.
  static std::vector<int> ExportIslandGroupHierarchy(const FbxProperty& property, const CRef& groupTree,
                                                     const std::string& name, unsigned polygonCount);
  static std::vector<unsigned> CreatePolyIDsToIslandPropIDMap(const CRef& islandProperties, unsigned polygonCount);
  static void InitFbxMeshPropertyTalvoUV(FbxMesh* mesh);
  static std::string LayerElementName(const std::string& setName, int kind);
  static std::string UserDataIDToUserDataName(int kind);
  static FbxLayerElementUserData* FindLayerElementUserData(const FbxMesh* mesh, const std::string& elementName);
  static bool AttachToFreeLayerSlot(FbxMesh* mesh, FbxLayerElementUserData* element);
  static void CreateLayerElementTalvoUVIslandGroups(FbxMesh* mesh, const std::string& setName,
                                                    const std::vector<int>& polyIDs, const std::vector<int>& groupIDs);
  static void ReadLayerElementTalvoUVIslandGroups(FbxMesh* mesh, const std::string& setName,
                                                  const std::vector<int>& polyIDs, CRef& groupTree);
  static void CreateFbxPropertyAndLayerElementTalvoUVIslandProperties(FbxMesh* mesh, const CRef& islandProperties,
                                                                      const std::string& setName,
                                                                      const std::vector<int>& polyIDs,
                                                                      const std::vector<unsigned>& entryPerPolygon);
  static CRef ReadLayerElementTalvoUVIslandProperties(FbxMesh* mesh, const std::string& setName,
                                                      const std::vector<int>& polyIDs);

  // Pins, edge constraints and maps of a set, which the island layers do not hold: per corner
  // flags (pinned, constrained h, v, aligned along the edge to the next corner) and per corner or
  // per polygon map values, in layers keyed by set name; the map records go to the scene.
  static void CreateLayerElementTalvoUVCornerData(FbxMesh* mesh, const CUVSet& set, const std::vector<int>& polyIDs);
  static void ExportMapRecords(const FbxProperty& setProperty, const CUVSet& set);
  // Reads the map records of the scene's set property into the set (their data to come from the
  // meshes' layers).
  static void ImportMapRecords(const FbxProperty& setProperty, CUVSet& set);
  // Adds what the mesh's corner layers hold (its polygons start at firstPolygon) to the set.
  static void ReadLayerElementTalvoUVCornerData(const FbxMesh* mesh, CUVSet& set, unsigned firstPolygon);
  // Tidies what the corner layers gave: pins and pairs once each, map values not given take the
  // map's default.
  static void CompleteCornerData(CUVSet& set);

protected:
  FbxScene* m_Scene = nullptr;

private:
  // What a write works out once for all meshes.
  struct CWriteState {
    // Per set: the group id of every polygon, and its entry in the island properties.
    std::vector<std::vector<int>> groupIDs;
    std::vector<std::vector<unsigned>> entries;
    // Per set: written on every mesh, also where it holds only copies of the 3D positions.
    std::vector<bool> onEveryMesh;
  };

  // SaveToFBXFile's steps: the write's state but the island records (fresh: no kept scene); the
  // scene's set records replaced by ours ("UVWProps"; none without), each set's group ids and
  // island property entries into state. CExNotFound for a set without its group tree.
  CWriteState StartWriteState(const CFBXSaveOptions& options, bool fresh) const;
  void WriteSetRecords(FbxScene* scene, const CFBXSaveOptions& options, CWriteState& state);

  void FillKeptScene(FbxScene* scene, const CFBXSaveOptions& options, const CWriteState& state);
  void FillFreshScene(FbxScene* scene, const CFBXSaveOptions& options, const CWriteState& state);
  // FillFreshScene's steps: one material per name but the first, to link to every mesh node (none
  // for one name or less); whether every listed polygon has a normal on each corner; a fresh
  // mesh's control points, answering each IO vertex's point; its normal element; its polygons
  // (materialOf: per polygon, its material id); its UV elements and island layers.
  std::vector<FbxSurfacePhong*> CreateMaterials(FbxScene* scene) const;
  bool NormalsEverywhere(const std::vector<int>& polyIDs) const;
  std::unordered_map<unsigned, int> WriteControlPoints(FbxMesh* mesh, const std::vector<int>& polyIDs) const;
  void WriteNormals(FbxMesh* mesh, const std::vector<int>& polyIDs) const;
  void WritePolygons(FbxMesh* mesh, const std::vector<int>& polyIDs, const std::unordered_map<unsigned, int>& pointOf,
                     const std::vector<int>& materialOf) const;
  void WriteFreshUVSets(FbxMesh* mesh, const std::string& path, const std::vector<int>& polyIDs,
                        const CFBXSaveOptions& options, const CWriteState& state);
  // Writes the UV sets and island data of one object into a mesh of the kept scene.
  void WriteKeptMesh(FbxMesh* mesh, const std::string& path, const std::vector<int>& polyIDs,
                     const CFBXSaveOptions& options, const CWriteState& state);
  // The sets a mesh that lacks them gets for these polygons: those in which the user made UVs, and
  // those that go on every mesh.
  std::vector<bool> WantedSets(const std::vector<int>& polyIDs, const CWriteState& state) const;
  void WriteIslandLayers(FbxMesh* mesh, unsigned long s, const std::vector<int>& polyIDs,
                         const CFBXSaveOptions& options, const CWriteState& state);

  // LoadFBXFile's steps: the file read into a new kept scene (0, else the load's code with no scene
  // kept); the kept scene's UV sets, set records and nodes read into the IO data (0, or
  // ImportNode's code); the group tree of each set from the scene's set records (null where a set
  // has none), after the records' maps were read into the sets.
  int ImportScene(const std::string& path, std::string* message);
  int ReadKeptScene(bool useUVSetNames);
  std::vector<CRef> ReadSetRecords();

  // ImportNode's steps on a node's mesh (CMeshIOFBX.cpp): its control points, polygons, normals,
  // material and smoothing names, and each UV set with our island data; a corner's UVs come from
  // the set's layer by polygon corner, else from the positions.
  struct CNodeMesh;
  void ImportMesh(COffsets& offsets, const CNodeMesh& read, std::vector<CRef>& groupTrees);
  void ReadControlPoints(const CNodeMesh& read);
  void ReadPolygons(const COffsets& offsets, const CNodeMesh& read);
  void ReadNormals(const COffsets& offsets, const CNodeMesh& read);
  void ReadNormalsByPoint(const COffsets& offsets, const CNodeMesh& read, const FbxLayerElementNormal& normals);
  void ReadNormalsByCorner(const CNodeMesh& read, const FbxLayerElementNormal& normals);
  void ReadMaterials(const COffsets& offsets, const CNodeMesh& read);
  void ReadSmoothing(const COffsets& offsets, const CNodeMesh& read);
  void ReadUVSet(COffsets& offsets, const CNodeMesh& read, std::size_t s, CRef& groupTree);
  void ReadUVsByCorner(const CNodeMesh& read, const FbxLayerElementUV& uv, unsigned uvOffset, CUVSet& set) const;
  void PositionsAsUVs(const COffsets& offsets, const CNodeMesh& read, CUVSet& set) const;

  static inline FbxManager* FbxSdkManager = nullptr;
  static inline int Instances = 0;
};

}
