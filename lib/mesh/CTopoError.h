#pragma once

#include "lib/core/CVal.h"
#include "lib/core/CVector3.h"
#include "lib/core/PrimTypeNames.h"

#include <cstddef>
#include <string>
#include <vector>

namespace NJIX {

// One topology problem found by the import, the repair or the topology check: its kind, whether it
// makes the mesh unusable, the vertices involved and a ready-made message. All state lives in
// named children, so a record is copied, compared and written like any table.
//
// Children, in order: "VertIDs" (ints, mesh vertex ids), "ImportedVertIDs" (ints, the matching
// indices in the imported file, filled by the import task), "Code" (int, TOPO_ERRORS), "Fatal"
// (bool), "PrimType" (int, PRIMTYPES of what the ids describe), "CustomMsg" (string), "Msg"
// (string, computed at every read) and, after the first AddCoord, "Verts" (table of vector3d
// "0", "1", ...).
class CTopoError : public CVal
{
public:
  enum TOPO_ERRORS : int {
    TOPO_EDGE_MANY_POLYS = 0,
    TOPO_EDGE_ORIENTATION = 1,
    TOPO_NONCONTINUOUS_BORDERS = 2,
    TOPO_POLY_NOT_TRIANGULATED = 3,
    TOPO_POLY_ONE_VERTEX = 4,
    TOPO_POLY_TWO_VERTICES = 5,
    TOPO_EDGE_NO_POLY = 6,
    TOPO_VERTEX_UNCONNECTED = 7,
    TOPO_INTERNAL = 8,
    TOPO_UNREPAIRABLE = 9,
  };

  // --- construction: kind, the writer's text, what the ids describe, fatal flag
  // No vertex ids; "PrimType" is the given kind.
  CTopoError(TOPO_ERRORS kind, std::string customMsg, PRIMTYPES primType, bool fatal);
  // One vertex.
  CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertexID, bool fatal);
  // An edge's two vertices, in the edge's order.
  CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertex0, int vertex1, bool fatal);
  // A triangle's three corners.
  CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertex0, int vertex1, int vertex2, bool fatal);
  // A polygon's corners in loop order.
  CTopoError(TOPO_ERRORS kind, std::string customMsg, const std::vector<unsigned int>& vertexIDs, bool fatal);
  CTopoError(const CTopoError&) = default;
  ~CTopoError() override;
  // A copy of the same class; children keep their update functions.
  CVal* Clone() const override;

  // --- queries
  TOPO_ERRORS GetType() const;
  bool IsFatal() const;
  std::size_t GetVertIDsSize() const;
  // Copies every vertex id into out, which must hold GetVertIDsSize() ints.
  void ReadVertIDs(int* out) const;
  std::vector<int> GetVertIDs() const;
  std::size_t GetImportedVertIDsSize() const;
  void ReadImportedVertIDs(int* out) const;
  std::vector<int> GetImportedVertIDs() const;
  // The whole message, rebuilt on reading.
  std::string Msg() const;

  // --- operations
  // Appends a position under "Verts" (created on the first call), named by its rank.
  void AddCoord(const CVector3& position);

  // Update function of "Msg"; given the "Msg" node itself.
  static void UpdateMsg(CVal* msgNode);

private:
  void Build(TOPO_ERRORS kind, std::string customMsg, std::vector<int> vertexIDs, PRIMTYPES primType, bool fatal);
};

// The list of topology problems, child "Errors" of every mesh. Mesh operations that end by checking
// the topology throw a copy of it (by value) when it blocks the mesh: when it holds a fatal record
// or one of kind TOPO_UNREPAIRABLE.
//
// Children: "Errors" (table of CTopoError named "0", "1", ... in order of addition) and "Msg"
// (string, all records' messages, computed at every read).
class CTopoErrors : public CVal
{
public:
  CTopoErrors();
  CTopoErrors(const CTopoErrors&) = default;
  ~CTopoErrors() override;
  CVal* Clone() const override;

  // Stores a clone of the record, named by the number of records already held; no de-duplication.
  void Add(const CTopoError& error);
  // Removes every record; the next one is named "0" again.
  void Clear();
  bool Empty() const;
  std::size_t ErrorsNB() const;
  // The record at that position; CExBadArrayIndex past the end, std::bad_cast when the entry is
  // not a record (for instance after a read of the text form).
  const CTopoError& GetError(std::size_t position) const;
  CTopoError& SetError(std::size_t position);
  bool HasError(CTopoError::TOPO_ERRORS kind) const;
  bool HasFatalError() const;
  // Whether the list blocks the mesh (a fatal or an unrepairable record).
  bool IsBlocking() const { return HasError(CTopoError::TOPO_UNREPAIRABLE) || HasFatalError(); }
  std::string Msg() const;

  // Update function of "Msg"; given the "Msg" node itself.
  static void UpdateMsg(CVal* msgNode);
};

}
