// What a step that can refuse returns: nothing when it did its work, or the
// words saying why it did not, to follow "PATH: " or a command's name.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] Refusal {
 public:
  Refusal() = default;  // the step did its work
  static Refusal because(std::string why) {
    Refusal refusal;
    refusal.refused_ = true;
    refusal.why_ = std::move(why);
    return refusal;
  }

  // True when the step was refused: `if (Refusal r = step()) return r;`
  explicit operator bool() const { return refused_; }
  const std::string& why() const { return why_; }

 private:
  bool refused_ = false;
  std::string why_;
};
