/*
 * Runs one transfer to its end on the calling thread; a failed set-up is answered without
 * performing, and otherwise Finish turns libcurl's code into the Response.
 */
#include <http/CurlTransfer.h>
#include <http/FetchBlocking.h>

#include <curl/curl.h>

namespace http {

Response FetchBlocking(Request request, const HttpSettings& settings) {
    detail::CurlTransfer transfer(std::move(request), settings);
    if (!transfer.handle())
        return transfer.SetupFailure();
    const CURLcode code = curl_easy_perform(static_cast<CURL*>(transfer.handle()));
    return transfer.Finish(code);
}

}  // namespace http
