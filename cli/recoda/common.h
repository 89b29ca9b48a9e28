// What recoda-cli's commands share: the tool's usage, files that close on every
// way out, batched standard output, the words of a cue sheet's failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "file_io.h"
#include "image.h"
#include "kit.h"

namespace rcli {

/// The tool's name, version and usage, for usage errors and --help.
extern const cli::Tool kTool;

/// The exit status of scan --exit-code when it listed a sector.
inline constexpr int kSectorsListedExit = 3;

/// Standard output gathered into large writes, since a scan may list many
/// thousands of sectors, yet handed on at least a few times a second, so a reader
/// sees the lines of a long run as it goes. What is left goes out on destruction.
class Output {
 public:
  ~Output() { flush(); }
  void line(const std::string& text) {
    text_ += text;
    text_ += '\n';
  }
  /// True when the gathered lines should go out now.
  bool due() const {
    return text_.size() >= (1 << 16) ||
           (!text_.empty() && std::chrono::steady_clock::now() - last_ >= std::chrono::milliseconds(200));
  }
  void flush();

 private:
  std::string text_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

/// True once a run should stop at the next sector: the user interrupted it, or
/// its lines can no longer be written.
bool should_stop();

/// Says on standard error why `problem` keeps the image at `image` (as given)
/// from being used, in the window's words with the file and the reason on the
/// next line.
void report_problem(const disc::Problem& problem, const std::string& image);

/// A sector number as given on the command line: decimal, negative ones too.
bool parse_sector(const std::string& text, std::int64_t& n);

/// Rewrites `sectors` of `image` (opened with disc::Want::Files for reading and
/// writing), printing one line per sector; the exit status. Shared by regen and fix.
int regen_sectors(disc::Image& image, const std::vector<std::int64_t>& sectors);

/// The commands; `args` is the whole command line, the command at args[1].
int cmd_detect(const std::vector<std::string>& args);
int cmd_scan(const std::vector<std::string>& args);  // scan and fix
int cmd_regen(const std::vector<std::string>& args);

}  // namespace rcli
