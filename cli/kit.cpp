/*
 * Writes the tools' error text, progress frames and shared answers through the console layer.
 * ProgressLine and error_line are tied by g_open_line: draw points it at the line whose frame is
 * on the terminal, clear and break_line reset it, and error_line ends that line before writing.
 * The pointer is plain shared state, so progress and error lines belong on one thread. Tool adds
 * the help flags in parse, and answer_help looks for them in the words that come back.
 */
#include "kit.h"

namespace cli {

namespace {

// The line whose frame stands on the terminal, if any.
ProgressLine* g_open_line = nullptr;

}  // namespace

std::string grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = n < 0 ? 1 : 0;
  std::string out = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    // A comma goes in when the digits left, this one included, divide by three: "1234" has three
    // left at i = 1 and gives "1,234". The i > sign test keeps "-123" from becoming "-,123".
    if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void error_line(std::string_view text) {
  if (g_open_line) g_open_line->break_line();
  std::string lines(text);
  for (char& c : lines)
    if (c == '\r') c = '\n';
  write_err(lines + "\n");
}

void error_with_reason(std::string_view text, std::string_view file, std::string_view reason) {
  std::string lines = std::string(text) + "\r  " + std::string(file);
  if (!reason.empty()) lines += ": " + std::string(reason);
  error_line(lines);
}

ProgressLine::ProgressLine(std::string label, bool shown, std::chrono::milliseconds interval)
    : label_(std::move(label)), shown_(shown), interval_(interval) {}

ProgressLine::~ProgressLine() { break_line(); }

void ProgressLine::update(std::int64_t done, std::int64_t total, std::string_view label) {
  // Stored even when no frame is drawn, because end works out its last percentage from them.
  done_ = done;
  total_ = total;
  if (!shown_ || total <= 0) return;
  if (!label.empty() && label != label_) {
    label_ = label;
    // No real percentage is -1, so the new label is drawn even at an unchanged figure, if need be
    // by a later update once the interval allows it.
    percent_ = -1;
  }
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == percent_) return;
  const auto now = std::chrono::steady_clock::now();
  // percent_ keeps its old value here, so a later update at the same percentage can still draw it.
  if (drawn_ && now - last_ < interval_) return;
  last_ = now;
  draw(percent);
}

void ProgressLine::clear() {
  if (!drawn_) return;
  // Blanks cover the old frame: two spaces and "100%" take 6 places after the label, and 8 are
  // cleared.
  write_err("\r" + std::string(label_.size() + 8, ' ') + "\r");
  drawn_ = false;
  percent_ = -1;
  if (g_open_line == this) g_open_line = nullptr;
}

void ProgressLine::end() {
  if (shown_ && total_ > 0) {
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent != percent_ || !drawn_) draw(percent);
  }
  break_line();
  shown_ = false;
}

void ProgressLine::draw(int percent) {
  percent_ = percent;
  drawn_ = true;
  g_open_line = this;
  show_progress(label_, percent);
}

void ProgressLine::break_line() {
  if (drawn_) finish_progress();
  drawn_ = false;
  percent_ = -1;
  if (g_open_line == this) g_open_line = nullptr;
}

int Tool::usage_error(const std::string& why) const {
  write_err(std::string(name_) + ": " + why + "\n" + std::string(usage_));
  return 2;
}

std::optional<int> Tool::answer_alone(const std::vector<std::string>& args) const {
  if (args.size() < 2) return usage_error("no command given");
  const std::string& command = args[1];
  if (command == "--help" || command == "-h" || command == "help") {
    write_out(usage_);
    return 0;
  }
  if (command == "--version") {
    write_out(std::string(version_) + "\n");
    return 0;
  }
  return std::nullopt;
}

Words Tool::parse(const std::vector<std::string>& args, std::size_t first, std::vector<std::string_view> flags,
                  const std::vector<std::string_view>& valued,
                  const std::function<bool(const std::string&)>& dash_operand) const {
  flags.insert(flags.end(), {"--help", "-h"});
  return split_words(args, first, flags, valued, dash_operand);
}

bool Tool::answer_help(const Words& words) const {
  if (!words.has("--help") && !words.has("-h")) return false;
  write_out(usage_);
  return true;
}

}  // namespace cli
