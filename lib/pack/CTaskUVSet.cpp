/*
 * Carries out one UV-set operation chosen by "Mode" and can take it back. Do first records what
 * the reversal needs, then Task dispatches to the operation, and Undo reverses it through the same
 * small helpers, so Do must have run before Undo. All paths work on three library entries that
 * have to agree: "UVSets", "CurrentUVSetName" and the node at "Mesh". The operations make their
 * checks before they change any of these, so a refusal only replaces the task's output.
 */
#include "lib/pack/CTaskUVSet.h"

#include "lib/core/CEx.h"
#include "lib/core/CTable.h"
#include "lib/core/TaskConstants.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/library/CTalvoUV.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace NJIX {

namespace {

const std::string kUVSets = "UVSets";
const std::string kCurrentName = "CurrentUVSetName";
const std::string kMesh = "Mesh";
const std::string kModeSetCurrent = "SetCurrent";
const std::string kModeCreate = "Create";
const std::string kModeDelete = "Delete";
const std::string kModeCopy = "Copy";
const std::string kModeRename = "Rename";

// The name the task shows: both keys are read from the given table as they are.
std::string TaskName(const CRef& params)
{
  // The base class is initialised before m_params, so this check runs before the constructor
  // dereferences the handle.
  if (!params)
    throw CExNotFound("Mode");
  return TN_UVSET + " " + params->GetString("Mode") + " " + params->GetString("Name");
}

const std::string& CurrentName(const CTalvoUV& library) { return library.GetString(kCurrentName); }

// Position of the set in "UVSets", negative when the name is absent. Names are compared in stored
// form, so callers convert first.
std::ptrdiff_t FindSet(const CTalvoUV& library, const std::string& name)
{
  return library.GetTable(kUVSets).Find(name);
}

bool HasSet(const CTalvoUV& library, const std::string& name) { return FindSet(library, name) >= 0; }

// Puts a mesh into "UVSets" under a name (replacing an entry of that name). The set table holds
// the meshes without owning their parent link: the library node does, as for "Mesh".
void PutSet(CTalvoUV& library, const std::string& name, CRef mesh)
{
  mesh->SetParentPtr(&library);
  library.Set(kUVSets).Add(name, std::move(mesh), false);
}

void RemoveSet(CTalvoUV& library, const std::string& name)
{
  // The index stays signed until it has been tested, since a cast of the negative "absent" value
  // would give a huge position. An absent name is ignored.
  const std::ptrdiff_t index = FindSet(library, name);
  if (index >= 0)
    library.SetTable(kUVSets).RemoveAt(std::size_t(index));
}

// The names a script may give: letters and digits as the interface's dialog takes (other alphabets'
// letters as their multibyte text), and the '.', '_', '-' and blanks of names that files carry;
// nothing a log, a page or a replayed script would read as markup, code or a line end.
bool IsPlainName(const std::string& name)
{
  // An empty name passes, as all_of holds for an empty range; Create and Rename therefore test for
  // emptiness themselves. They pass the stored form, so "a.b" is checked as "a___dot___b", whose
  // signs are all allowed.
  return std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes from 0x80
    // up.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0 || c == '.' || c == '_' || c == '-' || c == ' ';
  });
}

constexpr const char* kPlainNameText =
    "An UVSet name holds letters, digits, '.', '_', '-' and blanks only: the name given holds other signs.";

// Renames the entry `from` of "UVSets" to `to` and makes `to` current.
void RenameCurrent(CTalvoUV& library, const std::string& from, const std::string& to)
{
  const std::ptrdiff_t index = FindSet(library, from);
  if (index < 0)
    JIX_CODE_EX("The UV set to rename is not in UVSets");
  // The entry keeps its mesh, and the current name follows at once; changing only one of the two
  // would leave the current name without an entry.
  library.SetTable(kUVSets).SetNameAt(std::size_t(index), to);
  library.SetString(kCurrentName) = to;
}

}  // namespace

// ---------------------------------------------------------------- construction

CTaskUVSet::CTaskUVSet(const CRef& params)
    : CTask(TASKDATA_MESH, TaskName(params), true), m_params(*params)
{
}

CTaskUVSet::CTaskUVSet(const CTaskUVSet& other)
    : CTask(other), m_params(other.m_params), m_savedName(other.m_savedName), m_deletedSet(other.m_deletedSet)
{
}

CTaskUVSet::~CTaskUVSet() = default;

CVal* CTaskUVSet::Clone() const
{
  CTaskUVSet* const clone = new CTaskUVSet(*this);
  clone->SetParentPtr(nullptr);
  return clone;
}

std::string CTaskUVSet::StoredName() const { return CVal::H2M(m_params.GetString("Name")); }

// ---------------------------------------------------------------- running

void CTaskUVSet::Do(CTalvoUV& library)
{
  const std::string mode = m_params.GetString("Mode");
  const std::string name = StoredName();
  // Both modes are undone by going back to the name that is current now, so it must be read before
  // Task changes it.
  if (mode == kModeSetCurrent || mode == kModeRename) {
    m_savedName = CurrentName(library);
  } else if (mode == kModeCreate) {
    m_savedName = name;
  } else if (mode == kModeDelete) {
    m_savedName = name;
    const std::ptrdiff_t index = FindSet(library, name);
    // Taken before Task drops the entry. It stays null for an unknown name, which Delete then
    // refuses.
    m_deletedSet = index >= 0 ? library.GetTable(kUVSets).GetAt(std::size_t(index)) : CRef();
  } else if (mode == kModeCopy) {
    // Copy is the one mode that overwrites the content of the current mesh, so a name or a handle
    // would not be enough to undo it.
    StoreUndoData(library, kMesh);
  }
  Task(library);
}

void CTaskUVSet::Task(CTalvoUV& library)
{
  const std::string mode = m_params.GetString("Mode");
  const std::string name = StoredName();
  if (mode == kModeSetCurrent)
    SetCurrent(library, name);
  else if (mode == kModeCreate)
    Create(library, name);
  else if (mode == kModeDelete)
    Delete(library, name);
  else if (mode == kModeCopy)
    Copy(library, name);
  else if (mode == kModeRename)
    Rename(library, name);
  else
    throw CEx("Unknown mode for UVSet Task: " + mode);
}

// A swap that Undo also uses, with the names reversed. With "A" current and "B" asked for, the
// node at "Mesh" is stored as "A", the node of "B" becomes "Mesh", and the current name becomes
// "B".
bool CTaskUVSet::SetCurrent(CTalvoUV& library, const std::string& storedName)
{
  if (storedName == CurrentName(library))
    return false;
  const std::ptrdiff_t index = FindSet(library, storedName);
  if (index < 0) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError("UVSet not found: " + CVal::M2H(storedName), 0);
    return false;
  }
  // Fetched before PutSet changes the table, after which the index need no longer be right.
  const CRef target = library.GetTable(kUVSets).GetAt(std::size_t(index));
  // Must come before the current name changes, or the old mesh would be filed under the new name.
  PutSet(library, CurrentName(library), library.GetRef(kMesh));
  library.Add(kMesh, target, true);
  library.SetString(kCurrentName) = storedName;
  return true;
}

void CTaskUVSet::Create(CTalvoUV& library, const std::string& name)
{
  auto refuse = [this](const std::string& message) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError(message, 0);
  };
  if (HasSet(library, name))
    return refuse("An UVSet of that name already exists: " + CVal::M2H(name));
  // A set beside no current one would leave "Mesh" outside "UVSets" and the library refusing
  // every later task.
  if (!HasSet(library, CurrentName(library)))
    return refuse("No UVSet is loaded: load a mesh before creating an UVSet.");
  if (name.empty())
    return refuse("An UVSet needs a name.");
  if (!IsPlainName(name))
    return refuse(kPlainNameText);

  // The build gets its own parameter and report tables; the report is read only for the error text
  // when no mesh comes back.
  CRef params(VT_TABLE);
  params->Add(T_IMPORT_FILE_IMPORT_GROUPS, CRef(true));
  const CRef scratch(VT_TABLE);
  const CRef mesh = CTaskImport::BuildMeshFromMeshIO(library, library.GetMeshIO(), *params, scratch);
  if (!mesh)
    return refuse("The UVSet could not be built from the loaded mesh: " + CTalvoUV::GetErrorString(scratch));
  // The new set is only added: "Mesh" and the current name stay as they are, so undo just removes
  // the entry.
  PutSet(library, name, mesh);
}

void CTaskUVSet::Delete(CTalvoUV& library, const std::string& name)
{
  auto refuse = [this](const std::string& message) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError(message, 0);
  };
  if (!HasSet(library, name))
    return refuse("UVSet to delete not found: " + CVal::M2H(name));
  // Tested before the current-set check: a sole set is normally the current one too, and this
  // message tells the user more.
  if (library.GetTable(kUVSets).Size() == 1)
    return refuse("It is not possible to delete the last UVSet.");
  if (name == CurrentName(library))
    return refuse("It is not possible to delete the current UVSet.");
  RemoveSet(library, name);
}

// The named set is the source and the current set the target.
void CTaskUVSet::Copy(CTalvoUV& library, const std::string& name)
{
  auto refuse = [this](const std::string& message) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError(message, 0);
  };
  const std::ptrdiff_t index = FindSet(library, name);
  if (index < 0)
    return refuse("UVSet source to copy is not found: " + CVal::M2H(name));
  if (name == CurrentName(library))
    return refuse("UVSet cannot be copied onto itself: " + CVal::M2H(name));
  // Only read from. The reference cast below throws std::bad_cast if the entry is not a mesh of
  // the expected type, before anything is overwritten.
  const CVal& source = *std::as_const(library).GetTable(kUVSets).GetAt(std::size_t(index));
  // The current node takes the content over and stays the node of "Mesh" and of its set.
  library.GetMultiMesh() = dynamic_cast<const CMultiMeshUV&>(source);
}

void CTaskUVSet::Rename(CTalvoUV& library, const std::string& name)
{
  auto refuse = [this](const std::string& message) {
    SetOutput(CRef(VT_TABLE));
    SetOutputError(message, 0);
  };
  const std::string current = CurrentName(library);
  // Has to precede the duplicate test, which would otherwise find the current set itself and
  // report its name as taken.
  if (name == current)
    return;
  if (HasSet(library, name))
    return refuse("UVSet name already exists: " + CVal::M2H(name));
  if (!HasSet(library, current))
    return refuse("No UVSet is loaded: load a mesh before renaming an UVSet.");
  if (name.empty())
    return refuse("An UVSet needs a name.");
  if (!IsPlainName(name))
    return refuse(kPlainNameText);
  RenameCurrent(library, current, name);
}

void CTaskUVSet::Undo(CTalvoUV& library)
{
  const std::string mode = m_params.GetString("Mode");
  if (mode == kModeSetCurrent) {
    SetCurrent(library, m_savedName);
  } else if (mode == kModeCreate) {
    // Removes by name, so it relies on the Create having succeeded; after one refused as a
    // duplicate, this name would belong to the older set.
    RemoveSet(library, m_savedName);
  } else if (mode == kModeDelete) {
    if (!m_deletedSet)
      JIX_CODE_EX("No deleted UV set available for undo");
    PutSet(library, m_savedName, m_deletedSet);
  } else if (mode == kModeCopy) {
    RestoreUndoData(library);
    // Files whatever node the restore left at "Mesh" under the current name, so that both entries
    // again hold the same node.
    PutSet(library, CurrentName(library), library.GetRef(kMesh));
  } else if (mode == kModeRename) {
    const std::string current = CurrentName(library);
    // Equal names mean the rename changed nothing.
    if (current != m_savedName)
      RenameCurrent(library, current, m_savedName);
  }
  library.VerifAdress();
}

// Skips Do, because the undo data it saved still fits: Undo has brought back the state that Do
// started from.
void CTaskUVSet::Redo(CTalvoUV& library) { Task(library); }

}
