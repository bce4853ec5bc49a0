/*
 * Parses the timestamp and compares its age with the limit; at exactly 30 seconds it is stale.
 */
#include "backend/Freshness.h"

#include <http/Timestamp.h>

namespace backend {

bool IsFresh(std::string_view timestamp, std::chrono::system_clock::time_point now) {
    return now - http::ParseTimestamp(timestamp) < kFreshFor;
}

}  // namespace backend
