#include "scan_window.h"

#include <commctrl.h>

#include <cwchar>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app.h"
#include "dialogs.h"
#include "image_mode.h"
#include "recoda_messages.h"
#include "rewrite.h"
#include "scan.h"
#include "seams.h"
#include "sector_list.h"
#include "sector_rules.h"
#include "settings.h"
#include "text.h"

namespace recoda {

ScanJob scan_job;
bool scan_thread_running = false;

namespace {

DWORD rows_shown_at = 0;
bool rows_waiting = false;  // rows added since the list was last repainted

bool refuse_while_stopping(HWND window) {
  if (!scan_thread_running) return false;
  message_box(window, plat::utf8_to_wide(msg::kStillStopping).c_str(), plat::utf8_to_wide(msg::kCaptionRecoda).c_str(),
              MB_OK | MB_ICONINFORMATION);
  return true;
}

void run_autodetect(HWND window) {
  SendMessageW(window, WM_COMMAND, IDC_AUTODETECT, reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_AUTODETECT)));
}

// Sent messages go before the user's input in the window's queue, and the scan
// thread sends its next message as soon as the previous one is answered, so a
// busy scan could keep Stop waiting for seconds. Each scan message therefore
// first handles the input and posted messages already waiting, while the scan
// thread still waits for the answer and cannot send more.
void let_waiting_input_through() {
  MSG message;
  for (int handled = 0; handled < 64 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_POSTMESSAGE);
       ++handled) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (IsDialogMessageW(main_window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// While a long Regenerate holds the window thread: messages that other
// threads and programs send are answered inside PeekMessage (the system's
// pings among them, so the window is never marked as not responding), and
// paint is handled. Input and posted messages stay queued.
void let_paint_through() {
  MSG message;
  for (int handled = 0; handled < 64 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT); ++handled)
    DispatchMessageW(&message);
}

// How often a Regenerate looks for a close waiting for the window.
constexpr DWORD kCloseLookMs = 40;

// While a Regenerate holds the window thread, the ways to close the window
// are looked for in what waits for it: the title bar's close box, Alt+F4 (sent
// to the control that has the focus), and a close posted to the window. Each
// only asks for the close (WM_CLOSE during a Regenerate does no more); the
// rewrite then stops between two runs of sectors. The other title-bar clicks
// and Alt keys looked at here are dropped, as the rest of the user's input is
// when the Regenerate is over.
void take_waiting_close(HWND window) {
  MSG message;
  while (PeekMessageW(&message, window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE))
    if (message.wParam == HTCLOSE) DispatchMessageW(&message);  // tracks the button, then closes
  while (PeekMessageW(&message, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_REMOVE))
    if (message.wParam == VK_F4 && (message.hwnd == window || IsChild(window, message.hwnd)))
      window_state(window).close_asked = true;
  while (PeekMessageW(&message, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE))
    if ((message.wParam & 0xFFF0) == SC_CLOSE) window_state(window).close_asked = true;
  while (PeekMessageW(&message, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) window_state(window).close_asked = true;
}

std::uint64_t percent_of(std::int64_t sector, std::int64_t last) {
  return last > 0 ? static_cast<std::uint64_t>(sector) * 100 / static_cast<std::uint64_t>(last) : 0;
}

// Each message to the window thread costs a cross-thread round trip, so the
// thread reports only what the user can see: rows found so far, handed over
// in one message, then the progress whenever the percentage moves, and the last
// sector examined before it ends.
class ScanReporter {
 public:
  explicit ScanReporter(HWND owner) : owner_(owner) {}

  void found(std::int64_t sector, SectorKind kind) {
    rows_.push_back({sector, kind});
    // When nearly every sector is bad, a percent of a large image is thousands of
    // rows; the window sees Stop only between batches, so keep them short.
    if (rows_.size() >= kMaxBatchRows) send_rows();
  }

  void examined(std::int64_t sector, std::int64_t last) {
    std::uint64_t percent = percent_of(sector, last);
    bool send = first_ || percent != previous_percent_ || sector == last;
    first_ = false;
    previous_percent_ = percent;
    if (send) {
      send_progress(sector, last);
    } else {
      pending_ = true;
      pending_sector_ = sector;
      pending_last_ = last;
    }
  }

  void finish() {
    if (pending_) send_progress(pending_sector_, pending_last_);
    send_rows();
  }

 private:
  void send_rows() {
    if (rows_.empty()) return;
    SendMessageW(owner_, WM_SCAN_ROWS, 0, reinterpret_cast<LPARAM>(&rows_));
    rows_.clear();
  }

  void send_progress(std::int64_t sector, std::int64_t last) {
    send_rows();
    SendMessageW(owner_, WM_SCAN_PROGRESS, static_cast<WPARAM>(sector), static_cast<LPARAM>(last));
    pending_ = false;
  }

  static constexpr std::size_t kMaxBatchRows = 512;

  HWND owner_;
  FoundRows rows_;
  bool first_ = true;
  std::uint64_t previous_percent_ = 0;
  bool pending_ = false;
  std::int64_t pending_sector_ = 0;
  std::int64_t pending_last_ = 0;
};

// "Error opening file." (and the like) for a file of what the path box names:
// a plain image's box says no more, as it always did; a cue sheet's names the
// file, which the user did not type and may not know was missing.
void show_source_file_error(HWND window, const char* text, const disc::Image& source, const std::string& file) {
  std::wstring shown = plat::utf8_to_wide(text);
  if (source.is_sheet) shown += L"\r" + plat::utf8_to_wide(file);
  show_file_error(window, shown.c_str());
}

void show_unsupported(HWND window) {
  message_box(window, plat::utf8_to_wide(msg::kUnsupported).c_str(), plat::utf8_to_wide(msg::kCaptionError).c_str(), MB_OK);
}

// The boxes of a sheet or file that cannot be read at all; true when one was shown.
bool refuse_unreadable(HWND window, const disc::Image& source) {
  const disc::Problem& problem = source.problem;
  switch (problem.kind) {
    case disc::ProblemKind::CantOpen:
      show_source_file_error(window, msg::kErrorOpening, source, problem.file);
      return true;
    case disc::ProblemKind::BadSheet: {
      std::string where = problem.file + (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string());
      show_file_error(window,
                      plat::utf8_to_wide(std::string(msg::kErrorCue) + "\r" + where + ": " + problem.detail).c_str());
      return true;
    }
    case disc::ProblemKind::CantRead:
      if (!source.is_sheet) return false;  // a plain image: as unsupported, below
      show_source_file_error(window, msg::kErrorReading, source, problem.file);
      return true;
    default: return false;
  }
}

// Scan and Regenerate refuse what they cannot work on, with its box; true when refused.
// Regenerate makes no format check of a plain image whose first sector is not
// raw (each sector is rebuilt as it says it is), but one whose second sector
// lies at neither place has no sectors to rebuild.
bool refuse_source(HWND window, const disc::Image& source, bool regenerating) {
  if (refuse_unreadable(window, source)) return true;
  const disc::Problem& problem = source.problem;
  if (problem.ok()) return false;
  const bool plain_at_2352 = !source.is_sheet && (problem.kind == disc::ProblemKind::CantRead ||
                                                  problem.format == disc::FormatProblem::NotRaw);
  if (regenerating && plain_at_2352) return false;
  show_unsupported(window);
  return true;
}

// Opens the source's files for a command and moves their handles out of the
// source into `files`; false, after the box of what could not be opened, when
// one cannot be.
bool open_source_files(HWND window, disc::Image& source, plat::Access access, plat::Hint hint,
                       std::vector<plat::FileHandle>& files) {
  if (!disc::open_files(source, access, hint)) {
    refuse_unreadable(window, source);
    return false;
  }
  files = std::move(source.handles);
  source.handles.clear();
  return true;
}

}  // namespace

void take_image_source(HWND window, const disc::Image& source) {
  WindowState& state = window_state(window);
  state.image_size = source.size > 0 ? static_cast<std::uint64_t>(source.size) : 0;
  // A plain image whose sectors cannot be found is bounded as it always was.
  state.image_last_sector = source.is_sheet || !source.extents.empty()
                                ? source.last_sector()
                                : last_sector(static_cast<std::int64_t>(state.image_size));
}

disc::Image& build_image_source(HWND window, const wchar_t* path, disc::Want want, plat::Access access,
                                plat::Hint hint) {
  WindowState& state = window_state(window);
  // What the last command left open goes first, so that the files can be opened again.
  state.source = disc::Image();
  state.source = open_image_source(path, want, access, hint);
  state.source_path = path;
  state.source_fresh = true;
  return state.source;
}

void autodetect_mode(HWND window) {
  WindowState& state = window_state(window);
  take_path_box(window);
  // The Autodetect a command sends takes the source that command has just
  // built for the same path; the button's own builds it afresh.
  if (!(state.source_fresh && state.source_path == state.image_path)) build_image_source(window, state.image_path);
  state.source_fresh = false;
  const disc::Image& source = state.source;
  if (refuse_unreadable(window, source)) return;
  state.image_mode = static_cast<std::int16_t>(mode_of_image(source));
  const std::int16_t image_mode = state.image_mode;
  if (image_mode == IMAGE_MODE1) {
    CheckDlgButton(window, IDC_MODE1, BST_CHECKED);
    CheckDlgButton(window, IDC_MODE2, BST_UNCHECKED);
  } else if (image_mode == IMAGE_MODE2) {
    CheckDlgButton(window, IDC_MODE2, BST_CHECKED);
    CheckDlgButton(window, IDC_MODE1, BST_UNCHECKED);
  }
}

void start_scan(HWND window) {
  if (refuse_while_stopping(window)) return;
  WindowState& state = window_state(window);
  take_path_box(window);
  build_image_source(window, state.image_path);
  run_autodetect(window);
  disc::Image& source = state.source;
  take_image_source(window, source);
  if (refuse_source(window, source, false)) return;
  // Opened after the look, so that Autodetect has worded what the look found
  // and a file that cannot be opened is told once.
  std::vector<plat::FileHandle> files;
  if (!open_source_files(window, source, plat::Access::Read, plat::Hint::Sequential, files)) return;
  HWND list = GetDlgItem(window, IDC_SECTOR_LIST);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  sector_list_redraw(list);

  scan_job.owner = window;
  scan_job.files = std::move(files);
  scan_job.extents = source.extents;
  scan_job.stop = 0;
  scan_thread_running = true;
  // The dialog exists before the thread can report, so the first progress
  // message always finds it.
  state.progress_window =
      CreateDialogParamW(app_instance, MAKEINTRESOURCEW(IDD_PROGRESS), window, progress_dialog_proc, 0);
  std::thread(scan_thread, &scan_job).detach();
}

void scan_thread(ScanJob* job) {
  ScanReporter reporter(job->owner);
  ScanCallbacks callbacks;
  callbacks.bad_sector = [&](std::int64_t sector, SectorKind kind, std::string_view) { reporter.found(sector, kind); };
  callbacks.progress = [&](std::int64_t sector, std::int64_t last) {
    if (seams.scan_sector_done) seams.scan_sector_done(sector);
    reporter.examined(sector, last);
  };
  callbacks.should_stop = [job] { return job->stop.load() != 0; };
  ScanResult result = seams.scan_core(job->files, job->extents, scan_settings, callbacks);
  reporter.finish();
  disc::close_files(job->files);
  SendMessageW(job->owner, WM_SCAN_DONE, 0,
               result.end == ScanEnd::ReadError ? SCAN_END_READ_ERROR : SCAN_END_NORMAL);
}

void on_scan_rows(HWND window, LPARAM rows) {
  // Take the rows over and let the scan go on while they go into the list: a
  // list view insert costs far more than checking a sector. Order is kept, as
  // every row passes through this thread.
  FoundRows taken = std::move(*reinterpret_cast<FoundRows*>(rows));
  let_waiting_input_through();
  ReplyMessage(0);
  // Repainting the list for every batch would cost more than the inserts; a few
  // times a second is enough to watch it fill.
  DWORD now = GetTickCount();
  bool repaint = now - rows_shown_at >= 100;
  sector_list_add_found(GetDlgItem(window, IDC_SECTOR_LIST), taken, repaint);
  if (repaint) rows_shown_at = now;
  rows_waiting = !repaint;
}

void on_scan_progress(HWND window, WPARAM sector, LPARAM last) {
  // The scan thread may read on while the texts are drawn; its next message
  // waits for this one to finish, so nothing is shown out of order.
  let_waiting_input_through();
  ReplyMessage(0);
  WindowState& state = window_state(window);
  if (!state.scan_title_shown) {
    wchar_t title[64];
    swprintf(title, 64, plat::utf8_to_wide(msg::kScanningFormat).c_str(), static_cast<int>(state.image_mode));
    SetDlgItemTextW(state.progress_window, IDC_SCAN_TITLE, title);
    state.scan_title_shown = true;
  }
  std::uint64_t percent = percent_of(static_cast<std::int64_t>(sector), static_cast<std::int64_t>(last));
  if (percent != state.last_percent) {
    SendDlgItemMessageW(state.progress_window, IDC_SCAN_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    wchar_t text[48];
    swprintf(text, 48, plat::utf8_to_wide(msg::kScanCompletedFormat).c_str(), static_cast<unsigned long long>(percent));
    SetDlgItemTextW(state.progress_window, IDC_PERCENT_LABEL, text);
  }
  state.last_percent = percent;
}

void on_scan_done(HWND window, LPARAM end) {
  if (rows_waiting) {
    sector_list_show_added(GetDlgItem(window, IDC_SECTOR_LIST));
    rows_waiting = false;
  }
  // Only the running scan's dialog can be here: a new scan is refused until the
  // old thread's own WM_SCAN_DONE has arrived. The main window is enabled before
  // the dialog goes, so the system hands the activation back to it rather than to
  // another program.
  WindowState& state = window_state(window);
  if (IsWindow(state.progress_window)) {
    EnableWindow(window, TRUE);
    DestroyWindow(state.progress_window);
  }
  scan_job.stop = 1;
  state.scan_title_shown = false;
  if (end == SCAN_END_NORMAL || end == SCAN_END_READ_ERROR) {
    scan_thread_running = false;
    if (end == SCAN_END_READ_ERROR) {
      // Let the thread end before the box waits for the user.
      ReplyMessage(0);
      show_file_error(window, plat::utf8_to_wide(msg::kErrorReading).c_str());
    }
  }
}

void rebuild_sectors(HWND window) {
  HWND list = GetDlgItem(window, IDC_SECTOR_LIST);
  if (SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0) return;
  if (refuse_while_stopping(window)) return;
  WindowState& state = window_state(window);
  take_path_box(window);
  // A plain image is opened even when no sector lies in it, so that one that
  // cannot be written fails here rather than row by row; a sheet's data files
  // are all opened before the first sector is written.
  build_image_source(window, state.image_path);
  run_autodetect(window);
  disc::Image& source = state.source;
  if (refuse_source(window, source, true)) return;
  std::vector<plat::FileHandle> files;
  if (!open_source_files(window, source, plat::Access::ReadWrite, plat::Hint::Random, files)) return;
  // The rewrite works on its own copy: the window's state may be built anew
  // by a message that arrives while the rows change.
  const std::vector<disc::Extent> extents = source.extents;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // The checked rows are taken first and handed to the engine at once, which
  // rewrites runs of adjacent sectors together. Nothing changes the list
  // meanwhile: input waits in the queue until the work is over.
  std::vector<int> rows;
  std::vector<std::int64_t> sectors;
  DWORD shown_at = GetTickCount();
  for (int row = 0; row < static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); ++row) {
    if (GetTickCount() - shown_at >= 100) {
      let_paint_through();
      shown_at = GetTickCount();
    }
    if (!sector_list_checked(list, row)) continue;
    if (seams.rebuild_row) seams.rebuild_row(row);
    rows.push_back(row);
    sectors.push_back(sector_list_number(list, row));
  }
  // The rows change with the list's redrawing off, and a few times a second
  // the rows on view are repainted and the window answers what is waiting
  // for it besides input: the user watches the rows change, the window never
  // looks hung, and no row pays for a repaint of its own (under Wine every
  // change of a row with redrawing on costs several round trips to the server).
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  std::size_t next = 0;
  // A result's text is made once, not once a row.
  std::vector<std::wstring> result_texts(static_cast<std::size_t>(RebuildResult::Skipped) + 1);
  RewriteCallbacks callbacks;
  callbacks.done = [&](std::int64_t sector, RebuildResult result) {
    const bool written = rebuilt(result);
    std::wstring& text = result_texts[static_cast<std::size_t>(result)];
    if (text.empty()) text = plat::utf8_to_wide(rebuild_text(result));
    sector_list_set_result(list, rows[next++], written ? ROW_IMAGE_REGENERATED : ROW_IMAGE_FAILED, text.c_str());
    if (seams.rebuilt_sector) seams.rebuilt_sector(sector);
    if (GetTickCount() - shown_at >= 100) {
      sector_list_show_changes(list);
      let_paint_through();
      SendMessageW(list, WM_SETREDRAW, FALSE, 0);
      shown_at = GetTickCount();
    }
  };
  // The engine asks before each run of sectors; a close waiting for the
  // window is looked for a few times a second, so it stops the rewrite there.
  DWORD looked_at = GetTickCount();
  callbacks.should_stop = [&] {
    if (GetTickCount() - looked_at >= kCloseLookMs) {
      take_waiting_close(window);
      looked_at = GetTickCount();
    }
    return state.close_asked;
  };
  state.regenerating = true;
  state.close_asked = false;
  rewrite_sectors(extents, sectors, RewriteRule::Regenerate, [&files](std::size_t i) { return files[i]; },
                  callbacks);
  take_waiting_close(window);
  state.regenerating = false;
  sector_list_show_changes(list);
  // The rows say "regenerated": make it true on the disk before the user moves
  // on, and say so when the system could not keep the writes.
  const bool kept = disc::close_files(files, true);
  SetCursor(previous);
  if (!kept) {
    std::wstring text = plat::utf8_to_wide(msg::kErrorWriting) + L"\r" + plat::utf8_to_wide(plat::last_error_text());
    show_file_error(window, text.c_str());
  }
  if (state.close_asked) {
    state.close_asked = false;
    DestroyWindow(window);
    return;
  }
}

}  // namespace recoda
