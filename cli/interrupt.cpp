#include "interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace cli {
namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  g_interrupted.store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process when this returns: give the command time to
    // reach a record boundary and exit by itself (which ends this thread too).
    for (int i = 0; i < 90; ++i) Sleep(50);
  }
  return TRUE;
}
#else
extern "C" void on_signal(int) { g_interrupted.store(true); }
#endif

}  // namespace

void catch_interrupts() {
#ifdef _WIN32
  SetConsoleCtrlHandler(nullptr, FALSE);  // a parent may have started us with Ctrl-C ignored
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // started to ignore it (a background job): keep ignoring
    sigaction(sig, &action, nullptr);
  }
  // A write past the file-size limit then fails with EFBIG and is reported as the
  // write error it is, instead of killing the process with no word.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool interrupted() { return g_interrupted.load(); }

}  // namespace cli
