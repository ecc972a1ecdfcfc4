/*
 * Swaps the user texture on request: Build() takes the path from the parameters, and Post() loads
 * the image through the application services. The views switch to the user texture only after a
 * successful load.
 */
#include "app/commands/CCommandLoadUserTexture.h"

#include "app/base/CAppServices.h"

#include <algorithm>

CCommandLoadUserTexture::CCommandLoadUserTexture(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandLoadUserTexture::CCommandLoadUserTexture(const CCommandLoadUserTexture& other) = default;

CCommandLoadUserTexture::~CCommandLoadUserTexture() = default;

CCommandLoadUserTexture* CCommandLoadUserTexture::Clone() const
{
  return new CCommandLoadUserTexture(*this);
}

NJIX::CRef CCommandLoadUserTexture::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandLoadUserTexture(params->GetString())));
}

void CCommandLoadUserTexture::Post()
{
  // Paths typed on another system or pasted from a dialog may use backslashes.
  std::string path = m_path;
  // Works on a local copy, so m_path keeps the text as given: "maps\skin.png" is loaded as
  // "maps/skin.png".
  std::replace(path.begin(), path.end(), '\\', '/');
  CAppServices& services = CAppServices::Current();
  if (services.LoadUserTex(path)) {
    services.ShowTexture(CAppServices::TEXTURE_USER);
    return;
  }
  // The message names the converted path, the one that was really tried.
  const std::string message = "Failed to load user texture image: " + path;
  GetCommandOutput()->Add("Error", NJIX::CRef(message));
  services.LogError(message);
}
