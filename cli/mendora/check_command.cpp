// mendora-cli check: placeholder until the check engine lands.
#include "common.h"

namespace mcli {
int cmd_check(const std::vector<std::string>&) { return usage_error("check is not available yet"); }
}  // namespace mcli
