/*
 * Swaps the grid texture on request: Build() takes the path from the parameters, and Post() loads
 * the image through the application services. The views switch to the grid texture only after a
 * successful load.
 */
#include "app/commands/CCommandLoadGridTexture.h"

#include "app/base/CAppServices.h"

#include <algorithm>

CCommandLoadGridTexture::CCommandLoadGridTexture(std::string path)
    : NJIX::CTask(NJIX::TASKDATA_MESH, "DefaultName", true), m_path(std::move(path))
{
}

CCommandLoadGridTexture::CCommandLoadGridTexture(const CCommandLoadGridTexture& other) = default;

CCommandLoadGridTexture::~CCommandLoadGridTexture() = default;

CCommandLoadGridTexture* CCommandLoadGridTexture::Clone() const
{
  return new CCommandLoadGridTexture(*this);
}

NJIX::CRef CCommandLoadGridTexture::Build(const NJIX::CRef& params)
{
  return NJIX::CRef(static_cast<NJIX::CTask*>(new CCommandLoadGridTexture(params->GetString())));
}

void CCommandLoadGridTexture::Post()
{
  // Paths typed on another system or pasted from a dialog may use backslashes.
  std::string path = m_path;
  // Works on a local copy, so m_path keeps the text as given: "maps\grid.png" is loaded as
  // "maps/grid.png".
  std::replace(path.begin(), path.end(), '\\', '/');
  CAppServices& services = CAppServices::Current();
  if (services.LoadGridTex(path)) {
    services.ShowTexture(CAppServices::TEXTURE_GRID);
    return;
  }
  // The message names the converted path, the one that was really tried.
  const std::string message = "Failed to load grid texture image: " + path;
  GetCommandOutput()->Add("Error", NJIX::CRef(message));
  services.LogError(message);
}
