#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// JixItemNames: the names of the children of the table at a dotted path of the application data
// tree, in their stored order; CExBadType for a value that is no table.
class CCommandItemNames : public CCommandApp {
public:
  // `params`: the path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandItemNames(std::string path);
  CCommandItemNames(const CCommandItemNames& other);
  ~CCommandItemNames() override;
  CCommandItemNames* Clone() const override;

  void Post() override;

private:
  // The dotted path, from the root of the application data tree.
  std::string m_path;
};
