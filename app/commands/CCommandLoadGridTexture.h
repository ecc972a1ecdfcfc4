#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Loads the grid texture from an image file and shows it in both views. A file that is missing
// or does not decode is no exception: an "Error" entry and an error line name it, and nothing
// changes.
class CCommandLoadGridTexture : public CCommandApp {
public:
  // `params`: the image file path, a single string.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandLoadGridTexture(std::string path);
  CCommandLoadGridTexture(const CCommandLoadGridTexture& other);
  ~CCommandLoadGridTexture() override;
  CCommandLoadGridTexture* Clone() const override;

  void Post() override;

private:
  std::string m_path;
};
