#pragma once
// The question asked when closing the window would stop a running flash job. Its buttons say
// what they do; it goes away by itself when the job ends while it is open, since there is then
// nothing left to stop.

#include <wx/dialog.h>

class wxButton;

namespace quenmar {

class StopJobQuestion : public wxDialog {
 public:
  enum class Answer {
    stop_and_quit,  // the user chose to stop the job
    keep_flashing,  // the user chose to let it run (also Escape and the title-bar close)
    job_ended,      // the job ended while the question was open
  };

  explicit StopJobQuestion(wxWindow* parent);

  // Shows the question and waits for its answer (GUI thread).
  Answer ask();

  // The job ended: an open question closes with `job_ended`. GUI thread.
  void job_ended();

  wxButton* stop_button = nullptr;
  wxButton* keep_button = nullptr;
};

}  // namespace quenmar
