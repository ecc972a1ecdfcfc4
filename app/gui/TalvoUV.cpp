// Entry point of the program. The environment is left as it was given: GTK finds its own data.
#include "app/gui/CWxApp.h"

wxIMPLEMENT_APP_NO_MAIN(CWxApp);

int main(int argc, char** argv)
{
  // The mesh is read while the toolkit starts.
  CWxApp::StartReadingAhead(argc, argv);
  return wxEntry(argc, argv);
}
