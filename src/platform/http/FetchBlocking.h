#pragma once
// A transfer that blocks its thread until it ends: for worker threads only (the chain receipt
// searches). The main loop uses HttpClient instead.

#include <http/HttpSettings.h>
#include <http/Request.h>

namespace http {

Response FetchBlocking(Request request, const HttpSettings& settings = {});

}  // namespace http
