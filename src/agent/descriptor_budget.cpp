/*
 * Admits connections from an allowance, and calls countOpen_ only when that has run down to zero.
 */
#include "agent/descriptor_budget.hpp"

namespace vantorel::agent {

DescriptorBudget::DescriptorBudget(std::size_t limit, std::function<std::size_t()> countOpen,
                                   std::size_t reserve)
    : limit_(limit), countOpen_(std::move(countOpen)), reserve_(reserve) {}

bool DescriptorBudget::roomForAnother() {
  const std::lock_guard lock(mutex_);
  if (allowance_ == 0) {
    const std::size_t open = countOpen_();
    // With a limit of 1024, a reserve of 192 and 800 open, 224 are free and the allowance becomes
    // 16.
    const std::size_t free = open < limit_ ? limit_ - open : 0;
    if (free <= reserve_) {
      return false;
    }
    // Connections close meanwhile too, so this never overestimates what is left.
    allowance_ = (free - reserve_ + 1) / 2;
  }
  --allowance_;
  return true;
}

}  // namespace vantorel::agent
