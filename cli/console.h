// Terminal plumbing shared by the command-line tools: UTF-8 arguments and UTF-8
// output on both systems (on Windows through the wide console API).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// The program's arguments in UTF-8, argv[0] included. On Windows they are taken
/// from the wide command line, so non-ASCII paths survive any code page.
std::vector<std::string> utf8_args(int argc, char** argv);

/// Writes UTF-8 text to standard output or standard error unchanged (to a
/// console window on Windows as UTF-16, so Polish letters show).
void write_out(std::string_view text);
void write_err(std::string_view text);

/// True when standard error is an interactive terminal (progress is shown only then).
bool stderr_is_terminal();

/// Redraws a one-line progress display on standard error: "label  42%".
/// `finish_progress` ends that line.
void show_progress(std::string_view label, int percent);
void finish_progress();

}  // namespace cli
