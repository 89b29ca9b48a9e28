// Resource numbers of the regenerator window program: dialogs, controls, menu
// commands, icons, bitmaps, the cursor and the About text. The .rc file and the
// C++ code both include this header, so it holds plain #defines only.
#pragma once

// winuser.h names a system cursor IDC_HELP; here it is the Help button. Include
// this header after <windows.h>.
#ifdef IDC_HELP
#undef IDC_HELP
#endif

// Dialog templates.
#define IDD_MAIN 9000
#define IDD_PROGRESS 9001
#define IDD_ABOUT 9002
#define IDD_ADD_SECTOR 9003
#define IDD_SETTINGS 9004

// Command numbers by what sends them. The main window takes 400-418 (its
// buttons 400-403, 405 and 417-418, and the mode buttons 415-416); inside that
// range 404 is the progress dialog's Stop and 406-413 are the sector list's
// menu commands, which the main window passes over.
#define MAIN_WINDOW_COMMANDS_FIRST 400
#define MAIN_WINDOW_COMMANDS_LAST 418
#define SECTOR_MENU_COMMANDS_FIRST 406
#define SECTOR_MENU_COMMANDS_LAST 413

// Main window controls.
#define IDC_IMAGE_PATH 300
#define IDC_ABOUT_TEXT 301
#define IDC_SECTOR_NUMBER 302
#define IDC_BROWSE 400
#define IDC_SCAN 401
#define IDC_REGENERATE 402
#define IDC_HELP 403
#define IDC_STOP 404
#define IDC_ABOUT 405
#define IDC_MODE1 415
#define IDC_MODE2 416
#define IDC_AUTODETECT 417
#define IDC_SETTINGS 418
#define IDC_FAST_SCANNING 419
#define IDC_SECURE_SCANNING 420
#define IDC_FIX_MODE2_FORM2 421
#define IDC_SECTOR_LIST 500
#define IDC_WEB_LINK 600
#define IDC_INFO_LABEL 601
#define IDC_ABOUT_TITLE 602
#define IDC_PERCENT_LABEL 603
#define IDC_SCAN_TITLE 604
#define IDC_SCAN_PROGRESS 700

// The sector list's popup menu.
#define IDR_SECTOR_MENU 1000
#define IDM_CHECK_ALL 406
#define IDM_UNCHECK_ALL 407
#define IDM_CHECK_SELECTED 408
#define IDM_UNCHECK_SELECTED 409
#define IDM_INVERT_SELECTION 410
#define IDM_ADD_SECTOR 411
#define IDM_REMOVE_SECTOR 412
#define IDM_CLEAR_LIST 413

// Icons, bitmaps, cursor, About text.
#define IDI_MAIN 200
#define IDI_BROWSE 201
#define IDI_ABOUT 202
#define IDI_SETTINGS 203
#define IDB_SKIN 100
#define IDB_ROW_IMAGES 101
#define IDR_LINK_CURSOR 800
#define IDR_ABOUT_TEXT 900

// The Settings dialog's context help: topic n is string IDS_HELP_TOPIC + n.
#define IDS_HELP_TOPIC 950

// Row images in bitmap 101.
#define ROW_IMAGE_FAILED 0
#define ROW_IMAGE_REGENERATED 1
#define ROW_IMAGE_FOUND 2

// Texts shared by the .rc file and the code.
#define RECODA_VERSION_TEXT "1.41"
#define RECODA_WEB_ADDRESS "https://example.org/recoda"
