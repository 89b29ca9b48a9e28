// What both command-line tools say alike: counts for people, error lines with
// the file and the system's reason, the progress line on a terminal, usage
// errors and --help/--version. Built on the console layer (console.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace cli {

/// A count for people, its digits grouped by threes: 12345678 -> "12,345,678",
/// -1234 -> "-1,234", -123 -> "-123".
std::string grouped(std::int64_t n);

/// Ends an open progress line, then writes `text` and a newline to standard
/// error; a carriage return in `text` (the windows' messages put one before
/// their details) starts a new line.
void error_line(std::string_view text);

/// The message of a file that could not be opened, read or written: `text`,
/// then on its own line two blanks, the file and, unless `reason` is empty,
/// ": " and the reason. As error_line.
void error_with_reason(std::string_view text, std::string_view file, std::string_view reason);

/// A one-line progress display on standard error, "label 42%", redrawn only
/// when its percentage or label changes and then at most once per interval, so
/// that a caller may report every step. Shows nothing unless `shown`.
/// error_line ends an open line first, so its text starts on a line of its own.
class ProgressLine {
 public:
  explicit ProgressLine(std::string label, bool shown = stderr_is_terminal(),
                        std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  /// Ends an open line where it stands, drawing nothing more: a line taken down
  /// on the way out of a failed run must not repeat its last figure after the error.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// `done` of `total` steps (nothing shown while total is 0 or less); a
  /// non-empty `label` replaces the line's label from here on.
  void update(std::int64_t done, std::int64_t total, std::string_view label = {});
  /// Takes the line away, so that other output starts on a clean line; the
  /// next update draws it again.
  void clear();
  /// Draws the true last figure (the frames between are rate-limited, so the
  /// last one drawn may lag behind) and ends the line. Updates after it show nothing.
  void end();

 private:
  friend void error_line(std::string_view text);
  void draw(int percent);
  void break_line();  // the line is ended where it stands; the next update starts a new one

  std::string label_;
  bool shown_;
  std::chrono::milliseconds interval_;
  bool drawn_ = false;
  int percent_ = -1;
  std::int64_t done_ = 0, total_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

/// A tool's name, version line and usage text, and the answers every command
/// line gives alike.
class Tool {
 public:
  constexpr Tool(std::string_view name, std::string_view version, std::string_view usage)
      : name_(name), version_(version), usage_(usage) {}

  std::string_view name() const { return name_; }

  /// Prints "<name>: <why>" and the usage on standard error; returns 2, the exit
  /// status of a usage error.
  int usage_error(const std::string& why) const;

  /// Answers a command line that names no command, or only asks for help
  /// ("--help", "-h", "help": the usage on standard output) or the version
  /// ("--version"). Returns the exit status then; nothing otherwise.
  std::optional<int> answer_alone(const std::vector<std::string>& args) const;

  /// A command's words as split_words splits them, with "--help" and "-h" among the flags.
  Words parse(const std::vector<std::string>& args, std::size_t first, std::vector<std::string_view> flags,
              const std::vector<std::string_view>& valued = {},
              const std::function<bool(const std::string&)>& dash_operand = {}) const;

  /// When `words` asks for help, prints the usage on standard output and
  /// returns true: the command then ends with status 0.
  bool answer_help(const Words& words) const;

 private:
  std::string_view name_, version_, usage_;
};

}  // namespace cli
