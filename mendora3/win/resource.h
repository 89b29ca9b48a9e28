// Resource numbers of the patcher.
#pragma once

// The program's icon: the first icon in the program file, which the shell
// shows for registered patch files ("<program>,0").
#define IDI_MAINICON 1

#define IDB_MAIN_ART 100   // main window artwork, 410 x 180, 24 bits per pixel
#define IDB_ABOUT_ART 101  // About artwork, 320 x 360, 32 bits per pixel
