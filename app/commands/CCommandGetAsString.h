#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// JixGetAsString: the text form of the value at a dotted path of the application data tree.
class CCommandGetAsString : public CCommandApp {
public:
  // `params`: the path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandGetAsString(std::string path);
  CCommandGetAsString(const CCommandGetAsString& other);
  ~CCommandGetAsString() override;
  CCommandGetAsString* Clone() const override;

  void Post() override;

private:
  // The dotted path, from the root of the application data tree.
  std::string m_path;
};
