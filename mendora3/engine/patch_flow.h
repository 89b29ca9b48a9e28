// The load and apply sequences that both front ends run, with the front end's
// reactions left to it: what is shown, asked and reset.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace patch_flow {

enum class LoadStatus { Loaded, CantOpen, NotVeq, UnknownMethod };

struct LoadResult {
  LoadStatus status = LoadStatus::CantOpen;
  int method = -1;                 // 0, 1 or 2 when loaded
  bool has_undo = false;           // version 3.0 with undo data
  std::vector<std::string> lines;  // the information lines, UTF-8
};

/// Opens the patch at `path`, tests its magic and method, loads the header of its
/// version into the session and lists it; closes the patch file on every path.
/// A failed open, a wrong magic or an unknown method change no session part.
LoadResult LoadPatchFile(const std::string& path);

/// The text of the unknown-method warning for `path`, with its carriage returns.
std::string UnknownMethodText(const std::string& path);

enum class WriteResult { Written, Declined, Failed, UnknownMethod };

/// With uStd::ImageHandle and uStd::PatchHandle open: runs the checks of `method`
/// (2.0: size, then block; 3.0: block), asking `ask(question)` on each failure
/// (true answers "Tak"), then the apply, or the undo when `undo` is true for 3.0.
/// Declined: a question was answered "Nie", nothing written. Failed: the engine has
/// shown its error. UnknownMethod: `method` is none of 0, 1, 2; nothing done.
WriteResult CheckAndWrite(int method, bool undo, const std::function<bool(const std::string&)>& ask);

}  // namespace patch_flow
