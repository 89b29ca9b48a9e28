// What mendora-cli's commands share: the tool's usage, the words of its
// messages on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "image.h"
#include "kit.h"
#include "patch_flow.h"

namespace mcli {

/// The tool's name, version and usage, for usage errors and --help.
extern const cli::Tool kTool;

// The command-line kit's error lines and counts, as every command words them.
using cli::error_line;
using cli::error_with_reason;
using cli::grouped;

/// The reason to give for a file that could not be opened: what the path is when
/// it is no regular file (a folder, pipe, socket or device), else `reason`.
std::string open_reason(const std::string& path, const std::string& reason);

/// Prints the window's message for a load that failed (with the file and the
/// system's reason where there is one); true when the load succeeded.
bool report_load(const patch_flow::LoadResult& result, const std::string& path);

/// Prints why the image at `image` could not be opened (`problem`, as
/// disc::open_image found it), ending with `tail` (such as "nothing written"),
/// in the tool's words.
void report_image_open(const disc::Problem& problem, const std::string& image, const std::string& tail);

int cmd_create(const std::vector<std::string>& args);
int cmd_check(const std::vector<std::string>& args);
int cmd_hash(const std::vector<std::string>& args);

}  // namespace mcli
