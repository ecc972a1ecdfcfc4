/*
 * Keeps one process-wide pointer to the live application object and holds the images of the three
 * view textures. File images pass through LoadTexture, which decodes into a local image and hands
 * it over only on success. The slot then gets a new serial, which is how readers learn that its
 * pixels changed.
 */
#include "app/base/CAppServices.h"

#include "app/base/CAppData.h"
#include "lib/core/CEx.h"

#include <sys/stat.h>

#include <atomic>

namespace {

std::atomic<CAppServices*> g_current{nullptr};

const char* const kGridFileName = "numberedGrid.jpg";

}

CAppServices::CAppServices()
{
  CAppServices* expected = nullptr;
  // The exchange succeeds only while the pointer is null, so a second object cannot displace the
  // first.
  if (!g_current.compare_exchange_strong(expected, this))
    JIX_CODE_EX("A second application object was made while one is alive");
}

CAppServices::~CAppServices()
{
  CAppServices* expected = this;
  g_current.compare_exchange_strong(expected, nullptr);
}

CAppServices& CAppServices::Current()
{
  CAppServices* current = g_current.load();
  if (current == nullptr)
    JIX_CODE_EX("There is no application object");
  return *current;
}

void CAppServices::SetExeFolder(std::string folder)
{
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  m_exeFolder = std::move(folder);
}

void CAppServices::NewTextureSerial(TEXTURES slot)
{
  static std::atomic<std::uint64_t> last{0};
  // One counter serves all slots and objects, and the first number given is 1. A slot still at 0
  // has therefore had no image.
  m_texSerials[slot] = ++last;
}

bool CAppServices::GenerateCheckTex(unsigned resolution, unsigned repetition)
{
  m_checkTex = CTextureImage::Checkerboard(resolution, repetition);
  NewTextureSerial(TEXTURE_CHECKERBOARD);
  return true;
}

bool CAppServices::LoadTexture(const std::string& path, CTextureImage& target)
{
  struct stat status {};
  // Folders and other non-regular files stop here, before the decoder sees them.
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  CTextureImage image;
  if (!DecodeImage(path, image) || !image.IsOk())
    return false;
  // DecodeImage delivers the top row first; the stored textures have the bottom row first.
  image.FlipVertical();
  target = std::move(image);
  return true;
}

bool CAppServices::LoadGridTex(const std::string& path)
{
  if (!LoadTexture(path.empty() ? m_exeFolder + kGridFileName : path, m_gridTex))
    return false;
  NewTextureSerial(TEXTURE_GRID);
  return true;
}

bool CAppServices::LoadUserTex(const std::string& path)
{
  // Checked before anything changes: the recorded path must stay a string.
  NJIX::CVal& vars = CAppData::GetVars();
  if (vars.Exists("UserTexture.Path") && vars.Get("UserTexture.Path").GetType() != NJIX::VT_STRING)
    throw NJIX::CExBadType("UserTexture.Path", NJIX::VT_STRING, vars.Get("UserTexture.Path").GetType());
  CTextureImage image;
  if (!LoadTexture(path, image))
    return false;
  m_userTex = std::move(image);
  NewTextureSerial(TEXTURE_USER);
  // The table must exist before Set reaches into it to record the three entries.
  if (!vars.Exists("UserTexture"))
    vars.Add("UserTexture", NJIX::CRef(NJIX::VT_TABLE));
  NJIX::CVal& record = vars.Set("UserTexture");
  record.Add("Path", NJIX::CRef(path));
  record.Add("PixelWidth", NJIX::CRef(int(m_userTex.GetWidth())));
  record.Add("PixelHeight", NJIX::CRef(int(m_userTex.GetHeight())));
  return true;
}
