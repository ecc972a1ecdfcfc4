#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// JixGet: the value at a dotted path of the application data tree. The output is a copy of
// that value made in Post(), never a node shared with the tree (a script would otherwise read a
// value the UI thread goes on changing).
class CCommandGet : public CCommandApp {
public:
  // `params`: the path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandGet(std::string path);
  CCommandGet(const CCommandGet& other);
  ~CCommandGet() override;
  CCommandGet* Clone() const override;

  void Post() override;

private:
  // The dotted path, from the root of the application data tree.
  std::string m_path;
};
