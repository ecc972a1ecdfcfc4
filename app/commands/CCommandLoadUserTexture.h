#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Loads the user texture from an image file and shows it in both views. A file that is missing
// or does not decode is no exception: an "Error" entry and an error line name it, and nothing
// changes.
class CCommandLoadUserTexture : public CCommandApp {
public:
  // `params`: the image file path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandLoadUserTexture(std::string path);
  CCommandLoadUserTexture(const CCommandLoadUserTexture& other);
  ~CCommandLoadUserTexture() override;
  CCommandLoadUserTexture* Clone() const override;

  void Post() override;

private:
  std::string m_path;
};
