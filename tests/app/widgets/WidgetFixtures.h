#pragma once

// A shown frame with a panel for the owner-drawn controls, the command events that reach the panel,
// mouse events sent as the toolkit sends them, and a control painted into a picture.

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/tglbtn.h>

#include <string>
#include <vector>

namespace widgettest {

// One command event that reached the panel.
struct CSent {
  wxEventType type;
  int id;
  int integer;
  bool operator==(const CSent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CSent& sent)
{
  return out << "{type " << sent.type << ", id " << sent.id << ", " << sent.integer << "}";
}

class CControlTest : public ::testing::Test {
protected:
  CControlTest()
  {
    frame = new wxFrame(nullptr, wxID_ANY, "controls", wxDefaultPosition, wxSize(300, 200));
    panel = new wxPanel(frame, wxID_ANY);
    panel->SetBackgroundColour(wxColour(40, 40, 40));
    panel->SetForegroundColour(wxColour(170, 170, 170));
    const auto record = [this](wxCommandEvent& event) {
      sent.push_back({event.GetEventType(), event.GetId(), event.GetInt()});
    };
    panel->Bind(wxEVT_BUTTON, record);
    panel->Bind(wxEVT_TOGGLEBUTTON, record);
    panel->Bind(wxEVT_CHECKBOX, record);
    frame->Show();
  }
  ~CControlTest() override { frame->Destroy(); }

  // Sends a mouse event to `window` the way the toolkit does; whether a handler took it (not
  // skipped).
  static bool Mouse(wxWindow* window, wxEventType type)
  {
    wxMouseEvent event(type);
    event.SetEventObject(window);
    event.SetId(window->GetId());
    event.SetPosition(wxPoint(2, 2));
    return window->GetEventHandler()->ProcessEvent(event);
  }
  static void Mouse(wxWindow* window, const std::vector<wxEventType>& types)
  {
    for (const wxEventType type : types)
      Mouse(window, type);
  }

  // What a control paints, at its own size, through its Draw(dc).
  template <class Control>
  static wxImage Painted(Control* control)
  {
    const wxSize size = control->GetSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
      wxMemoryDC dc(bitmap);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      control->Draw(dc);
    }
    return bitmap.ConvertToImage();
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  std::vector<CSent> sent;
};

inline wxColour At(const wxImage& image, int x, int y)
{
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

}
