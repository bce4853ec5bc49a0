#pragma once
// What a simulated link does to the datagrams of one direction, and the text forms operators give it in.

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace netsim {

using Duration = std::chrono::microseconds;

struct LinkProfile {
    double loss = 0;     // probability that a datagram is dropped
    double dup = 0;      // probability that a datagram is sent twice
    double reorder = 0;  // probability that a datagram is held back so that later ones overtake it
    Duration delay{0};   // added to every datagram
    Duration jitter{0};  // the delay varies uniformly by up to this much either way
    // How long a reordered datagram is held back beyond its delay.
    Duration reorderGap{std::chrono::milliseconds(10)};
};

class OptionError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// "5%", "0.5%" or "5" (a percentage either way) as a probability in [0, 1]; throws OptionError.
double ParsePercent(std::string_view text);
// "100ms", "1.5s", "250us" or "100" (milliseconds), not negative; throws OptionError.
Duration ParseDuration(std::string_view text);

}  // namespace netsim
