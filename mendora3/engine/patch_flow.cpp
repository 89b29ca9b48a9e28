#include "patch_flow.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "image.h"
#include "messages.h"
#include "records.h"
#include "uStd.h"
#include "uVEQ1.h"
#include "uVEQ2.h"
#include "uVEQ3.h"

namespace patch_flow {

std::string UnknownMethodText(const std::string& path) {
  return std::string(msg::kUnknownMethod) + "\r(" + path + ")\r\r" + msg::kCheckWebsite;
}

namespace {

// LoadPatchFile's steps; on success the patch is left open.
LoadResult LoadAndKeepOpen(const std::string& path) {
  LoadResult result;
  plat::FileHandle& patch = uStd::PatchHandle;
  if (!uStd::OpenPatch(patch, path)) {
    result.status = LoadStatus::CantOpen;
    result.reason = plat::last_error_text();
    return result;
  }
  // A file whose reads fail is no proof of a wrong magic: it is a read error, with the system's reason.
  auto unreadable = [&] {
    result = {};
    result.status = LoadStatus::ReadError;
    result.reason = plat::last_error_text();
    uStd::ClosePatchFile(patch);
    return result;
  };
  switch (uStd::TestMagic(patch)) {
    case uStd::Magic::Veq:
      break;
    case uStd::Magic::NotVeq:
      uStd::ClosePatchFile(patch);
      result.status = LoadStatus::NotVeq;
      return result;
    case uStd::Magic::ReadError:
      return unreadable();
  }
  result.method = uStd::ReadMethod(patch);
  bool read = true;
  switch (result.method) {
    case 0:
      read = uVEQ1::LoadHeader1(patch, path);
      result.lines = uVEQ1::PatchInfo1();
      break;
    case 1:
      read = uVEQ2::LoadHeader2(patch, path);
      result.lines = uVEQ2::PatchInfo2();
      break;
    case 2:
      read = uVEQ3::LoadHeader3(patch, path);
      result.has_undo = uVEQ3::HasUndo3();
      result.lines = uVEQ3::PatchInfo3();
      break;
    case uStd::kMethodReadError:
      return unreadable();
    default:
      uStd::ClosePatchFile(patch);
      result.status = LoadStatus::UnknownMethod;
      return result;
  }
  if (!read) return unreadable();
  result.status = LoadStatus::Loaded;
  return result;
}

}  // namespace

LoadResult LoadPatchFile(const std::string& path) {
  LoadResult result = LoadAndKeepOpen(path);
  uStd::ClosePatchFile(uStd::PatchHandle);
  return result;
}

WriteResult CheckAndWrite(int method, bool undo, const Ask& ask) {
  records::ResetTally();
  plat::FileHandle& patch = uStd::PatchHandle;
  plat::FileHandle& image = uStd::ImageHandle;
  bool ok = false;
  switch (method) {
    case 0:
      ok = uVEQ1::ApplyPatch1(patch, image);
      break;
    case 1:
      if (!uVEQ2::CheckImageSize2(image) && !ask(msg::kSizeQuestion)) return WriteResult::Declined;
      if (!uVEQ2::CheckBinBlock2(image) && !ask(msg::kBlockQuestion)) return WriteResult::Declined;
      ok = uVEQ2::ApplyPatch2(patch, image);
      break;
    case 2:
      if (!uVEQ3::CheckBinBlock3(image) && !ask(msg::kBlockQuestion)) return WriteResult::Declined;
      ok = undo ? uVEQ3::UndoPatch3(patch, image) : uVEQ3::ApplyPatch3(patch, image);
      break;
    default:
      return WriteResult::UnknownMethod;
  }
  if (ok) return WriteResult::Written;
  return records::LastTally().stopped ? WriteResult::Stopped : WriteResult::Failed;
}

// ---------------------------------------------------------------- Session

Session::~Session() { Close(); }

LoadResult Session::Load(const std::string& path, PatchHold hold) {
  uStd::ClosePatchFile(uStd::PatchHandle);  // a patch still held from an earlier load
  held_ = false;
  LoadResult result = LoadAndKeepOpen(path);
  if (result.status != LoadStatus::Loaded) return result;
  method_ = result.method;
  has_undo_ = result.has_undo;
  stamp_ = {};
  plat::file_stamp(uStd::PatchHandle, stamp_);  // a stamp not taken never matches, so the apply refuses
  if (hold == PatchHold::KeepOpen) {
    held_ = true;
  } else {
    uStd::ClosePatchFile(uStd::PatchHandle);
  }
  return result;
}

ApplyOutcome Session::OpenFiles(const std::string& image_path, const std::string& patch_path) {
  ApplyOutcome out;
  disc_.reset();
  sectors_ = {};
  disc::Image image = disc::open_image(image_path, disc::Want::Bytes, plat::Access::ReadWrite, plat::Hint::Random);
  if (!image.problem.ok()) {
    out.status = ApplyStatus::CantOpenImage;
    out.image = image.problem;
    Close();
    return out;
  }
  uStd::ImageHandle = image.release_bytes();
  disc_ = image.disc;
  sectors_ = image.sectors;
  if (!held_ && !uStd::OpenPatch(uStd::PatchHandle, patch_path)) {
    out.status = ApplyStatus::CantOpenPatch;
    out.reason = plat::last_error_text();
    Close();
  }
  return out;
}

ApplyOutcome Session::Verify() {
  ApplyOutcome out;
  const int method = uStd::ReadMethod(uStd::PatchHandle);
  if (method == uStd::kMethodReadError) {
    out.status = ApplyStatus::PatchUnreadable;
    out.reason = plat::last_error_text();
    return out;
  }
  if (method < 0 || method > 2) {
    out.status = ApplyStatus::UnknownMethod;
    return out;
  }
  plat::FileStamp now;
  if (!plat::file_stamp(uStd::PatchHandle, now) || !(now == stamp_)) {
    out.status = ApplyStatus::PatchChanged;
    return out;
  }
  method_ = method;
  return out;
}

namespace {

// Hands the image's written bytes to the disk on a second thread while the apply
// goes on, so the flush that ends a successful apply waits only for the last of
// them. The thread starts with the first flush; small applies never start it.
class EarlyFlush {
 public:
  explicit EarlyFlush(plat::FileHandle image) : image_(image) {}
  ~EarlyFlush() {
    std::string ignored;
    Finish(ignored);
  }

  // Notes `bytes` more written; asks for a flush once enough have gathered and none is running.
  void Written(std::int64_t bytes) {
    gathered_ += bytes;
    if (gathered_ < kEvery) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (wanted_) return;
    gathered_ = 0;
    wanted_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    wake_.notify_one();
  }

  // Waits for a flush still running and ends the thread. False with `reason` set
  // when an early flush failed.
  bool Finish(std::string& reason) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    reason = failure_;
    return failure_.empty();
  }

 private:
  static constexpr std::int64_t kEvery = std::int64_t{4} << 20;

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return wanted_ || quit_; });
      if (!wanted_) return;
      lock.unlock();
      const bool ok = plat::flush_file(image_);
      const std::string reason = ok ? std::string() : plat::last_error_text();
      lock.lock();
      if (!ok && failure_.empty()) failure_ = reason;
      wanted_ = false;
    }
  }

  plat::FileHandle image_;
  std::int64_t gathered_ = 0;  // written since the last flush was asked for; the apply's thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false, quit_ = false;
  std::string failure_;  // the first early flush's failure
  std::thread thread_;
};

ApplyStatus StatusOf(WriteResult result) {
  switch (result) {
    case WriteResult::Written:
      return ApplyStatus::Written;
    case WriteResult::Declined:
      return ApplyStatus::Declined;
    case WriteResult::Stopped:
      return ApplyStatus::Stopped;
    case WriteResult::Failed:
      return ApplyStatus::Failed;
    case WriteResult::UnknownMethod:
      break;
  }
  return ApplyStatus::UnknownMethod;
}

}  // namespace

ApplyOutcome Session::Write(bool undo, const Ask& ask) {
  ApplyOptions options;
  options.undo = undo;
  return Write(options, ask);
}

ApplyOutcome Session::Write(const ApplyOptions& options, const Ask& ask) {
  ApplyOutcome out;
  if (!options.backup.empty() && plat::path_exists(options.backup)) {
    out.status = ApplyStatus::BackupExists;  // a backup never replaces a file
    return out;
  }
  bool backup_failed = false, after_failed = false;
  std::vector<WrittenRange> written;
  EarlyFlush early(uStd::ImageHandle);
  // Hooks a caller has set on the engine still run, after the options' own.
  const uStd::RunHooks outer = uStd::CurrentRunHooks();
  struct Restore {
    const uStd::RunHooks& hooks;
    ~Restore() { uStd::SetRunHooks(hooks); }
  } restore{outer};
  uStd::RunHooks hooks = outer;
  if (!options.backup.empty()) {
    hooks.before_first_write = [&] {
      out.backup = patch_backup::Write(options.backup, method_, options.undo, uStd::PatchHandle, uStd::ImageHandle);
      backup_failed = !out.backup.ok;
      return out.backup.ok && (!outer.before_first_write || outer.before_first_write());
    };
  }
  hooks.written = [&](std::int64_t offset, std::int64_t length) {
    early.Written(length);
    if (options.after_last_write) {
      if (!written.empty() && written.back().offset + written.back().length == offset)
        written.back().length += length;
      else
        written.push_back({offset, length});
    }
    if (outer.written) outer.written(offset, length);
  };
  if (options.after_last_write) {
    hooks.after_last_write = [&](plat::FileHandle image) {
      after_failed = !options.after_last_write(image, written);
      return !after_failed && (!outer.after_last_write || outer.after_last_write(image));
    };
  }
  uStd::SetRunHooks(hooks);
  const WriteResult result = CheckAndWrite(method_, options.undo, ask);
  out.status = StatusOf(result);
  if (backup_failed) {
    out.status = ApplyStatus::BackupFailed;
    out.reason = out.backup.reason;
  } else if (after_failed) {
    out.status = ApplyStatus::AfterWriteFailed;
  }
  out.written = records::LastTally().written;
  out.total = records::LastTally().total;
  std::string early_failure;
  const bool early_ok = early.Finish(early_failure);
  if (result != WriteResult::Written) {
    // The records a stopped or failed run wrote stay in the image: see that they reach the disk too.
    if (out.written > 0) plat::flush_file(uStd::ImageHandle);
    return out;
  }
  // Success is only reported once the records are on the disk and the image is closed cleanly. An
  // early flush that failed counts too: the system may report a lost write only once.
  if (!early_ok) {
    out.status = ApplyStatus::NotSaved;
    out.reason = early_failure;
  } else if (!plat::flush_file(uStd::ImageHandle) || !plat::close_file(uStd::ImageHandle)) {
    out.status = ApplyStatus::NotSaved;
    out.reason = plat::last_error_text();
  }
  return out;
}

void Session::Close() {
  uStd::ClosePatchFile(uStd::PatchHandle);
  plat::close_file(uStd::ImageHandle);
  held_ = false;
}

ApplyOutcome Session::Apply(const std::string& image_path, const std::string& patch_path, const ApplyOptions& options,
                            const Ask& ask) {
  ApplyOutcome out = OpenFiles(image_path, patch_path);
  if (out.status == ApplyStatus::Ready) out = Verify();
  if (out.status == ApplyStatus::Ready) out = Write(options, ask);
  Close();
  return out;
}

ApplyOutcome Session::Apply(const std::string& image_path, const std::string& patch_path, bool undo, const Ask& ask) {
  ApplyOptions options;
  options.undo = undo;
  return Apply(image_path, patch_path, options, ask);
}

}  // namespace patch_flow
