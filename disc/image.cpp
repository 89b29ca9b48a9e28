/*
 * Turns a path into an Image that describes where the sectors lie and owns the handles opened for
 * the caller. A raw file is examined and opened in one pass; a cue sheet is first loaded and
 * probed, and its files are opened for the caller only if that found nothing to stop it. Faults in
 * locating sectors go to `sectors` and are copied to `problem` unless the caller wants bytes,
 * while faults that stop everything go straight to `problem`. Handles pass from one Image to
 * another on a move and are closed by close or the destructor.
 */
#include "image.h"

#include <utility>

namespace disc {
namespace {

Problem file_problem(ProblemKind kind, Where where, const std::string& file, std::string reason) {
  Problem p;
  p.kind = kind;
  p.where = where;
  p.file = file;
  p.reason = std::move(reason);
  return p;
}

// The TRACK line of track `number`, for a problem that names it.
int track_line(const cue::CueSheet& sheet, int number) {
  // Gives 0, meaning no line, when no track has the number.
  for (const cue::CueFile& f : sheet.files)
    for (const cue::CueTrack& t : f.tracks)
      if (t.number == number) return t.line;
  return 0;
}

// One raw file: its extent at the stride its start gives.
void look_at_raw(Image& image, Want want, plat::Access access, plat::Hint hint) {
  image.files = {image.path};
  const bool keep = want != Want::Look;
  // A mere look opens for reading only, whatever access the caller passed.
  plat::FileHandle file = plat::open_exclusive(image.path, keep ? access : plat::Access::Read, hint);
  if (file == plat::kNoFile) {
    image.problem = file_problem(ProblemKind::CantOpen, Where::Image, image.path, plat::last_error_text());
    return;
  }
  image.size = plat::file_size(file);
  RawFormat format;
  // A negative size is a failed query, handled as a read failure without trying to detect the
  // format.
  if (image.size < 0)
    format.problem = FormatProblem::CantRead;
  else
    format = detect_raw_format(file);
  image.formats = {format};
  if (format.problem == FormatProblem::CantRead) {
    image.sectors = file_problem(ProblemKind::CantRead, Where::Image, image.path, plat::last_error_text());
  } else if (format.problem != FormatProblem::None) {
    image.sectors.kind = ProblemKind::Unsupported;
    image.sectors.file = image.path;
    image.sectors.format = format.problem;
  }
  // Not a raw image means a 2352-byte stride: such files were always rewritten so.
  const int stride = rewrite_stride(format);
  // With no stride or no size the extents stay empty, and Want::Files then keeps no handle.
  if (stride > 0 && image.size >= 0) image.extents = {raw_image_extent(image.size, stride)};

  // Returns before `sectors` is copied to `problem`, so a file whose sectors were not recognised
  // can still be used as plain bytes.
  if (want == Want::Bytes) {
    image.bytes = file;
    return;
  }
  image.problem = image.sectors;
  // Tests the extents and not the problem: an unsupported image that still got an extent keeps its
  // handle, in slot 0 to match its only file.
  if (want == Want::Files && !image.extents.empty()) {
    image.handles = {file};
    return;
  }
  plat::close_file(file);
}

// A sheet's disc: its tracks as extents, each data track's first sectors read
// to tell the stride its file holds.
void look_at_sheet(Image& image) {
  auto loaded = std::make_shared<cue::Disc>(cue::load_disc(image.path));
  // Stored before the error is examined, so the caller can inspect the disc of a failed load too.
  image.disc = loaded;
  const cue::Disc& d = *loaded;
  switch (d.error) {
    case cue::DiscError::None:
      break;
    case cue::DiscError::CantOpen:
    case cue::DiscError::CantRead:
      // The loader takes each file's path before it opens it: none taken, the sheet failed.
      image.problem = file_problem(d.error == cue::DiscError::CantOpen ? ProblemKind::CantOpen : ProblemKind::CantRead,
                                   d.files.empty() ? Where::Sheet : Where::SheetFile, d.file, d.reason);
      return;
    case cue::DiscError::BadSheet:
      image.problem.kind = ProblemKind::BadSheet;
      image.problem.where = Where::Sheet;
      image.problem.file = d.file;
      image.problem.line = d.line;
      image.problem.detail = d.detail;
      image.problem.sheet = d.problem;
      return;
  }
  image.files = d.files;
  image.extents = d.layout.tracks;
  // One entry per extent, in step with image.extents; those the loop skips keep NotRaw.
  image.formats.assign(image.extents.size(), RawFormat{FormatProblem::NotRaw});
  // One slot per file, filled when a track first needs it, so that tracks sharing a file share one
  // handle and do not try to open it exclusively twice.
  std::vector<plat::FileHandle> open(image.files.size(), plat::kNoFile);
  bool any_codes = false;
  for (std::size_t i = 0; i < image.extents.size() && image.problem.ok(); ++i) {
    const Extent& e = image.extents[i];
    if (!has_codes(e)) continue;
    any_codes = true;
    // An empty data track still counts as having codes, but it has no first sector to read.
    if (e.count <= 0) continue;
    plat::FileHandle& f = open[e.file];
    if (f == plat::kNoFile) f = plat::open_exclusive(image.files[e.file], plat::Access::Read);
    if (f == plat::kNoFile) {
      image.problem =
          file_problem(ProblemKind::CantOpen, Where::SheetFile, image.files[e.file], plat::last_error_text());
      break;
    }
    image.formats[i] = detect_raw_format(f, e.offset);
    const RawFormat& format = image.formats[i];
    if (format.problem == FormatProblem::CantRead) {
      image.problem =
          file_problem(ProblemKind::CantRead, Where::SheetFile, image.files[e.file], plat::last_error_text());
    } else if (format.problem == FormatProblem::None && format.sector_size != e.sector_size && image.sectors.ok()) {
      // A scan at the sheet's stride would check bytes that are not sectors and find nothing.
      Problem& p = image.sectors;
      p.kind = ProblemKind::StrideMismatch;
      p.where = Where::SheetFile;
      p.file = image.files[e.file];
      p.track = e.track;
      p.line = track_line(d.sheet, e.track);
      p.sheet_size = e.sector_size;
      p.file_size = format.sector_size;
    }
  }
  // Reached after a break as well. The probing handles must be gone before open_sheet_files opens
  // the same files exclusively.
  for (plat::FileHandle& f : open) plat::close_file(f);
  // Recorded in `sectors` only, so an all-audio sheet can still be opened with Want::Bytes.
  if (!any_codes && image.problem.ok()) {
    image.sectors.kind = ProblemKind::NoCodes;
    image.sectors.where = Where::Sheet;
    image.sectors.file = image.path;
  }
}

// Runs only after look_at_sheet succeeded, so image.disc is set. Want::Look falls through and
// opens nothing.
void open_sheet_files(Image& image, Want want, plat::Access access, plat::Hint hint) {
  const cue::Disc& d = *image.disc;
  if (want == Want::Bytes) {
    // Audio in a container has no bytes at a patch's offsets: the whole disc is refused.
    if (const cue::CueFile* foreign = cue::first_foreign_file(d.sheet)) {
      image.problem.kind = ProblemKind::ForeignFile;
      image.problem.where = Where::Sheet;
      image.problem.file = image.path;
      image.problem.line = foreign->line;
      image.problem.detail = foreign->type_name;
      return;
    }
    plat::SpanOpen span = cue::open_disc_bytes(d, access, hint);
    if (span.handle == plat::kNoFile) {
      // No file at fault (too many discs open at once): the sheet's disc is.
      image.problem = file_problem(ProblemKind::CantOpen, span.path.empty() ? Where::Sheet : Where::SheetFile,
                                   span.path.empty() ? image.path : span.path, span.reason);
      return;
    }
    image.bytes = span.handle;
    return;
  }
  // The result can be ignored because open_files puts its failure in image.problem.
  if (want == Want::Files) open_files(image, access, hint);
}

}  // namespace

bool open_files(Image& image, plat::Access access, plat::Hint hint) {
  // Handles from an earlier call are closed first, since they could block the exclusive opens
  // below.
  close_files(image.handles);
  image.handles.assign(image.files.size(), plat::kNoFile);
  for (const Extent& e : image.extents) {
    // Skips files that hold only audio or user data, and files an earlier extent has already
    // opened.
    if (!has_codes(e) || image.handles[e.file] != plat::kNoFile) continue;
    image.handles[e.file] = plat::open_exclusive(image.files[e.file], access, hint);
    if (image.handles[e.file] == plat::kNoFile) {
      // The system's error text is taken before close_files runs, as closing the others could
      // replace it.
      image.problem = file_problem(ProblemKind::CantOpen, image.is_sheet ? Where::SheetFile : Where::Image,
                                   image.files[e.file], plat::last_error_text());
      close_files(image.handles);
      return false;
    }
  }
  return true;
}

Image::~Image() { close(); }

Image::Image(Image&& other) noexcept { take(std::move(other)); }

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    // The handles held so far are closed before take overwrites them, or they would leak. The
    // self-assignment test keeps an image from closing the very handles it is to keep.
    close();
    take(std::move(other));
  }
  return *this;
}

void Image::take(Image&& other) noexcept {
  problem = std::move(other.problem);
  sectors = std::move(other.sectors);
  path = std::move(other.path);
  is_sheet = other.is_sheet;
  disc = std::move(other.disc);
  files = std::move(other.files);
  extents = std::move(other.extents);
  formats = std::move(other.formats);
  size = other.size;
  // Leaves kNoFile in `other`, so its destructor does not close the handle that now belongs here.
  bytes = other.release_bytes();
  handles = std::move(other.handles);
  // A moved-from vector is not guaranteed to be empty; clearing it makes sure no handle has two
  // owners.
  other.handles.clear();
}

plat::FileHandle Image::release_bytes() {
  plat::FileHandle h = bytes;
  bytes = plat::kNoFile;
  return h;
}

bool close_files(std::vector<plat::FileHandle>& handles, bool flush) {
  bool kept = true;
  for (plat::FileHandle& h : handles) {
    if (h == plat::kNoFile) continue;
    // The call stands to the left of && so that it runs even after an earlier failure: each open
    // handle is flushed and closed, and one failure makes the result false.
    if (flush) kept = plat::flush_file(h) && kept;
    kept = plat::close_file(h) && kept;
    h = plat::kNoFile;
  }
  return kept;
}

bool Image::close(bool flush) {
  // release_bytes empties the member first, so a second close, such as the destructor's, finds
  // nothing to do.
  std::vector<plat::FileHandle> all = {release_bytes()};
  const bool kept = close_files(all, flush);
  // close_files is again on the left, so `handles` are closed even when closing `bytes` failed.
  return close_files(handles, flush) && kept;
}

Image open_image(const std::string& path, Want want, plat::Access access, plat::Hint hint) {
  Image image;
  image.path = path;
  if (!cue::is_cue_path(path)) {
    look_at_raw(image, want, access, hint);
    return image;
  }
  image.is_sheet = true;
  look_at_sheet(image);
  if (!image.problem.ok()) return image;
  // Done between the two tests so that a sheet whose sectors cannot be found stops here for Look
  // and Files, with no handle opened, but goes on for Bytes.
  if (want != Want::Bytes) image.problem = image.sectors;
  if (!image.problem.ok()) return image;
  open_sheet_files(image, want, access, hint);
  return image;
}

}  // namespace disc
