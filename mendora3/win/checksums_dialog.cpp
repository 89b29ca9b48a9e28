/*
 * Hashes the files of a disc image on a worker thread and shows the sums in a modal dialog, where
 * they can be matched against dump lists and copied as text. The dialog and the thread share one
 * Job: read_image adds rows under its mutex and posts WM_ROWS_READY, and Take moves them into the
 * table on the window's thread. Progress goes separately, through atomics that a timer polls.
 * Lists may be loaded during the reading or after it, since Take matches new rows and LoadLists
 * matches those already shown. Take joins the thread when its end arrives, and Close stops and
 * joins it when the user leaves earlier.
 */
#include "checksums_dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "checksums.h"
#include "dialogs.h"
#include "dump_list.h"
#include "resource.h"
#include "text.h"
#include "track_cuts.h"

namespace checksums_dialog {

namespace {

constexpr UINT WM_ROWS_READY = WM_APP + 40;  // the worker has rows or an end to hand over
constexpr UINT_PTR kProgressTimer = 1;

constexpr const char* kNoImage = "Najpierw wybierz plik obrazu.";
constexpr const char* kListFilter = "Listy dumpów (*.dat;*.xml)|*.dat;*.xml|Wszystkie pliki (*.*)|*.*";

std::wstring W(const std::string& s) { return plat::utf8_to_wide(s); }

// One line of the table, either a whole file or a track within it. Summary uses is_track to count
// files without their tracks.
struct Row {
  std::string name;
  disc::Checksums sums;
  bool is_track = false;
};

// Running also means that no end has been seen yet, both in the Job and in the dialog's own copy.
enum class End { Running, Done, Stopped, Failed };

// What the reading thread shares with the dialog.
struct Job {
  std::string image;
  // Set in Init before the thread starts and not changed afterwards, so the thread reads it
  // without the lock.
  HWND dialog = nullptr;
  // Goes from false to true and is not set back, as one Job serves one reading.
  std::atomic<bool> stop{false};
  // Atomic, so that the timer can read them without taking the mutex.
  std::atomic<std::int64_t> done{0}, total{0};

  std::mutex m;
  std::vector<Row> rows;  // read, not yet taken by the dialog
  End end = End::Running;
  std::string error;    // Failed: the box's text, naming the file and the reason
  std::string current;  // the file being read

  // The message is posted, not sent, and after the lock is released. Close waits for the thread on
  // the window's thread, so a sent message would leave the two waiting for each other.
  void hand_over(std::vector<Row> more) {
    {
      std::lock_guard lock(m);
      for (Row& r : more) rows.push_back(std::move(r));
    }
    PostMessageW(dialog, WM_ROWS_READY, 0, 0);
  }
  void finish(End how, std::string why = {}) {
    {
      // The end and its text change under one lock, so Take cannot see Failed without the reason.
      std::lock_guard lock(m);
      end = how;
      error = std::move(why);
    }
    PostMessageW(dialog, WM_ROWS_READY, 0, 0);
  }
};

// The reading thread: every file of the image in order, each read once.
void read_image(Job& job) {
  const disc::Image looked = disc::open_image(job.image);
  // Problems that block hashing end the work before a row is made; with others the reading goes
  // on.
  if (disc::blocks_hashing(looked.problem)) {
    const disc::Problem& p = looked.problem;
    switch (p.kind) {
      case disc::ProblemKind::CantOpen:
        return job.finish(End::Failed, "Nie można otworzyć pliku:\r" + p.file + "\r" + p.reason);
      case disc::ProblemKind::CantRead:
        return job.finish(End::Failed, "Błąd odczytu pliku:\r" + p.file + "\r" + p.reason);
      // The remaining kinds are reported as faults in the cue sheet, with the line number after
      // the name when there is one, such as "game.cue:12".
      default:
        return job.finish(End::Failed, "Błąd w arkuszu cue:\r" + p.file +
                                           (p.line > 0 ? ":" + std::to_string(p.line) : std::string()) + "\r" +
                                           p.detail);
    }
  }
  const std::vector<disc::HashPiece> pieces = disc::hash_pieces(looked);
  std::int64_t total = 0;
  // A size below zero counts as nothing, so it cannot lower the total.
  for (const disc::HashPiece& p : pieces) total += std::max<std::int64_t>(p.size, 0);
  job.total = total;

  std::int64_t before = 0;
  for (const disc::HashPiece& p : pieces) {
    {
      // The name is a string that the timer's handler reads, so it needs the mutex where the
      // counters do not.
      std::lock_guard lock(job.m);
      job.current = p.path;
    }
    std::vector<disc::Cut> cuts;
    for (const disc::TrackCut& t : p.tracks) cuts.push_back(t.bytes);
    disc::HashProgress report;
    // hash_path counts within one file, so the sizes of the finished files are added: 700 bytes
    // before and 100 in this one report 800.
    report.progress = [&](std::int64_t done) { job.done = before + done; };
    report.should_stop = [&] { return job.stop.load(); };
    const disc::PathHashes got = disc::hash_path(p.path, cuts, report);
    // The interrupted file gets no row, while rows of earlier files have already been handed over.
    if (got.end == disc::HashEnd::Stopped) return job.finish(End::Stopped);
    if (got.end == disc::HashEnd::ReadError)
      return job.finish(
          End::Failed, std::string(got.open_failed ? "Nie można otworzyć pliku:\r" : "Błąd odczytu pliku:\r") + p.path +
                           "\r" + got.reason);
    before += got.whole.size;
    // The folder is in the image field; the table names the files as lists do.
    const std::string name = p.path.substr(p.path.find_last_of("\\/") + 1);
    // The file's own row comes first and its tracks follow.
    std::vector<Row> rows{{name, got.whole, false}};
    // cuts was filled in the order of p.tracks, so got.cuts[t] holds the sums of p.tracks[t].
    // Track numbers below ten get a leading zero: track 2 reads "02".
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
      const int n = p.tracks[t].track;
      rows.push_back({name + " [ścieżka " + (n < 10 ? "0" : "") + std::to_string(n) + "]", got.cuts[t], true});
    }
    job.hand_over(std::move(rows));
  }
  job.finish(End::Done);
}

// These values are the list's column indexes, so the titles in Init must keep the same order.
// kMatch comes last because its column is added later, with the first dump list.
enum Column { kFile, kSize, kCrc, kMd5, kSha1, kMatch };

class Dialog {
 public:
  explicit Dialog(std::string image) { job_.image = std::move(image); }

  INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
      case WM_INITDIALOG:
        Init(hwnd);
        return TRUE;
      case WM_ROWS_READY:
        Take();
        return TRUE;
      case WM_TIMER:
        if (wp == kProgressTimer) ShowProgress();
        return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wp)) {
          case IDC_CHK_STOP:
            // This only asks for the stop. The buttons and status change when the thread's end
            // reaches Take.
            job_.stop = true;
            return TRUE;
          case IDC_CHK_COPY:
            Copy();
            return TRUE;
          case IDC_CHK_LISTS:
            ChooseLists();
            return TRUE;
          case IDCANCEL:
            Close();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
  }

  // Lets Current find the window from outside; set in Init and cleared in Close.
  static HWND current;

 private:
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

  void Init(HWND hwnd) {
    hwnd_ = hwnd;
    current = hwnd;
    // The window handle must be in the Job before the thread starts, since the thread posts to it.
    job_.dialog = hwnd;
    SetDlgItemTextW(hwnd, IDC_CHK_IMAGE, W(job_.image).c_str());
    HWND list = Item(IDC_CHK_LIST);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const struct {
      const char* title;
      int width;
    } columns[] = {{"Plik", 170}, {"Rozmiar", 90}, {"CRC32", 70}, {"MD5", 235}, {"SHA-1", 290}};
    for (int c = 0; c < 5; ++c) AddColumn(c, columns[c].title, columns[c].width);
    // The bar runs in thousandths, the scale ShowProgress computes.
    SendMessageW(Item(IDC_CHK_PROGRESS), PBM_SETRANGE32, 0, 1000);
    SetStatus("Czytanie…");
    SetTimer(hwnd, kProgressTimer, 100, nullptr);
    // std::ref passes the Job itself; it holds a mutex and atomics and cannot be copied. It must
    // therefore outlive the thread, which is why the dialog joins before it closes.
    worker_ = std::thread(read_image, std::ref(job_));
  }

  void AddColumn(int index, const std::string& title, int width) {
    // The column structure takes a pointer to writable text, hence the local copy.
    std::wstring text = W(title);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.pszText = text.data();
    col.cx = width;
    col.iSubItem = index;
    ListView_InsertColumn(Item(IDC_CHK_LIST), index, &col);
  }

  void SetStatus(const std::string& text) { SetDlgItemTextW(hwnd_, IDC_CHK_STATUS, W(text).c_str()); }

  void SetCell(int row, int column, const std::string& text) {
    std::wstring w = W(text);
    ListView_SetItemText(Item(IDC_CHK_LIST), row, column, w.data());
  }

  void ShowProgress() {
    const std::int64_t total = job_.total, done = job_.done;
    // 350 bytes of 700 give position 500. The total is 0 until the thread has added up the sizes,
    // and the test also avoids dividing by it.
    if (total > 0) SendMessageW(Item(IDC_CHK_PROGRESS), PBM_SETPOS, WPARAM(done * 1000 / total), 0);
    // Once the end is known the status line holds the final text, which this must not overwrite.
    if (end_ == End::Running) {
      std::lock_guard lock(job_.m);
      if (!job_.current.empty()) SetStatus("Czytanie: " + job_.current);
    }
  }

  // Takes the rows the worker has read, and its end when it has come.
  void Take() {
    std::vector<Row> rows;
    End end;
    std::string error;
    {
      std::lock_guard lock(job_.m);
      // The swap keeps the lock short, as the list is filled after it is released. One call can
      // collect the rows of several messages, so a later one may find none.
      rows.swap(job_.rows);
      end = job_.end;
      error = job_.error;
    }
    HWND list = Item(IDC_CHK_LIST);
    for (Row& r : rows) {
      // The item's index in the list equals the row's index in rows_, which LoadLists relies on to
      // fill the match column.
      const int at = int(rows_.size());
      std::wstring name = W(r.name);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = at;
      item.pszText = name.data();
      ListView_InsertItem(list, &item);
      SetCell(at, kSize, dialogs::Grouped(r.sums.size));
      SetCell(at, kCrc, disc::crc32_hex(r.sums));
      SetCell(at, kMd5, disc::md5_hex(r.sums));
      SetCell(at, kSha1, disc::sha1_hex(r.sums));
      rows_.push_back(std::move(r));
      // Uses rows_.back() because r was moved from on the line before.
      if (!lists_.empty()) SetCell(at, kMatch, MatchText(rows_.back()));
    }
    // Nothing more to do while the reading goes on, or when an earlier message has already handled
    // the end.
    if (end == End::Running || end_ != End::Running) return;
    end_ = end;
    // The thread has recorded its end by now and has little left but to return, so the wait is
    // short.
    if (worker_.joinable()) worker_.join();
    KillTimer(hwnd_, kProgressTimer);
    // With end_ already set, this moves the bar and leaves the status text alone.
    ShowProgress();
    EnableWindow(Item(IDC_CHK_STOP), FALSE);
    // Disabling the focused Stop button would leave the keyboard without a target, so focus moves
    // to the close button.
    if (GetFocus() == nullptr || GetFocus() == Item(IDC_CHK_STOP)) SetFocus(Item(IDCANCEL));
    switch (end) {
      case End::Done:
        SendMessageW(Item(IDC_CHK_PROGRESS), PBM_SETPOS, 1000, 0);
        SetStatus("Gotowe: " + Summary());
        break;
      case End::Stopped:
        SetStatus("Przerwano: sumy nie zostały policzone do końca.");
        break;
      case End::Failed:
        SetStatus("Błąd odczytu.");
        // The box comes last because it handles messages while open; by then the timer, thread and
        // buttons are settled.
        dialogs::Show(dialogs::Kind::Error, error);
        break;
      case End::Running:
        break;
    }
  }

  // Several matches are joined with "; ", so one dump known to two lists shows both entries.
  std::string MatchText(const Row& row) const {
    const std::vector<disc::Match> found = index_.find(row.sums);
    if (found.empty()) return "brak na listach";
    std::string out;
    for (const disc::Match& m : found) {
      if (!out.empty()) out += "; ";
      out += m.game() + " – " + m.rom->name;
    }
    return out;
  }

  std::string Summary() const {
    const std::size_t files = std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.is_track; });
    std::string out = std::to_string(files) + (files == 1 ? " plik" : files < 5 ? " pliki" : " plików");
    if (lists_.empty()) return out + ".";
    std::size_t matched = 0;
    // A row counts once however many entries it matches. Track rows count too, so one file with
    // two tracks is measured against 3.
    for (const Row& r : rows_) matched += !index_.find(r.sums).empty();
    return out + ", na listach: " + std::to_string(matched) + " z " + std::to_string(rows_.size()) + ".";
  }

  void ChooseLists() {
    std::wstring filter = W(kListFilter);
    // The file dialog wants its filter parts separated by null characters and closed by two; the
    // pushed null and the string's own terminator make the pair.
    for (wchar_t& c : filter)
      if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    std::vector<wchar_t> names(1 << 16, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = names.data();
    ofn.nMaxFile = DWORD(names.size());
    std::wstring title = W("Wybierz listy dumpów");
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return;
    // One name is the full path; several are the folder, then each name.
    std::vector<std::string> paths;
    const std::wstring first(names.data());
    // The name after the first null tells the two forms apart. "C:\lists", "a.dat", "b.xml" become
    // "C:\lists\a.dat" and "C:\lists\b.xml", while a single choice has an empty string here.
    const wchar_t* p = names.data() + first.size() + 1;
    if (*p == L'\0') {
      paths.push_back(plat::wide_to_utf8(first));
    } else {
      for (; *p; p += wcslen(p) + 1) paths.push_back(plat::wide_to_utf8(first + L"\\" + p));
    }
    LoadLists(paths);
  }

 public:
  // Reads each list and matches every row against all the lists chosen so far.
  void LoadLists(const std::vector<std::string>& paths) {
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    // All of the chosen lists or none: a list that fails leaves the table as it was.
    std::vector<std::unique_ptr<disc::DumpList>> fresh;
    for (const std::string& path : paths) {
      disc::ListLoad load = disc::load_dump_list(path);
      if (load.error != disc::ListError::None) {
        SetCursor(before);
        dialogs::Show(dialogs::Kind::Error, "Nie można wczytać listy dumpów:\r" + disc::describe_list_error(load));
        return;
      }
      fresh.push_back(std::make_unique<disc::DumpList>(std::move(load.list)));
    }
    for (std::unique_ptr<disc::DumpList>& list : fresh) {
      // The list lives behind a unique_ptr, so its address stays the same when lists_ grows.
      lists_.push_back(std::move(list));
      index_.add(*lists_.back());
    }
    SetCursor(before);
    if (!match_column_) {
      AddColumn(kMatch, "Zgodność z listą", 260);
      match_column_ = true;
    }
    // Rows already matched are done again, since a new list can add matches to them.
    for (std::size_t r = 0; r < rows_.size(); ++r) SetCell(int(r), kMatch, MatchText(rows_[r]));
    // The summary replaces the status only after a full reading; a stopped or failed one keeps its
    // message.
    if (end_ == End::Done) SetStatus("Gotowe: " + Summary());
  }

 private:
  // Builds tab-separated lines, which paste into spreadsheet cells. The size is written without
  // the digit grouping of the table, and the match column appears only once a list was loaded.
  void Copy() {
    std::string text = "Plik\tRozmiar\tCRC32\tMD5\tSHA-1";
    if (match_column_) text += "\tZgodność z listą";
    text += "\r\n";
    for (const Row& r : rows_) {
      text += r.name + "\t" + std::to_string(r.sums.size) + "\t" + disc::crc32_hex(r.sums) + "\t" +
              disc::md5_hex(r.sums) + "\t" + disc::sha1_hex(r.sums);
      if (match_column_) text += "\t" + MatchText(r);
      text += "\r\n";
    }
    const std::wstring w = W(text);
    // Opening fails while another program holds the clipboard; its content then stays as it was.
    if (!OpenClipboard(hwnd_)) return;
    EmptyClipboard();
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t))) {
      std::copy(w.c_str(), w.c_str() + w.size() + 1, static_cast<wchar_t*>(GlobalLock(mem)));
      GlobalUnlock(mem);
      // After a successful call the system owns the memory, so it is freed here only on failure.
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    }
    CloseClipboard();
  }

  void Close() {
    // The stop request must precede the join, or closing would wait until the whole image was
    // read.
    job_.stop = true;
    if (worker_.joinable()) worker_.join();
    KillTimer(hwnd_, kProgressTimer);
    current = nullptr;
    EndDialog(hwnd_, IDCANCEL);
  }

  HWND hwnd_ = nullptr;
  Job job_;
  std::thread worker_;
  // The dialog's own record of the end, set once by Take and used without the lock.
  End end_ = End::Running;
  std::vector<Row> rows_;
  // Declared before index_, so the lists are destroyed after the index that was built from them.
  std::vector<std::unique_ptr<disc::DumpList>> lists_;
  disc::DumpIndex index_;
  bool match_column_ = false;
};

HWND Dialog::current = nullptr;

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(hwnd, DWLP_USER, lp);
  // Messages that arrive before WM_INITDIALOG find no pointer yet and get the default handling.
  auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return d ? d->Handle(hwnd, msg, wp, lp) : FALSE;
}

}  // namespace

void Show(HWND owner, const std::string& image) {
  if (image.empty()) {
    dialogs::Show(dialogs::Kind::Warning, kNoImage);
    return;
  }
  // The dialog can live on the stack because DialogBoxParamW does not return before the window is
  // closed.
  Dialog dialog(image);
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CHECKSUMS), owner, DialogProc,
                  reinterpret_cast<LPARAM>(&dialog));
}

HWND Current() { return Dialog::current; }

}  // namespace checksums_dialog
