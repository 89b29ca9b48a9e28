/*
 * Keeps the two session file handles and the callbacks through which the engine reports errors,
 * shows progress and asks whether to stop. The setters replace a callback whole, and the wrappers
 * around error, pump and stop hooks do nothing, or answer false, while none is set. The opening
 * functions, magic test and method read hand results back as values and call no hook, so their
 * caller decides what to show.
 */
#include "uStd.h"

#include <utility>

#include "messages.h"
#include "veq_format.h"

namespace uStd {

plat::FileHandle PatchHandle = plat::kNoFile;
plat::FileHandle ImageHandle = plat::kNoFile;

namespace {
ErrorHook g_error_hook;
PumpHook g_pump_hook;
StopHook g_stop_hook;
RunHooks g_run_hooks;
}  // namespace

void SetRunHooks(RunHooks hooks) { g_run_hooks = std::move(hooks); }
const RunHooks& CurrentRunHooks() { return g_run_hooks; }

void SetErrorHook(ErrorHook hook) { g_error_hook = std::move(hook); }
void SetPumpHook(PumpHook hook) { g_pump_hook = std::move(hook); }
void SetStopHook(StopHook hook) { g_stop_hook = std::move(hook); }

std::string MessageOf(Failure what) {
  switch (what) {
    case Failure::NoPatchData:
      return msg::kNoPatchData;
    case Failure::OutOfRange:
      return msg::kOutOfRange;
    case Failure::Damaged:
      return msg::kDamaged;
    case Failure::PatchRead:
      return msg::kPatchReadError;
    case Failure::ImageWrite:
      return msg::kWriteError;
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new Failure has no message.
  return msg::kDamaged;
}

std::string ErrorText(const EngineError& error) {
  std::string text = MessageOf(error.what);
  if (!error.reason.empty()) text += "\r" + error.reason;
  return text;
}

void ShowError(const EngineError& error) {
  if (g_error_hook) g_error_hook(error);
}

void ShowError(Failure what) { ShowError(EngineError{what, ErrorFile::Patch, {}}); }

void Pump(std::int64_t done, std::int64_t total) {
  if (g_pump_hook) g_pump_hook(done, total);
}

// Calling an empty std::function throws, so the hook is tested first.
bool StopRequested() { return g_stop_hook && g_stop_hook(); }

bool OpenPatch(plat::FileHandle& handle, const std::string& path) {
  // The old value is overwritten, not closed: close an open handle before reusing it here.
  handle = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  return handle != plat::kNoFile;
}

bool OpenImage(plat::FileHandle& handle, const std::string& path) {
  handle = plat::open_exclusive(path, plat::Access::ReadWrite, plat::Hint::Random);
  return handle != plat::kNoFile;
}

Magic TestMagic(plat::FileHandle handle) {
  unsigned char magic[veq_format::kMagicSize];
  const std::int64_t got = plat::read_at(handle, 0, magic, sizeof magic);
  if (got < 0) return Magic::ReadError;
  if (got != veq_format::kMagicSize) return Magic::NotVeq;
  return magic[0] == 'V' && magic[1] == 'E' && magic[2] == 'Q' ? Magic::Veq : Magic::NotVeq;
}

bool CheckMagic(plat::FileHandle& handle) { return TestMagic(handle) == Magic::Veq; }

int ReadMethod(plat::FileHandle& handle) {
  unsigned char method = 0;
  const std::int64_t got = plat::read_at(handle, veq_format::kMethodAt, &method, 1);
  if (got < 0) return kMethodReadError;
  // The byte is returned unsigned, as 0 to 255, so even 0xFF cannot be mistaken for -1 or -2.
  if (got != 1) return -1;
  return method;
}

void ClosePatchFile(plat::FileHandle& handle) { plat::close_file(handle); }

}  // namespace uStd
