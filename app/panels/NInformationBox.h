#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The "Information" box that a user can silence: a message, OK (and Cancel when asked for) and a
// "Don't show this dialog again" check box that clears a bool of the preferences. The panels use it
// before an action whose effect may surprise. UI thread only.
namespace NInformationBox {

// Answers the box instead of the dialog (tests): true for OK; sets `dontShowAgain` when the box
// would be ticked.
using Asker = std::function<bool(const std::string& message, bool& dontShowAgain)>;

// `message` with its lines broken at spaces so that none is longer than `columns` characters (a
// word longer than that keeps its own line); its own line ends stay. The toolkit's box does not wrap:
// one long line makes it as wide as the screen and cuts the text.
std::string Wrapped(const std::string& message, std::size_t columns = 72);

// While the bool `preference` of "Prefs" (e.g. "UI.WarningBox.Redistribute") is true, shows
// `message` modally over the main window with the application's hotkeys off, through `ask` when it
// is set; a ticked check box writes false into the preference directly (no command). Answers true
// for OK and when nothing was shown, false for Cancel (offered only when `withCancel`). CExBadType
// when the preference is no bool.
bool Show(const std::string& preference, const std::string& message, bool withCancel, const Asker& ask);

}
