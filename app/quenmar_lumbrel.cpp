// Program entry of the desktop application.

#include <unistd.h>

#include <cstdio>

#include <wx/app.h>

#include "app/app.h"
#include "app/flashing_thread.h"

int main(int argc, char** argv) {
  wxApp::SetInstance(new quenmar::App());
  int status = wxEntry(argc, argv);
  // The main window is closed, and a running job was asked to stop: give it a moment to
  // release the port. One that is still running then must not keep the process alive, nor run
  // on while static objects it uses are destroyed: leave at once.
  if (!quenmar::FlashingThread::wait_until_none_running(10.0)) {
    std::fflush(nullptr);
    ::_exit(status);
  }
  return status;
}
