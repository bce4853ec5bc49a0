/*
 * Holds one HTTP request as a configured libcurl easy handle and turns its end into a Response.
 * The constructor sets up the handle, libcurl calls Write with each piece of the answer while the
 * transfer runs, and Finish takes the final result code. The object owns the request, the error
 * buffer and the header list that the handle points into, so it must stay alive and in place until
 * the transfer is over.
 */
#include <http/CurlTransfer.h>

#include <curl/curl.h>

#include <mutex>

namespace http::detail {
namespace {

constexpr long kFirstSuccessStatus = 200;
constexpr long kFirstNonSuccessStatus = 300;
constexpr const char* kAllowedProtocols = "http,https";

// Rounds to the nearest millisecond: 0.0015 s gives 2. libcurl reads 0 as no limit for the whole
// transfer, but as its built-in default for the connect timeout.
long Milliseconds(double seconds) {
    return seconds <= 0 ? 0 : static_cast<long>(seconds * 1000.0 + 0.5);
}

Outcome OutcomeOf(CURLcode code) {
    switch (code) {
        // libcurl uses this code for an expired connect timeout as well, so that also counts as
        // TimedOut.
        case CURLE_OPERATION_TIMEDOUT:
            return Outcome::TimedOut;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
            return Outcome::ConnectionFailed;
        default:
            return Outcome::TransferFailed;
    }
}

}  // namespace

void EnsureCurlInitialised() {
    static std::once_flag once;
    // Global setup has to be complete before the first handle is made; threads that arrive
    // together wait here until it is.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlTransfer::CurlTransfer(Request request, const HttpSettings& settings)
    : request_(std::move(request)),
      maxResponseBytes_(settings.maxResponseBytes),
      errorBuffer_(new char[CURL_ERROR_SIZE]()) {
    EnsureCurlInitialised();
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
    // Keeps libcurl from using signals for timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::Write);
    // Write gets this pointer back as its last argument.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     Milliseconds(request_.timeoutSeconds.value_or(settings.timeoutSeconds)));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(settings.connectTimeoutSeconds));
    // With a limit of 0 redirects are not followed, and a 3xx answer then ends as HttpError in
    // Finish.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.maxRedirects);
    // A URL or a redirect never reaches file://, ftp:// or the like.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    if (request_.method == Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps this pointer and does not copy the body, so request_.body must not change
        // during the transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body.data());
        // With an explicit size, a body containing zero bytes is sent whole instead of being
        // measured as a C string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    } else if (request_.method == Method::Delete) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    if (!request_.caFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, request_.caFile.c_str());
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request_.headers) {
        std::string line = name + ": " + value;
        // A failed append returns null and leaves the old list intact, so the old pointer is kept
        // and can still be freed.
        if (curl_slist* grown = curl_slist_append(list, line.c_str()))
            list = grown;
    }
    // libcurl would otherwise send "Expect: 100-continue" for larger bodies and wait for it.
    if (curl_slist* grown = curl_slist_append(list, "Expect:"))
        list = grown;
    headerList_ = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
}

CurlTransfer::~CurlTransfer() {
    // The handle goes first because it still refers to the header list.
    if (easy_)
        curl_easy_cleanup(static_cast<CURL*>(easy_));
    if (headerList_)
        curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

std::size_t CurlTransfer::Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t n = size * count;
    // Counts bytes after decompression, since libcurl decodes before it calls this. With a limit
    // of 100 and 90 bytes held, 10 more are accepted, but a piece of 20 is refused whole.
    if (t->body_.size() + n > t->maxResponseBytes_) {
        t->tooLarge_ = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    t->body_.append(data, n);
    return n;
}

Response CurlTransfer::Finish(int curlCode) {
    Response r;
    const auto code = static_cast<CURLcode>(curlCode);
    if (code != CURLE_OK) {
        // libcurl reports only a write error when Write refuses data, so the flag is needed to
        // name the real cause.
        r.outcome = tooLarge_ ? Outcome::TransferFailed : OutcomeOf(code);
        // The buffer was zeroed on allocation, so an empty first character means libcurl left no
        // detail and its general text is used.
        r.error = tooLarge_ ? "answer larger than the limit"
                            : (errorBuffer_[0] ? std::string(errorBuffer_.get()) : curl_easy_strerror(code));
        return r;
    }
    curl_easy_getinfo(static_cast<CURL*>(easy_), CURLINFO_RESPONSE_CODE, &r.status);
    // Moves the body out, so Finish gives a full answer only once. An HTTP error keeps its body
    // too: a 404 arrives as HttpError with the server's text.
    r.body = std::move(body_);
    if (r.status >= kFirstSuccessStatus && r.status < kFirstNonSuccessStatus) {
        r.outcome = Outcome::Success;
    } else {
        r.outcome = Outcome::HttpError;
        r.error = "HTTP status " + std::to_string(r.status);
    }
    return r;
}

Response CurlTransfer::SetupFailure() const {
    Response r;
    r.outcome = Outcome::TransferFailed;
    r.error = "could not set up the transfer";
    return r;
}

}  // namespace http::detail
