#include "disc_image.h"

#include <utility>

namespace disc_image {

namespace {

Opened OpenDisc(const std::string& path, plat::Access access, plat::Hint hint) {
  Opened out;
  auto disc = std::make_shared<cue::Disc>(cue::load_disc(path));
  switch (disc->error) {
    case cue::DiscError::None:
      break;
    case cue::DiscError::CantOpen:
    case cue::DiscError::CantRead:
      // The sheet's own failure is a sheet that cannot be read; a file it names is named.
      out.status = disc->file == path ? Status::SheetUnreadable : Status::FileUnopenable;
      out.file = disc->file;
      out.reason = disc->reason;
      return out;
    case cue::DiscError::BadSheet:
      out.status = Status::SheetUnreadable;
      out.file = path;
      out.line = disc->line;
      out.detail = disc->detail;
      return out;
  }
  // Audio in a container has no bytes to patch at a patch's offsets: the whole disc is refused.
  if (const cue::CueFile* foreign = cue::first_foreign_file(disc->sheet)) {
    out.status = Status::ForeignFile;
    out.file = path;
    out.line = foreign->line;
    out.detail = foreign->type_name;
    return out;
  }
  plat::SpanOpen span = cue::open_disc_bytes(*disc, access, hint);
  if (span.handle == plat::kNoFile) {
    out.status = Status::FileUnopenable;
    out.file = span.path;
    out.reason = span.reason;
    return out;
  }
  out.status = Status::Opened;
  out.handle = span.handle;
  out.disc = std::move(disc);
  return out;
}

}  // namespace

Opened Open(const std::string& path, plat::Access access, plat::Hint hint) {
  if (cue::is_cue_path(path)) return OpenDisc(path, access, hint);
  Opened out;
  out.handle = plat::open_exclusive(path, access, hint);
  if (out.handle == plat::kNoFile) {
    out.status = Status::CantOpen;
    out.file = path;
    out.reason = plat::last_error_text();
    return out;
  }
  out.status = Status::Opened;
  return out;
}

}  // namespace disc_image
