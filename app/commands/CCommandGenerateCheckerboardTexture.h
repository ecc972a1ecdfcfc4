#pragma once

#include "app/commands/CCommandApp.h"
#include "lib/core/CRef.h"

#include <string>

// Builds the checkerboard texture from "Resolution" and "Repetition" and shows it in both views.
class CCommandGenerateCheckerboardTexture : public CCommandApp {
public:
  // `params`: {Resolution = int, Repetition = int}.
  static NJIX::CRef Build(const NJIX::CRef& params);
  explicit CCommandGenerateCheckerboardTexture(NJIX::CRef params);
  CCommandGenerateCheckerboardTexture(const CCommandGenerateCheckerboardTexture& other);
  ~CCommandGenerateCheckerboardTexture() override;
  CCommandGenerateCheckerboardTexture* Clone() const override;

  void Post() override;

private:
  // The validated parameter table.
  NJIX::CRef m_params;
};
