#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace NJIX {

class CMultiMeshUV;
class CProgress;
class CSerialSegment;
class CSubMesh;
class CVal;

// Rating of one polygon of the working mesh: unrated counts as not good everywhere.
enum PState : std::uint32_t { PSTATE_UNRATED = 0, PSTATE_GOOD = 1, PSTATE_BAD = 2 };

// One step of the automatic seam pipeline (CSerialSegment): looks at the islands of the working
// mesh one at a time and returns island-local edges to cut; it never cuts itself. The pipeline
// calls, per pass: BeginBase (then Begin), Execute on every island whose Condition holds, the cut,
// EndBase (then End), then Next for the index of the following step. Counters live for the whole
// run: passes counts every visit of the run loop, repeated visits included.
class CSegStep
{
public:
  // --- construction
  // The name shows in the status text and the reports; the flag has no effect.
  CSegStep(const std::string& name, bool unused);
  virtual ~CSegStep();
  CSegStep(const CSegStep&) = delete;
  CSegStep& operator=(const CSegStep&) = delete;

  // --- the step's own operations (defaults in brackets)
  // Start of each pass, given the run's set of cut edges (working-mesh ids), which a step may
  // change. [nothing]
  virtual void Begin(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges);
  // Common end of a pass: passes + 1, the step's End, the pass line with "Auto.LogLevel" above 0.
  virtual void EndBase(CMultiMeshUV& mesh, CVal& params);
  // A step's own end of pass. [nothing]
  virtual void End(CMultiMeshUV& mesh, CVal& params);
  // Runs on one island; answers island-local edge ids to cut.
  virtual std::vector<unsigned int> Execute(CSubMesh& island, CProgress& progress, CVal& params) = 0;
  // Whether Execute runs on this island in this pass. [true]
  virtual bool Condition(const CSubMesh& island) const;
  // Index of the step after this one, given this step's index; below 0 or past the last step
  // ends the run. [index + 1]
  virtual int Next(int index) const;
  // "%-15s %10ds %10de\n" with the name, the time and the edge count (totals or last run), then
  // Report with the same flag.
  virtual std::string ReportBase(bool totals) const;
  // Text appended to the report lines. [empty]
  virtual std::string Report(bool totals) const;

  // --- pass bookkeeping
  // Common start of a pass: processed and last edges to 0, islands at begin noted, the pass line
  // with "Auto.LogLevel" above 0, then Begin.
  void BeginBase(CMultiMeshUV& mesh, CVal& params, std::unordered_set<unsigned int>& cutEdges);
  // Execute with the bookkeeping of one run: processed + 1, processor time and edge counts.
  std::vector<unsigned int> ExecuteBase(CSubMesh& island, CProgress& progress, CVal& params);

  // --- the owner's state arrays, for the island's polygons
  void SetUniformQ(const CSubMesh& island, PState state);
  void SetUniformOverlapState(const CSubMesh& island, PState state);
  // Some polygon of the island is not good in quality (overlaps); stops at the first one.
  bool BadQ(const CSubMesh& island) const;
  bool BadOverlap(const CSubMesh& island) const;

  // --- access
  const std::string& GetName() const { return m_name; }
  CSerialSegment* GetOwner() const { return m_owner; }
  // Set by CSerialSegment::PushStep.
  void SetOwner(CSerialSegment* owner) { m_owner = owner; }
  unsigned int GetIslandsAtBegin() const { return m_islandsAtBegin; }
  int GetProcessed() const { return m_processed; }
  int GetPasses() const { return m_passes; }
  // Processor seconds of the latest run on one island, and of all runs.
  double GetLastTime() const { return m_lastTime; }
  double GetTotalTime() const { return m_totalTime; }
  // Edges returned by the latest run on one island (0 when a pass begins), and by all runs.
  int GetLastEdges() const { return m_lastEdges; }
  int GetTotalEdges() const { return m_totalEdges; }

protected:
  // Writes one line through the log callback of the library above the mesh, at debug level.
  static void Log(const CMultiMeshUV& mesh, const std::string& text);
  // "Auto.LogLevel" is present and above 0.
  static bool PassLogging(const CVal& params);
  // A step that ends its own repeats sets the count it is compared against.
  void SetPasses(int passes) { m_passes = passes; }

private:
  friend class CSerialSegment;
  // The bookkeeping of one run, shared by ExecuteBase and the run loop.
  void Account(double seconds, std::size_t edges);

  std::string m_name;
  CSerialSegment* m_owner = nullptr;
  unsigned int m_islandsAtBegin = 0;
  int m_processed = 0;
  int m_passes = 0;
  double m_lastTime = 0.0;
  double m_totalTime = 0.0;
  int m_lastEdges = 0;
  int m_totalEdges = 0;
};

}
