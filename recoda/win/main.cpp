// recoda.exe: the regenerator window program. It takes no arguments; files come
// in by the browse button or by dropping them on the window.
#include <windows.h>

#include "main_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return recoda::run_program(instance); }
