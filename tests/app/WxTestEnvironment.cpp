// The toolkit for the feature window tests: started once before the first test runs (listing the
// tests needs no screen) and ended after the last.
#include <gtest/gtest.h>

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
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "the toolkit needs a screen (run under xvfb-run)";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    m_started = true;
  }
  void TearDown() override
  {
    if (m_started)
      wxEntryCleanup();
  }

private:
  bool m_started = false;
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new CWxEnvironment);

}
