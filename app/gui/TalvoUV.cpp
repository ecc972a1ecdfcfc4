// Entry point of the program.
#include "app/gui/CWxApp.h"

wxIMPLEMENT_APP(CWxApp);
