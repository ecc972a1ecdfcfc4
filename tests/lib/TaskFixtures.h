#pragma once

// Shared pieces of the library and task tests: a library holding a mesh of two separate quads
// (islands 0 and 1), a task whose body is given as a function, and a listener that writes what it
// hears into a shared log.

#include "tests/lib/Fixtures.h"

#include "lib/core/CEventListener.h"
#include "lib/islands/CMultiMeshUV.h"
#include "lib/islands/CSubMeshUV.h"
#include "lib/library/CTalvoUV.h"
#include "lib/library/CTask.h"
#include "lib/library/CTaskInit.h"
#include "lib/mesh/CVertexUV.h"
#include "lib/core/TaskConstants.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace NJIX::NTaskFixtures {

// A task whose Do runs the base Do, then `body`, then the base EndDo. Copies share the body.
class CProbeTask : public CTask {
public:
  using Body = std::function<void(CTalvoUV&, CProbeTask&)>;

  CProbeTask(TASKDATAS kinds, std::string name, bool undoAble, Body body = {})
      : CTask(kinds, std::move(name), undoAble), m_body(std::move(body)) {}
  CProbeTask(const CProbeTask& other) = default;
  CProbeTask& operator=(const CProbeTask& other) = default;
  CVal* Clone() const override {
    CProbeTask* const clone = new CProbeTask(*this);
    clone->SetParentPtr(nullptr);
    return clone;
  }
  void Do(CTalvoUV& library) override {
    CTask::Do(library);
    if (m_body) m_body(library, *this);
    CTask::EndDo(library);
  }
  void Update(CTalvoUV& library, CRef data) override {
    ++updates;
    lastData = std::move(data);
    CTask::Update(library, lastData);
  }

  int updates = 0;
  CRef lastData;

private:
  Body m_body;
};

// Writes "<tag>:<event>:<task name>" lines into a shared log; throws from the events named in
// `throwOn`.
class CRecordingListener : public CEventListener {
public:
  CRecordingListener(std::shared_ptr<std::vector<std::string>> log, std::string tag)
      : m_log(std::move(log)), m_tag(std::move(tag)) {}
  CRecordingListener(const CRecordingListener& other) = default;
  CVal* Clone() const override {
    CRecordingListener* const clone = new CRecordingListener(*this);
    clone->SetParentPtr(nullptr);
    return clone;
  }
  void OnEventBeforeTask(CTalvoUV&, CTask* task) override { Hear("before", task); }
  void OnEventAfterTask(CTalvoUV&, CTask* task, CDataRepport& report) override {
    Hear("after", task);
    lastReportIslands = report.SubMeshRepports.size();
  }
  void OnEventUndo(CTalvoUV&, CTask* task) override { Hear("undo", task); }
  void OnEventRedo(CTalvoUV&, CTask* task) override { Hear("redo", task); }

  std::string throwOn;
  std::size_t lastReportIslands = 0;

private:
  void Hear(const std::string& event, CTask* task) {
    m_log->push_back(m_tag + ":" + event + ":" + (task != nullptr ? task->GetName() : "?"));
    if (event == throwOn) throw CEx("listener " + m_tag + " failed on " + event);
  }
  std::shared_ptr<std::vector<std::string>> m_log;
  std::string m_tag;
};

// Two unit quads side by side with a gap: island 0 spans x 0..1, island 1 spans x 3..4.
inline NFixtures::SFaceList TwoQuads() {
  NFixtures::SFaceList out;
  out.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}};
  out.polys = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  return out;
}

// The UVW of every vertex of an island, in local order.
inline std::vector<CVector3> IslandUVs(const CTalvoUV& library, unsigned island) {
  const CSubMesh& sub = library.GetMultiMesh().GetSubMesh(island);
  std::vector<CVector3> uvs;
  for (unsigned k = 0; k < sub.GetVertsNB(); ++k) uvs.push_back(sub.GetVert(k).GetUVW());
  return uvs;
}

// Moves every vertex of an island by `offset` in UV.
inline void MoveIsland(CTalvoUV& library, unsigned island, const CVector3& offset) {
  CSubMesh& sub = library.GetMultiMesh().GetSubMesh(island);
  for (unsigned k = 0; k < sub.GetVertsNB(); ++k) {
    CVertexUV& vertex = sub.GetVert(k);
    vertex.SetUVW(vertex.GetUVW() + offset);
  }
}

// The tiny UV-moving task: moves one island by an offset, with a coordinate snapshot.
inline CRef MoveTask(unsigned island, const CVector3& offset, const std::string& name = "Move") {
  return CRef(new CProbeTask(TASKDATA_COORDS, name, true,
                             [island, offset](CTalvoUV& library, CProbeTask&) { MoveIsland(library, island, offset); }));
}

inline CRef InitTask(int undoHistorySize) {
  CRef params(VT_TABLE);
  params->Add("UndoHistorySize", CRef(undoHistorySize));
  return CRef(new CTaskInit(params));
}

// A library holding TwoQuads, with its islands built and its default listeners.
class CLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    CMultiMeshUV& mesh = library.GetMultiMesh();
    ASSERT_EQ(NFixtures::BuildMesh(mesh, TwoQuads()), 0u);
    mesh.Upgrade(false);
    ASSERT_EQ(mesh.GetSubMeshsNB(), 2u);
  }
  // Runs the initialisation task with that history size.
  void Initialise(int undoHistorySize) {
    CDataRepport report;
    library.Do(InitTask(undoHistorySize), report);
  }
  CTalvoUV& Lib() { return library; }

  CTalvoUV library;
};

}  // namespace NJIX::NTaskFixtures
