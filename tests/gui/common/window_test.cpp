/*
 * Pumps messages, watches dialogs and fakes keys on the test's own thread, with one extra thread
 * that ends the process when a test hangs. pump_until is the loop underneath: it dispatches what
 * waits, tests a condition and sleeps briefly. Work queued with run_later fires inside that loop
 * or inside a modal one. DialogWatch hooks activation and hands a new dialog to its callback,
 * which can read it with describe_box. The message filter and the timer table are plain statics
 * without a lock, so they belong to one thread, while the current watch is kept per thread.
 */
#include "window_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace gui {

// ------------------------------------------------------------------ texts

std::string Utf8(const std::wstring& w) {
  // The conversion call fails on a length of 0, so empty text returns early. The length is passed
  // explicitly, so no terminator is counted: L"ł" gives n = 2 and a two-byte string.
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring window_text(HWND window) {
  LRESULT n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  // WM_GETTEXT counts the terminator in the buffer size but not in its result: for "OK" the buffer
  // is 3 long and is cut back to 2.
  std::wstring w(static_cast<std::size_t>(n) + 1, L'\0');
  n = SendMessageW(window, WM_GETTEXT, w.size(), reinterpret_cast<LPARAM>(w.data()));
  w.resize(static_cast<std::size_t>(n));
  return w;
}

// ------------------------------------------------------------------ pumping

namespace {

std::function<bool(MSG&)>& message_filter() {
  static std::function<bool(MSG&)> filter;
  return filter;
}

void dispatch_waiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    if (message_filter() && message_filter()(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

std::map<UINT_PTR, std::function<void()>>& timers() {
  static std::map<UINT_PTR, std::function<void()>> waiting;
  return waiting;
}

void CALLBACK timer_proc(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed, so this comes first: fn may run a message loop of its own,
  // in which the timer would fire again.
  KillTimer(nullptr, id);
  auto it = timers().find(id);
  if (it == timers().end()) return;
  // The entry is moved out and erased before the call, because fn may call run_later, which
  // changes this map and may be given the same id again.
  std::function<void()> fn = std::move(it->second);
  timers().erase(it);
  fn();
}

}  // namespace

void set_message_filter(std::function<bool(MSG&)> filter) { message_filter() = std::move(filter); }

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    dispatch_waiting();
    if (done()) return true;
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ms. The check follows done(), so the condition is tested at least once even with a
    // timeout of 0.
    if (static_cast<int>(GetTickCount() - start) > timeout_ms) return false;
    // Waits at most 5 ms, so a condition that changes without a message is still noticed.
    // MWMO_INPUTAVAILABLE makes input already in the queue end the wait too.
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

void pump_for(int ms) {
  DWORD start = GetTickCount();
  // The timeout lies a second past the condition, so normally the condition ends the loop. With ms
  // = 0 it holds after the first round of dispatching.
  pump_until([&] { return static_cast<int>(GetTickCount() - start) >= ms; }, ms + 1000);
}

void run_later(int ms, std::function<void()> fn) {
  UINT_PTR id = SetTimer(nullptr, 0, static_cast<UINT>(ms), timer_proc);
  // Storing fn after SetTimer is early enough: timer_proc runs only when this thread next
  // dispatches messages.
  timers()[id] = std::move(fn);
}

// ------------------------------------------------------------------ boxes and dialogs

namespace {

std::wstring class_of(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

BoxIcon icon_kind(HWND dialog) {
  HICON shown = nullptr;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (class_of(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      shown = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
  }
  if (!shown) return BoxIcon::None;
  // System icons are shared, so loading one again gives the same handle and comparing handles
  // identifies it.
  if (shown == LoadIconW(nullptr, IDI_HAND)) return BoxIcon::Stop;
  if (shown == LoadIconW(nullptr, IDI_QUESTION)) return BoxIcon::Question;
  if (shown == LoadIconW(nullptr, IDI_ASTERISK)) return BoxIcon::Information;
  if (shown == LoadIconW(nullptr, IDI_EXCLAMATION)) return BoxIcon::Warning;
  return BoxIcon::None;
}

bool visible_button(HWND c) {
  // Reads the button's own style bit. IsWindowVisible would also require the dialog to be visible,
  // which it need not be yet during activation.
  return class_of(c) == L"Button" && (GetWindowLongW(c, GWL_STYLE) & WS_VISIBLE);
}

thread_local DialogWatch* current_watch = nullptr;

}  // namespace

BoxView describe_box(HWND dialog) {
  BoxView box;
  box.window = dialog;
  box.owner = GetWindow(dialog, GW_OWNER);
  box.caption = window_text(dialog);
  if (HWND text = GetDlgItem(dialog, 0xFFFF)) box.text = window_text(text);
  std::vector<std::pair<LONG, HWND>> buttons;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!visible_button(c)) continue;
    RECT r{};
    GetWindowRect(c, &r);
    buttons.push_back({r.left, c});
    if ((GetWindowLongW(c, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) box.default_button = window_text(c);
  }
  // Child order need not be screen order, so the left edges decide; buttons with equal edges keep
  // their child order.
  std::stable_sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [x, c] : buttons) box.buttons.push_back(window_text(c));
  LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  // The dialog's own answer replaces the one found from button styles above, which stands only
  // when the dialog reports no default id.
  if (HIWORD(def) == DC_HASDEFID) box.default_button = window_text(GetDlgItem(dialog, LOWORD(def)));
  box.icon = icon_kind(dialog);
  GetWindowRect(dialog, &box.rect);
  return box;
}

HWND button_with_text(HWND dialog, const std::wstring& text) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (visible_button(c) && window_text(c) == text) return c;
  return nullptr;
}

DialogWatch::DialogWatch(std::function<void(HWND)> on_dialog) : on_dialog_(std::move(on_dialog)) {
  // A second hook would hand every dialog to two watchers, each answering it.
  if (current_watch) {
    ADD_FAILURE() << "a dialog watch is already installed on this thread";
    // hook_ stays null and current_watch still names the first watch, so this object receives no
    // dialogs and its destructor leaves the first one working.
    return;
  }
  current_watch = this;
  hook_ = SetWindowsHookExW(WH_CBT, hook, nullptr, GetCurrentThreadId());
}

DialogWatch::~DialogWatch() {
  if (hook_) UnhookWindowsHookEx(hook_);
  if (current_watch == this) current_watch = nullptr;
}

LRESULT CALLBACK DialogWatch::hook(int code, WPARAM wparam, LPARAM lparam) {
  DialogWatch* watch = current_watch;
  if (watch && code == HCBT_ACTIVATE) {
    auto window = reinterpret_cast<HWND>(wparam);
    if (class_of(window) == L"#32770" &&
        std::find(watch->active_.begin(), watch->active_.end(), window) == watch->active_.end()) {
      // Recorded before the callback runs, so that an activation caused by the callback does not
      // report the same dialog twice.
      watch->active_.push_back(window);
      watch->on_dialog_(window);
    }
  } else if (watch && code == HCBT_DESTROYWND) {
    // Window handles are reused; forgetting a destroyed one lets a later dialog with the same
    // handle be reported.
    std::erase(watch->active_, reinterpret_cast<HWND>(wparam));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// ------------------------------------------------------------------ input

void press_tab(bool shift, const std::function<void()>& handle_messages) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  HWND focus = GetFocus();
  // The keys are posted, so Shift must keep its state until handle_messages has dispatched them.
  // Only then is it released below, whatever its state was before the call.
  PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
  PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC00F0001);
  handle_messages();
  keys[VK_SHIFT] = 0;
  SetKeyboardState(keys);
}

void set_modifiers(bool shift, bool control) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  keys[VK_CONTROL] = control ? 0x80 : 0;
  SetKeyboardState(keys);
}

// ------------------------------------------------------------------ watchdog

namespace {

struct WatchdogArgs {
  HANDLE done;
  int seconds;
  std::string test;
};

DWORD WINAPI watchdog_thread(LPVOID p) {
  auto* args = static_cast<WatchdogArgs*>(p);
  // The wait ends early once the destructor sets the event; 60 seconds become 60000 ms here.
  if (WaitForSingleObject(args->done, static_cast<DWORD>(args->seconds) * 1000) == WAIT_TIMEOUT) {
    std::fprintf(stderr, "\nTIMEOUT: %s ran longer than %d s (a box or dialog was left unanswered?)\n",
                 args->test.c_str(), args->seconds);
    // TerminateProcess runs no exit handlers, so the message is flushed first.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  delete args;
  return 0;
}

}  // namespace

Watchdog::Watchdog(int seconds) {
  done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The name is copied now, on the test's thread; "?" stands in when no test is running. The new
  // thread owns the arguments and deletes them.
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
  thread_ = CreateThread(nullptr, 0, watchdog_thread, new WatchdogArgs{done_, seconds, name}, 0, nullptr);
}

Watchdog::~Watchdog() {
  // The event is set before the join, or the join would last until the timeout. The handles are
  // closed after it, because the thread waits on done_.
  SetEvent(done_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(done_);
}

}  // namespace gui
