/*
 * Runs the modal dialog that makes a VEQ patch from an original and a modified image. Start checks
 * the fields, copies them into State and launches veq_diff::Create on a worker thread, while a
 * timer shows the progress from two atomic counters. The worker ends with one WM_CREATE_DONE, and
 * Finished joins it and shows the result or the refusal. If the close question is open at that
 * moment, the result waits until CloseAsked has its answer. Run owns the State and passes the new
 * patch to its caller after the dialog is gone.
 */
#include "create_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "dialogs.h"
#include "file_io.h"
#include "messages.h"
#include "resource.h"
#include "text.h"
#include "veq_diff.h"
#include "veq_writer.h"

namespace create_dialog {
namespace {

// The worker's one message: the patch is made, refused or stopped.
constexpr UINT WM_CREATE_DONE = WM_APP + 0x31;
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressEveryMs = 50;
// The bar's range, shared by Init and SetProgress, so the two must agree.
constexpr int kProgressSteps = 1000;

constexpr const char* kImageFilter =
    "Obraz lub arkusz CUE|*.bin;*.gi;*.nrg;*.iso;*.img;*.C2D;*.DAO;*.CIF;*.GCD;*.P01;*.TAO;*.cue|All Files (*.*)|*.*";
constexpr const char* kPatchFilter = "VEQ-Pliki (*.veq)|*.veq|All Files (*.*)|*.*";
constexpr const char* kDizFilter = "FILE_ID.DIZ (*.diz)|*.diz|All Files (*.*)|*.*";

// The versions in the order the format list shows them.
constexpr veq_writer::Version kFormats[] = {veq_writer::Version::V3, veq_writer::Version::V2, veq_writer::Version::V1};
// Same order and length as kFormats, because ChosenVersion uses the position in the list as an
// index there.
constexpr const wchar_t* kFormatNames[] = {L"3.0", L"2.0", L"1.0"};

// The controls locked while the work runs. Stop and Cancel are not among them, so the user can
// still end it.
const int kInputs[] = {IDC_CREATE_ORIGINAL,    IDC_CREATE_ORIGINAL_BROWSE, IDC_CREATE_MODIFIED, IDC_CREATE_MODIFIED_BROWSE,
                       IDC_CREATE_PATCH,       IDC_CREATE_PATCH_BROWSE,    IDC_CREATE_DESCRIPTION,
                       IDC_CREATE_DIZ,         IDC_CREATE_DIZ_BROWSE,      IDC_CREATE_FORMAT,
                       IDC_CREATE_UNDO,        IDC_CREATE_BLOCK,           IDC_CREATE_GI,
                       IDOK};

// While the worker runs, the paths, options and result belong to it; the window's thread reads the
// result after joining. The options point into this object, so it must stay in one place until
// then.
struct State {
  HWND dlg = nullptr;
  std::string auto_patch;  // the patch name last filled in from the modified image
  std::string load_after;  // the patch to load into the main window once the dialog is gone
  // The running work: what it was given and what it gives back.
  std::thread worker;
  // Set by the window's thread and watched by the work through options.stop.
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> total{0}, done{0};
  std::string original, modified, patch, diz;
  // Views diz, and options.diz points to this view, so both must last as long as the work.
  std::string_view diz_view;
  veq_diff::CreateOptions options;
  veq_diff::CreateResult result;
  bool busy = false;
  bool asking = false;                 // the close question is up: a finished work waits for its answer
  bool finished_while_asking = false;
};

std::string Text(HWND dlg, int id) {
  HWND w = GetDlgItem(dlg, id);
  // One place more than the length, for the terminator; the resize then cuts the string to the
  // characters really copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
  return plat::wide_to_utf8(text);
}

void SetText(HWND dlg, int id, const std::string& text) {
  SetDlgItemTextW(dlg, id, plat::utf8_to_wide(text).c_str());
}

bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

veq_writer::Version ChosenVersion(HWND dlg) {
  LRESULT i = SendDlgItemMessageW(dlg, IDC_CREATE_FORMAT, CB_GETCURSEL, 0, 0);
  // With nothing selected the list answers -1, which falls back to 3.0.
  return i >= 0 && i < 3 ? kFormats[i] : veq_writer::Version::V3;
}

using dialogs::Grouped;

// The modified image's name with ".veq" in place of its extension, beside it.
std::string DefaultPatchName(const std::string& modified) {
  // A dot counts as the start of an extension only after the last separator. "D:\game.bin" gives
  // "D:\game.veq", but "D:\img.v1\game" has its dot in the folder and gives "D:\img.v1\game.veq".
  const std::size_t slash = modified.find_last_of("\\/:");
  const std::size_t dot = modified.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return modified + ".veq";
  return modified.substr(0, dot) + ".veq";
}

void Warn(const std::string& text) { dialogs::Show(dialogs::Kind::Warning, text); }
void Fail(const std::string& text) { dialogs::Show(dialogs::Kind::Error, text); }

std::string Paren(const std::string& path) { return "\r(" + path + ")"; }
// An empty reason adds no line at all, so callers can append it without testing.
std::string Reason(const std::string& reason) { return reason.empty() ? "" : "\r" + reason; }

// What a refusal or failure says, naming the file and the system's reason.
std::string RefusalText(const State& st) {
  // The worker has been joined before this is called, so the result is complete.
  const veq_diff::CreateResult& r = st.result;
  using S = veq_diff::CreateStatus;
  switch (r.status) {
    case S::CantOpenOriginal:
    case S::CantOpenModified:
    {
      const disc::Problem& p = r.open;
      const std::string at_line = p.line > 0 ? ", " + std::string(msg::kCueLine) + std::to_string(p.line) : "";
      // Tested before the place of the problem, so a foreign file gets this message wherever it
      // was found.
      if (p.kind == disc::ProblemKind::ForeignFile) return msg::kCueForeignFile + Paren(p.file + at_line);
      switch (p.where) {
        case disc::Where::Sheet:
          // The parser's detail is preferred; the system's reason stands in when there is none.
          return msg::kCueUnreadable + Paren(p.file + at_line) + Reason(p.detail.empty() ? p.reason : p.detail);
        case disc::Where::SheetFile:
          return msg::kCueFileUnopenable + Paren(p.file) + Reason(p.reason);
        default:
          return "Nie można otworzyć obrazu." + Paren(p.file) + Reason(p.reason);
      }
    }
    case S::ReadError:
      return "Błąd odczytu obrazu." + Paren(r.file) + Reason(r.reason);
    case S::ModifiedShorter:
      return "Obraz zmieniony jest krótszy od oryginalnego (" + Grouped(r.modified_size) + " wobec " +
             Grouped(r.original_size) + " bajtów): łatka VEQ nie skraca obrazu." + Paren(r.file);
    case S::ImageSizeTooLarge:
      return "Obraz oryginalny ma 4 GiB lub więcej: łatka 2.0 zapisuje rozmiar obrazu w 32 bitach. Wybierz format 3.0." +
             Paren(r.file);
    case S::OffsetTooLarge:
      return "Obrazy różnią się pod adresem " + Grouped(r.offset) +
             ", poza zasięgiem łatek 1.0 i 2.0. Wybierz format 3.0." + Paren(r.file);
    case S::NoBlock:
      return "Obraz oryginalny jest za krótki na 1024-bajtowy blok, który sprawdza łatka 2.0. Wybierz format 3.0 "
             "lub 1.0." +
             Paren(r.file);
    case S::Identical:
      // Names both images, as neither of them alone is at fault.
      return "Obrazy są identyczne: nie ma czego łatać." + Paren(st.original) + Paren(st.modified);
    case S::PatchExists:
      return "Plik łatki już istnieje." + Paren(r.file);
    case S::WriteError:
      return "Nie można zapisać pliku łatki." + Paren(st.patch) + Reason(r.reason);
    // Finished handles these two itself, so they have no refusal text.
    case S::Created:
    case S::Stopped:
      break;
  }
  return "";
}

std::string ResultText(const State& st) {
  const veq_diff::CreateResult& r = st.result;
  std::string text = std::string(kResultHead) + Paren(st.patch) + "\r\rRekordy: " + Grouped(r.records) +
                     "\rZmienione bajty: " + Grouped(r.changed_bytes) + "\rRozmiar łatki: " + Grouped(r.patch_size) +
                     " bajtów\r";
  if (r.block_left_out) text += "\rObraz oryginalny jest za krótki na blok: łatka nie sprawdza bloku.";
  // The note concerns undoing the patch, so it appears only when the records carry undo data and
  // the modified image is longer.
  if (veq_writer::RecordsCarryUndo(st.options.header) && r.modified_size > r.original_size)
    text += "\rŁatka wydłuża obraz; jej odłatanie zostawi obraz długości " + Grouped(r.modified_size) + " bajtów.";
  // Ends in a question because Finished shows this text in a box that asks whether to load the
  // patch.
  return text + "\r" + kLoadQuestion;
}

void SetStatus(HWND dlg, const std::string& text) { SetText(dlg, IDC_CREATE_STATUS, text); }

void SetProgress(HWND dlg, std::int64_t done, std::int64_t total) {
  // A quarter of the work gives 250. Before the total is known it is 0, which yields position 0
  // instead of a division by zero.
  const int pos = total > 0 ? static_cast<int>(done * kProgressSteps / total) : 0;
  SendDlgItemMessageW(dlg, IDC_CREATE_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

// The 3.0 switches go with 3.0 only, the FILE_ID.DIZ with 2.0 and 3.0, as on the command line.
void UpdateOptions(HWND dlg, bool busy) {
  const veq_writer::Version v = ChosenVersion(dlg);
  // First sets every input alike, then the lines below take away what the chosen version lacks.
  // For 2.0 the three switches go grey and the FILE_ID.DIZ field stays; for 1.0 both groups go
  // grey.
  for (int id : kInputs) EnableWindow(GetDlgItem(dlg, id), !busy);
  // While busy everything is disabled already, and the version loops would enable some of it
  // again.
  if (busy) return;
  for (int id : {IDC_CREATE_UNDO, IDC_CREATE_BLOCK, IDC_CREATE_GI})
    EnableWindow(GetDlgItem(dlg, id), v == veq_writer::Version::V3);
  for (int id : {IDC_CREATE_DIZ, IDC_CREATE_DIZ_BROWSE}) EnableWindow(GetDlgItem(dlg, id), v != veq_writer::Version::V1);
}

void SetBusy(State& st, bool busy) {
  st.busy = busy;
  UpdateOptions(st.dlg, busy);
  // Done before the focus moves, since Stop must be enabled to receive it.
  EnableWindow(GetDlgItem(st.dlg, IDC_CREATE_STOP), busy);
  // Focus never stays on a control that was just disabled.
  SendMessageW(st.dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(st.dlg, busy ? IDC_CREATE_STOP : IDOK)), TRUE);
}

// Keeps the patch name in step with the modified image while the user types. The name is replaced
// only if the field is empty or still holds what was last filled in here, so clearing the field
// brings the automatic name back.
void ModifiedChanged(State& st) {
  const std::string patch = Text(st.dlg, IDC_CREATE_PATCH);
  if (!patch.empty() && patch != st.auto_patch) return;  // the user's own choice stays
  const std::string modified = Text(st.dlg, IDC_CREATE_MODIFIED);
  st.auto_patch = modified.empty() ? "" : DefaultPatchName(modified);
  SetText(st.dlg, IDC_CREATE_PATCH, st.auto_patch);
}

// path supplies the name first shown and receives the chosen one; on cancel it stays unchanged.
bool SaveAs(HWND owner, std::string& path) {
  std::wstring filter = plat::utf8_to_wide(kPatchFilter);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.push_back(L'\0');
  std::vector<wchar_t> file(32768, L'\0');
  // Copies at most one character less than the buffer holds, so the zeroed last place still ends
  // the string.
  plat::utf8_to_wide(path).copy(file.data(), file.size() - 1);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = L"Zapisz łatkę jako...";
  ofn.lpstrDefExt = L"veq";
  // The overwrite question is the dialog's own, asked when the patch is made.
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&ofn)) return false;
  path = plat::wide_to_utf8(file.data());
  return true;
}

void Browse(State& st, int field) {
  // The patch is a file to be written, so it needs a save dialog; the other fields choose files
  // that are read.
  if (field == IDC_CREATE_PATCH) {
    std::string path = Text(st.dlg, field);
    if (SaveAs(st.dlg, path)) SetText(st.dlg, field, path);
    return;
  }
  dialogs::OpenDialog open;
  open.Title = field == IDC_CREATE_DIZ ? "Open FILE_ID.DIZ..." : "Open CD-Image...";
  open.Filter = field == IDC_CREATE_DIZ ? kDizFilter : kImageFilter;
  if (open.Execute(st.dlg)) SetText(st.dlg, field, open.FileName);
}

// Checks everything before it changes the dialog: each refusal returns with the controls still
// enabled and no thread started. Only when all checks have passed does it lock the inputs and
// start the worker.
void Start(State& st) {
  HWND dlg = st.dlg;
  st.original = Text(dlg, IDC_CREATE_ORIGINAL);
  st.modified = Text(dlg, IDC_CREATE_MODIFIED);
  st.patch = Text(dlg, IDC_CREATE_PATCH);
  struct Needed {
    const std::string& value;
    int field;
    const char* text;
  } needed[] = {{st.original, IDC_CREATE_ORIGINAL, "Wybierz obraz oryginalny."},
                {st.modified, IDC_CREATE_MODIFIED, "Wybierz obraz zmieniony."},
                {st.patch, IDC_CREATE_PATCH, "Wybierz plik łatki do zapisania."}};
  // Stops at the first empty field, in the order original, modified, patch, and puts the focus
  // there.
  for (const Needed& n : needed) {
    if (n.value.empty()) {
      Warn(n.text);
      SetFocus(GetDlgItem(dlg, n.field));
      return;
    }
  }
  // The patch must not be written over an image it is made from.
  if (st.patch == st.original || st.patch == st.modified) {
    Warn("Plik łatki nie może być żadnym z obrazów." + Paren(st.patch));
    return;
  }
  veq_diff::CreateOptions options;
  veq_writer::Header& h = options.header;
  h.version = ChosenVersion(dlg);
  const bool v3 = h.version == veq_writer::Version::V3;
  // A switch that is greyed out keeps its check mark, so the version is tested together with the
  // box.
  h.undo = v3 && Checked(dlg, IDC_CREATE_UNDO);
  h.block_check = v3 && Checked(dlg, IDC_CREATE_BLOCK);
  h.gi_image = v3 && Checked(dlg, IDC_CREATE_GI);
  if (!v3) h.undo = h.block_check = true;  // the command line's defaults; the writer reads them for 3.0 only
  std::string problem;
  // Writes the encoded text straight into the header. A refusal sends the user back to the
  // description.
  if (!veq_writer::EncodeDescription(Text(dlg, IDC_CREATE_DESCRIPTION), h.description, problem)) {
    Warn("Opis może mieć do 50 znaków, tylko takich, które zna strona kodowa 1250 (Europa Środkowa).");
    SetFocus(GetDlgItem(dlg, IDC_CREATE_DESCRIPTION));
    return;
  }
  // For 1.0 the field is disabled but may still hold a path, which is ignored here.
  const std::string diz_path = h.version == veq_writer::Version::V1 ? "" : Text(dlg, IDC_CREATE_DIZ);
  // Clears the text of an earlier run in the same dialog.
  st.diz.clear();
  if (!diz_path.empty()) {
    std::string reason;
    const std::int64_t diz_size = veq_diff::ReadTextFile(diz_path, veq_writer::MaxDizLength(h.version), st.diz, reason);
    // A negative size means the file could not be read. It is tested first because the cast to
    // unsigned below would turn it into a huge length.
    if (diz_size < 0) {
      Fail("Nie można odczytać pliku FILE_ID.DIZ." + Paren(diz_path) + Reason(reason));
      return;
    }
    if (static_cast<std::uint64_t>(diz_size) > veq_writer::MaxDizLength(h.version)) {
      Fail("Plik FILE_ID.DIZ jest dłuższy, niż ten format łatki może zapisać." + Paren(diz_path));
      return;
    }
    // Taken after the reading, since filling the string can move its characters. The options get
    // the address of the State's member, as a local view would be gone when Start returns.
    st.diz_view = st.diz;
    options.diz = &st.diz_view;
  }
  if (plat::path_exists(st.patch)) {
    // Answering no leaves the dialog open with its fields intact.
    if (!dialogs::Ask(dialogs::Kind::Confirmation, "Plik łatki już istnieje:" + Paren(st.patch) + "\rZastąpić go?"))
      return;
    options.replace = true;
  }
  // An earlier run may have left the stop request set and the counters full, so they are reset
  // before the new thread can see them.
  st.stop = false;
  st.done = 0;
  st.total = 0;
  options.stop = &st.stop;
  options.done = &st.done;
  options.total = &st.total;
  // Copied after all the pointers are set, since the worker uses this copy and not the local one.
  st.options = options;
  SetProgress(dlg, 0, 1);
  SetStatus(dlg, kWorking);
  // The inputs are locked before the thread starts, so the fields shown stay those the work was
  // given.
  SetBusy(st, true);
  SetTimer(dlg, kProgressTimer, kProgressEveryMs, nullptr);
  // The thread keeps a pointer to the State, which Run does not release before the thread has been
  // joined.
  State* s = &st;
  st.worker = std::thread([s] {
    // An exception that left the thread's function would end the whole program, so it becomes a
    // failed result instead.
    try {
      s->result = veq_diff::Create(s->original, s->modified, s->patch, s->options);
    } catch (const std::exception& e) {  // out of memory: nothing was made
      s->result = {};
      s->result.status = veq_diff::CreateStatus::WriteError;
      s->result.reason = e.what();
    }
    // Posted as the last step, on success and failure alike. It must not be sent: CloseAsked may
    // be waiting for this thread on the window's thread, and neither could go on.
    PostMessageW(s->dlg, WM_CREATE_DONE, 0, 0);
  });
}

// The work is over (the worker has posted its message and ends).
void Finished(State& st) {
  // After the join the worker can no longer touch the result, so it is read without a lock.
  if (st.worker.joinable()) st.worker.join();
  KillTimer(st.dlg, kProgressTimer);
  // Unlocks the inputs before a box is shown, so the dialog is ready for another try once the box
  // is closed.
  SetBusy(st, false);
  switch (st.result.status) {
    case veq_diff::CreateStatus::Created:
      SetProgress(st.dlg, 1, 1);
      SetStatus(st.dlg, kResultHead + std::string(" ") + st.patch);
      if (dialogs::Ask(dialogs::Kind::Information, ResultText(st))) {
        // The name is only remembered here; Run loads the patch when the dialog has closed.
        st.load_after = st.patch;
        EndDialog(st.dlg, IDOK);
      }
      return;
    case veq_diff::CreateStatus::Stopped:
      SetProgress(st.dlg, 0, 1);
      SetStatus(st.dlg, kStopped);
      return;
    default:
      SetProgress(st.dlg, 0, 1);
      SetStatus(st.dlg, "");
      Fail(RefusalText(st));
      return;
  }
}

void CloseAsked(State& st) {
  if (!st.busy) {
    EndDialog(st.dlg, IDCANCEL);
    return;
  }
  // The question's box handles messages while it is open, so WM_CREATE_DONE can arrive meanwhile.
  // The flag tells Proc to hold it back, and no second box opens over the question.
  st.asking = true;
  const bool yes = dialogs::Ask(dialogs::Kind::Confirmation, kCloseQuestion);
  st.asking = false;
  if (yes) {
    // Stop first, then wait. Without the request the join would last until the patch was finished.
    st.stop = true;
    if (st.worker.joinable()) st.worker.join();
    KillTimer(st.dlg, kProgressTimer);
    st.busy = false;
    EndDialog(st.dlg, IDCANCEL);
    return;
  }
  // The user chose to stay and the work ended during the question, so its result is shown now.
  if (st.finished_while_asking) {
    st.finished_while_asking = false;
    Finished(st);
  }
}

void Dropped(State& st, HDROP drop) {
  POINT at{};
  DragQueryPoint(drop, &at);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::string name;
  if (count > 0) {
    // Of several dropped files the last one is taken. The length comes without the terminator,
    // hence n + 1 for the buffer.
    const UINT n = DragQueryFileW(drop, count - 1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
    w.resize(DragQueryFileW(drop, count - 1, w.data(), n + 1));
    name = plat::wide_to_utf8(w);
  }
  // Releases the drop's memory before the early return below, so it is freed on that path too.
  DragFinish(drop);
  // While the work runs the inputs are locked, and a drop must not change them either.
  if (name.empty() || st.busy) return;
  // A drop on one of the four path fields fills that field. Elsewhere it goes to the original
  // image if that is still empty, otherwise to the modified one, so two drops in a row fill both.
  HWND under = ChildWindowFromPointEx(st.dlg, at, CWP_SKIPINVISIBLE);
  int field = under ? GetDlgCtrlID(under) : 0;
  if (field != IDC_CREATE_ORIGINAL && field != IDC_CREATE_MODIFIED && field != IDC_CREATE_PATCH &&
      field != IDC_CREATE_DIZ)
    field = Text(st.dlg, IDC_CREATE_ORIGINAL).empty() ? IDC_CREATE_ORIGINAL : IDC_CREATE_MODIFIED;
  SetText(st.dlg, field, name);
}

void Init(State& st) {
  HWND dlg = st.dlg;
  for (const wchar_t* name : kFormatNames)
    SendDlgItemMessageW(dlg, IDC_CREATE_FORMAT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  // Selects the first entry, 3.0, for which the undo and block switches checked below are
  // available.
  SendDlgItemMessageW(dlg, IDC_CREATE_FORMAT, CB_SETCURSEL, 0, 0);
  CheckDlgButton(dlg, IDC_CREATE_UNDO, BST_CHECKED);
  CheckDlgButton(dlg, IDC_CREATE_BLOCK, BST_CHECKED);
  // One character is one byte in code page 1250: the format's 50 bytes.
  SendDlgItemMessageW(dlg, IDC_CREATE_DESCRIPTION, EM_LIMITTEXT, veq_writer::kDescriptionSize, 0);
  SendDlgItemMessageW(dlg, IDC_CREATE_PROGRESS, PBM_SETRANGE32, 0, kProgressSteps);
  DragAcceptFiles(dlg, TRUE);
  UpdateOptions(dlg, false);
  SetFocus(GetDlgItem(dlg, IDC_CREATE_ORIGINAL));
}

INT_PTR CALLBACK Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  State* st = reinterpret_cast<State*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      st = reinterpret_cast<State*>(lp);
      // Later messages find the State through this slot; those that come before it is set see a
      // null pointer.
      SetWindowLongPtrW(dlg, DWLP_USER, lp);
      st->dlg = dlg;
      Init(*st);
      return FALSE;  // the focus is set
    case WM_CREATE_DONE:
      if (!st) return FALSE;
      if (st->asking)
        st->finished_while_asking = true;
      else
        Finished(*st);
      return TRUE;
    case WM_TIMER:
      // The two counters are read one after the other without a lock, which is enough for a
      // progress bar.
      if (st && wp == kProgressTimer) SetProgress(dlg, st->done.load(), st->total.load());
      return TRUE;
    case WM_DROPFILES:
      if (st) Dropped(*st, reinterpret_cast<HDROP>(wp));
      return TRUE;
    case WM_CLOSE:
      if (st) CloseAsked(*st);
      return TRUE;
    case WM_COMMAND: {
      if (!st) return FALSE;
      const int id = LOWORD(wp);
      const int code = HIWORD(wp);
      if (id == IDC_CREATE_MODIFIED && code == EN_CHANGE) ModifiedChanged(*st);
      if (id == IDC_CREATE_FORMAT && code == CBN_SELCHANGE) UpdateOptions(dlg, st->busy);
      // Past this point only clicks count. Enter and Escape also arrive as IDOK and IDCANCEL with
      // this code, so they take the same path as the buttons.
      if (code != BN_CLICKED) return TRUE;
      switch (id) {
        case IDOK:
          // Starting again during a run would assign to a thread that is still joinable, which
          // ends the program.
          if (!st->busy) Start(*st);
          break;
        case IDC_CREATE_STOP:
          st->stop = true;
          // One request is enough. The dialog stays busy until the worker's message arrives, and
          // SetBusy enables the button again for the next run.
          EnableWindow(GetDlgItem(dlg, IDC_CREATE_STOP), FALSE);
          break;
        case IDCANCEL:
          CloseAsked(*st);
          break;
        case IDC_CREATE_ORIGINAL_BROWSE:
        case IDC_CREATE_MODIFIED_BROWSE:
        case IDC_CREATE_PATCH_BROWSE:
        case IDC_CREATE_DIZ_BROWSE:
          // Relies on each browse button's number being one above that of its field, so the two
          // must be kept as pairs in the resource header.
          Browse(*st, id - 1);
          break;
      }
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void Run(HWND owner, const std::function<void(const std::string&)>& load_patch) {
  // On the heap and owned here, so the State outlasts the window and the thread that point to it.
  auto st = std::make_unique<State>();
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CREATE_PATCH), owner, Proc,
                  reinterpret_cast<LPARAM>(st.get()));
  if (st->worker.joinable()) {  // the dialog went away some other way: never leave the work running
    st->stop = true;
    st->worker.join();
  }
  // load_after is empty unless the user agreed to load the new patch, and the callback itself may
  // be empty.
  if (!st->load_after.empty() && load_patch) load_patch(st->load_after);
}

}  // namespace create_dialog
