#pragma once
// The HTTP client of one World: transfers run on libcurl's multi interface and are polled once a frame
// in EarlyUpdate, so there is no thread per request and every callback runs on the main loop. Each
// request ends exactly once, with a Response whose outcome tells success, error status, connection
// failure and time-out apart, unless it is cancelled or the World goes away first.
//
//   auto answer = co_await http::HttpClient::Current().GetAsync(url);
//   if (answer.ok()) Use(answer.body);

#include <engine/Scheduler.h>
#include <engine/World.h>
#include <http/HttpSettings.h>
#include <http/Request.h>
#include <render/Image.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace http {

using RequestId = std::uint64_t;

// A downloaded picture: the transfer's response and, on success, the decoded image.
struct ImageResponse {
    Response response;
    std::optional<render::Image> image;
    bool ok() const { return response.ok() && image.has_value(); }
};

class HttpClient final : public engine::WorldService {
  public:
    using Callback = std::function<void(Response)>;
    using ImageCallback = std::function<void(ImageResponse)>;

    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The World's client, added to it on first use.
    static HttpClient& Of(engine::World& world);
    static HttpClient& Current();

    const HttpSettings& settings() const { return settings_; }
    // Applies to requests started afterwards.
    void SetSettings(const HttpSettings& settings) { settings_ = settings; }

    RequestId Send(Request request, Callback callback);
    RequestId Get(std::string url, Callback callback);
    // POST of a URL-encoded form, fields in the given order.
    RequestId PostForm(std::string url, const Fields& form, Callback callback);
    // GET of a PNG or JPEG picture, decoded to RGBA8; an answer that does not decode is BadContent.
    RequestId GetImage(std::string url, ImageCallback callback);
    // The same for a request of the caller's (its own time limit, say).
    RequestId GetImage(Request request, ImageCallback callback);

    // Awaitable forms of the above.
    engine::Completion<Response> SendAsync(Request request);
    engine::Completion<Response> GetAsync(std::string url);
    engine::Completion<Response> PostFormAsync(std::string url, const Fields& form);
    engine::Completion<ImageResponse> GetImageAsync(std::string url);
    engine::Completion<ImageResponse> GetImageAsync(Request request);

    // Ends the request without calling its callback. Unknown or finished ids are ignored.
    void Cancel(RequestId id);
    std::size_t InFlight() const { return transfers_.size(); }

    void EarlyUpdate() override;

  private:
    struct Pending;

    HttpSettings settings_;
    void* multi_ = nullptr;  // CURLM*
    RequestId nextId_ = 0;
    std::unordered_map<RequestId, std::unique_ptr<Pending>> transfers_;
    std::unordered_map<void*, RequestId> byHandle_;
    // Requests that failed before reaching libcurl, answered at the next poll so that no callback
    // runs inside the call that started it.
    std::vector<std::pair<RequestId, Response>> early_;
};

}  // namespace http
