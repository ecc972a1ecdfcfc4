#pragma once

#include "lib/seams/CSegStep.h"
#include "lib/seams/CSpectralSegmentation.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NJIX {

// "Split": cuts an island that is still not good into parts: by quasi-developable charts (at most
// two) or by a spectral split, whichever "Auto.SplitMethod" puts first ("Mosaic", else spectral
// first; a large island far below the thresholds in four, below), and when both find nothing by
// one edge from the border inward.
class CSegStepSplit : public CSegStep
{
public:
  CSegStepSplit();
  ~CSegStepSplit() override;

  // Solves the spectral splits of the pass's islands at once.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  void End(CMultiMeshUV& mesh, CVal& params) override;
  // Islands of more than one polygon rated bad in quality or overlaps.
  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;

  // The splits the pass takes first: a step before it (the flatten step) may add and solve the
  // islands it expects to come here, while it works; the pass solves only the others. Cleared at
  // the end of every pass.
  const std::shared_ptr<CSpectralSegmentation::CBatch>& SpectralSplits() const { return m_spectral; }
  // The eigenvectors a pass's spectral splits solve for, when they are tried first; else 0.
  static int SpectralFirstVectors(const CVal& params);

  // A large island whose layout lies far below a stretch or worst-angle threshold is split in
  // four in one pass: each side of its spectral split is split again as if cut already, since
  // both would fail and come back split in two. Only when the spectral split comes first.
  static constexpr unsigned int kFourWayTris = 10000;
  static constexpr double kFourWayShare = 0.5;
  // Whether the island's split goes in four (above).
  static bool InFour(const CSubMesh& island, CVal& params);
  // Its two halves: the island's size and layout allow it; the measures of that layout call for it.
  static bool MayGoInFour(const CSubMesh& island);
  static bool InFour(const double measures[4], const double thresholds[4]);
  struct Testing
  {
    // With false, every split goes in two.
    static void SetInFour(bool inFour);
  };

  std::vector<unsigned int> UseMosaic(CSubMesh& island, CVal& params, CProgress& progress);
  std::vector<unsigned int> UseSpectral(CSubMesh& island, CProgress& progress, CVal& params);

protected:
  // Every island the pass will split by the spectral split first, solved side by side (with the
  // sides of those it splits in four): the pass then waits for its largest island instead of their
  // sum. The splits are the same.
  void SolveSpectralSplits(const CMultiMeshUV& mesh, CVal& params);

private:
  // InFour, as the pass's Begin found it for the islands it added to the splits.
  bool InFourOf(const CSubMesh& island, CVal& params) const;

  std::shared_ptr<CSpectralSegmentation::CBatch> m_spectral;
  // By island id: polygon count and InFour at the pass's Begin.
  std::unordered_map<unsigned int, std::pair<unsigned int, bool>> m_inFour;
};

// A split step for the islands whose UV extent is more than the length ratio times the mean
// extent; it runs again while such islands remain, at most six passes in a row.
class CSegStepSplitSize : public CSegStepSplit
{
public:
  explicit CSegStepSplitSize(double lengthRatio);
  ~CSegStepSplitSize() override;

  // Flags the islands of at least two polygons whose extent is strictly above ratio x mean.
  void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges) override;
  bool Condition(const CSubMesh& island) const override;
  // The same index while an island was flagged, until Begin has run more than five times.
  int Next(int index) const override;

  const std::vector<bool>& GetFlags() const { return m_flags; }

private:
  double m_lengthRatio;
  std::vector<bool> m_flags;
  std::uint32_t m_begins = 0;
  std::uint32_t m_maxBegins = 5;
};

// "Jumper": processes no island; sends the run back by the offset while polygons remain not good
// (overlap states with bit 1 of the conditions, quality with bit 2), until its passes exceed the
// maximum.
class CSegStepJump : public CSegStep
{
public:
  enum E_JUMP_CONDITIONS : std::uint32_t { JUMP_ON_OVERLAPS = 0x1, JUMP_ON_QUALITY = 0x2 };

  CSegStepJump(int offset, int maximum, E_JUMP_CONDITIONS conditions);
  ~CSegStepJump() override;

  bool Condition(const CSubMesh& island) const override;
  std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) override;
  int Next(int index) const override;

private:
  std::int32_t m_offset;
  std::uint32_t m_maximum;
  std::uint32_t m_conditions;
};

}
