// Entry point of the program. The environment is left as it was given: GTK finds its own data.
#include "app/gui/CWxApp.h"

wxIMPLEMENT_APP(CWxApp);
