// The info texts of the scan's and the rewrite's results, as the sector list
// and recoda-cli show them.
#include "recoda_messages.h"
#include "rewrite.h"
#include "scan.h"

namespace recoda {

std::string_view found_text(SectorKind kind) {
  switch (kind) {
    case SECTOR_MODE1: return msg::kFoundMode1;
    case SECTOR_MODE2_FORM1: return msg::kFoundForm1;
    case SECTOR_MODE2_FORM2: return msg::kFoundForm2;
    default: return {};
  }
}

std::string_view rebuild_text(RebuildResult result) {
  switch (result) {
    case RebuildResult::Regenerated: return msg::kRegenerated;
    case RebuildResult::EdcRegenerated: return msg::kEdcRegenerated;
    case RebuildResult::ReadError: return msg::kNotReadable;
    case RebuildResult::WriteError: return msg::kNotWritable;
    case RebuildResult::OutsideImage: return msg::kOutsideImage;
    case RebuildResult::NoCodes: return msg::kNoCodes;
    case RebuildResult::Skipped: return {};
  }
  return {};
}

}  // namespace recoda
