// recoda-cli: the regenerator's mode detection, scan and rebuild for scripts and
// terminals, over the same sector engine as the window program. One file per
// command; this one only dispatches.
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "console.h"

namespace {

int run(const std::vector<std::string>& args) {
  if (const std::optional<int> answered = rcli::kTool.answer_alone(args)) return *answered;
  const std::string& command = args[1];
  if (command == "detect") return rcli::cmd_detect(args);
  if (command == "scan" || command == "fix") return rcli::cmd_scan(args);
  if (command == "regen") return rcli::cmd_regen(args);
  return rcli::kTool.usage_error("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) { return cli::finish("recoda-cli", run(cli::utf8_args(argc, argv))); }
