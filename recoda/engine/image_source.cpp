/*
 * Turns a path into the files, extents and mode a scan needs, then opens and closes those files
 * for the work itself. A cue sheet gets them from its loaded disc, a raw image from its size and
 * first bytes. The handle vector runs parallel to the source's files, and each extent's file index
 * selects from both.
 */
#include "image_source.h"

#include "cue_disc.h"

namespace recoda {

ImageSource find_image_source(const std::string& path) {
  ImageSource source;
  if (cue::is_cue_path(path)) {
    source.is_cue = true;
    const cue::Disc disc = cue::load_disc(path);
    switch (disc.error) {
      case cue::DiscError::None: break;
      case cue::DiscError::CantOpen: source.problem = SourceProblem::CantOpen; break;
      case cue::DiscError::CantRead: source.problem = SourceProblem::CantRead; break;
      case cue::DiscError::BadSheet: source.problem = SourceProblem::BadSheet; break;
    }
    // A failed sheet returns with its error details but no files or extents.
    if (source.problem != SourceProblem::None) {
      source.file = disc.file;
      source.detail = disc.detail;
      source.line = disc.line;
      return source;
    }
    source.files = disc.files;
    source.extents = disc_extents(disc.layout);
    for (const cue::TrackExtent& t : disc.layout.tracks) {
      // Tracks without codes are passed over, so a disc that starts with audio still takes its
      // mode from the first track that has them.
      if (!cue::has_codes(t)) continue;
      source.mode = t.kind == cue::TrackKind::Mode1 ? IMAGE_MODE1 : IMAGE_MODE2;
      break;
    }
    // A disc of audio tracks only has nothing to check: not a scan that finds nothing.
    if (source.mode == IMAGE_UNSUPPORTED) source.problem = SourceProblem::Unsupported;
    return source;
  }

  source.files = {path};
  plat::FileHandle file = plat::open_exclusive(path, plat::Access::Read, plat::Hint::None);
  if (file == plat::kNoFile) {
    source.problem = SourceProblem::CantOpen;
    source.file = path;
    return source;
  }
  const std::int64_t size = plat::file_size(file);
  source.size = size;
  // A failed size query skips the read and is reported as CantRead below.
  const ImageFormat format = size < 0 ? ImageFormat{FormatProblem::CantRead} : detect_image_format(file);
  // Closed before the result is examined, so no return below leaves the file open.
  plat::close_file(file);
  source.format = format.problem;
  source.mode = format.mode;
  if (format.problem == FormatProblem::CantRead) {
    source.problem = SourceProblem::CantRead;
    source.file = path;
    return source;
  }
  if (format.problem != FormatProblem::SecondSector)
    source.extents = {raw_image_extent(size, format.problem == FormatProblem::None ? format.sector_size
                                                                                 : static_cast<int>(RAW_SECTOR_SIZE))};
  if (format.problem != FormatProblem::None) source.problem = SourceProblem::Unsupported;
  return source;
}

int open_source_files(const ImageSource& source, plat::Access access, plat::Hint hint,
                      std::vector<plat::FileHandle>& handles) {
  // One slot per file, so an extent's file index works here too. Old values are overwritten
  // without being closed.
  handles.assign(source.files.size(), plat::kNoFile);
  for (const SectorExtent& e : source.extents) {
    // Several extents can lie in one file; the second test keeps the first handle from being
    // replaced by another.
    if (e.filter == SectorFilter::None || handles[e.file] != plat::kNoFile) continue;
    handles[e.file] = plat::open_exclusive(source.files[e.file], access, hint);
    if (handles[e.file] == plat::kNoFile) {
      // Nothing has been written yet, so no flush is needed.
      close_source_files(handles, false);
      return static_cast<int>(e.file);
    }
  }
  return -1;
}

bool close_source_files(std::vector<plat::FileHandle>& handles, bool flush) {
  bool kept = true;
  for (plat::FileHandle& h : handles) {
    if (h == plat::kNoFile) continue;
    // The call stands before the && so that an earlier failure never skips a flush or a close.
    if (flush) kept = plat::flush_file(h) && kept;
    kept = plat::close_file(h) && kept;
    // Marks the slot as closed, so a second call passes over it.
    h = plat::kNoFile;
  }
  return kept;
}

}  // namespace recoda
