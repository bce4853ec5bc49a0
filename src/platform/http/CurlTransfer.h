#pragma once
// One libcurl transfer with its buffers: shared by the polled client and the blocking fetch.
// Internal to the HTTP layer; callers use HttpClient or FetchBlocking.

#include <http/HttpSettings.h>
#include <http/Request.h>

#include <memory>
#include <string>

namespace http::detail {

class CurlTransfer {
  public:
    CurlTransfer(Request request, const HttpSettings& settings);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // The easy handle (CURL*), configured and ready to perform; null when set-up failed.
    void* handle() const { return easy_; }
    // Maps libcurl's result code and the status into a Response; consumes the body.
    Response Finish(int curlCode);
    // A Response for a transfer that could not be set up.
    Response SetupFailure() const;

    const Request& request() const { return request_; }

  private:
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self);

    Request request_;
    std::size_t maxResponseBytes_;
    void* easy_ = nullptr;
    void* headerList_ = nullptr;
    std::string body_;
    bool tooLarge_ = false;
    std::unique_ptr<char[]> errorBuffer_;
};

// libcurl's process-wide set-up, done once before the first handle.
void EnsureCurlInitialised();

}  // namespace http::detail
