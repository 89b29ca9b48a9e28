/*
 * Turns the path of a cue sheet into a Disc and opens the bytes that disc describes. load_disc
 * reads and parses the sheet, opens each named file in turn for its size and identity, then hands
 * sizes and identities to lay_out_disc; the first failure ends the load with the error stored in
 * the Disc itself. byte_files and open_disc_bytes work from the `home` table that load_disc fills,
 * so they need a loaded disc.
 */
#include "cue_disc.h"

#include <algorithm>
#include <optional>

#include "file_io.h"
#include "sheet_wording.h"

namespace cue {
namespace {

// Closes a file on every way out.
struct ReadOnly {
  explicit ReadOnly(const std::string& path) : handle(plat::open_exclusive(path, plat::Access::Read)) {}
  ~ReadOnly() { plat::close_file(handle); }
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;
  plat::FileHandle handle;
};

// Callers pass last_error_text() as an argument, so the text is taken before ReadOnly's destructor
// closes the handle. Fields filled so far stay in `disc`.
Disc& fail(Disc& disc, DiscError error, const std::string& file, std::string reason) {
  disc.error = error;
  disc.file = file;
  disc.reason = std::move(reason);
  return disc;
}

Disc& bad_sheet(Disc& disc, SheetProblem problem) {
  disc.error = DiscError::BadSheet;
  disc.file = disc.path;
  disc.problem = std::move(problem);
  // Read from `disc.problem`, because the parameter has just been moved from.
  disc.line = disc.problem.line;
  disc.detail = problem_text(disc.problem);
  return disc;
}

SheetProblem file_problem(SheetFault fault, const CueFile& file) {
  SheetProblem p;
  p.fault = fault;
  p.line = file.line;
  p.name = file.name;
  return p;
}

}  // namespace

bool is_cue_path(const std::string& path) {
  // Keeps size() - 4 from wrapping round on a shorter path.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return ext == ".cue";
}

Disc load_disc(const std::string& cue_path) {
  Disc disc;
  disc.path = cue_path;
  std::string text;
  std::optional<plat::FileId> sheet_id;
  {
    ReadOnly sheet(cue_path);
    if (sheet.handle == plat::kNoFile) return fail(disc, DiscError::CantOpen, cue_path, plat::last_error_text());
    const std::int64_t size = plat::file_size(sheet.handle);
    if (size < 0) return fail(disc, DiscError::CantRead, cue_path, plat::last_error_text());
    // Checked ahead of the resize, so the buffer never exceeds the limit; a sheet of exactly
    // LARGEST_CUE_SHEET bytes still passes.
    if (size > LARGEST_CUE_SHEET) {
      SheetProblem p;
      p.fault = SheetFault::TooLarge;
      return bad_sheet(disc, p);
    }
    plat::FileId id;
    // Without an identity `sheet_id` stays empty, and only equal paths can then show that a FILE
    // line names the sheet.
    if (plat::file_id(sheet.handle, id)) sheet_id = id;
    text.resize(static_cast<std::size_t>(size));
    if (plat::read_at(sheet.handle, 0, text.data(), text.size()) != size)
      return fail(disc, DiscError::CantRead, cue_path, plat::last_error_text());
    disc.sheet_size = size;
  }
  CueParse parsed = parse_cue(text);
  if (parsed.problem) return bad_sheet(disc, parsed.problem);
  disc.sheet = std::move(parsed.sheet);

  // A file may be named by several FILE lines, and by other names than the
  // first: it is one file, which a rewrite can open only once.
  std::vector<std::optional<plat::FileId>> ids;
  // Per FILE line, the index of the earliest line found to name the same file, or its own: a.bin,
  // a.bin, b.bin gives 0, 0, 2.
  std::vector<std::size_t> same_file;
  for (const CueFile& f : disc.sheet.files) {
    disc.files.push_back(cue_file_path(cue_path, f.name));
    const std::string& path = disc.files.back();
    ReadOnly file(path);
    if (file.handle == plat::kNoFile) return fail(disc, DiscError::CantOpen, path, plat::last_error_text());
    disc.sizes.push_back(plat::file_size(file.handle));
    if (disc.sizes.back() < 0) return fail(disc, DiscError::CantRead, path, plat::last_error_text());
    plat::FileId id;
    ids.push_back(plat::file_id(file.handle, id) ? std::optional(id) : std::nullopt);
    // A disc written into its own sheet would destroy the sheet.
    if (path == cue_path || (sheet_id && ids.back() == sheet_id))
      return bad_sheet(disc, file_problem(SheetFault::FileIsSheet, f));
    const std::size_t here = same_file.size();
    same_file.push_back(here);
    for (std::size_t g = 0; g < here; ++g) {
      // The test of ids[g] matters: two empty optionals compare equal, so files without an
      // identity would otherwise count as one.
      if (disc.files[g] == path || (ids[g] && ids[g] == ids.back())) {
        same_file.back() = g;
        break;
      }
    }
    // The tracks of one file follow each other, or the disc's bytes (joined in
    // first-named order) and its sector numbers (in sheet order) would disagree.
    const std::size_t first = same_file.back();
    // For a.bin, b.bin, a.bin, `first` is 0 but the line before holds 1, so the third line is
    // refused; a.bin three times gives 0, 0, 0 and passes.
    if (first != here && same_file[here - 1] != first) {
      SheetProblem p = file_problem(SheetFault::FileNamedAgain, f);
      p.other = disc.sheet.files[first].line;
      return bad_sheet(disc, p);
    }
  }
  for (std::size_t f = 0; f < same_file.size(); ++f) {
    const bool merged = same_file[f] < f && disc.sheet.files[f].type == FileType::Binary &&
                        disc.sheet.files[same_file[f]].type == FileType::Binary;
    // home[same_file[f]] is already filled, since a merged line points to an earlier one. Lines of
    // other types keep their own index.
    disc.home.push_back(merged ? disc.home[same_file[f]] : f);
  }
  disc.layout = lay_out_disc(disc.sheet, disc.sizes, same_file);
  if (disc.layout.problem) return bad_sheet(disc, disc.layout.problem);
  return disc;
}

std::vector<std::size_t> byte_files(const Disc& disc) {
  std::vector<std::size_t> out;
  // Both bounds count: a load that failed before `home` was filled has FILE lines but no homes,
  // and yields an empty list.
  for (std::size_t f = 0; f < disc.home.size() && f < disc.sheet.files.size(); ++f)
    if (disc.home[f] == f && disc.sheet.files[f].type == FileType::Binary) out.push_back(f);
  return out;
}

plat::SpanOpen open_disc_bytes(const Disc& disc, plat::Access access, plat::Hint hint) {
  std::vector<std::string> paths;
  for (std::size_t f : byte_files(disc)) paths.push_back(disc.files[f]);
  return plat::open_span(paths, access, hint);
}

}  // namespace cue
