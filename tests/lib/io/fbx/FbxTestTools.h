/*
 * Flattens a loaded scene into one string by walking it depth first. Describe starts the walk,
 * DescribeNode writes a node and recurses into its children, and the mesh and property writers add
 * what hangs on that node. They all append to one string passed by reference, so the text follows
 * the object model's own order and a changed order shows as a difference too. Long arrays go in as
 * an element count and a hash.
 */
#pragma once

// Helpers of the FBX tests: the shared fixture files and a text form of a scene's model, so two
// scenes compare as two strings and a mismatch shows where.

#include "lib/io/fbx/FbxLayerElementMaterial.h"
#include "lib/io/fbx/FbxLayerElementNormal.h"
#include "lib/io/fbx/FbxLayerElementSmoothing.h"
#include "lib/io/fbx/FbxLayerElementUV.h"
#include "lib/io/fbx/FbxLayerElementUserData.h"
#include "lib/io/fbx/FbxMesh.h"
#include "lib/io/fbx/FbxNode.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/FbxSurfaceMaterial.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace NFbxTestTools {

inline std::string FixtureDir() { return std::string(TALVO_SOURCE_DIR) + "/../shared/fbx/"; }

// A file that can't be opened gives an empty string, not an error, so callers check for empty
// before using the bytes. Binary mode keeps line-end translation away from the data.
inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Every fixture but the big grid, which only the benchmark reads.
inline const std::vector<std::string>& SmallFixtures() {
  static const std::vector<std::string> names = {"cube_one_uv.fbx",  "multi_uv_ngons.fbx", "materials_smoothing.fbx",
                                                 "materials_smoothing_edge.fbx", "hierarchy.fbx", "custom_props.fbx",
                                                 "no_uv.fbx"};
  return names;
}

// Mixes in the raw bytes one at a time, xor first and then multiply with 64-bit wraparound, so
// element order counts and doubles must agree bit for bit: 0.0 and -0.0 hash differently. T must
// have no padding bytes, as those would be hashed too.
template <class T> std::string Hash(const std::vector<T>& values) {
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (std::size_t i = 0; i < values.size() * sizeof(T); ++i)
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  return std::to_string(values.size()) + "#" + std::to_string(hash);
}

// Nine significant digits hide rounding noise in the last bits of a double: 1.0 / 3 becomes
// 0.333333333.
inline std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Writes the data type and flags along with the values, so a property that keeps its value but
// changes type still differs. The first invalid property ends the walk.
inline void DescribeProperties(const NJIX::FbxObject& object, std::string& out) {
  for (NJIX::FbxProperty p = object.GetFirstProperty(); p.IsValid(); p = object.GetNextProperty(p)) {
    out += "  P " + p.GetHierarchicalName() + " " + std::to_string(p.GetPropertyDataType().GetType()) + " " +
           p.GetFlags() + ":";
    for (const NJIX::CFbxValue& value : p.GetValues())
      out.append(" ").append(value.Describe());
    out += "\n";
  }
}

inline void DescribeMesh(const NJIX::FbxMesh& mesh, std::string& out) {
  out += " mesh " + mesh.GetName() + " points " + std::to_string(mesh.GetControlPointsCount());
  std::vector<double> points;
  for (int i = 0; i < mesh.GetControlPointsCount(); ++i)
    for (int k = 0; k < 3; ++k)
      points.push_back(mesh.GetControlPointAt(i)[k]);
  out += " " + Hash(points) + " polygons " + std::to_string(mesh.GetPolygonCount()) + " corners " +
         Hash(mesh.GetPolygonVertices()) + " edges " + Hash(mesh.GetEdges()) + "\n";
  DescribeProperties(mesh, out);
  // Layers list their elements by record and name alone; the contents follow once below, in the
  // mesh's own element order.
  for (int l = 0; l < mesh.GetLayerCount(); ++l) {
    out += "  layer " + std::to_string(l) + ":";
    for (const NJIX::FbxLayerElement* element : mesh.GetLayer(l)->Elements())
      out.append(" ").append(element->RecordName()).append("'").append(element->GetName()).append("'");
    out += "\n";
  }
  for (NJIX::FbxLayerElement* element : mesh.GetElements()) {
    out += "  element " + element->RecordName() + " '" + element->GetName() + "' " +
           std::to_string(element->GetMappingMode()) + "/" + std::to_string(element->GetReferenceMode());
    // The cast picks which arrays matter for the element's type. An element that matches no branch
    // still leaves its heading line with the two modes.
    if (auto* uv = dynamic_cast<NJIX::FbxLayerElementUV*>(element)) {
      std::vector<double> flat;
      for (const auto& v : uv->GetDirectArray().Values())
        flat.insert(flat.end(), {v[0], v[1]});
      out += " " + Hash(flat) + " " + Hash(uv->GetIndexArray().Values());
    } else if (auto* normals = dynamic_cast<NJIX::FbxLayerElementNormal*>(element)) {
      std::vector<double> flat;
      for (const auto& v : normals->GetDirectArray().Values())
        flat.insert(flat.end(), {v[0], v[1], v[2]});
      out += " " + Hash(flat) + " " + Hash(normals->GetIndexArray().Values());
    } else if (auto* materials = dynamic_cast<NJIX::FbxLayerElementMaterial*>(element)) {
      out += " " + Hash(materials->GetIndexArray().Values());
    } else if (auto* smoothing = dynamic_cast<NJIX::FbxLayerElementSmoothing*>(element)) {
      out += " " + Hash(smoothing->GetDirectArray().Values());
    } else if (auto* user = dynamic_cast<NJIX::FbxLayerElementUserData*>(element)) {
      // A null int array marks the entry as double data, so the double array is then read without
      // a further check.
      for (int i = 0; i < user->GetDirectArrayCount(); ++i)
        out += " " + user->GetDataName(i) + ":" + user->GetDataType(i).GetName() + ":" +
               (user->GetIntArray(i) ? Hash(user->GetIntArray(i)->Values()) : Hash(user->GetDoubleArray(i)->Values()));
    }
    out += "\n";
  }
}

// The root gets the empty path, so its child A is written as /A and a child B of that as /A/B.
inline void DescribeNode(const NJIX::FbxNode& node, const std::string& path, std::string& out) {
  out += "node " + path + " (" + node.GetSubClass() + ") global";
  const NJIX::FbxAMatrix global = node.EvaluateGlobalTransform();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      out.append(" ").append(Number(global.Get(r, c)));
  out += "\n";
  DescribeProperties(node, out);
  for (int m = 0; m < node.GetMaterialCount(); ++m)
    out += " material " + node.GetMaterial(m)->GetName() + "\n";
  if (const NJIX::FbxMesh* mesh = node.GetMesh())
    DescribeMesh(*mesh, out);
  for (int c = 0; c < node.GetChildCount(); ++c)
    DescribeNode(*node.GetChild(c), path + "/" + node.GetChild(c)->GetName(), out);
}

// The object model of a scene as text: axes, comment, scene properties, then the node tree with
// transforms, properties, materials, meshes and layers (big arrays as hashes).
inline std::string Describe(const NJIX::FbxScene& scene) {
  int sign = 0;
  std::string out = "up " + std::to_string(scene.GetAxisSystem().GetUpVector(sign)) + " " + std::to_string(sign) +
                    " comment '" + scene.GetDocumentComment() + "'\n";
  DescribeProperties(scene, out);
  DescribeNode(*scene.GetRootNode(), "", out);
  return out;
}

} // namespace NFbxTestTools
