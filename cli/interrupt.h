// Interrupts (Ctrl-C, SIGINT, SIGTERM, a closed console) turned into a flag that
// a long command reads at its safe points, so the process never ends in the
// middle of a write.
#pragma once

namespace cli {

/// The exit status of a run that stopped on an interrupt.
inline constexpr int kInterruptedExit = 130;

/// From now on, SIGINT and SIGTERM (POSIX) or a console control event (Windows)
/// only raise the flag that `interrupted()` reads; the command decides when to
/// stop. Call once, before the work that must not be cut. A closed console on
/// Windows leaves the process a few seconds to reach its next safe point.
/// On POSIX it also ignores SIGXFSZ, so that a write past the file-size limit
/// fails (EFBIG) and is reported like any other write error.
void catch_interrupts();

/// True once an interrupt has arrived. Safe from any thread and from a signal handler.
bool interrupted();

}  // namespace cli
