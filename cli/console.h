// Terminal plumbing shared by the command-line tools: UTF-8 arguments and UTF-8
// output on both systems (on Windows through the wide console API).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// The program's arguments in UTF-8, argv[0] included. On Windows they are taken
/// from the wide command line, so non-ASCII paths survive any code page.
std::vector<std::string> utf8_args(int argc, char** argv);

/// The words of a command line after the command itself: flags, options with a
/// value, and operands.
struct Words {
  std::vector<std::string> flags;             // the known flags given, in order
  std::map<std::string, std::string> values;  // options given with their value
  std::vector<std::string> operands;          // everything else, in order
  std::string problem;  // the first "unknown option X" or "X needs a value"; empty when all is well

  bool has(std::string_view flag) const;
};

/// Splits args[first...]: words in `flags` are flags, words in `valued` take the
/// next word as their value, "--" ends the options. Any other word that starts
/// with '-' is an operand only when `dash_operand` accepts it (a negative sector
/// number, say); otherwise it is an unknown option.
Words split_words(const std::vector<std::string>& args, std::size_t first, const std::vector<std::string_view>& flags,
                  const std::vector<std::string_view>& valued = {},
                  const std::function<bool(const std::string&)>& dash_operand = {});

/// Writes UTF-8 text to standard output or standard error unchanged (to a
/// console window on Windows as UTF-16, so Polish letters show), and hands it to
/// the system at once. A write that fails (a full disk, a closed pipe, /dev/full)
/// is remembered, and nothing more is written to that stream: its text would have
/// a hole in it. `output_ok()` and `finish()` report it.
void write_out(std::string_view text);
void write_err(std::string_view text);

/// False once a write to standard output or standard error has failed.
bool output_ok();

/// Ends a run: when a write to standard output or error failed, says so on
/// standard error (if that stream still works) and turns `status` 0 into 1; any
/// other status is kept. Returns the exit status to use. `program` names the
/// tool in the message. Call it on the way out of main, on every path.
int finish(std::string_view program, int status);

/// Why opening `path` just failed, for the line under a tool's open-failure
/// message: the system's reason (plat::last_error_text()), or for a path that
/// names something other than a regular file, what it names ("not a regular file
/// but a named pipe (FIFO)", ...). Call it right after the failed open.
std::string open_failure_reason(const std::string& path);

/// What `path` names when it is something other than a regular file ("is a
/// folder", "not a regular file but a named pipe (FIFO)", ...); empty for a
/// regular file or a path that cannot be looked at.
std::string not_a_file_text(const std::string& path);

/// True when standard error is an interactive terminal (progress is shown only then).
bool stderr_is_terminal();

/// Redraws a one-line progress display on standard error: "label  42%".
/// `finish_progress` ends that line.
void show_progress(std::string_view label, int percent);
void finish_progress();

}  // namespace cli
