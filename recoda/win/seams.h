// The places where the window program reaches outside itself (help viewers, the
// web browser) or where a test needs to hold the scan still. The program uses the
// defaults; tests replace the pointers to see the calls without opening anything.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "image_mode.h"
#include "scan.h"

namespace recoda {

struct Seams {
  /// Opens the HTML Help file `path` (full path) at its default topic, owned by `owner`.
  void (*html_help)(HWND owner, const wchar_t* path);
  /// WinHelp's HELP_WM_HELP pop-up for `control` from the file `path` (full path),
  /// with the control-to-topic table `ids` (pairs ended by 0, 0).
  void (*win_help)(HWND control, const wchar_t* path, const DWORD* ids);
  /// Opens `url` with the shell's default action, shown normally.
  void (*open_web_page)(HWND owner, const wchar_t* url);
  /// The scan core the scan thread runs over the files and extents of an image
  /// or a cue sheet's disc (scan_extents); tests may stand in a scripted one.
  ScanResult (*scan_core)(const std::vector<plat::FileHandle>& files, const std::vector<disc::Extent>& extents,
                          const ScanSettings& settings, const ScanCallbacks& callbacks);
  /// Called on the scan thread after each sector examined, before its messages
  /// go out; null in the program.
  void (*scan_sector_done)(std::int64_t sector);
  /// Called on the window thread before each checked row is rebuilt; null in the program.
  void (*rebuild_row)(int row);
};

/// The seams in use; starts with the program's own behaviour.
extern Seams seams;

/// The program's own behaviour, for a test to put back.
Seams default_seams();

}  // namespace recoda
