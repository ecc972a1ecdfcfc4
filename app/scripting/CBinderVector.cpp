/*
 * Binds a control to a single component of a vector or bool list, which the tree stores and
 * replaces as a whole. Update() picks the component out; UIToData() copies the whole value,
 * changes one place and hands it to PostSet(). Both choose their path by the type found in the
 * tree at that moment, not by one remembered from construction.
 */
#include "app/scripting/CBinderVector.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"
#include "lib/core/CVector3.h"

#include <vector>

namespace {

void CheckVectorIndex(unsigned index)
{
  if (index > 2)
    throw NJIX::CEx("A vector 3D has only 3 values.");
}

void CheckListIndex(unsigned index, std::size_t size)
{
  // Reading or writing past the list would touch memory that is not the list's.
  if (index >= size)
    throw NJIX::CEx("The bool list has only " + std::to_string(size) + " values.");
}

}

CBinderVector::CBinderVector(std::string path, unsigned index, const NJIX::CVal& fixed)
    : CBinder(std::move(path), fixed), m_index(index)
{
}

CBinderVector::~CBinderVector() = default;

NJIX::CVal* CBinderVector::Clone() const { return new CBinderVector(*this); }

void CBinderVector::Update()
{
  // Leaves m_value as it was, so a binder that never had one shows none.
  if (HasFixed())
    return;
  // Held to the end of the function because bound refers into this tree.
  const NJIX::CRef root = CAppData::GetData();
  const NJIX::CVal& bound = root->Get(m_path);
  if (bound.GetType() == NJIX::VT_VECTOR3D) {
    CheckVectorIndex(m_index);
    const NJIX::CVector3 vector = bound.GetVector3D();
    m_value = NJIX::CRef(vector[m_index]);
  } else if (bound.GetType() == NJIX::VT_BOOLS) {
    const std::vector<bool>& list = bound.GetBools();
    CheckListIndex(m_index, list.size());
    m_value = NJIX::CRef(bool(list[m_index]));
  } else {
    throw NJIX::CEx("Unrecognized vector type");
  }
}

void CBinderVector::UIToData(const NJIX::CVal& value)
{
  if (HasFixed())
    return;
  const NJIX::CRef root = CAppData::GetData();
  const NJIX::CVal& bound = root->Get(m_path);
  if (bound.GetType() == NJIX::VT_VECTOR3D) {
    CheckVectorIndex(m_index);
    if (value.GetType() != NJIX::VT_DOUBLE)
      throw NJIX::CEx("val needs to be a double.");
    // Works on a copy, so the tree stays unchanged until the command runs. With (1, 2, 3), index 1
    // and value 5, the command carries (1, 5, 3).
    NJIX::CVector3 vector = bound.GetVector3D();
    vector[m_index] = value.GetDouble();
    PostSet(m_path, NJIX::CVal(vector));
    return;
  }
  if (bound.GetType() == NJIX::VT_BOOLS) {
    if (value.GetType() != NJIX::VT_BOOL)
      throw NJIX::CEx("val needs to be a bool.");
    std::vector<bool> list = bound.GetBools();
    CheckListIndex(m_index, list.size());
    list[m_index] = value.GetBool();
    PostSet(m_path, NJIX::CVal(list));
    return;
  }
  throw NJIX::CEx("Unrecognized vector type");
}
