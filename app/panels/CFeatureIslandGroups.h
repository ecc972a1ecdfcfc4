#pragma once

#include "app/gl/CJIXGLMouseEvent.h"
#include "app/scripting/CMachine.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CBox3D.h"
#include "lib/core/CRef.h"

#include <wx/weakref.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CJIXGLWidget;
class wxMouseEvent;

// The "Island Groups" panel: creates, deletes and stacks island groups from the selected islands,
// takes islands out of their groups, and selects groups. It also owns the frames of every group
// and tile in the UV view (one GL widget each, rebuilt after every command): labels that select a
// group or its islands, and a ratio label that resizes the group's box when dragged. Stack Similar
// runs as a background job that chains the copy and the group commands. UI thread, except that
// job.
class CFeatureIslandGroups : public CFeaturePanel {
public:
  // --- construction: the twelve controls and the frames' mouse machine
  CFeatureIslandGroups();
  ~CFeatureIslandGroups() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  // Rebuilds the frames (the data is not used). Only the dragged frame while a resize runs: the
  // others cannot have changed.
  void UpdateFromData(const NJIX::CRef& data) override;
  // Always false: the frames follow every command, shown or not.
  bool Skipable() override { return false; }
  void OnCommandEvent(CCommandEvent& event) override;

  // --- the frames
  // The widget of one group (owned by the caller); the four indexes are the group's block, the
  // fourth has no role.
  std::unique_ptr<CJIXGLWidget> CreateGroupWidget(const NJIX::CRef& group, const std::string& name, unsigned labelIndex,
                                                  unsigned handleIndex, unsigned islandsIndex, unsigned spareIndex);
  // The frames' mouse handler: the event must be a CJIXGLMouseEvent (std::bad_cast otherwise).
  // Steps the machine and keeps the mouse while it is not in "Initial".
  void OnMouseEvent(wxMouseEvent& event);
  // The resize handle's press (0), drag (1) and release (2).
  void Handling(const CJIXGLMouseEvent& event, int step);
  // Type 0 select (replace), 1 add, 2 remove: the group, or its islands.
  void SelectGroupFrame(const CJIXGLMouseEvent& event, int type);
  void SelectGroupContent(const CJIXGLMouseEvent& event, int type);

  const CMachine<CJIXGLMouseEvent>& GetMachine() const { return m_machine; }
  // Widgets built by all the rebuilds so far (the drag rebuilds one, the others all).
  unsigned GetBuiltWidgetsNB() const { return m_builtWidgets; }

  // --- what the operations send (UI thread)
  // The selected islands of the event's viewport in island mode, else none.
  static std::vector<int> SelectedIslands(const CCommandEvent& event);
  // The paths of the selected groups that are not tiles, in walk order.
  static std::vector<std::string> SelectedGroupPaths();
  // The names of every group that is not a tile, the root's included, in walk order.
  static std::vector<std::string> GroupNames();
  // "RootGroup.Children." + the first free "G" name.
  static std::string FreshGroupPath();

  // What the stack-similar job needs, taken on the UI thread before it starts.
  struct SStackSimilarJob {
    NJIX::CRef copyParams;
  };
  static SStackSimilarJob PrepareStackSimilar(const CCommandEvent& event);
  // The job itself (the action thread): the copy, then one stack group per set of two or more
  // islands, each named on the UI thread once the one before exists.
  static void RunStackSimilar(const SStackSimilarJob& job);

private:
  // The group at list position i of the depth-first walk from the root: its name and dotted path.
  struct SListed {
    NJIX::CRef group;
    std::string name;
    std::string path;
  };
  static std::vector<SListed> GroupList();
  void BuildMachine();
  void RebuildAll();
  void RebuildOne(std::size_t position);
  // The listed group the event's index belongs to; null when it lies outside the list.
  const SListed* Picked(const CJIXGLMouseEvent& event, std::vector<SListed>& list) const;

  CMachine<CJIXGLMouseEvent> m_machine;
  // The press of a resize: window pixels and the box then; the position being dragged (0: none).
  int m_pressX = 0, m_pressY = 0;
  NJIX::CBox3D m_pressBox;
  std::size_t m_dragged = 0;
  // One widget per listed group from position 1 (index i - 1); m_glWidgets points at them.
  std::vector<std::unique_ptr<CJIXGLWidget>> m_widgets;
  unsigned m_builtWidgets = 0;
  wxWeakRef<wxWindow> m_window;
};
