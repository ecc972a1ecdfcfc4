#pragma once

#include "app/base/CTextureImage.h"

#include <cstdint>
#include <string>

// What the application commands ask of the application object beyond the data tree: the
// preferences file, the window title, the three view textures and leaving the program. The
// application object implements it; commands reach it through Current() (the layer of the commands
// lies below the application object's). UI thread only.
class CAppServices {
public:
  // The slots of the views' textures, as the canvases number them.
  enum TEXTURES { TEXTURE_CHECKERBOARD = 0, TEXTURE_GRID = 1, TEXTURE_USER = 2 };

  // Becomes the current instance (a second live instance is an internal error).
  CAppServices();
  CAppServices(const CAppServices&) = delete;
  CAppServices& operator=(const CAppServices&) = delete;
  virtual ~CAppServices();
  // CCodeEx when there is none.
  static CAppServices& Current();

  // --- preferences and window
  virtual void LoadPrefs() = 0;
  virtual void SavePrefs() = 0;
  // The main window's title for a file name ("" for none).
  virtual void SetFrameTitle(const std::string& fileName) = 0;

  // --- textures
  // Rebuilds the checkerboard (CTextureImage::Checkerboard). Always true.
  bool GenerateCheckTex(unsigned resolution, unsigned repetition);
  // Loads the grid image, "" meaning "numberedGrid.jpg" in the executable's folder; false when the
  // file is missing or does not decode (nothing changes then).
  bool LoadGridTex(const std::string& path);
  // Loads the user image; on success records its path and pixel size under "Vars.UserTexture"
  // ("Path", "PixelWidth", "PixelHeight"). False as LoadGridTex, leaving "Vars" unchanged.
  bool LoadUserTex(const std::string& path);
  const CTextureImage& GetCheckTex() const { return m_checkTex; }
  const CTextureImage& GetGridTex() const { return m_gridTex; }
  const CTextureImage& GetUserTex() const { return m_userTex; }
  // Changes whenever the image of that slot is replaced (unique over every application object):
  // the canvases upload an image once per change.
  std::uint64_t GetTextureSerial(TEXTURES slot) const { return m_texSerials[slot]; }
  // Binds a texture slot on the 3D canvas and then the UV canvas, rebuilding it, and asks both for
  // a deferred repaint.
  virtual void ShowTexture(TEXTURES slot) = 0;
  // The executable's folder with a trailing '/'.
  const std::string& GetExeFolder() const { return m_exeFolder; }
  void SetExeFolder(std::string folder);

  // An error line in the script log (any thread).
  virtual void LogError(const std::string& text) = 0;

  // --- leaving
  // Saves the preferences; when a script runs, asks it to stop at its next feature call; then asks
  // the event loop to end.
  virtual void Quit() = 0;

protected:
  // Decodes an image file of any format the interface reads (rows top first); false when it
  // cannot. The core alone reads none.
  virtual bool DecodeImage(const std::string& path, CTextureImage& image) = 0;

private:
  // Loads, flips and stores into `target`; false as LoadGridTex.
  bool LoadTexture(const std::string& path, CTextureImage& target);

  CTextureImage m_checkTex;
  CTextureImage m_gridTex;
  CTextureImage m_userTex;
  std::uint64_t m_texSerials[3] = {0, 0, 0};
  void NewTextureSerial(TEXTURES slot);
  std::string m_exeFolder;
};
