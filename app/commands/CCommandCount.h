#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// JixCount: the number of children of the table at a dotted path of the application data tree;
// CExBadType for a value that is no table.
class CCommandCount : public CCommandApp {
public:
  // `params`: the path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandCount(std::string path);
  CCommandCount(const CCommandCount& other);
  ~CCommandCount() override;
  CCommandCount* Clone() const override;

  void Post() override;

private:
  // The dotted path, from the root of the application data tree.
  std::string m_path;
};
