// Resource numbers of the patcher.
#pragma once

// The program's icon: the first icon in the program file, which the shell
// shows for registered patch files ("<program>,0").
#define IDI_MAINICON 1

#define IDB_MAIN_ART 100   // main window artwork, 410 x 180, 24 bits per pixel
#define IDB_ABOUT_ART 101  // About artwork, 320 x 360, 32 bits per pixel

// The dialog that makes a patch from two images (system menu "Utwórz łatkę…").
#define IDD_CREATE_PATCH 200
#define IDC_CREATE_ORIGINAL 201
#define IDC_CREATE_ORIGINAL_BROWSE 202
#define IDC_CREATE_MODIFIED 203
#define IDC_CREATE_MODIFIED_BROWSE 204
#define IDC_CREATE_PATCH 205
#define IDC_CREATE_PATCH_BROWSE 206
#define IDC_CREATE_DESCRIPTION 207
#define IDC_CREATE_DIZ 208
#define IDC_CREATE_DIZ_BROWSE 209
#define IDC_CREATE_FORMAT 210
#define IDC_CREATE_UNDO 211
#define IDC_CREATE_BLOCK 212
#define IDC_CREATE_GI 213
#define IDC_CREATE_PROGRESS 214
#define IDC_CREATE_STATUS 215
#define IDC_CREATE_STOP 216
#define IDC_CREATE_LABEL 217  // the labels, which no code reads
