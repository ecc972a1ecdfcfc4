// The toolkit for the feature window tests: started once before the first test runs (listing the
// tests needs no screen) and ended after the last.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>

namespace {

class CWxEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    static char name[] = "talvo_appfeature_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp);
    // A toolkit that cannot start fails the run at once: a failed assertion here would only mark
    // every test skipped, and the run would pass without them.
    if (!wxEntryStart(argc, argv))
      Abandon("the toolkit did not start: the feature window tests need a screen (run under xvfb-run)");
    m_started = true;
    if (!wxTheApp->CallOnInit())
      Abandon("the toolkit's application did not initialise");
  }
  void TearDown() override
  {
    if (m_started)
      wxEntryCleanup();
  }

private:
  [[noreturn]] static void Abandon(const char* why)
  {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }

  bool m_started = false;
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CWxEnvironment);

}
