#include "lib/files/NReadAhead.h"
#include "lib/core/CTable.h"
#include "lib/core/NStageClock.h"

#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace NJIX::NReadAhead {

namespace {

// What identifies the file's bytes: a file replaced, rewritten or touched differs.
struct SFileStamp
{
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long seconds = 0;
  long nanoseconds = 0;
  bool valid = false;

  bool operator==(const SFileStamp& other) const = default;
};

SFileStamp StampOf(const std::string& path)
{
  struct stat info {};
  SFileStamp stamp;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return stamp;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.seconds = info.st_mtim.tv_sec;
  stamp.nanoseconds = info.st_mtim.tv_nsec;
  stamp.valid = true;
  return stamp;
}

bool NamesObj(const std::string& path)
{
  if (path.size() < 4)
    return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".obj";
}

struct SRead
{
  std::string path;
  NGeo::UP_AXIS upAxis = NGeo::UP_AXIS::y;
  CMeshIO io;
  int code = -1;
  std::shared_ptr<CMeshUV::SImportPlan> plan;
  // The import task's parameters the meshes are built for, given at the start or later (then
  // paramsGiven says so, under waitMutex); and the meshes.
  CRef params;
  bool paramsLater = false;
  bool paramsGiven = false;
  std::mutex waitMutex;
  std::condition_variable paramsCome;
  std::shared_ptr<CTaskImport::SBuilt> built;
  SFileStamp before;
  SFileStamp after;
  std::thread thread;

  // Ends a wait for the parameters: those given (if any) go to the thread.
  void GiveParams(const CRef* given)
  {
    {
      const std::lock_guard<std::mutex> lock(waitMutex);
      if (paramsGiven)
        return;
      if (given != nullptr && *given)
        params = CRef((*given)->Clone());
      paramsGiven = true;
    }
    paramsCome.notify_all();
  }
};

// The started read; its thread is joined before the read is looked at or dropped, and at exit
// should nothing take it.
struct SSlot
{
  std::mutex mutex;
  std::unique_ptr<SRead> read;
  ~SSlot()
  {
    // A read still waiting for its parameters (the program ended before its start-up) gets none.
    if (read)
      read->GiveParams(nullptr);
    if (read && read->thread.joinable())
      read->thread.join();
  }
};

// Whether two import parameter tables ask for the same build: the same entries, those whose
// names begin with "__" (the caller's own marks, which the import does not read) left aside.
bool SameBuild(const CVal& a, const CVal& b)
{
  if (!a.IsTable() || !b.IsTable())
    return a == b;
  const auto entries = [](const CVal& table) {
    std::vector<std::pair<std::string, const CVal*>> out;
    const CTable& entries = table.GetTable();
    for (std::size_t i = 0; i < entries.Size(); ++i)
      if (entries.GetNameAt(i).rfind("__", 0) != 0 && entries.GetAt(i))
        out.emplace_back(entries.GetNameAt(i), entries.GetAt(i).Ptr());
    return out;
  };
  const auto left = entries(a);
  const auto right = entries(b);
  if (left.size() != right.size())
    return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (left[i].first != right[i].first || !(*left[i].second == *right[i].second))
      return false;
  return true;
}

std::atomic<unsigned int> g_taken{0};
std::atomic<unsigned int> g_takenBuilt{0};

SSlot& Slot()
{
  static SSlot slot;
  return slot;
}

std::unique_ptr<SRead> Release()
{
  SSlot& slot = Slot();
  std::unique_ptr<SRead> read;
  {
    const std::lock_guard<std::mutex> lock(slot.mutex);
    read = std::move(slot.read);
  }
  if (read)
    read->GiveParams(nullptr);
  if (read && read->thread.joinable())
    read->thread.join();
  return read;
}

}

void Start(const std::string& path, NGeo::UP_AXIS upAxis, const CRef& importParams, bool paramsLater)
{
  Drop();
  if (!NamesObj(path))
    return;
  auto read = std::make_unique<SRead>();
  read->path = path;
  read->upAxis = upAxis;
  // A copy of its own: the thread reads it while the caller goes on with the original.
  if (importParams)
    read->params = CRef(importParams->Clone());
  read->paramsLater = paramsLater;
  read->paramsGiven = !paramsLater;
  SRead* const target = read.get();
  SSlot& slot = Slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  target->thread = std::thread([target] {
    try {
      target->before = StampOf(target->path);
      if (!target->before.valid)
        return;
      NStageClock::Mark("read-ahead");
      target->code = target->io.LoadOBJFile(target->path.c_str(), target->upAxis, nullptr);
      target->after = StampOf(target->path);
      NStageClock::Mark("read-ahead: done");
      // What the import would work out from the lists alone, before any record.
      if (target->code == 0 && target->before == target->after)
        target->plan = CMeshUV::PlanImport(target->io.m_Positions, target->io.m_Polygons);
      NStageClock::Mark("read-ahead: planned");
      if (target->paramsLater) {
        std::unique_lock<std::mutex> lock(target->waitMutex);
        target->paramsCome.wait(lock, [target] { return target->paramsGiven; });
      }
      // The build takes the plan; should it fail, the import in turn works alone.
      if (target->code == 0 && target->before == target->after && target->params) {
        target->built = CTaskImport::BuildAside(*target->params, target->io, target->plan.get());
        NStageClock::Mark("read-ahead: built");
      }
    } catch (...) {
      // The import reads the file itself and reports what it meets.
      target->code = -1;
    }
  });
  slot.read = std::move(read);
}

bool Take(const std::string& path, NGeo::UP_AXIS upAxis, CMeshIO& io, std::shared_ptr<CMeshUV::SImportPlan>* plan,
          const CVal* importParams, std::shared_ptr<CTaskImport::SBuilt>* built)
{
  const std::unique_ptr<SRead> read = Release();
  if (!read || read->path != path || read->upAxis != upAxis || read->code != 0 || !read->before.valid ||
      !(read->before == read->after) || !(StampOf(path) == read->before))
    return false;
  // The large arrays are handed over, the rest copied: the same data as a copy of the whole. A
  // moved array keeps its storage, which the plan names.
  CMeshIO& source = read->io;
  std::vector<CVector3> positions = std::move(source.m_Positions);
  std::vector<CVector3> normals = std::move(source.m_Normals);
  std::vector<CMeshIOBase::CPolygon> polygons = std::move(source.m_Polygons);
  std::vector<CMeshIOBase::CPolygon> normalPolygons = std::move(source.m_NormalPolygons);
  std::vector<CMeshIOBase::CUVSet> sets = std::move(source.m_UVSets);
  io = source;
  io.m_Positions = std::move(positions);
  io.m_Normals = std::move(normals);
  io.m_Polygons = std::move(polygons);
  io.m_NormalPolygons = std::move(normalPolygons);
  io.m_UVSets = std::move(sets);
  if (plan != nullptr)
    *plan = std::move(read->plan);
  if (built != nullptr && read->built && importParams != nullptr && SameBuild(*read->built->params, *importParams)) {
    *built = std::move(read->built);
    ++g_takenBuilt;
  }
  ++g_taken;
  return true;
}

void BuildFor(const CRef& importParams)
{
  SSlot& slot = Slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.read)
    slot.read->GiveParams(&importParams);
}

void Drop()
{
  Release();
}

namespace Testing {

unsigned int Taken()
{
  return g_taken.load();
}

unsigned int TakenBuilt()
{
  return g_takenBuilt.load();
}

void Finish()
{
  SSlot& slot = Slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.read && slot.read->thread.joinable())
    slot.read->thread.join();
}

}

}
