// Drawing and picking of the GL widgets and display sets on a real view (Xvfb in CI): pixels read
// back from the view's back buffer right after each pass.
#include "app/base/CAppServices.h"
#include "app/gl/CDispPrimSet.h"
#include "app/gl/CFeatureColorDB.h"
#include "app/gl/CGLCanvas.h"
#include "app/gl/CJIXGLWidget.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CTransform.h"
#include "tests/app/gl/ViewFixtures.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 3>;
constexpr unsigned kOpen = CJIXGLWidgetCompositor::kOpenEnd;
constexpr unsigned kLayer = 2;
constexpr unsigned kPickLayer = 3;

class CGLDrawTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    viewtest::StartGlut();
  }
  void SetUp() override
  {
    m_frame = new wxFrame(nullptr, wxID_ANY, "GL", wxDefaultPosition, wxSize(240, 200));
    // The UV view: the widgets' screen-space shapes are drawn there.
    m_canvas = new CGLCanvas(m_frame, wxID_ANY, false);
    m_frame->Show();
    for (int i = 0; i < 300 && !(m_canvas->IsShownOnScreen() && m_canvas->GetPixelSize().x > 100); ++i) {
      wxYield();
      wxMilliSleep(10);
    }
    ASSERT_TRUE(m_canvas->SetGLTarget(true)) << "no GL context on the view";
    // The world origin at the centre of the view.
    m_canvas->GetCamera().target = NJIX::CVector3(0, 0, 0);
    size = m_canvas->GetPixelSize();
    ASSERT_GT(size.x, 100);
    ASSERT_GT(size.y, 100);
  }
  void TearDown() override
  {
    // The widgets of a test are gone: a late paint must not reach them.
    if (m_canvas != nullptr) {
      m_canvas->ClearWidgets(false);
      m_canvas->ClearWidgets(true);
    }
    if (m_frame != nullptr)
      m_frame->Destroy();
    wxYield();
  }

  // Clears to `rgb` with the flat state of a picking pass.
  void Clear(float r, float g, float b)
  {
    glViewport(0, 0, size.x, size.y);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  Pixel At(int x, int y)
  {
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    Pixel p{};
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
  }
  std::vector<Pixel> Block(int x, int y, int w, int h)
  {
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<Pixel> pixels(std::size_t(w * h));
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  void PickingPass(CJIXGLWidgetBase& widget)
  {
    m_canvas->ClearWidgets(true);
    m_canvas->RegisterWidget(&widget, true);
    Clear(1, 1, 1); // 0xFFFFFF: nothing
    m_canvas->DrawIndexedGL(m_canvas, kOpen, kOpen);
  }
  void NormalPass(CJIXGLWidgetBase& widget)
  {
    m_canvas->ClearWidgets(false);
    m_canvas->RegisterWidget(&widget, false);
    Clear(0, 0, 0);
    m_canvas->DrawGL(m_canvas);
  }
  // The centre of the view: where the anchor at the world origin projects.
  int Cx() const { return size.x / 2; }
  int Cy() const { return size.y / 2; }

  wxSize size;
  CGLCanvas* m_canvas = nullptr;

private:
  wxFrame* m_frame = nullptr;
};

TEST_F(CGLDrawTest, PickingPassReadsBackTheIndexExactly)
{
  struct SCase {
    const char* name;
    unsigned index;
  };
  for (const SCase& c : {SCase{"mixed bytes", 0x123456}, SCase{"low byte only", 0x000001}, SCase{"top", 0xFFFFFE}}) {
    SCOPED_TRACE(c.name);
    CJIXGLWidget widget(kLayer);
    widget.AddIndexedLayer(kPickLayer);
    widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), CColourf{1, 0, 0, 1}, c.index,
                        NJIX::CBox2D(-20, 20, -20, 20), kLayer, kPickLayer);
    PickingPass(widget);
    const Pixel centre = At(Cx(), Cy());
    EXPECT_EQ(centre, (Pixel{std::uint8_t(c.index), std::uint8_t(c.index >> 8), std::uint8_t(c.index >> 16)}));
    // Outside the 40-pixel square: nothing.
    EXPECT_EQ(At(Cx() + 30, Cy()), (Pixel{255, 255, 255}));
    // The normal pass draws the pen's colour instead.
    NormalPass(widget);
    EXPECT_EQ(At(Cx(), Cy()), (Pixel{255, 0, 0}));
  }
}

TEST_F(CGLDrawTest, TransparentShapeIsPickedButNotSeen)
{
  CJIXGLWidget widget(kLayer);
  widget.AddIndexedLayer(kPickLayer);
  widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), CColourf{1, 0, 0, 0}, 0x00ABCD,
                      NJIX::CBox2D(-20, 20, -20, 20), kLayer, kPickLayer);
  // A visible neighbour to the right proves the normal pass drew.
  widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), CColourf{0, 1, 0, 1}, 0x000042,
                      NJIX::CBox2D(30, 50, -10, 10), kLayer, kPickLayer);
  NormalPass(widget);
  EXPECT_EQ(At(Cx(), Cy()), (Pixel{0, 0, 0}));
  EXPECT_EQ(At(Cx() + 40, Cy()), (Pixel{0, 255, 0}));
  PickingPass(widget);
  EXPECT_EQ(At(Cx(), Cy()), (Pixel{0xCD, 0xAB, 0x00}));
  EXPECT_EQ(At(Cx() + 40, Cy()), (Pixel{0x42, 0x00, 0x00}));
}

TEST_F(CGLDrawTest, HoveredIndexDrawsTheShapeWhite)
{
  CJIXGLWidget widget(kLayer);
  CGLPen pen;
  pen.colour = CColourf{0, 0, 1, 1};
  pen.highlightIndex = 0x55;
  pen.width = 3.0f;
  // A circle about the world origin: its right end is where the camera shows (0.5, 0, 0).
  widget.AddCircle(CGLProjector(), pen, 0x55, 0.5f, 64, kLayer, kPickLayer);
  m_canvas->CreateGLProjection();
  const NJIX::CVector3 end = m_canvas->Project(NJIX::CVector3(0.5, 0, 0));
  const int x = int(end.x), y = int(end.y);
  ASSERT_GT(x, Cx() + 10);
  const auto near = [&](const Pixel& wanted) {
    for (const Pixel& p : Block(x - 2, y - 2, 5, 5))
      if (p == wanted)
        return true;
    return false;
  };
  NormalPass(widget);
  EXPECT_TRUE(near(Pixel{0, 0, 255}));
  m_canvas->SetHoveredColourIndex(0x55);
  NormalPass(widget);
  EXPECT_TRUE(near(Pixel{255, 255, 255}));
  EXPECT_FALSE(near(Pixel{0, 0, 255}));
}

TEST_F(CGLDrawTest, LabelsAreDrawnAsText)
{
  CJIXGLWidget widget(kLayer);
  widget.AddIndexedLayer(kPickLayer);
  const NJIX::CRef anchor(NJIX::CVector3(0, 0, 0));
  const int width = widget.AddLabeledRectangle("WWW", CColourf{1, 1, 1, 1}, CColourf{0, 0, 1, 1}, 0x77,
                                               NJIX::CVector3(0, 0, 0), anchor, 4.0, 0, kLayer, kPickLayer);
  // Measured text: wider than the margins alone.
  EXPECT_GT(width, 8 + 10);
  NormalPass(widget);
  const int height = 10 + 8;
  int white = 0, blue = 0;
  for (const Pixel& p : Block(Cx(), Cy(), width, height)) {
    white += p == Pixel{255, 255, 255};
    blue += p == Pixel{0, 0, 255};
  }
  EXPECT_GT(white, 10) << "the label's text is not visible";
  EXPECT_GT(blue, width * height / 3);
  PickingPass(widget);
  EXPECT_EQ(At(Cx() + 1, Cy() + 1), (Pixel{0x77, 0, 0}));
}

TEST_F(CGLDrawTest, DisplaySetUploadsOnlyChangedArrays)
{
  // A triangle covering the centre, in pixels, with one per-corner colour set.
  CDispPrimSet set;
  for (const NJIX::CVector3& p : {NJIX::CVector3(Cx() - 30, Cy() - 30, 0), NJIX::CVector3(Cx() + 30, Cy() - 30, 0),
                                  NJIX::CVector3(Cx(), Cy() + 30, 0)})
    set.SetUVW().Push(p);
  set.SetColourSets().assign(1, CVBO<unsigned>());
  set.SetColourSets()[0].resize(3, 0xFF0000FFu); // red, opaque
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
  const auto draw = [&] {
    Clear(0, 0, 0);
    m_canvas->CreateScreenViewProjection();
    set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, 0, CDispPrimSet::kNone);
    return At(Cx(), Cy());
  };
  EXPECT_EQ(draw(), (Pixel{255, 0, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 2u); // positions and colours
  EXPECT_EQ(draw(), (Pixel{255, 0, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 2u);
  // New colours: only they go up again, and the picture follows.
  for (unsigned& word : set.SetColourSets()[0])
    word = 0xFF00FF00u;
  EXPECT_EQ(draw(), (Pixel{0, 255, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 3u);
  // Moved positions: the triangle leaves the centre.
  for (unsigned k = 0; k < 3; ++k)
    set.SetUVW()[3 * k] += 100.0f;
  EXPECT_EQ(draw(), (Pixel{0, 0, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 4u);
  // A copy draws the same with buffers of its own.
  CDispPrimSet copy = set;
  Clear(0, 0, 0);
  copy.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, 0, CDispPrimSet::kNone);
  EXPECT_EQ(copy.GetUploadsNB(), 2u);
  // Colour set out of range: the current GL colour.
  Clear(0, 0, 0);
  glColor3ub(0, 0, 255);
  for (unsigned k = 0; k < 3; ++k)
    set.SetUVW()[3 * k] -= 100.0f;
  set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, 5, CDispPrimSet::kNone);
  EXPECT_EQ(At(Cx(), Cy()), (Pixel{0, 0, 255}));
}

// Triangles whose corners all share one colour are drawn flat, those with corners of different
// colours smooth, and the shade model is left as it was found.
TEST_F(CGLDrawTest, OnlyTrianglesWithAlikeCornersAreDrawnFlat)
{
  const auto triangle = [&](std::vector<unsigned> words) {
    CDispPrimSet set;
    for (const NJIX::CVector3& p : {NJIX::CVector3(Cx() - 40, Cy() - 40, 0), NJIX::CVector3(Cx() + 40, Cy() - 40, 0),
                                    NJIX::CVector3(Cx(), Cy() + 40, 0)})
      set.SetUVW().Push(p);
    for (const unsigned word : words)
      set.SetColourSet(0).push_back(word);
    set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
    return set;
  };
  for (const GLenum before : {GLenum(GL_SMOOTH), GLenum(GL_FLAT)}) {
    SCOPED_TRACE(before == GL_FLAT ? "found flat" : "found smooth");
    const auto draw = [&](CDispPrimSet& set) {
      Clear(0, 0, 0);
      m_canvas->CreateScreenViewProjection();
      glShadeModel(before);
      set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, 0, CDispPrimSet::kNone);
      GLint after = 0;
      glGetIntegerv(GL_SHADE_MODEL, &after);
      EXPECT_EQ(GLenum(after), before) << "the shade model was not put back";
      return At(Cx(), Cy() - 5);
    };
    CDispPrimSet alike = triangle({0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu});
    EXPECT_EQ(draw(alike), (Pixel{255, 0, 0}));
    CDispPrimSet mixed = triangle({0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
    if (before == GL_SMOOTH) {
      const Pixel centre = draw(mixed);
      EXPECT_TRUE(centre[0] > 0 && centre[1] > 0 && centre[2] > 0) << "not blended: " << int(centre[0]) << ' '
                                                                     << int(centre[1]) << ' ' << int(centre[2]);
    }
  }
  glShadeModel(GL_SMOOTH);
}

// Drawn from client arrays, an array shorter than the corners is not read past its end: a short
// colour set draws in the current colour, as a set out of range does.
TEST_F(CGLDrawTest, ClientArraysShorterThanTheCornersAreLeftOut)
{
  if (!CDispPrimSet::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER))))
    GTEST_SKIP() << "a hardware renderer draws from buffers only";
  CDispPrimSet set;
  for (const NJIX::CVector3& p : {NJIX::CVector3(Cx() - 30, Cy() - 30, 0), NJIX::CVector3(Cx() + 30, Cy() - 30, 0),
                                  NJIX::CVector3(Cx(), Cy() + 30, 0)})
    set.SetUVW().Push(p);
  set.SetColourSet(0).resize(2, 0xFF0000FFu);
  set.SetColourSet(1).resize(3, 0xFF00FF00u);
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
  struct SClientArrays {
    SClientArrays() { CDispPrimSet::SetClientArraysOnSoftware(true); }
    ~SClientArrays() { CDispPrimSet::SetClientArraysOnSoftware(false); }
  } on;
  ASSERT_TRUE(CDispPrimSet::DrawsFromClientArrays());
  const auto draw = [&](unsigned colours) {
    Clear(0, 0, 0);
    m_canvas->CreateScreenViewProjection();
    glColor3ub(0, 0, 255);
    set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, colours, CDispPrimSet::kNone);
    return At(Cx(), Cy());
  };
  EXPECT_EQ(draw(0), (Pixel{0, 0, 255}));
  EXPECT_EQ(draw(1), (Pixel{0, 255, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 0u);
}

// Triangles sharing their vertices, each with a private last corner holding its colour, draw the
// very pixels of the same triangles with corners of their own, from buffers and from client
// arrays; indices that do not fit the set draw nothing rather than read past the arrays.
TEST_F(CGLDrawTest, IndexedTrianglesDrawWhatTheirOwnCornersDraw)
{
  // A 3 x 2 grid of points, four triangles of four colours.
  std::vector<NJIX::CVector3> points;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 3; ++column)
      points.emplace_back(Cx() - 45 + 45 * column, Cy() - 30 + 60 * row, 0);
  const unsigned triangles[4][3] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
  const unsigned words[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
  CDispPrimSet own;
  for (unsigned t = 0; t < 4; ++t)
    for (const unsigned v : triangles[t]) {
      own.SetUVW().Push(points[v]);
      own.SetColourSet(0).push_back(words[t]);
    }
  own.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 4);
  const auto indexed = [&](unsigned wrongAt, unsigned wrong) {
    CDispPrimSet set;
    for (const NJIX::CVector3& p : points) {
      set.SetUVW().Push(p);
      set.SetColourSet(0).push_back(0u);
    }
    for (unsigned t = 0; t < 4; ++t) {
      set.SetUVW().Push(points[triangles[t][2]]);
      set.SetColourSet(0).push_back(words[t]);
      set.SetIndices().push_back(triangles[t][0]);
      set.SetIndices().push_back(triangles[t][1]);
      set.SetIndices().push_back(unsigned(points.size()) + t);
    }
    if (wrongAt < set.GetIndices().size())
      set.SetIndices()[wrongAt] = wrong;
    set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 4);
    return set;
  };
  struct SClientArrays {
    explicit SClientArrays(bool on) { CDispPrimSet::SetClientArraysOnSoftware(on); }
    ~SClientArrays() { CDispPrimSet::SetClientArraysOnSoftware(false); }
  };
  const bool software = CDispPrimSet::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  for (const bool client : {false, true}) {
    if (client && !software)
      continue;
    SCOPED_TRACE(client ? "client arrays" : "buffers");
    const SClientArrays arrays(client);
    ASSERT_EQ(CDispPrimSet::DrawsFromClientArrays(), client);
    const auto draw = [&](CDispPrimSet& set, unsigned colours) {
      Clear(0, 0, 0);
      m_canvas->CreateScreenViewProjection();
      glColor3ub(40, 50, 60);
      set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, colours, CDispPrimSet::kNone);
      return Block(Cx() - 50, Cy() - 35, 100, 70);
    };
    const std::vector<Pixel> nothing = draw(own, CDispPrimSet::kNone);
    Clear(0, 0, 0);
    const std::vector<Pixel> background = Block(Cx() - 50, Cy() - 35, 100, 70);
    ASSERT_NE(nothing, background);
    const std::vector<Pixel> want = draw(own, 0);
    ASSERT_NE(want, nothing);
    struct SCase {
      const char* name;
      unsigned wrongAt, wrong;
      bool drawn;
    };
    const SCase cases[] = {
        {"sound", ~0u, 0, true},
        {"an index past the vertices", 4, 10, false},
        {"an index far past the vertices", 11, 0x7FFFFFFFu, false},
    };
    for (const SCase& c : cases) {
      SCOPED_TRACE(c.name);
      CDispPrimSet set = indexed(c.wrongAt, c.wrong);
      EXPECT_TRUE(set.CornersAlike(0));
      EXPECT_EQ(draw(set, 0), c.drawn ? want : background);
      EXPECT_EQ(draw(set, CDispPrimSet::kNone), c.drawn ? nothing : background);
      // A copy draws the same.
      CDispPrimSet copy = set;
      EXPECT_EQ(draw(copy, 0), c.drawn ? want : background);
      if (client)
        EXPECT_EQ(set.GetUploadsNB(), 0u);
    }
    // Indices that do not match the corners (a set whose count moved on) draw nothing.
    CDispPrimSet shorter = indexed(~0u, 0);
    shorter.SetIndices().resize(9);
    EXPECT_EQ(draw(shorter, 0), background);
  }
}

// Edges on shared vertices with one colour word per edge draw the pixels of the same edges with
// ends of their own, with those colours and in the current colour, over more edges than one
// chunk of the laid-out draw holds.
TEST_F(CGLDrawTest, IndexedEdgesWithAColourPerEdgeDrawWhatTheirOwnEndsDraw)
{
  // A fan of edges from the centre out to seven lengths, repeated to more edges than a chunk.
  std::vector<NJIX::CVector3> points = {NJIX::CVector3(Cx(), Cy(), 0)};
  const unsigned spokes = 90;
  for (unsigned k = 0; k < spokes; ++k) {
    const double a = 2.0 * M_PI * k / spokes;
    const double r = 12.0 + 3.0 * (k % 7);
    points.emplace_back(Cx() + r * std::cos(a), Cy() + r * std::sin(a), 0);
  }
  struct SCase {
    const char* name;
    unsigned repeats;
  };
  const SCase cases[] = {{"a few edges", 1}, {"more edges than a chunk", 200}};
  const bool software = CDispPrimSet::IsSoftwareRenderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CDispPrimSet own, shared;
    for (const NJIX::CVector3& p : points)
      shared.SetUVW().Push(p);
    for (unsigned r = 0; r < c.repeats; ++r)
      for (unsigned k = 0; k < spokes; ++k) {
        const unsigned word = 0xFF000000u | (0x10u + 2 * k) | (0x40u + k) << 8 | (0xF0u - k) << 16;
        for (const unsigned v : {0u, k + 1}) {
          own.SetUVW().Push(points[v]);
          own.SetColourSet(0).push_back(word);
          shared.SetIndices().push_back(v);
        }
        shared.SetColourSet(0).push_back(word);
      }
    own.Set(CDispPrimSet::PRIM_EDGES, 0, spokes * c.repeats);
    shared.Set(CDispPrimSet::PRIM_EDGES, 0, spokes * c.repeats);
    shared.SetColoursPerPrimitive(true);
    for (const bool client : {false, true}) {
      if (client && !software)
        continue;
      SCOPED_TRACE(client ? "client arrays" : "buffers");
      CDispPrimSet::SetClientArraysOnSoftware(client);
      const auto draw = [&](CDispPrimSet& set, unsigned colours) {
        Clear(0, 0, 0);
        m_canvas->CreateScreenViewProjection();
        glColor3ub(40, 50, 60);
        glLineWidth(1.0f);
        set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, colours, CDispPrimSet::kNone);
        return Block(Cx() - 40, Cy() - 40, 80, 80);
      };
      const std::vector<Pixel> coloured = draw(own, 0), plain = draw(own, CDispPrimSet::kNone);
      ASSERT_NE(coloured, plain);
      EXPECT_EQ(draw(shared, 0), coloured);
      EXPECT_EQ(draw(shared, CDispPrimSet::kNone), plain);
      // A colour set shorter than the edges draws in the current colour.
      CDispPrimSet shorter = shared;
      shorter.SetColourSet(0).resize(3);
      EXPECT_EQ(draw(shorter, 0), plain);
    }
    CDispPrimSet::SetClientArraysOnSoftware(false);
  }
}

// A shape of UV positions only, not marked UV-only, reaches the 3D view's draw: its XYZ array is
// empty, so it draws nothing there (no buffer is read past its end), labels included, and still
// draws at its UV positions.
TEST_F(CGLDrawTest, ASetOfUVPositionsOnlyDrawsNothingAtItsXYZPositions)
{
  CDispPrimSet set;
  for (const NJIX::CVector3& p : {NJIX::CVector3(Cx() - 30, Cy() - 30, 0), NJIX::CVector3(Cx() + 30, Cy() - 30, 0),
                                  NJIX::CVector3(Cx(), Cy() + 30, 0)})
    set.SetUVW().Push(p);
  set.SetLabelSets().assign(1, std::vector<std::string>{"label"});
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
  ASSERT_TRUE(set.GetXYZ().empty());
  const auto draw = [&](unsigned modes) {
    Clear(0, 0, 0);
    m_canvas->CreateScreenViewProjection();
    glColor3ub(255, 0, 0);
    set.Display(modes, CDispPrimSet::kNone, 0);
    return At(Cx(), Cy());
  };
  // As the 3D view draws: XYZ positions, with and without labels.
  for (const unsigned modes : {unsigned(CDispPrimSet::DM_DRAW), CDispPrimSet::DM_DRAW | CDispPrimSet::DM_LABELS}) {
    SCOPED_TRACE(modes);
    EXPECT_EQ(draw(modes), (Pixel{0, 0, 0}));
    EXPECT_EQ(set.GetUploadsNB(), 0u) << "an empty position buffer was bound";
  }
  // A shorter XYZ array than the triangle needs is refused the same way.
  set.SetXYZ().Push(NJIX::CVector3(Cx(), Cy(), 0));
  EXPECT_EQ(draw(CDispPrimSet::DM_DRAW), (Pixel{0, 0, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 0u);
  // As the UV view draws.
  EXPECT_EQ(draw(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW), (Pixel{255, 0, 0}));
  EXPECT_EQ(set.GetUploadsNB(), 1u);
}

}

namespace {

TEST_F(CGLDrawTest, ForcedGLErrorIsLoggedWithItsText)
{
  std::vector<std::string> logged;
  CGLCanvas::SetErrorSink([&logged](const std::string& text) { logged.push_back(text); });
  CGLCanvas::CheckGLError("src/CGLCanvas", 1); // nothing pending from earlier steps
  logged.clear();
  glEnable(0x1234);
  const std::vector<std::string> lines = CGLCanvas::CheckGLError("src/CGLCanvas", 77);
  EXPECT_EQ(lines, std::vector<std::string>{"GLError in CGLCanvas Line 77 Invalid Enum"});
  EXPECT_EQ(logged, lines);
  EXPECT_TRUE(CGLCanvas::CheckGLError("src/CGLCanvas", 78).empty());
  CGLCanvas::SetErrorSink({});
}

TEST(CGLCanvasErrors, ErrorTexts)
{
  struct SCase {
    unsigned code;
    std::string text;
  };
  for (const SCase& c : std::vector<SCase>{{0, "No Error"},
                                           {1280, "Invalid Enum"},
                                           {1281, "Invalid Value"},
                                           {1282, "Invalid Operation"},
                                           {1283, "Stack Overflow"},
                                           {1284, "Stack Underflow"},
                                           {1285, "Out of Memory"},
                                           {1286, "Unknown GL error code: 1286"}})
    EXPECT_EQ(CGLCanvas::GetGLErrorString(c.code), c.text);
}

}

namespace {

TEST_F(CGLDrawTest, HitsAnswerFromTheCachedIdImage)
{
  CJIXGLWidget widget(kLayer);
  widget.AddIndexedLayer(kPickLayer);
  widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), CColourf{1, 0, 0, 1}, 0x123456,
                      NJIX::CBox2D(-20, 20, -20, 20), kLayer, kPickLayer);
  widget.AddRectangle(NJIX::CVector3(), NJIX::CTransform2(), CColourf{1, 0, 0, 0}, 0x000777,
                      NJIX::CBox2D(30, 50, -10, 10), kLayer, kPickLayer);
  m_canvas->ClearWidgets(true);
  m_canvas->RegisterWidget(&widget, true);
  m_canvas->InvalidateIdImage();
  const unsigned passes = m_canvas->GetIdPassesNB();
  // Window positions from the top left; the shapes are symmetric about the centre row.
  EXPECT_EQ(m_canvas->Hits(Cx(), Cy(), 5, kOpen, kOpen), std::vector<int>(4, 0x123456));
  EXPECT_EQ(m_canvas->Hits(Cx() + 40, Cy(), 258, kOpen, kOpen), std::vector<int>{0x777});
  EXPECT_TRUE(m_canvas->Hits(8, 8, 258, kOpen, kOpen).empty());
  EXPECT_EQ(m_canvas->GetIdPassesNB(), passes + 1) << "hovering must not draw again";
  EXPECT_EQ(m_canvas->ScanBuffer(Cx(), Cy(), Cx(), Cy(), 6), std::vector<int>{0x123456});
  // The whole image is kept: the top and bottom rows are there, empty.
  EXPECT_EQ(m_canvas->GetIdImage().GetHeight(), size.y);
  EXPECT_EQ(m_canvas->GetIdImage().At(0, 0), CPickImage::kNoId);
  // A stale image or another layer range draws again, once.
  m_canvas->InvalidateIdImage();
  EXPECT_EQ(m_canvas->Hits(Cx(), Cy(), 6, kOpen, kOpen), std::vector<int>{0x123456});
  EXPECT_EQ(m_canvas->Hits(Cx(), Cy(), 6, 4, kOpen), std::vector<int>{});
  EXPECT_EQ(m_canvas->Hits(Cx(), Cy(), 6, 4, kOpen), std::vector<int>{});
  EXPECT_EQ(m_canvas->GetIdPassesNB(), passes + 3);
}

}

namespace {

TEST_F(CGLDrawTest, ViewsShareOneContext)
{
  wxFrame* other = new wxFrame(nullptr, wxID_ANY, "3D", wxPoint(300, 0), wxSize(240, 200));
  CGLCanvas* view3D = new CGLCanvas(other, wxID_ANY, true);
  other->Show();
  for (int i = 0; i < 300 && !(view3D->IsShownOnScreen() && view3D->GetPixelSize().x > 100); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  EXPECT_EQ(&view3D->GetContext(), &m_canvas->GetContext());
  // A set uploaded while drawing in one view draws in the other from the same buffers.
  CDispPrimSet set;
  for (const NJIX::CVector3& p : {NJIX::CVector3(10, 10, 0), NJIX::CVector3(90, 10, 0), NJIX::CVector3(50, 90, 0)})
    set.SetUVW().Push(p);
  set.Set(CDispPrimSet::PRIM_TRIANGLES, 0, 1);
  for (CGLCanvas* view : {m_canvas, view3D}) {
    ASSERT_TRUE(view->SetGLTarget(false));
    Clear(0, 0, 0);
    view->CreateScreenViewProjection();
    glColor3ub(255, 255, 0);
    set.Display(CDispPrimSet::DM_DRAW | CDispPrimSet::DM_UVW, CDispPrimSet::kNone, CDispPrimSet::kNone);
    EXPECT_EQ(At(50, 40), (Pixel{255, 255, 0}));
  }
  EXPECT_EQ(set.GetUploadsNB(), 1u);
  other->Destroy();
  wxYield();
  // The context stays while a view is left.
  EXPECT_TRUE(m_canvas->SetGLTarget(true));
}

TEST_F(CGLDrawTest, PaintClearsToTheViewBackground)
{
  const AppTools::CColour kept = CFeatureColorDB::BackgroundUV;
  CFeatureColorDB::BackgroundUV = {10, 20, 30, 255};
  ASSERT_TRUE(m_canvas->SetGLTarget(true));
  glViewport(0, 0, size.x, size.y);
  m_canvas->Paint();
  EXPECT_EQ(At(Cx(), Cy()), (Pixel{10, 20, 30}));
  // Away from the tripod, the rulers and the border.
  EXPECT_EQ(At(size.x - 40, size.y - 40), (Pixel{10, 20, 30}));
  // The border: 0.2 grey without focus or capture.
  EXPECT_EQ(At(0, 0), (Pixel{51, 51, 51}));
  CFeatureColorDB::BackgroundUV = kept;
}


// The tripod keeps its size when the view is turned: its arrows reach towards and away from the eye,
// and a depth range of a pixel would cut them to a dot at the corner.
TEST_F(CGLDrawTest, TheTripodKeepsItsSizeWhenTheViewTurns)
{
  ASSERT_TRUE(m_canvas->SetGLTarget(true));
  const auto drawn = [&] {
    Clear(0, 0, 0);
    m_canvas->DrawTripod();
    int lit = 0;
    for (const Pixel& p : Block(0, 0, 70, 70))
      lit += p != Pixel{0, 0, 0} ? 1 : 0;
    return lit;
  };
  CCamera& camera = m_canvas->GetCamera();
  camera.viewRotation = false;
  const int flat = drawn();
  ASSERT_GT(flat, 100);
  struct CTurn {
    const char* name;
    float quaternion[4];
  };
  // 60 degrees about (1, 1, 0), 90 about x, 120 about (1, 1, 1).
  const CTurn turns[] = {{"oblique", {0.3536f, 0.3536f, 0.0f, 0.8660f}},
                         {"quarter about x", {0.7071f, 0.0f, 0.0f, 0.7071f}},
                         {"diagonal", {0.5f, 0.5f, 0.5f, 0.5f}}};
  camera.viewRotation = true;
  camera.orbitMode = CCamera::ORBIT_TRACKBALL;
  for (const CTurn& turn : turns) {
    SCOPED_TRACE(turn.name);
    std::copy(turn.quaternion, turn.quaternion + 4, camera.trackball);
    EXPECT_GT(drawn(), flat / 2);
  }
  camera.viewRotation = false;
}
}

namespace {

// Two real views of 800×600: the first paint of each initialises GL, logging its lines once, in
// order; later paints log nothing.
TEST(CGLCanvasInit, FirstPaintLogsTheInitLinesOnceAndInOrder)
{
  std::vector<std::string> lines;
  CGLCanvas::SetStartupSink([&lines](const std::string& text) { lines.push_back(text); });
  struct SView {
    wxFrame* frame;
    CGLCanvas* canvas;
  };
  std::vector<SView> views;
  for (const bool is3D : {true, false}) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, is3D ? "3D" : "UV", wxPoint(is3D ? 0 : 40, 0), wxDefaultSize);
    CGLCanvas* canvas = new CGLCanvas(frame, wxID_ANY, is3D);
    frame->SetClientSize(800, 600);
    frame->Show();
    views.push_back({frame, canvas});
  }
  const auto paintAll = [&views] {
    for (int i = 0; i < 300; ++i) {
      bool done = true;
      for (const SView& view : views) {
        view.canvas->Refresh(false);
        view.canvas->Update();
        done = done && view.canvas->IsGLInitialised();
      }
      if (done)
        break;
      wxYield();
      wxMilliSleep(10);
    }
  };
  paintAll();
  for (const SView& view : views)
    ASSERT_TRUE(view.canvas->IsGLInitialised()) << "a view was never painted";
  EXPECT_EQ(&views[0].canvas->GetContext(), &views[1].canvas->GetContext());
  const std::vector<std::string> prefixes = {"SetGLTarget...", "SetTextCheckBoard...", "glDepthFunc(GL_LEQUAL)...",
                                             "GL Version: ",   "GL Vendor: ",          "GL Renderer: ",
                                             "GL Extensions: "};
  ASSERT_EQ(lines.size(), 2 * prefixes.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(prefixes[i % prefixes.size()], 0), 0u) << "line " << i << ": " << lines[i];
  // The version line carries the driver's answer, not an empty string.
  EXPECT_GT(lines[3].size(), prefixes[3].size());

  const std::size_t logged = lines.size();
  for (const SView& view : views) {
    view.canvas->Refresh(false);
    view.canvas->Update();
  }
  wxYield();
  EXPECT_EQ(lines.size(), logged);

  CGLCanvas::SetStartupSink(nullptr);
  for (const SView& view : views)
    view.frame->Destroy();
  wxYield();
}

}

namespace {

// One world-space triangle with a flat id in the picking layer of the mesh.
class CTriangleWidget : public CJIXGLWidgetBase {
public:
  CTriangleWidget(std::uint32_t id, const std::array<NJIX::CVector3, 3>& corners) : m_id(id), m_corners(corners)
  {
    m_indexedLayerIDs.push_back(6);
  }
  void DrawIndexedGL(CGLCanvas*, unsigned) override
  {
    glColor3ub(GLubyte(m_id), GLubyte(m_id >> 8), GLubyte(m_id >> 16));
    glBegin(GL_TRIANGLES);
    for (const NJIX::CVector3& c : m_corners)
      glVertex3d(c.x, c.y, c.z);
    glEnd();
  }

private:
  std::uint32_t m_id;
  std::array<NJIX::CVector3, 3> m_corners;
};

class CGLMousePickTest : public CGLDrawTest {
protected:
  void SetUp() override
  {
    CGLDrawTest::SetUp();
    CGLCanvas::SetWidgetCollector([this](CGLCanvas&, bool indexed) {
      if (indexed)
        m_canvas->RegisterWidget(&m_widget, true);
    });
    CGLCanvas::SetMeshPicking({[this](int mode) { return mode == 2 ? m_triangles : std::uint64_t(0); }, nullptr,
                               [this](const CGLCanvas&, std::uint32_t t, NJIX::CVector3 corners[3]) {
                                 if (t != kId)
                                   return false;
                                 for (int i = 0; i < 3; ++i)
                                   corners[i] = kCorners[std::size_t(i)];
                                 return true;
                               },
                               nullptr});
    m_canvas->GetCamera().translation = NJIX::CVector3(0, 0, -3);
    m_canvas->CollectWidgets(true);
  }
  void TearDown() override
  {
    CGLCanvas::SetWidgetCollector({});
    CGLCanvas::SetMeshPicking({});
    CGLCanvas::SetSelectionOverlay({});
    CGLCanvas::SetMovingOverlay({});
    CGLDrawTest::TearDown();
  }

  static constexpr std::uint32_t kId = 4;
  // A plane tilted against every axis, around the target.
  const std::array<NJIX::CVector3, 3> kCorners = {NJIX::CVector3(-5, -5, 0.2), NJIX::CVector3(5, -5, -0.1),
                                                  NJIX::CVector3(0, 5, 0)};
  std::uint64_t m_triangles = 10;
  CTriangleWidget m_widget{kId, kCorners};
};

TEST_F(CGLMousePickTest, PositionUnderMouseIsTheRayHitOnTheTriangle)
{
  // The trackball's rotation differs from the angles': a view that mixes them up misses.
  const double half = 0.25, axis = std::sqrt(0.5);
  const float quaternion[4] = {float(std::sin(half) * axis), float(std::sin(half) * axis), 0.0f, float(std::cos(half))};
  struct SCase {
    const char* name;
    CCamera::ORBITMODES mode;
    double a, b;
  };
  for (const SCase& c : {SCase{"angles", CCamera::ORBIT_MOUSE_CENTERED, 0.3, 0.5},
                         SCase{"trackball", CCamera::ORBIT_TRACKBALL, 0.7, -0.4}}) {
    SCOPED_TRACE(c.name);
    CCamera& camera = m_canvas->GetCamera();
    camera.viewRotation = true;
    camera.orbitMode = c.mode;
    camera.angles[0] = c.a;
    camera.angles[1] = c.b;
    std::copy(quaternion, quaternion + 4, camera.trackball);
    for (const NJIX::CVector2 mouse : {NJIX::CVector2(Cx(), Cy()), NJIX::CVector2(Cx() - 30.5, Cy() + 17.25)}) {
      m_canvas->currentMouse = mouse;
      NJIX::CVector3 p;
      ASSERT_TRUE(m_canvas->PositionUnderMouse(p));
      // On the triangle's plane ...
      const NJIX::CVector3 normal = (kCorners[1] - kCorners[0]).Cross(kCorners[2] - kCorners[0]);
      EXPECT_NEAR(normal.Dot(p - kCorners[0]) / normal.Norm(), 0.0, 1e-9);
      // ... and seen exactly under the mouse (GL window positions from the bottom).
      const wxSize client = m_canvas->GetClientSize();
      const NJIX::CVector3 seen = camera.Project(p, client.x, client.y);
      EXPECT_NEAR(seen.x, mouse.x, 1e-6 * client.x);
      EXPECT_NEAR(seen.y, client.y - mouse.y, 1e-6 * client.y);
    }
  }
}

TEST_F(CGLMousePickTest, UnderMouseAnswersOnlyMeshElements)
{
  m_canvas->currentMouse = NJIX::CVector2(Cx(), Cy());
  EXPECT_EQ(m_canvas->UnderMouse(2, kOpen, kOpen), int(kId));
  // An id the mesh does not have (its triangles shrank) is no element.
  m_triangles = kId;
  EXPECT_EQ(m_canvas->UnderMouse(2, kOpen, kOpen), -1);
  m_triangles = 10;
  // Outside the view, or over nothing.
  m_canvas->currentMouse = NJIX::CVector2(-1, Cy());
  EXPECT_EQ(m_canvas->UnderMouse(2, kOpen, kOpen), -1);
  m_canvas->currentMouse = NJIX::CVector2(2, 2);
  m_canvas->GetCamera().target = NJIX::CVector3(100, 0, 0);
  EXPECT_EQ(m_canvas->UnderMouse(2, kOpen, kOpen), -1);
  NJIX::CVector3 p;
  EXPECT_FALSE(m_canvas->PositionUnderMouse(p));
}

TEST_F(CGLMousePickTest, IdPassRedrawnOnlyWhenSomethingChanged)
{
  m_canvas->currentMouse = NJIX::CVector2(Cx(), Cy());
  const unsigned passes = m_canvas->GetIdPassesNB();
  struct SStep {
    const char* name;
    std::function<void()> change;
    unsigned redraws;
  };
  const std::vector<SStep> steps = {
      {"first pick", [] {}, 1},
      {"nothing changed", [] {}, 0},
      {"camera moved", [this] { m_canvas->GetCamera().target.x += 0.01; }, 1},
      {"camera turned", [this] { m_canvas->GetCamera().angles[0] += 0.01; }, 1},
      {"widgets collected again", [this] { m_canvas->CollectWidgets(true); }, 1},
      {"lists changed", [this] { m_canvas->InvalidateIdImage(); }, 1},
      {"still nothing", [] {}, 0},
  };
  unsigned expected = passes;
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(m_canvas->UnderMouse(2, kOpen, kOpen), int(kId));
    expected += step.redraws;
    EXPECT_EQ(m_canvas->GetIdPassesNB(), expected);
  }
}

}

namespace {

TEST_F(CGLMousePickTest, NavigationStartsAtTheDepthUnderTheMouse)
{
  CCamera& camera = m_canvas->GetCamera();
  camera.viewRotation = true;
  camera.angles[0] = 0.4;
  camera.angles[1] = -0.3;
  m_canvas->currentMouse = NJIX::CVector2(Cx() + 20, Cy() - 10);
  NJIX::CVector3 hit;
  ASSERT_TRUE(m_canvas->PositionUnderMouse(hit));
  const NJIX::CVector3 eye = camera.CameraPosition();
  m_canvas->OnBeginNavigate();
  // The camera stays; the target comes to the hit's depth along the view axis.
  EXPECT_LT(camera.CameraPosition().Dist(eye), 1e-9);
  const NJIX::CVector3 axis = camera.CreateViewRotation3(true) * NJIX::CVector3(0, 0, 1);
  EXPECT_NEAR((hit - camera.target).Dot(axis), 0.0, 1e-9);
  EXPECT_NEAR(-camera.translation.z, (eye - hit).Dot(axis), 1e-9);

  ASSERT_TRUE(m_canvas->CenterMouseHit());
  EXPECT_LT(camera.target.Dist(hit), 1e-6);
  // Over nothing the target stays.
  m_canvas->currentMouse = NJIX::CVector2(-5, -5);
  const NJIX::CVector3 kept = camera.target;
  EXPECT_FALSE(m_canvas->CenterMouseHit());
  m_canvas->OnBeginNavigate();
  EXPECT_LT(camera.target.Dist(kept), 1e-12);
}

TEST_F(CGLDrawTest, ScreenDisplacementInTheUVPlane)
{
  // One world unit spans 200 pixels at the UV plane.
  CCamera& camera = m_canvas->GetCamera();
  const double halfTan = std::tan(camera.fieldOfView * M_PI / 360.0);
  camera.translation = NJIX::CVector3(0, 0, -size.y / (400.0 * halfTan));
  const NJIX::CVector2 d = m_canvas->DisplaceScreenToWorld2D(NJIX::CVector2(10, -30));
  EXPECT_NEAR(d.x, 0.05, 1e-9);
  EXPECT_NEAR(d.y, -0.15, 1e-9);
}

}

namespace {

// The application's texture images, without an application.
class CTextureServices : public CAppServices {
public:
  void LoadPrefs() override {}
  void SavePrefs() override {}
  void SetFrameTitle(const std::string&) override {}
  void ShowTexture(TEXTURES) override {}
  void LogError(const std::string&) override {}
  void Quit() override {}

protected:
  bool DecodeImage(const std::string&, CTextureImage&) override { return false; }
};

TEST_F(CGLDrawTest, TexturesAreBuiltOnceUnlessForced)
{
  CTextureServices services;
  services.GenerateCheckTex(64, 4);
  if (!m_canvas->IsGLInitialised())
    m_canvas->Paint();
  ASSERT_TRUE(m_canvas->IsGLInitialised());
  // A second view on the same GL context shares the texture objects.
  wxFrame* otherFrame = new wxFrame(nullptr, wxID_ANY, "3D", wxPoint(300, 0), wxSize(240, 200));
  CGLCanvas* other = new CGLCanvas(otherFrame, wxID_ANY, true);
  otherFrame->Show();
  for (int i = 0; i < 300 && !(other->IsShownOnScreen() && other->GetPixelSize().x > 100); ++i) {
    wxYield();
    wxMilliSleep(10);
  }
  ASSERT_TRUE(other->IsShownOnScreen());
  if (!other->IsGLInitialised())
    other->Paint();
  ASSERT_TRUE(other->IsGLInitialised());
  ASSERT_TRUE(&other->GetContext() == &m_canvas->GetContext());
  const unsigned builds = m_canvas->GetTextureBuildsNB();
  const unsigned otherBuilds = other->GetTextureBuildsNB();
  struct SStep {
    CGLCanvas* canvas;
    CGLCanvas::TEXIDS id;
    bool force;
    // Whether the view draws its texture.
    bool textured;
    // A new checkerboard image first.
    bool regenerate;
    unsigned built;
  };
  // A view that draws no texture only notes it; the first that draws it uploads it, once for both
  // views, again only when forced or when the image was replaced. The user slot holds no image: it
  // becomes current but stays unbuilt.
  const std::vector<SStep> steps = {{m_canvas, CGLCanvas::TEX_CHECKERBOARD, false, false, false, 0},
                                    {m_canvas, CGLCanvas::TEX_CHECKERBOARD, false, true, false, 1},
                                    {m_canvas, CGLCanvas::TEX_CHECKERBOARD, false, true, false, 0},
                                    {other, CGLCanvas::TEX_CHECKERBOARD, false, true, false, 0},
                                    {m_canvas, CGLCanvas::TEX_CHECKERBOARD, true, true, false, 1},
                                    {other, CGLCanvas::TEX_CHECKERBOARD, false, false, true, 0},
                                    {other, CGLCanvas::TEX_CHECKERBOARD, false, true, false, 1},
                                    {m_canvas, CGLCanvas::TEX_CHECKERBOARD, false, true, false, 0},
                                    {m_canvas, CGLCanvas::TEX_USER, false, true, false, 0}};
  unsigned expected[2] = {builds, otherBuilds};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const SStep& step = steps[k];
    SCOPED_TRACE(testing::Message() << "step " << k << ": " << step.id << (step.force ? " forced" : ""));
    if (step.regenerate)
      services.GenerateCheckTex(64, 4);
    step.canvas->textured = step.textured;
    step.canvas->SetTexture(step.id, step.force);
    expected[step.canvas == other ? 1 : 0] += step.built;
    EXPECT_EQ(m_canvas->GetTextureBuildsNB(), expected[0]);
    EXPECT_EQ(other->GetTextureBuildsNB(), expected[1]);
    EXPECT_EQ(step.canvas->GetCurrentTexture(), step.id);
    // Both views' drawn images follow the image the shared texture holds, whichever built it.
    if (step.id == CGLCanvas::TEX_CHECKERBOARD && step.textured)
      for (const CGLCanvas* view : {m_canvas, static_cast<CGLCanvas*>(other)})
        if (view->GetCurrentTexture() == CGLCanvas::TEX_CHECKERBOARD)
          EXPECT_EQ(view->HeldTextureSerial(), services.GetTextureSerial(CAppServices::TEXTURE_CHECKERBOARD));
  }
  m_canvas->textured = false;
  otherFrame->Destroy();
  wxYield();
  // The checkerboard's texels as the application made them (its top-left cell is dark).
  ASSERT_TRUE(m_canvas->SetGLTarget(false));
  glBindTexture(GL_TEXTURE_2D, CGLCanvas::TEX_CHECKERBOARD);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  ASSERT_EQ(width, 64);
  std::vector<std::uint8_t> texels(64 * 64 * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.end()), services.GetCheckTex().GetData());
  glBindTexture(GL_TEXTURE_2D, 0);
}

}
