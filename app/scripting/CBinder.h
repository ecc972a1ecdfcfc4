#pragma once

#include "app/scripting/CBinderBase.h"

#include <string>

// A binder on a dotted path of the application data tree. Without a fixed value it shows the value
// at the path and writes the control's value there; with one it is a bool, true while the path
// holds the fixed value, and a control that turns it on writes the fixed value. Writes go through
// the queue as a set command with "Path" and "Value" only: logged and scriptable, not undoable.
class CBinder : public CBinderBase {
public:
  // `fixed` of type none: no fixed value.
  CBinder(std::string path, const NJIX::CVal& fixed);
  CBinder(const CBinder& other);
  ~CBinder() override;
  NJIX::CVal* Clone() const override;

  const std::string& GetBoundPath() const { return m_path; }
  bool HasFixed() const { return m_fixed->GetType() != NJIX::VT_NONE; }

  // Reads the path now. A missing path shows none (false with a fixed value).
  void Update() override;
  // Posts the set of the path to `value`, or to the fixed value when there is one.
  void UIToData(const NJIX::CVal& value) override;

private:
  std::string m_path;
  NJIX::CRef m_fixed;
};
