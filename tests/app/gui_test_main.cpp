// Runs the GUI tests inside one toolkit session on the X server in $DISPLAY. Exits 77
// (skipped) with the reason when there is no display to open.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

namespace {

// A toolkit assertion is a test failure, not a dialog waiting for a click.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " "
                                        << msg.utf8_str();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::fprintf(stderr, "SKIPPED: no X display (DISPLAY is unset); run through run_in_x_server.sh\n");
    return 77;
  }
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "SKIPPED: the toolkit cannot open the display %s\n", std::getenv("DISPLAY"));
    return 77;
  }
  wxSetAssertHandler(fail_on_assert);
  wxInitAllImageHandlers();
  wxTheApp->SetExitOnFrameDelete(false);
  int status = 0;
  {
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    status = RUN_ALL_TESTS();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}
