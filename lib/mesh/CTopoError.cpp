/*
 * Builds records of mesh topology problems, and a list of them, as trees of named values whose
 * readable message is derived from the other children. The record constructors go through Build
 * and differ in the ids and primitive type they hand it; AddCoord may append positions later.
 * Reading "Msg" runs an update function that climbs from the message node to its owner and
 * rewrites the text from the owner's current children. The list stores clones, answers its
 * questions by scanning them, and joins their messages into its own.
 */
#include "lib/mesh/CTopoError.h"

#include "lib/core/CTable.h"

#include <sstream>

namespace NJIX {

namespace {

const char* const kFatalBanner = "UNREPAIRABLE MESH TOPOLOGY ERROR. The Model needs to be cleaned externally.";
const char* const kWarningPrefix = "Topology warning: ";
const char* const kImportedIDs = "Involved vertex ID(s) of the imported  polygons topology (0-based): ";
const char* const kCorrectedIDs = "Involved vertex ID(s) of the corrected polygons topology (0-based): ";
const char* const kCoordinates = "Involved coordinates: ";
const char* const kListBanner = "***The mesh contains some topology error than TalvoUV cannot handle, please correct "
                                "these errors and try again***";

// Records hold signed ids; an id above the int range, such as 4294967295, turns into -1 on the
// usual two's complement platforms.
std::vector<int> ToInts(const std::vector<unsigned int>& ids)
{
  return std::vector<int>(ids.begin(), ids.end());
}

}

// --- CTopoError

CTopoError::CTopoError(TOPO_ERRORS kind, std::string customMsg, PRIMTYPES primType, bool fatal)
  : CVal(VT_TABLE, VP_NONE)
{
  Build(kind, std::move(customMsg), {}, primType, fatal);
}

CTopoError::CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertexID, bool fatal) : CVal(VT_TABLE, VP_NONE)
{
  Build(kind, std::move(customMsg), {vertexID}, PRIMTYPE_VERT, fatal);
}

CTopoError::CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertex0, int vertex1, bool fatal)
  : CVal(VT_TABLE, VP_NONE)
{
  Build(kind, std::move(customMsg), {vertex0, vertex1}, PRIMTYPE_EDGE, fatal);
}

CTopoError::CTopoError(TOPO_ERRORS kind, std::string customMsg, int vertex0, int vertex1, int vertex2, bool fatal)
  : CVal(VT_TABLE, VP_NONE)
{
  Build(kind, std::move(customMsg), {vertex0, vertex1, vertex2}, PRIMTYPE_TRI, fatal);
}

CTopoError::CTopoError(TOPO_ERRORS kind, std::string customMsg, const std::vector<unsigned int>& vertexIDs, bool fatal)
  : CVal(VT_TABLE, VP_NONE)
{
  Build(kind, std::move(customMsg), ToInts(vertexIDs), PRIMTYPE_POLY, fatal);
}

CTopoError::~CTopoError() = default;

CVal* CTopoError::Clone() const
{
  return new CTopoError(*this);
}

void CTopoError::Build(TOPO_ERRORS kind, std::string customMsg, std::vector<int> vertexIDs, PRIMTYPES primType,
                       bool fatal)
{
  CVal::Add("VertIDs", CRef(std::move(vertexIDs), VP_NONE));
  // Starts empty, and UpdateMsg leaves out the line on imported ids as long as it stays so.
  CVal::Add("ImportedVertIDs", CRef(std::vector<int>(), VP_NONE));
  CVal::Add("Code", CRef(int(kind), VP_NONE));
  CVal::Add("Fatal", CRef(fatal, VP_NONE));
  CVal::Add("PrimType", CRef(int(primType), VP_NONE));
  CVal::Add("CustomMsg", CRef(std::move(customMsg), VP_NONE));
  CRef msg(VT_STRING, VP_NONE);
  // The lambda captures nothing and works from the node it is given, so a cloned record's message
  // is built from the clone's own fields.
  msg->SetUpdateFunction([](CVal& node) { UpdateMsg(&node); });
  CVal::Add("Msg", msg);
}

CTopoError::TOPO_ERRORS CTopoError::GetType() const
{
  return TOPO_ERRORS(GetInt("Code"));
}

bool CTopoError::IsFatal() const
{
  return GetBool("Fatal");
}

std::size_t CTopoError::GetVertIDsSize() const
{
  return GetInts("VertIDs").size();
}

void CTopoError::ReadVertIDs(int* out) const
{
  for (const int id : GetInts("VertIDs"))
    *out++ = id;
}

std::vector<int> CTopoError::GetVertIDs() const
{
  return GetInts("VertIDs");
}

std::size_t CTopoError::GetImportedVertIDsSize() const
{
  return GetInts("ImportedVertIDs").size();
}

void CTopoError::ReadImportedVertIDs(int* out) const
{
  for (const int id : GetInts("ImportedVertIDs"))
    *out++ = id;
}

std::vector<int> CTopoError::GetImportedVertIDs() const
{
  return GetInts("ImportedVertIDs");
}

std::string CTopoError::Msg() const
{
  return GetString("Msg");
}

void CTopoError::AddCoord(const CVector3& position)
{
  if (!Exists("Verts"))
    CVal::Add("Verts", CRef(VT_TABLE, VP_NONE));
  // The size before the insertion is the next free rank: with "0" and "1" present, the new child
  // is "Verts.2".
  const std::string name = "Verts." + std::to_string(GetTable("Verts").Size());
  CVal::Add(name, CRef(position, VP_NONE));
}

void CTopoError::UpdateMsg(CVal* msgNode)
{
  // The node is the "Msg" child, so its parent is the record whose fields make up the text.
  CVal& record = msgNode->SetParent();
  std::ostringstream text;
  if (record.GetBool("Fatal"))
    text << kFatalBanner << '\n' << record.GetString("CustomMsg") << '\n';
  else
    text << kWarningPrefix << record.GetString("CustomMsg") << '\n';
  if (!record.GetInts("ImportedVertIDs").empty())
    text << kImportedIDs << record.Get("ImportedVertIDs").ToString() << '\n';
  text << kCorrectedIDs << record.Get("VertIDs").ToString() << '\n';
  if (record.Enabled("Verts"))
    text << kCoordinates << record.Get("Verts").ToString() << '\n';
  // The empty line keeps messages apart when CTopoErrors::UpdateMsg joins them, since it adds no
  // separator of its own.
  text << '\n';
  record.SetString("Msg") = text.str();
}

// --- CTopoErrors

CTopoErrors::CTopoErrors() : CVal(VT_TABLE, VP_NONE)
{
  // The qualified call is needed: CTopoErrors::Add takes a CTopoError and hides the base class's
  // Add(name, value).
  CVal::Add("Errors", CRef(VT_TABLE, VP_NONE));
  CRef msg(VT_STRING, VP_NONE);
  msg->SetUpdateFunction([](CVal& node) { UpdateMsg(&node); });
  CVal::Add("Msg", msg);
}

CTopoErrors::~CTopoErrors() = default;

CVal* CTopoErrors::Clone() const
{
  return new CTopoErrors(*this);
}

void CTopoErrors::Add(const CTopoError& error)
{
  // Storing a clone means that later changes to the caller's record do not reach the list, and
  // that the entry keeps its CTopoError class, which GetError's cast relies on.
  CVal::Add("Errors." + std::to_string(ErrorsNB()), CRef(error.Clone()));
}

void CTopoErrors::Clear()
{
  SetTable("Errors").Clear();
  SetString("Msg").clear();
}

bool CTopoErrors::Empty() const
{
  return ErrorsNB() == 0;
}

std::size_t CTopoErrors::ErrorsNB() const
{
  return GetTable("Errors").Size();
}

const CTopoError& CTopoErrors::GetError(std::size_t position) const
{
  const CRef& ref = GetTable("Errors").GetAt(position);
  // Brings the entry up to date before a const reference to it is handed out; SetError does not
  // take this step.
  ref->UpdateIfNeeded();
  return dynamic_cast<const CTopoError&>(*ref);
}

CTopoError& CTopoErrors::SetError(std::size_t position)
{
  CRef& ref = SetTable("Errors").SetAt(position);
  return dynamic_cast<CTopoError&>(*ref);
}

bool CTopoErrors::HasError(CTopoError::TOPO_ERRORS kind) const
{
  const CTable& errors = GetTable("Errors");
  // Reads "Code" by name without casting to CTopoError, so a plain table with the same children is
  // matched too. An empty list answers false.
  for (auto it = errors.cbegin(); it != errors.cend(); ++it)
    if (it.Ref()->GetInt("Code") == int(kind))
      return true;
  return false;
}

bool CTopoErrors::HasFatalError() const
{
  const CTable& errors = GetTable("Errors");
  for (auto it = errors.cbegin(); it != errors.cend(); ++it)
    if (it.Ref()->GetBool("Fatal"))
      return true;
  return false;
}

std::string CTopoErrors::Msg() const
{
  return GetString("Msg");
}

void CTopoErrors::UpdateMsg(CVal* msgNode)
{
  CTopoErrors& list = msgNode->SetParentAs<CTopoErrors>();
  std::string text;
  const CTable& errors = list.GetTable("Errors");
  for (auto it = errors.cbegin(); it != errors.cend(); ++it)
    text += it.Ref()->GetString("Msg");
  // The fatal flag alone brings the closing banner, once however many records are fatal; a
  // TOPO_UNREPAIRABLE record without the flag counts for IsBlocking() but adds no banner.
  if (list.HasFatalError())
    text += std::string(kListBanner) + "\n";
  list.SetString("Msg") = text;
}

}
