// A cue sheet's faults in English words, for the English front ends (recoda,
// recoda-cli, mendora-cli), which show them after the sheet's name and line as
// "disc.cue:12: <what is wrong>".
#pragma once

#include <string>

#include "cue_sheet.h"

namespace cue {

/// What `problem` says is wrong, as a short English phrase without the sheet's
/// name or line; empty for SheetFault::None.
std::string problem_text(const SheetProblem& problem);

}  // namespace cue
