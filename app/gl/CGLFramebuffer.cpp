// Before any GL header: the framebuffer entry points are extensions of the GL 1.x headers.
#define GL_GLEXT_PROTOTYPES 1
#include "app/gl/CGLFramebuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>

CGLFramebuffer::~CGLFramebuffer()
{
  Release();
}

// Frees whatever exists and zeroes the names and the size, so a second call does nothing and the
// next Bind allocates again. The colour name belongs to a texture or a renderbuffer depending on
// m_colourTexture, and must go to the matching delete call.
void CGLFramebuffer::Release()
{
  if (m_framebuffer != 0)
    glDeleteFramebuffers(1, &m_framebuffer);
  if (m_colour != 0 && m_colourTexture)
    glDeleteTextures(1, &m_colour);
  else if (m_colour != 0)
    glDeleteRenderbuffers(1, &m_colour);
  if (m_depth != 0)
    glDeleteRenderbuffers(1, &m_depth);
  m_framebuffer = m_colour = m_depth = 0;
  m_width = m_height = 0;
}

bool CGLFramebuffer::Bind(int width, int height)
{
  // An empty view has nothing to allocate; the current binding is left as it was.
  if (width <= 0 || height <= 0)
    return false;
  if (m_framebuffer == 0 || width != m_width || height != m_height) {
    Release();
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(1, &m_depth);
    // Exactly 8 bits a channel: every id reads back as it was drawn.
    if (m_colourTexture) {
      // The caller's texture binding is saved here and restored after the allocation, so Bind does
      // not disturb texture state.
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      glGenTextures(1, &m_colour);
      glBindTexture(GL_TEXTURE_2D, m_colour);
      // GL's default minifying filter expects mipmaps; with only level 0 present the texture would
      // be incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      // The null pointer reserves storage only; the pixels are undefined until something is drawn
      // or cleared.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    } else {
      glGenRenderbuffers(1, &m_colour);
      glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    // Depth with a stencil: the mesh image marks there what covers the selection's place.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The attachment calls below act on the bound framebuffer, so this must come first.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    if (m_colourTexture)
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    else
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    m_width = width;
    m_height = height;
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    // The window's target is restored before the names are deleted. Release also zeroes the size,
    // so a later Bind tries from the start.
    Unbind();
    Release();
    return false;
  }
  return true;
}

void CGLFramebuffer::Unbind()
{
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void CGLFramebuffer::ReadRGBA(std::vector<std::uint8_t>& rgba) const
{
  // The size is computed in size_t, so a large image does not overflow int. The bytes stay 0xFF if
  // GL refuses the read.
  rgba.assign(std::size_t(m_width) * std::size_t(m_height) * 4, 0xFF);
  // Rows must be packed without padding: at an alignment of 8, a row of 3 pixels would take 16
  // bytes instead of 12 and run past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

bool CGLFramebuffer::CopyTo(CGLFramebuffer& target) const
{
  if (!target.Bind(m_width, m_height))
    return false;
  // Bind has made the target both source and destination, so the two are now set apart for the
  // blit.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.m_framebuffer);
  // GL accepts only nearest filtering once depth or stencil is copied.
  glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, target.m_framebuffer);
  return true;
}

bool CGLFramebuffer::CopyRectTo(CGLFramebuffer& target, int x, int y, int width, int height) const
{
  // The size is tested before Bind, which would otherwise reallocate the target and lose the
  // pixels outside the rectangle.
  if (target.m_width != m_width || target.m_height != m_height || !target.Bind(m_width, m_height))
    return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.m_framebuffer);
  glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height,
                    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, target.m_framebuffer);
  return true;
}

void CGLFramebuffer::BlitColourToWindow() const
{
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Colour only, so the window's own depth and stencil stay untouched.
  glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
