// Resource numbers of the patcher.
#pragma once

// The program's icon: the first icon in the program file, which the shell
// shows for registered patch files ("<program>,0").
#define IDI_MAINICON 1

#define IDB_MAIN_ART 100   // main window artwork, 410 x 180, 24 bits per pixel
#define IDB_ABOUT_ART 101  // About artwork, 320 x 360, 32 bits per pixel

// The checksums dialog.
#define IDD_CHECKSUMS 200
#define IDC_CHK_IMAGE 201     // the image's path, read-only
#define IDC_CHK_LIST 202      // the table: file, size, CRC32, MD5, SHA-1 (and the match)
#define IDC_CHK_PROGRESS 203
#define IDC_CHK_STATUS 204
#define IDC_CHK_LISTS 205     // "&Listy dumpów…"
#define IDC_CHK_COPY 206      // "&Kopiuj tabelę"
#define IDC_CHK_STOP 207      // "&Przerwij"
#define IDC_CHK_IMAGE_LABEL 208

// The main window's keys: one for each command of its buttons and the undo box.
#define IDR_MAIN_KEYS 110
#define IDM_KEY_APPLY 210  // Ctrl+S: Zapisz
#define IDM_KEY_PATCH 211  // Ctrl+O: the patch (Łatka)
#define IDM_KEY_IMAGE 212  // Ctrl+B: the image (Obraz)
#define IDM_KEY_ABOUT 213  // F1: O Programie
#define IDM_KEY_CLOSE 214  // Ctrl+Q: Wyjdź
#define IDM_KEY_UNDO 215   // Ctrl+U: tick or untick "Odłatuj Obraz"

// The dialog that makes a patch from two images (system menu "Utwórz łatkę…").
#define IDD_CREATE_PATCH 300
#define IDC_CREATE_ORIGINAL 301
#define IDC_CREATE_ORIGINAL_BROWSE 302
#define IDC_CREATE_MODIFIED 303
#define IDC_CREATE_MODIFIED_BROWSE 304
#define IDC_CREATE_PATCH 305
#define IDC_CREATE_PATCH_BROWSE 306
#define IDC_CREATE_DESCRIPTION 307
#define IDC_CREATE_DIZ 308
#define IDC_CREATE_DIZ_BROWSE 309
#define IDC_CREATE_FORMAT 310
#define IDC_CREATE_UNDO 311
#define IDC_CREATE_BLOCK 312
#define IDC_CREATE_GI 313
#define IDC_CREATE_PROGRESS 314
#define IDC_CREATE_STATUS 315
#define IDC_CREATE_STOP 316
#define IDC_CREATE_LABEL 317  // the labels, which no code reads
