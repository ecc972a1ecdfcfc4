#pragma once

#include <cstdint>
#include <vector>

// An offscreen drawing target of 8-bit RGBA colour and a depth and stencil buffer, for the id pass: what is
// drawn there does not depend on the window being visible or covered. Context current for every
// call; the destructor needs the context that made it (the views share one that outlives them).
class CGLFramebuffer {
public:
  CGLFramebuffer() = default;
  CGLFramebuffer(const CGLFramebuffer&) = delete;
  CGLFramebuffer& operator=(const CGLFramebuffer&) = delete;
  ~CGLFramebuffer();

  // Makes it the drawing target, sized width x height pixels (reallocated when the size changed).
  // False when the driver cannot complete it (the window's target is bound again then).
  bool Bind(int width, int height);
  // The window's own target again.
  static void Unbind();
  // Copies the colour image onto the window's target (its back buffer), pixel for pixel; the
  // window's target is bound afterwards.
  void BlitColourToWindow() const;
  // Copies colour, depth and stencil into `target`, of the same size (bound, or reallocated, first);
  // `target` stays bound. False when it cannot be completed.
  bool CopyTo(CGLFramebuffer& target) const;
  // The same for one rectangle (pixels from the bottom left) into the same rectangle of `target`,
  // which must have this size; `target` stays bound. False, nothing copied, when it has not.
  bool CopyRectTo(CGLFramebuffer& target, int x, int y, int width, int height) const;
  // The whole image as RGBA bytes, bottom row first. Bound first.
  void ReadRGBA(std::vector<std::uint8_t>& rgba) const;
  // Before the first Bind: the colour image is a texture (nearest filtering) that can be drawn
  // shifted over another image (ColourTexture).
  void UseColourTexture() { m_colourTexture = true; }
  // The colour texture's name; 0 without one.
  unsigned ColourTexture() const { return m_colourTexture ? m_colour : 0; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

private:
  void Release();

  unsigned m_framebuffer = 0;
  unsigned m_colour = 0;
  unsigned m_depth = 0;
  bool m_colourTexture = false;
  int m_width = 0;
  int m_height = 0;
};
