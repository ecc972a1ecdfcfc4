#pragma once

#include "app/scripting/CBinder.h"

// A binder on one component of a 3D vector (index 0, 1 or 2) or one entry of a bool list of the
// application data tree. It shows that component as a double or that entry as a bool, and a write
// posts the set command with the whole vector or list, the one component replaced. With a fixed
// value it neither reads nor writes.
class CBinderVector : public CBinder {
public:
  CBinderVector(std::string path, unsigned index, const NJIX::CVal& fixed);
  CBinderVector(const CBinderVector& other) = default;
  ~CBinderVector() override;
  NJIX::CVal* Clone() const override;

  unsigned GetIndex() const { return m_index; }

  // CEx "A vector 3D has only 3 values." for an index past 2 on a vector, "Unrecognized vector
  // type" on any other type; an index past the end of a bool list is refused too.
  void Update() override;
  // CEx "val needs to be a double." / "val needs to be a bool." for a value of another type.
  void UIToData(const NJIX::CVal& value) override;

private:
  unsigned m_index = 0;
};
