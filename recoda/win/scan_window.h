// The window's side of scanning and rebuilding: Autodetect, the Scan command and
// its thread (a thin adapter over the engine's scan core), the window's handling
// of the scan messages, and the Regenerate command.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "extent.h"
#include "file_io.h"
#include "image.h"

namespace recoda {

/// The one record handed to the scan thread.
struct ScanJob {
  HWND owner = nullptr;                     // receives the scan's messages
  std::vector<plat::FileHandle> files;     // the thread's from the moment it starts (kNoFile: not read)
  std::vector<disc::Extent> extents;       // of the image, or of the tracks of a cue sheet's disc
  std::atomic<std::uint32_t> stop{0};       // raised by the window on WM_SCAN_DONE
};

extern ScanJob scan_job;

/// True from the start of a scan until its thread's own WM_SCAN_DONE arrived:
/// after Stop the old thread may still be finishing, and Scan and Regenerate
/// wait for it rather than share the record or the image with it.
extern bool scan_thread_running;

/// Takes the window's image_size and image_last_sector from `source`.
void take_image_source(HWND window, const disc::Image& source);

/// Builds the image `path` names into the window's state, opening what `want`
/// asks for, for the command that asks and the Autodetect it sends next.
disc::Image& build_image_source(HWND window, const wchar_t* path, disc::Want want = disc::Want::Look,
                                plat::Access access = plat::Access::Read, plat::Hint hint = plat::Hint::None);

/// Autodetect (417): reads the path box, opens the image and checks the radio
/// button of its first sector's mode, for a cue sheet of its first data
/// track's; "Error opening file." when it cannot (naming a sheet's file).
void autodetect_mode(HWND window);

/// Scan (401): Autodetect, open, format check, empty list, thread, progress
/// dialog. A cue sheet's data tracks are scanned each in its mode, its audio
/// tracks skipped, the sectors numbered across its files.
void start_scan(HWND window);

/// The scan thread: runs the scan core and reports to the owner in batches.
void scan_thread(ScanJob* job);

/// Regenerate (402): rewrites the codes of every checked row's sector in place,
/// in the image or in the files of a cue sheet's disc. A close of the window
/// asked meanwhile stops the rewrite between two runs of sectors (each sector
/// is left as it was or wholly rewritten); once what was written is on the
/// disk, the window is destroyed.
void rebuild_sectors(HWND window);

/// The window's handling of the three scan messages.
void on_scan_rows(HWND window, LPARAM rows);
void on_scan_progress(HWND window, WPARAM sector, LPARAM last);
void on_scan_done(HWND window, LPARAM end);

}  // namespace recoda
