// mendora3: applies VEQ patches to CD and DVD image files.
#include <windows.h>

#include "program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  program::Create(GetCommandLineW());
  int code = program::Run();
  program::Destroy();
  return code;
}
