// Writes the program's manual into "<folder>/doc": "index.html" from the registered features (every
// panel, control, hotkey, scripting name and help text), and the how-to and issue pages the help
// items open. The build runs it and puts the folder beside the executable.
//
//   talvo_make_manual <folder>
#include "app/base/CAppPort.h"
#include "app/main/CApp.h"
#include "lib/core/CEx.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A port that shows nothing: the features are only registered, never run.
class CQuietPort : public CAppPort {
public:
  // The text goes through "%s", so a percent sign in a message is not read as a format; no line
  // break is added, unlike in ShowBox.
  void Log(LOGS, const std::string& text) override { std::fprintf(stderr, "%s", text.c_str()); }
  void WakeIdle() override {}
  // Runs the job at once on the calling thread and returns when it is done: there is no event loop
  // here that could pick it up later.
  void CallOnUI(std::function<void()> job) override { job(); }
  void ShowLogWindow() override {}
  void ShowBox(BOXES, const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void Publish(const NJIX::CRef&) override {}
  void SetCursor(CURSORS) override {}
  void SetProgress(double) override {}
  bool ViewsReady() override { return false; }
  void PostInitialisation() override {}
};

// The link to index.html is relative, so this page has to lie in the same folder as the generated
// manual; main writes them side by side.
const char* const kHowTo = R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>TalvoUV how-to</title></head>
<body style="background-color: rgb(40,40,40); color: rgb(170,170,170); font-family: sans-serif;">
<h1>TalvoUV how-to</h1>
<ol>
<li>Load a mesh (File, Load...). Its UVs are kept with Load with UV...</li>
<li>Pick edges in edge mode (F2) and cut them into seams (C), or let the automatic seams choose them.</li>
<li>Unfold the islands (U), then optimise them for less distortion (O).</li>
<li>Pack the islands into the tile (P) and save (Ctrl-S).</li>
</ol>
<p>Every action is a Lua command, shown in the script log window (L). With "Write Command Log Into File" on in the
preferences, the command log ("CommandLog.lua" in your home folder) records a session as a script that replays it.
The <a href="index.html">manual</a> lists the commands and controls with their hotkeys and scripting names.</p>
</body>
</html>
)";

const char* const kIssues = R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Reporting a problem</title></head>
<body style="background-color: rgb(40,40,40); color: rgb(170,170,170); font-family: sans-serif;">
<h1>Reporting a problem or asking for a feature</h1>
<p>Open an issue on the TalvoUV project's issue tracker, with:</p>
<ol>
<li>the version string shown by the bug report item;</li>
<li>what the program did and what you expected instead;</li>
<li>the steps that reproduce it, or better the command log of the session;</li>
<li>if you can, the mesh file.</li>
</ol>
<p>See also the <a href="index.html">manual</a>.</p>
</body>
</html>
)";

// Answers false when the text cannot be written or the rename fails, and reports nothing itself;
// main prints the message.
bool Write(const std::filesystem::path& path, const std::string& text)
{
  // Written beside and renamed, so a failed build step never leaves half a page.
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    // Binary mode keeps the line ends as they are in the text on every platform. The inner block
    // closes the stream before the rename, which Windows can refuse for an open file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
      return false;
  }
  std::error_code error;
  // Replaces a page left by an earlier run. The overload with an error code reports a failure
  // through the return value instead of throwing.
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}

// Exit codes: 0 when all three pages are written, 1 on a failure, 2 for a wrong call.
int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "doc";
  std::error_code error;
  // The error is not tested here: without the folder, the first Write cannot open its file and the
  // run ends with 1.
  std::filesystem::create_directories(folder, error);
  try {
    // Declared before the app, which is built on it, so the port is destroyed after the app.
    CQuietPort port;
    CApp app(port);
    app.RegisterFeatures();
    // The page is generated from the registered features, so RegisterFeatures has to come first.
    // The && chain stops at the first page that fails.
    const bool ok = Write(folder / "index.html", app.GenerateManualPage()) && Write(folder / "howto.html", kHowTo) &&
                    Write(folder / "issues.html", kIssues);
    if (!ok) {
      std::fprintf(stderr, "Could not write the manual into %s\n", folder.string().c_str());
      return 1;
    }
  } catch (const NJIX::CEx& failure) {
    std::fprintf(stderr, "%s\n", failure.Msg().c_str());
    return 1;
  }
  return 0;
}
