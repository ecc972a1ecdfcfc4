/*
 * Checks two counts in Post() and has the application services build and show a checkerboard from
 * them; Build() only stores a copy of the parameters.
 */
#include "app/commands/CCommandGenerateCheckerboardTexture.h"

#include "app/base/CAppData.h"
#include "app/base/CAppServices.h"
#include "lib/core/CEx.h"

namespace {

// A non-negative int parameter; CExBadType naming it when it is no int.
int ReadCount(const NJIX::CVal& params, const std::string& name)
{
  const NJIX::CVal& value = params.Get(name);
  if (!NJIX::CVal::IsConvertibleTo(value.GetType(), NJIX::VT_INT, false))
    throw NJIX::CExBadType(name, NJIX::VT_INT, value.GetType());
  const int count = value.GetInt();
  // Zero passes; only values below it are refused.
  if (count < 0)
    throw NJIX::CEx("The parameter '" + name + "' must not be negative (" + std::to_string(count) +
                    ").");
  return count;
}

}

CCommandGenerateCheckerboardTexture::CCommandGenerateCheckerboardTexture(NJIX::CRef params)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_params(std::move(params))
{
}

CCommandGenerateCheckerboardTexture::CCommandGenerateCheckerboardTexture(
    const CCommandGenerateCheckerboardTexture& other) = default;

CCommandGenerateCheckerboardTexture::~CCommandGenerateCheckerboardTexture() = default;

CCommandGenerateCheckerboardTexture* CCommandGenerateCheckerboardTexture::Clone() const
{
  return new CCommandGenerateCheckerboardTexture(*this);
}

NJIX::CRef CCommandGenerateCheckerboardTexture::Build(const NJIX::CRef& params)
{
  // The clone keeps later changes to the caller's table away from this command.
  auto* command = new CCommandGenerateCheckerboardTexture(NJIX::CRef(params->Clone()));
  return NJIX::CRef(static_cast<NJIX::CTask*>(command));
}

void CCommandGenerateCheckerboardTexture::Post()
{
  // Both counts are read before any service is called, so a bad one leaves the texture untouched.
  const int repetition = ReadCount(*m_params, "Repetition");
  const int resolution = ReadCount(*m_params, "Resolution");
  CAppServices& services = CAppServices::Current();
  // Resolution goes first; both arguments are unsigned, so a swap would still compile. The casts
  // rely on ReadCount: -1 would become a huge count.
  services.GenerateCheckTex(unsigned(resolution), unsigned(repetition));
  services.ShowTexture(CAppServices::TEXTURE_CHECKERBOARD);
}
