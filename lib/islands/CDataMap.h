#pragma once

#include "lib/core/CRef.h"
#include "lib/params/CTaskParams.h"

#include <string>
#include <vector>

namespace NJIX {
class CMultiMeshUV;
class CSubMesh;
class CVal;
}

// Transfers of the data maps of "Mesh.Maps" (records NJIX::CDataMap) between their two places:
//   mesh based   the record holds "Data", doubles by global id: "Size" numbers per vertex
//                ("Vertex"), per polygon ("Polygon") or per polygon corner ("PolygonNode": the
//                polygons in id order, each one's corners in loop order);
//   island based the record holds no "Data"; each island with a value other than "DefaultValue"
//                holds doubles named like the map, one per island-local vertex or polygon.
// Island based is the resting state. Topology changes bring the maps to the mesh, carry the vertex
// maps across a cut or weld in their corner form (polygons and corners survive, vertices do not)
// and send them back:
//   MoveAllToMesh, ExtractVertexMaps, <cut or weld, islands rebuilt>, InsertVertexMaps,
//   MoveAllToIslands.
//
// Common rules: every check (kind, fields, types, name) comes before the first change, so a refused
// transfer leaves maps and islands as they were; an id beyond the end of an array reads as
// "DefaultValue"; a value differs from the default when unequal to it or either is NaN. "PrimType"
// must be a string and "DefaultValue" a double (CExBadType); a kind other than the three above is
// an internal error (CCodeEx "The PrimType is not handled: " + kind). A map name must be a single
// key that names none of the island's own values ("UVCoords", "BBoxUV", "Cache", ...), else CEx:
// the island arrays live beside them.
namespace NJIX::NDataMap {

// --- place of one map
// The island-based map becomes mesh based: "Data" filled with the default, then with each island's
// array (which must be exactly doubles), and the island arrays removed. CEx when the map already
// has "Data" or is a corner map.
void MoveToMesh(CMultiMeshUV& mesh, const std::string& name);
// The mesh-based map becomes island based: each island gets the array of its ids when one value
// differs from the default (an island array of only default values is removed), then "Data" goes.
// CEx when the map has no "Data" or is a corner map; CExBadType when "Data" is not exactly doubles.
void MoveToIslands(CMultiMeshUV& mesh, const std::string& name);
// MoveToMesh of every map without "Data", in table order; every map is checked before any moves.
void MoveAllToMesh(CMultiMeshUV& mesh);
// MoveToIslands of every map with "Data", in table order; every map is checked before any moves.
void MoveAllToIslands(CMultiMeshUV& mesh);

// --- moves around an edit that changes a few islands only
// MoveAllToMesh for an edit that changes the records of the marked islands only (one mark per
// island; the others keep their records and their local ids): "Data" of every map without it
// takes the marked islands' arrays (the default elsewhere) and only their arrays go; the other
// islands keep theirs. False, with nothing moved, when an unmarked island's array is not as
// MoveAllToIslands would write it back (one value per element, some value not the default): the
// whole move is then the caller's. The checks and their exceptions are MoveAllToMesh's.
bool MoveReachedToMesh(CMultiMeshUV& mesh, const std::vector<char>& reached);
// MoveAllToIslands after that edit: the listed islands (the new ones) take their arrays from
// "Data", which every map then loses; the others kept theirs, the same values the whole move would
// write back.
void MoveReachedToIslands(CMultiMeshUV& mesh, const std::vector<unsigned int>& islands);

// Whether every map is island based and no island holds an array of one: every value is the
// default, so the moves around a topology edit would change nothing and may be left out.
bool HoldsNoValue(const CMultiMeshUV& mesh);

// --- reading without moving
// The stored map itself (shared, writable) when it is mesh based; otherwise a new mesh-based record
// built from the stored map (validated as a CDataMap) and the island arrays (any type convertible to
// doubles), mesh and islands unchanged. CEx for an island-based corner map.
CRef GetMeshBased(const CMultiMeshUV& mesh, const std::string& name);
// Writes the island's array of the map from the mesh-based map's "Data" (removed again when every
// value is the default). CEx when the map has no "Data" or is a corner map.
void CopyDataToIsland(CSubMesh& island, const CVal& map, const std::string& name);

// --- corner form of vertex maps
// A new corner map from a mesh-based vertex map: each corner gets its vertex's "Size" numbers.
// CCodeEx for another kind; CExNotFound without "Data"; CExBadType when "Data" is not doubles or
// "Size" not an int. Nothing is copied for a "Size" below 1.
CRef ConvertVertexMapToPolyNodeMap(const CMultiMeshUV& mesh, const CVal& map);
// A table with the corner form of every vertex map of "Maps", under the maps' names (other kinds
// are left out). CEx "The Data map must be stored inside the mesh for being extracted." for an
// island-based vertex map.
CRef ExtractVertexMaps(const CMultiMeshUV& mesh);
// A new vertex map from a mesh-based corner map. Corners of fill-in polygons are skipped (they do
// not advance the corner count: fill-in polygons come last). A vertex takes the largest of its
// corners' values with "MergeMode" "Max" and their mean with any other mode; a vertex that no
// walked polygon uses takes "DefaultValue". CCodeEx for another kind; CEx "The Data map must be
// stored inside the mesh for being extracted." without "Data".
CRef ConvertPolyNodeMapToVertexMap(const CMultiMeshUV& mesh, const CVal& map);
// The vertex form of each corner map of the table replaces (or adds) the map of its name in "Maps";
// all are converted before the first is stored.
void InsertVertexMaps(CMultiMeshUV& mesh, const CRef& cornerMaps);

// --- between meshes
// Carries the map `name` of source over to target, whose polygon j was made from source polygon
// sourcePolyIDs[j] (corners in the same order), in the same place (mesh or island based) as in the
// source: vertex values go corner by corner, polygon values polygon by polygon (one block per
// entry of sourcePolyIDs); target vertices and polygons not reached keep the default. CEx for a
// corner map; CCodeEx when an id of sourcePolyIDs is no source polygon, or a target polygon is
// missing or has fewer corners than its source.
void Copy(const CMultiMeshUV& source, CMultiMeshUV& target, const std::vector<int>& sourcePolyIDs,
          const std::string& name);

}
