#pragma once

#include "app/panels/NExporterModel.h"
#include "app/widgets/CFeaturePanel.h"
#include "lib/core/CVersion.h"

#include <wx/event.h>
#include <wx/filename.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

class wxStaticText;

// The exporter dialog ("File Exporter Dialog"): the output path, the tiles that get stamps, the
// stamp size and resolution, the five outputs with their names, and the button that runs the
// export. After every command it renames the outputs and keeps the stamp size consistent with the
// ratio and units (NExporterModel); a run checks the folder and every target before it writes or
// queues anything, asks once before replacing existing files, and reports every failure. UI thread.
class CFeatureExporter : public CFeaturePanel {
public:
  // Registers the 29 controls; with a parent, builds the window as a floating frame.
  CFeatureExporter(wxWindow* parent, int id);
  ~CFeatureExporter() override;

  wxWindow* CreateWindow(wxWindow* parent, int id, WIN_TYPES kind, const wxSize& size, const wxString& title) override;
  wxWindow* GetWindow() const { return m_window.get(); }

  // Naming and size keeping (the data is not used).
  void UpdateFromData(const NJIX::CRef& data) override;
  // Export (620) and the file browser (630); the other controls act through their binders.
  void OnCommandEvent(CCommandEvent& event) override;
  void OnCloseEvent(wxCloseEvent& event);

  // The run: the cropped OBJ, the UV-in-3D OBJ, the crop-box text and the stamps of each tile.
  void ExportFiles(wxCommandEvent& event);
  // Whether the file may be written: true when it does not exist; otherwise the user is asked,
  // and a file that cannot be written is reported and refused.
  bool IsFileNameOk(const wxFileName& file);
  // The same for every target of a run at once: the folders and targets are checked, every problem
  // is reported in one box, and one question lists the files that exist.
  bool AreFilesOk(const std::vector<std::string>& targets);

  // The size line shown under the dimensions (pixels and points of one stamp).
  std::string GetStampSizeText() const;

  // Stands in for the toolkit's save-file selector when set (tests); "" is Cancel.
  std::function<std::string()> chooseBasePath;

private:
  std::string ChooseBasePath();
  void Browse();
  void Rename();
  void KeepSize();

  wxWeakRef<wxWindow> m_window;
  wxStaticText* m_stampSize = nullptr;
  NJIX::CVersion m_pathVersion;
  NJIX::CVersion m_tileDisplayVersion;
  NJIX::CVersion m_widthVersion;
  NJIX::CVersion m_heightVersion;
  NExporterModel::CSizeMemory m_sizeMemory;
};
