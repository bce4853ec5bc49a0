/*
 * Maps each Outcome to a string literal, which the caller need not free; the return after the
 * switch answers a value outside the enumerators.
 */
#include <http/Request.h>

namespace http {

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success:
            return "success";
        case Outcome::HttpError:
            return "error status";
        case Outcome::ConnectionFailed:
            return "connection failed";
        case Outcome::TimedOut:
            return "timed out";
        case Outcome::TransferFailed:
            return "transfer failed";
        case Outcome::BadContent:
            return "bad content";
    }
    return "unknown";
}

}  // namespace http
