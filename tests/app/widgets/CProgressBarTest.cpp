// The progress strip: the repaint throttle, the texture's grey and the status line.
#include "app/widgets/CProgressBar.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/mesh/CEdgeUV.h"
#include "lib/mesh/CVertexUV.h"
#include "tests/app/widgets/WidgetFixtures.h"
#include "tests/lib/Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

class CProgressBarTest : public widgettest::CControlTest {
protected:
  CProgressBarTest()
  {
    CProgressBar::SetClock([this] { return now; });
  }
  ~CProgressBarTest() override { CProgressBar::SetClock({}); }

  double now = 1000.0;
};

TEST_F(CProgressBarTest, RepaintsAreThrottledByAWallClock)
{
  auto* bar = new CProgressBar(panel, wxID_ANY);
  // Each step: the clock, the value offered, whether it repaints, the value kept.
  struct CStep {
    const char* name;
    double clock;
    double v;
    bool repaint;
    double kept;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CStep steps[] = {
      {"a task starts", 1000.0, 0.0, true, 0.0},
      {"a small step soon after", 1000.05, 0.005, false, 0.0},
      {"not a number", 1000.5, nan, false, 0.0},
      {"a hundredth", 1000.1, 0.01, true, 0.01},
      {"a small step after 0.2 s", 1000.31, 0.012, true, 0.012},
      {"a small step at once", 1000.32, 0.013, false, 0.012},
      {"the task ends", 1000.33, 1.0, true, 1.0},
      {"still idle", 1000.34, 1.0, false, 1.0},
      // A clock far past the last repaint, as after hours of idling: no wrap, it repaints.
      {"much later", 1000.0 + 3.0e6, 1.0, true, 1.0},
  };
  for (const CStep& step : steps) {
    SCOPED_TRACE(step.name);
    now = step.clock;
    EXPECT_EQ(bar->SetValue(step.v), step.repaint);
    EXPECT_EQ(bar->GetValue(), step.kept);
  }
}

TEST_F(CProgressBarTest, TheTextureStaysFiniteAndInRange)
{
  // A zero or tiny progress has a held exponent, not an infinite one.
  EXPECT_EQ(CProgressBar::WaveExponent(0.0), CProgressBar::kMaxExponent);
  EXPECT_EQ(CProgressBar::WaveExponent(1e-300), CProgressBar::kMaxExponent);
  EXPECT_DOUBLE_EQ(CProgressBar::WaveExponent(0.25), 2.0);
  EXPECT_DOUBLE_EQ(CProgressBar::WaveExponent(0.75), 0.5);
  for (const double v : {0.0, 1e-12, 0.001, 0.3, 0.5, 0.9, 0.999})
    for (const double r : {0.0, 0.5, 0.9999})
      for (const double l : {0.0, 0.5, 0.99}) {
        const unsigned char grey = CProgressBar::TextureGrey(l, 0.75, r, v, 0.37);
        // At least the floor of 26; p is 0 for a zero draw.
        EXPECT_GE(grey, 26) << v << " " << r << " " << l;
        if (r == 0.0) {
          EXPECT_EQ(grey, 26);
        }
      }
  // A bright wave near the end of a task stays white rather than wrapping to black.
  EXPECT_EQ(CProgressBar::TextureGrey(0.0, 0.0, 0.9999, 0.6, 0.0), 255);

  const wxImage texture = CProgressBar::Texture(40, 10, 0.0, 0.0, wxColour(12, 34, 56));
  EXPECT_EQ(widgettest::At(texture, 39, 4), wxColour(12, 34, 56));
  const wxColour lower = widgettest::At(texture, 20, 7);
  EXPECT_EQ(lower.Red(), lower.Blue());
}

// The C library's generator is the one METIS reseeds and draws from for each ordering a solve asks
// for: a draw of the texture while a task orders its system would change that ordering.
TEST_F(CProgressBarTest, TheTextureDrawsNothingFromTheCLibrarysGenerator)
{
  std::srand(7);
  const int first = std::rand();
  std::srand(7);
  const wxImage texture = CProgressBar::Texture(40, 10, 0.3, 0.2, wxColour(12, 34, 56));
  EXPECT_EQ(std::rand(), first);
  // The grain is there all the same: the lower half is not one grey.
  bool varies = false;
  for (int x = 1; x < 40; ++x)
    varies = varies || widgettest::At(texture, x, 7) != widgettest::At(texture, 0, 7);
  EXPECT_TRUE(varies);
}

TEST_F(CProgressBarTest, TheStatusLine)
{
  struct CCase {
    CProgressBar::CStatus status;
    double v;
    const char* text;
  };
  const CCase cases[] = {
      {{5.9, "Unfold", -1, ""}, 0.256, "00:05 Unfold 25%"},
      {{125.0, "Pack", 3, "tile 2"}, 0.5, "02:05 Pack_3 50% tile 2"},
      {{600.0, "Optimize", 0, ""}, 0.999, "10:00 Optimize_0 99%"},
  };
  for (const CCase& c : cases)
    EXPECT_EQ(CProgressBar::StatusText(c.status, c.v), c.text);
}

// Two cubes apart: three points selected and one hidden, two edges selected and one hidden beside
// the never-visible polygon diagonals, the first island selected and the second hidden.
class CProgressBarCountsTest : public CProgressBarTest {
protected:
  CProgressBarCountsTest()
  {
    using namespace NJIX;
    CMultiMeshUV& m = library.GetMultiMesh();
    const NFixtures::SFaceList faces = NFixtures::Joined(NFixtures::Cube(), NFixtures::Moved(NFixtures::Cube(), CVector3(5, 0, 0)));
    EXPECT_EQ(NFixtures::BuildMesh(m, faces), 0u);
    m.Upgrade(false);
    for (unsigned int i = 0; i < m.GetVertsNB(); ++i) {
      CVertexUV& vertex = m.GetVert(i);
      vertex.SetProperty(CVertexUV::PROPERTY_VISIBLE);
      vertex.UnSetProperty(CVertexUV::PROPERTY_SELECTED);
    }
    for (const unsigned int i : {0u, 1u, 9u})
      m.GetVert(i).SetProperty(CVertexUV::PROPERTY_SELECTED);
    m.GetVert(4).UnSetProperty(CVertexUV::PROPERTY_VISIBLE);
    std::vector<unsigned int> sides;
    for (unsigned int i = 0; i < m.GetEdgesNB(); ++i) {
      CEdgeUV& edge = m.GetEdge(i);
      unsigned int word = edge.GetProperties() & ~(CEdgeUV::PROPERTY_VISIBLE | CEdgeUV::PROPERTY_SELECTED);
      if (!(word & CEdgeUV::PROPERTY_DIAGONAL)) {
        word |= CEdgeUV::PROPERTY_VISIBLE;
        sides.push_back(i);
      }
      edge.SetProperties(word);
    }
    diagonals = m.GetEdgesNB() - unsigned(sides.size());
    m.GetEdge(sides[0]).SetProperties(m.GetEdge(sides[0]).GetProperties() | CEdgeUV::PROPERTY_SELECTED);
    m.GetEdge(sides[1]).SetProperties(m.GetEdge(sides[1]).GetProperties() | CEdgeUV::PROPERTY_SELECTED);
    m.GetEdge(sides[2]).SetProperties(m.GetEdge(sides[2]).GetProperties() & ~CEdgeUV::PROPERTY_VISIBLE);
    for (unsigned int i = 0; i < m.GetSubMeshsNB(); ++i) {
      m.GetSubMesh(i).SetProperty(1);
      m.GetSubMesh(i).UnSetProperty(2);
    }
    if (m.GetSubMeshsNB() >= 2) {
      m.GetSubMesh(0).SetProperty(2);
      m.GetSubMesh(1).UnSetProperty(1);
    }
  }
  const NJIX::CMultiMeshUV& Mesh() { return library.GetMultiMesh(); }

  NJIX::CTalvoUV library;
  unsigned int diagonals = 0;
};

TEST_F(CProgressBarCountsTest, CountsOfEachKind)
{
  ASSERT_EQ(Mesh().GetVertsNB(), 16u);
  ASSERT_EQ(Mesh().GetSubMeshsNB(), 2u);
  EXPECT_EQ(diagonals, 12u);
  struct CCase {
    NJIX::PRIMTYPES kind;
    const char* title;
    std::string line;
  };
  const std::string edges = std::to_string(Mesh().GetEdgesNB());
  const CCase cases[] = {
      {NJIX::PRIMTYPE_VERT, "POINTS", "Selected: 3 | Hidden: 1 | Total: 16"},
      {NJIX::PRIMTYPE_EDGE, "EDGES", "Selected: 2 | Hidden: 1 | Total: " + edges},
      {NJIX::PRIMTYPE_TRI, "POLYGONS", "Total: 12"},
      {NJIX::PRIMTYPE_ISLAND, "ISLANDS", "Selected: 1 | Hidden: 1 | Total: 2"},
      {NJIX::PRIMTYPE_DEFAULT, "", ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.title);
    const CProgressBar::CCounts counts = CProgressBar::Counts(Mesh(), c.kind);
    EXPECT_EQ(counts.title, c.title);
    EXPECT_EQ(counts.line, c.line);
  }
}

TEST_F(CProgressBarCountsTest, TheCountsShowOnlyWhenIdleAndNotBusy)
{
  CProgressBar::CIdle idle{false, &Mesh(), NJIX::PRIMTYPE_VERT};
  auto* bar = new CProgressBar(panel, wxID_ANY, {}, wxDefaultPosition, wxSize(230, 40), [&] { return idle; });
  const auto lit = [&] {
    const wxImage image = Painted(bar);
    int count = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        count += widgettest::At(image, x, y) != *wxBLACK ? 1 : 0;
    return count;
  };
  // The task ends: the counts appear at once.
  now = 2000.0;
  EXPECT_TRUE(bar->SetValue(0.5));
  EXPECT_TRUE(bar->SetValue(1.0));
  EXPECT_GT(lit(), 0);
  idle.busy = true;
  EXPECT_EQ(lit(), 0);
  idle = {false, nullptr, NJIX::PRIMTYPE_VERT};
  EXPECT_EQ(lit(), 0);
}

}
