/*
 * Answers the core's file questions with modal toolkit dialogs, so a call returns only once the
 * user has chosen. Text crosses as UTF-8 both ways: ToWx on the way in, utf8_string() on the way
 * out. The unattended flag, fixed at construction, is tested before a dialog is built; reading the
 * clipboard asks nothing and ignores it.
 */
#include "app/gui/CWxFileDialogs.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

namespace {

wxString ToWx(const std::string& text)
{
  // Bytes that are not valid UTF-8 give an empty string, not an error.
  return wxString::FromUTF8(text);
}

}

CWxFileDialogs::CWxFileDialogs(wxWindow* frame, bool unattended) : m_frame(frame), m_unattended(unattended) {}

std::optional<std::string> CWxFileDialogs::AskOpenPath(const std::string& defaultFile, const std::string& filter)
{
  if (m_unattended)
    return std::nullopt;
  wxFileDialog dialog(m_frame.get(), "File Load", "", ToWx(defaultFile), ToWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  if (dialog.ShowModal() != wxID_OK)
    return std::nullopt;
  return dialog.GetPath().utf8_string();
}

std::optional<CAppFileDialogs::CSaveChoice> CWxFileDialogs::AskSavePath(const std::string& folder,
                                                                         const std::string& name,
                                                                         const std::string& filter, int filterIndex)
{
  if (m_unattended)
    return std::nullopt;
  wxFileDialog dialog(nullptr, "File Save As", ToWx(folder), ToWx(name), ToWx(filter),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
  // The index counts from 0 in the filter list, here and in the returned choice: 1 is the second
  // filter.
  dialog.SetFilterIndex(filterIndex);
  if (dialog.ShowModal() == wxID_CANCEL)
    return std::nullopt;
  return CSaveChoice{dialog.GetPath().utf8_string(), dialog.GetFilterIndex()};
}

std::string CWxFileDialogs::AskTexturePath(const std::string& message, const std::string& filter)
{
  if (m_unattended)
    return "";
  // Cancelling gives an empty string, so callers test for that rather than for nullopt.
  return wxFileSelector(ToWx(message), "", "", "", ToWx(filter), wxFD_OPEN, nullptr).utf8_string();
}

std::optional<std::string> CWxFileDialogs::ClipboardText()
{
  // No value means the clipboard could not be opened; opened without text, it gives an empty
  // string.
  if (!wxTheClipboard->Open())
    return std::nullopt;
  std::string text;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data))
      text = data.GetText().utf8_string();
  }
  // Every path after a successful Open must reach this, or the clipboard stays held.
  wxTheClipboard->Close();
  return text;
}

CAppFileDialogs::ANSWERS CWxFileDialogs::AskYesNoCancel(const std::string& caption, const std::string& text)
{
  // Unattended, the safe answer: keep the work and do nothing.
  if (m_unattended)
    return ANSWER_CANCEL;
  wxMessageDialog dialog(nullptr, ToWx(text), ToWx(caption), wxYES_NO | wxCANCEL | wxICON_WARNING);
  switch (dialog.ShowModal()) {
  case wxID_YES:
    return ANSWER_YES;
  case wxID_NO:
    return ANSWER_NO;
  default:
    return ANSWER_CANCEL;
  }
}
