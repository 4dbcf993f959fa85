/*
 * The dialog's two buttons end it with wxID_YES or wxID_CANCEL, so wxID_OK is free to mean that
 * the job ended. ask maps whichever result ended the modal loop to an Answer. job_ended can be
 * called at any time on the GUI thread.
 */
#include "app/stop_job_question.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/app_constants.h"

namespace quenmar {
namespace {
// The modal result of a question the job's ending closed.
constexpr int JOB_ENDED = wxID_OK;
}  // namespace

StopJobQuestion::StopJobQuestion(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(APP_NAME.data(), APP_NAME.size())) {
  auto* text = new wxStaticText(this, wxID_ANY,
                                "A flash job is still running. Quitting now stops it in the middle of writing "
                                "and leaves the board's flash incomplete.");
  // The width is given in device-independent pixels, so the wrap scales with the screen's DPI.
  text->Wrap(FromDIP(360));
  auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX));

  stop_button = new wxButton(this, wxID_YES, "Stop and quit");
  // Escape and the title-bar close mean "keep flashing": the safe answer.
  keep_button = new wxButton(this, wxID_CANCEL, "Keep flashing");
  // With Keep as the default button, pressing Enter also lets the job run on.
  keep_button->SetDefault();
  keep_button->SetFocus();
  // Ends the modal loop with wxID_YES, which ask maps to stop_and_quit.
  stop_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });

  auto* message_row = new wxBoxSizer(wxHORIZONTAL);
  message_row->Add(icon, 0, wxRIGHT, FromDIP(12));
  message_row->Add(text, 1, wxALIGN_CENTER_VERTICAL);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(stop_button, 0, wxRIGHT, FromDIP(8));
  buttons->Add(keep_button);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(message_row, 0, wxALL | wxEXPAND, FromDIP(15));
  column->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, FromDIP(15));
  SetSizerAndFit(column);
  CentreOnParent(wxBOTH);
}

StopJobQuestion::Answer StopJobQuestion::ask() {
  switch (ShowModal()) {
    case wxID_YES:
      return Answer::stop_and_quit;
    case JOB_ENDED:
      return Answer::job_ended;
    // Every other result lands here, including wxID_CANCEL from the Keep button, Escape or the
    // title-bar close.
    default:
      return Answer::keep_flashing;
  }
}

void StopJobQuestion::job_ended() {
  // When the question is not open, the call does nothing.
  if (IsModal()) EndModal(JOB_ENDED);
}

}  // namespace quenmar
