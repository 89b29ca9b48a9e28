#include "uStd.h"

#include <utility>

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

void ShowError(const std::string& text) {
  if (g_error_hook) g_error_hook(text);
}

void Pump(std::int64_t done, std::int64_t total) {
  if (g_pump_hook) g_pump_hook(done, total);
}

bool StopRequested() { return g_stop_hook && g_stop_hook(); }

bool OpenPatch(plat::FileHandle& handle, const std::string& path) {
  handle = plat::open_exclusive(path, plat::Access::Read, plat::Hint::Sequential);
  return handle != plat::kNoFile;
}

bool OpenImage(plat::FileHandle& handle, const std::string& path) {
  handle = plat::open_exclusive(path, plat::Access::ReadWrite, plat::Hint::Random);
  return handle != plat::kNoFile;
}

bool CheckMagic(plat::FileHandle& handle) {
  unsigned char magic[3];
  if (plat::read_at(handle, 0, magic, 3) != 3) return false;
  return magic[0] == 'V' && magic[1] == 'E' && magic[2] == 'Q';
}

int ReadMethod(plat::FileHandle& handle) {
  unsigned char method = 0;
  if (plat::read_at(handle, 5, &method, 1) != 1) return -1;
  return method;
}

void ClosePatchFile(plat::FileHandle& handle) { plat::close_file(handle); }

}  // namespace uStd
