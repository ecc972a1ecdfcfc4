#pragma once

#include "app/scripting/CBinderBase.h"

#include <string>

// A binder on a dotted path. Without a fixed value it shows the value at the path and writes the
// control's value there; with one (a radio button's value) it is a bool, true while the path holds
// the fixed value, and a control event writes the fixed value whatever the control reports.
// On the application data tree (no root given) writes go through the queue as a set command with
// "Path" and "Value" only: logged and scriptable, not undoable; nothing is written before the
// command runs. On another tree (a panel's local properties) writes are direct, and with `notify`
// an empty set command ("Path" = "!") follows, so that the refresh passes run.
class CBinder : public CBinderBase {
public:
  // `fixed` of type none: no fixed value.
  CBinder(std::string path, const NJIX::CVal& fixed);
  CBinder(NJIX::CVal* root, std::string path, const NJIX::CVal& fixed, bool notify);
  CBinder(const CBinder& other);
  ~CBinder() override;
  NJIX::CVal* Clone() const override;

  const std::string& GetBoundPath() const { return m_path; }
  bool HasFixed() const { return m_fixed->GetType() != NJIX::VT_NONE; }
  const NJIX::CVal& GetFixed() const { return *m_fixed; }
  // Whether the binder is on the application data tree (its writes are set commands).
  bool OnApplicationTree() const { return m_root == nullptr; }

  // Reads the path now. A missing path shows none (false with a fixed value).
  void Update() override;
  // Writes `value`, or the fixed value when there is one.
  void UIToData(const NJIX::CVal& value) override;

protected:
  // Posts the set command of `path` to `value`, logged.
  static void PostSet(const std::string& path, const NJIX::CVal& value);

  std::string m_path;
  NJIX::CRef m_fixed;
  // Null: the application data tree.
  NJIX::CVal* m_root = nullptr;
  bool m_notify = false;
};
