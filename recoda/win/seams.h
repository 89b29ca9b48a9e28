// The places where the window program reaches outside itself (help viewers, the
// web browser) or where a test needs to hold the scan still. The program uses the
// defaults; tests replace the pointers to see the calls without opening anything.
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <htmlhelp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image_mode.h"
#include "scan.h"

namespace recoda {

struct Seams {
  /// Opens the HTML Help file `path` (full path) at its default topic, owned by `owner`.
  void (*html_help)(HWND owner, const wchar_t* path);
  /// HTML Help's text pop-up (HH_DISPLAY_TEXT_POPUP) asked for by `caller`; the
  /// text is the string `popup.idString` of `popup.hinst`.
  void (*help_popup)(HWND caller, const HH_POPUP& popup);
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
  /// Called on the window thread each time the window builds the image source
  /// of a path; null in the program.
  void (*image_source_opened)(const std::wstring& path);
  /// Called on the window thread after each sector Regenerate reported; null in the program.
  void (*rebuilt_sector)(std::int64_t sector);
};

/// The seams in use; starts with the program's own behaviour.
extern Seams seams;

/// The program's own behaviour, for a test to put back.
Seams default_seams();

}  // namespace recoda
