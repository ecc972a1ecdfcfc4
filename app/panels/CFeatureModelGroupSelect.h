#pragma once

#include "app/panels/NModelGroupSelect.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVersion.h"

#include <wx/event.h>
#include <wx/weakref.h>

#include <array>
#include <vector>

class wxListBox;

// The "Model Group Selector" window: lists the objects, materials, polygroups and smoothing groups
// the imported file carried, selects the primitives of the chosen rows, and distributes the islands
// of each chosen row into its own UV tile (then packs) or into a new island group. Everything goes
// through commands; names from the file only ever travel as values of the queued tables. Shown
// while "Vars.UI.Display.DialogPolygroupSelectionShown" is true; closing hides it. UI thread.
class CFeatureModelGroupSelect : public CFeaturePanel {
public:
  // Window ids of the plain Select and Append buttons: above every registered id, so that a click
  // never reads as a feature's event.
  static constexpr int kFirstButtonId = 31000;
  // The Select button of a list; its Append button is the next id.
  static constexpr int SelectButtonId(NModelGroupSelect::KINDS kind) { return kFirstButtonId + 2 * int(kind); }

  // Registers the 8 distribute buttons; with a parent, builds the window as a floating frame.
  CFeatureModelGroupSelect(wxWindow* parent, int id);
  ~CFeatureModelGroupSelect() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  wxWindow* GetWindow() const { return m_window.get(); }
  wxListBox* GetList(NModelGroupSelect::KINDS kind) const { return m_lists[std::size_t(kind)]; }

  // Refills the lists whose source changed since they were filled.
  void UpdateFromData(const NJIX::CRef& data) override;
  // The distribute buttons (751 to 758); other ids go to the base.
  void OnCommandEvent(CCommandEvent& event) override;
  // The plain buttons and the lists' double-clicks.
  void OnWindowEvent(wxCommandEvent& event);
  void OnCloseEvent(wxCloseEvent& event);

private:
  // The primitive type is one the window works in; otherwise the warning box.
  bool ModeAccepted() const;
  // The rows chosen in a list, ascending.
  std::vector<int> ChosenRows(NModelGroupSelect::KINDS kind) const;
  void Select(NModelGroupSelect::KINDS kind, bool reset);
  void DistributeInTiles(NModelGroupSelect::KINDS kind);
  void DistributeInGroups(NModelGroupSelect::KINDS kind);
  std::vector<std::vector<int>> IslandSets(NModelGroupSelect::KINDS kind) const;

  wxWeakRef<wxWindow> m_window;
  std::array<wxListBox*, 4> m_lists{};
  std::array<NJIX::CVersion, 4> m_filled;
};
