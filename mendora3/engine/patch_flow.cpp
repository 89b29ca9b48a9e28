#include "patch_flow.h"

#include "messages.h"
#include "uStd.h"
#include "uVEQ1.h"
#include "uVEQ2.h"
#include "uVEQ3.h"

namespace patch_flow {

std::string UnknownMethodText(const std::string& path) {
  return std::string(msg::kUnknownMethod) + "\r(" + path + ")\r\r" + msg::kCheckWebsite;
}

LoadResult LoadPatchFile(const std::string& path) {
  LoadResult result;
  plat::FileHandle& patch = uStd::PatchHandle;
  if (!uStd::OpenPatch(patch, path)) {
    result.status = LoadStatus::CantOpen;
    return result;
  }
  if (!uStd::CheckMagic(patch)) {
    uStd::ClosePatchFile(patch);
    result.status = LoadStatus::NotVeq;
    return result;
  }
  result.method = uStd::ReadMethod(patch);
  switch (result.method) {
    case 0:
      uVEQ1::LoadHeader1(patch, path);
      result.lines = uVEQ1::PatchInfo1();
      break;
    case 1:
      uVEQ2::LoadHeader2(patch, path);
      result.lines = uVEQ2::PatchInfo2();
      break;
    case 2:
      uVEQ3::LoadHeader3(patch, path);
      result.has_undo = uVEQ3::HasUndo3();
      result.lines = uVEQ3::PatchInfo3();
      break;
    default:
      uStd::ClosePatchFile(patch);
      result.status = LoadStatus::UnknownMethod;
      return result;
  }
  uStd::ClosePatchFile(patch);
  result.status = LoadStatus::Loaded;
  return result;
}

WriteResult CheckAndWrite(int method, bool undo, const std::function<bool(const std::string&)>& ask) {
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
  return ok ? WriteResult::Written : WriteResult::Failed;
}

}  // namespace patch_flow
