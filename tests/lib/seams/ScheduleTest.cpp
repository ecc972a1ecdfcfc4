// The same input gives the same bytes whatever the schedule: the unfold, the optimise and the
// automatic seams on code-built meshes of large and small islands with holes, run at 1, 3 and 7
// threads with the pool's jitter hook holding the threads back before their claims at random
// (seeded), each run's UVs compared bit for bit with a run on one thread without it.
#include "SeamsFixtures.h"

#include "../flatten/FlattenFixtures.h"

#include "lib/core/NParallel.h"
#include "lib/files/CTaskImportExport.h"
#include "lib/flatten/CTaskOptimize.h"
#include "lib/flatten/CTaskUnfold.h"
#include "lib/seams/NAutoSeamsDefaults.h"
#include "lib/select/CTaskCutWeld.h"
#include "lib/select/CTaskSelect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace NJIX;
using namespace NJIX::NSeamsFixtures;

// A gently bent square sheet of side × side quads with a square hole of 2 × 2 quads in every
// fourth row and column of quads, away from the border.
F::SFaceList HoledSheet(unsigned int side)
{
  F::SFaceList out;
  for (unsigned int j = 0; j <= side; ++j)
    for (unsigned int i = 0; i <= side; ++i) {
      const double x = double(i) / side, y = double(j) / side;
      out.points.emplace_back(x, y, 0.2 * std::sin(3.0 * x) * std::cos(2.0 * y));
    }
  const auto at = [side](unsigned int i, unsigned int j) { return j * (side + 1) + i; };
  const auto inHole = [side](unsigned int i, unsigned int j) {
    return i >= 2 && j >= 2 && i + 2 < side && j + 2 < side && i % 4 < 2 && j % 4 < 2;
  };
  for (unsigned int j = 0; j < side; ++j)
    for (unsigned int i = 0; i < side; ++i)
      if (!inHole(i, j))
        out.polys.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return out;
}

// Islands of every kind the unfold schedules otherwise: two ramps whose flat layout crosses
// itself (their border relaxes, started beside the rounds or after the walk), a sheet with holes,
// a spherical cap, and small pieces unfolded beside the larger ones.
F::SFaceList UnfoldIslands()
{
  using F::Joined;
  using F::Moved;
  return Joined(Joined(Joined(NFlattenFixtures::Ramp(200, false, 1.08, 6),
                              Moved(NFlattenFixtures::Ramp(66, false, 1.1, 3), CVector3(4, 0, 0))),
                       Joined(Moved(HoledSheet(24), CVector3(0, 4, 0)),
                              Moved(NFlattenFixtures::Dome(8, 24, true), CVector3(4, 4, 0)))),
                Joined(Moved(F::QuadGrid(3, 3), CVector3(8, 0, 0)), Moved(F::Fan(7, false), CVector3(8, 4, 0))));
}

// A closed torus, an open tube and a sheet with holes, for the automatic seams.
F::SFaceList SeamsIslands()
{
  using F::Joined;
  using F::Moved;
  return Joined(Joined(F::Torus(32, 16), Moved(F::Cylinder(16, 8, 1.0, 3.0), CVector3(6, 0, 0))),
                Moved(HoledSheet(16), CVector3(0, 6, 0)));
}

class ScheduleTest : public CSeamsLibraryTest
{
protected:
  void TearDown() override
  {
    NParallel::Testing::ForcedThreads() = 0;
    NParallel::Testing::ScheduleJitter() = 0;
    CTaskUnfold::Testing::SetLargeIslandTris(0);
    CTaskUnfold::Testing::SetWholeAheadTris(0);
  }
  CRef Run(CTask* task)
  {
    CDataRepport report;
    const CRef result = library.Do(CRef(task), report);
    EXPECT_FALSE(CTalvoUV::HasError(result)) << CTalvoUV::GetErrorString(result);
    return result;
  }
  // Every vertex's UVW of the mesh as bits, in the mesh's order.
  std::vector<std::uint64_t> Bits()
  {
    std::vector<std::uint64_t> bits;
    for (unsigned int v = 0; v < Mesh().GetVertsNB(); ++v) {
      const CVector3& uvw = Mesh().GetVert(v).GetUVW();
      for (const double d : {uvw.x, uvw.y, uvw.z}) {
        std::uint64_t b = 0;
        std::memcpy(&b, &d, sizeof b);
        bits.push_back(b);
      }
    }
    return bits;
  }
  // road run on faces freshly loaded under each schedule; every run's bits those of the first.
  void ExpectTheSameBitsUnderEverySchedule(const F::SFaceList& faces, const std::function<void()>& road)
  {
    struct SSchedule
    {
      unsigned int threads;
      std::uint64_t jitterSeed;
    };
    const SSchedule schedules[] = {{1, 0}, {3, 1}, {7, 2}, {7, 3}, {1, 4}};
    std::vector<std::uint64_t> first;
    for (const SSchedule& schedule : schedules) {
      SCOPED_TRACE(testing::Message() << schedule.threads << " threads, jitter seed " << schedule.jitterSeed);
      Load(faces);
      NParallel::Testing::ForcedThreads() = schedule.threads;
      NParallel::Testing::ScheduleJitter() = schedule.jitterSeed;
      road();
      NParallel::Testing::ScheduleJitter() = 0;
      NParallel::Testing::ForcedThreads() = 0;
      const std::vector<std::uint64_t> bits = Bits();
      ASSERT_FALSE(bits.empty());
      if (first.empty()) {
        first = bits;
        continue;
      }
      ASSERT_EQ(bits.size(), first.size());
      std::size_t differing = 0;
      for (std::size_t k = 0; k < bits.size(); ++k)
        differing += bits[k] != first[k] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << "of " << bits.size() << " coordinates";
    }
  }
  static CRef Switches(bool watched)
  {
    CRef params(VT_TABLE);
    params->Add("TriangleFlips", CRef(watched));
    params->Add("BorderIntersections", CRef(watched));
    return params;
  }
};

// Unfold then optimise, with flips and overlaps watched and with the defaults. The larger islands
// count as large (their vertex orders and solvers found ahead on the pool, their walks ahead), and
// every pooled island whose layout crosses starts its whole relax beside its rounds.
TEST_F(ScheduleTest, TheUnfoldAndTheOptimiseGiveTheSameBitsUnderEverySchedule)
{
  CTaskUnfold::Testing::SetLargeIslandTris(1000);
  CTaskUnfold::Testing::SetWholeAheadTris(1);
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "flips and overlaps watched" : "defaults");
    CTaskUnfold::Testing::ResetCounters();
    ExpectTheSameBitsUnderEverySchedule(UnfoldIslands(), [&] {
      Run(new CTaskUnfold(Switches(watched)));
      Run(new CTaskOptimize(Switches(watched)));
    });
    // The runs on several threads took the paths whose timing varies: relaxes started beside
    // the rounds, walks gone ahead.
    if (watched) {
      EXPECT_GE(CTaskUnfold::Testing::BarrierRelaxesNB(), 5u);
      EXPECT_GT(CTaskUnfold::Testing::WholeRelaxesAheadNB(), 0u);
      EXPECT_GT(CTaskUnfold::Testing::WalksAheadNB(), 0u);
    }
  }
}

// The automatic seams panel's sequence with its default options: select, cut, load of the kept UVs.
TEST_F(ScheduleTest, TheAutomaticSeamsGiveTheSameBitsUnderEverySchedule)
{
  ExpectTheSameBitsUnderEverySchedule(SeamsIslands(), [&] {
    Run(new CTaskSelect(NAutoSeamsDefaults::PeltKeys()));
    CRef cut(VT_TABLE);
    cut->Add("PrimType", CRef(std::string("Edge")));
    Run(new CTaskCut(cut));
    CRef load(VT_TABLE);
    load->Add("Data.CoordsUVWInternalPath", CRef(std::string("Mesh.Tmp.AutoSelect.UVW")));
    Run(new CTaskImport(load));
  });
}

}  // namespace
