#pragma once

#include <cstdint>

namespace norvane {

// The "Spam meter": the share of spam among the processed messages in percent, rounded to the
// nearest integer with a tie going to the even one; 0 before anything was processed. Any thread.
int SpamMeterPercent(int32_t SpamCount, int32_t ProcessedCount);

}  // namespace norvane
