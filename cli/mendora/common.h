// What mendora-cli's commands share: option parsing, messages on standard error,
// number formatting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "patch_flow.h"

namespace mcli {

/// A command's words, split as cli::split_words does, with --help and -h
/// among the flags.
cli::Words parse(const std::vector<std::string>& args, std::size_t first, std::vector<std::string_view> flags,
                 const std::vector<std::string_view>& valued);
bool wants_help(const cli::Words& words);

/// Ends a progress line, if one is open, then writes `text` (carriage returns
/// turned into line breaks) and a newline to standard error.
void error_line(const std::string& text);

/// The window's message, then on the next line the file name and the system's reason.
void error_with_reason(const std::string& text, const std::string& file, const std::string& reason);

/// The reason to give for a file that could not be opened: what the path is when
/// it is no regular file (a folder, pipe, socket or device), else `reason`.
std::string open_reason(const std::string& path, const std::string& reason);

/// Prints "mendora-cli: <why>" and the usage on standard error; returns 2.
int usage_error(const std::string& why);

/// 12345678 -> "12,345,678".
std::string grouped(std::int64_t n);

/// Progress on a terminal: true while a line is open.
extern bool g_progress_open;
void end_progress_line();

/// Prints the window's message for a load that failed (with the file and the
/// system's reason where there is one); true when the load succeeded.
bool report_load(const patch_flow::LoadResult& result, const std::string& path);

extern const char* const kUsage;

int cmd_create(const std::vector<std::string>& args);
int cmd_check(const std::vector<std::string>& args);

}  // namespace mcli
