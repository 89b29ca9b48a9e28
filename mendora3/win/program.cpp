/*
 * Builds the windows, runs the message loop and tears everything down; Create must come before Run
 * or Show.
 */
#include "program.h"

#include "app.h"
#include "uAbout.h"
#include "uMain.h"

namespace program {

void Create(const std::wstring& command_line) {
  app::Application& application = app::Instance();
  application.Initialize(command_line);
  application.SetTitle(kTitle);
  uMain::InstallEngineHooks();
  uMain::frmMain = new uMain::TfrmMain();
  application.SetMainForm(uMain::frmMain);
  uAbout::frmAbout = new uAbout::TfrmAbout();
}

int Run() { return app::Instance().Run(); }

void Show() { app::Instance().ShowMainForm(); }

void Destroy() {
  // The About window is owned by the main window, so its form is deleted first.
  delete uAbout::frmAbout;
  uAbout::frmAbout = nullptr;
  delete uMain::frmMain;
  uMain::frmMain = nullptr;
  app::Instance().Reset();
}

}  // namespace program
