#pragma once

class CApp;
class wxFrame;

// Wiring of the file actions into the main frame: the toolkit's dialogs and clipboard for the
// application and the frame's menu items of the file group. UI thread, once the frame exists.
namespace WxFileEvents {

// While the application is busy (a command queued, running or unpublished, or a script running),
// the items do nothing. In unattended runs every dialog counts as cancelled.
void Bind(CApp& app, wxFrame& frame, bool unattended);

}
