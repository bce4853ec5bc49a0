/*
 * Starts HTTP transfers on one libcurl multi handle and delivers their answers from EarlyUpdate.
 * The Get, PostForm, GetImage and awaitable forms all end in Send, which files the request in
 * transfers_ under a new id and, once libcurl has accepted it, in byHandle_ under its easy handle.
 * EarlyUpdate drives libcurl, moves ended requests out of both maps and then runs their callbacks.
 * The maps must stay in step: a handle is in byHandle_ exactly while its Pending is marked
 * attached. There is no locking, so calls belong on the thread that polls.
 */
#include <engine/Log.h>
#include <http/CurlTransfer.h>
#include <http/Escape.h>
#include <http/HttpClient.h>

#include <curl/curl.h>

#include <stdexcept>

namespace http {

struct HttpClient::Pending {
    std::unique_ptr<detail::CurlTransfer> transfer;
    Callback callback;
    bool attached = false;  // added to the multi handle
};

HttpClient::HttpClient(HttpSettings settings) : settings_(settings) {
    // libcurl's process-wide set-up has to come before the first handle of any kind, the multi
    // handle included.
    detail::EnsureCurlInitialised();
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::runtime_error("HTTP client: libcurl multi handle could not be created");
}

HttpClient::~HttpClient() {
    auto* multi = static_cast<CURLM*>(multi_);
    // The order matters to libcurl: easy handles leave the multi handle first, then the transfers
    // go, and the multi handle is cleaned up last. Callbacks of requests still under way are
    // dropped uncalled.
    for (auto& [id, p] : transfers_) {
        if (p->attached)
            curl_multi_remove_handle(multi, static_cast<CURL*>(p->transfer->handle()));
    }
    transfers_.clear();
    curl_multi_cleanup(multi);
}

HttpClient& HttpClient::Of(engine::World& world) {
    if (auto* client = world.GetService<HttpClient>())
        return *client;
    // A client made here starts with the default HttpSettings; SetSettings can change them for
    // later requests.
    return world.AddService(std::make_unique<HttpClient>());
}

HttpClient& HttpClient::Current() {
    return Of(engine::World::Current());
}

// Only registers the transfer; the client itself does no network work until the next EarlyUpdate.
// Ids count up from 1, so 0 is free to mean no request.
RequestId HttpClient::Send(Request request, Callback callback) {
    const RequestId id = ++nextId_;
    auto pending = std::make_unique<Pending>();
    pending->transfer = std::make_unique<detail::CurlTransfer>(std::move(request), settings_);
    pending->callback = std::move(callback);
    void* easy = pending->transfer->handle();
    if (easy && curl_multi_add_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy)) == CURLM_OK) {
        pending->attached = true;
        byHandle_[easy] = id;
    } else {
        // The failed request still goes into transfers_ below, so Cancel and InFlight treat it
        // like any other until the next poll answers it.
        early_.emplace_back(id, pending->transfer->SetupFailure());
    }
    transfers_.emplace(id, std::move(pending));
    return id;
}

RequestId HttpClient::Get(std::string url, Callback callback) {
    Request r;
    r.url = std::move(url);
    return Send(std::move(r), std::move(callback));
}

RequestId HttpClient::PostForm(std::string url, const Fields& form, Callback callback) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = EncodeForm(form);
    return Send(std::move(r), std::move(callback));
}

RequestId HttpClient::GetImage(std::string url, ImageCallback callback) {
    Request r;
    r.url = std::move(url);
    return GetImage(std::move(r), std::move(callback));
}

RequestId HttpClient::GetImage(Request request, ImageCallback callback) {
    // Wraps the image callback in a plain one, so decoding happens inside EarlyUpdate on the
    // polling thread. An exception from the decoder becomes BadContent here and the callback still
    // runs, with no image.
    return Send(std::move(request), [callback = std::move(callback)](Response response) {
        ImageResponse result;
        if (response.ok()) {
            try {
                result.image = render::DecodeImage(response.body);
            } catch (const std::exception& e) {
                response.outcome = Outcome::BadContent;
                response.error = e.what();
            }
        }
        response.body.clear();  // the decoded pixels are what callers keep
        result.response = std::move(response);
        callback(std::move(result));
    });
}

engine::Completion<Response> HttpClient::SendAsync(Request request) {
    engine::Completion<Response> done;
    // The completion is set from EarlyUpdate, never inside this call. The request id is not passed
    // on, so users of the awaitable forms have none to give to Cancel.
    Send(std::move(request), [done](Response r) mutable { done.Set(std::move(r)); });
    return done;
}

engine::Completion<Response> HttpClient::GetAsync(std::string url) {
    engine::Completion<Response> done;
    Get(std::move(url), [done](Response r) mutable { done.Set(std::move(r)); });
    return done;
}

engine::Completion<Response> HttpClient::PostFormAsync(std::string url, const Fields& form) {
    engine::Completion<Response> done;
    PostForm(std::move(url), form, [done](Response r) mutable { done.Set(std::move(r)); });
    return done;
}

engine::Completion<ImageResponse> HttpClient::GetImageAsync(std::string url) {
    engine::Completion<ImageResponse> done;
    GetImage(std::move(url), [done](ImageResponse r) mutable { done.Set(std::move(r)); });
    return done;
}

engine::Completion<ImageResponse> HttpClient::GetImageAsync(Request request) {
    engine::Completion<ImageResponse> done;
    GetImage(std::move(request), [done](ImageResponse r) mutable { done.Set(std::move(r)); });
    return done;
}

// A request that EarlyUpdate has already moved to its finished list is no longer found here, so
// cancelling it from another callback of the same poll has no effect.
void HttpClient::Cancel(RequestId id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end())
        return;
    void* easy = it->second->transfer->handle();
    if (it->second->attached) {
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(easy));
        byHandle_.erase(easy);
    }
    // A set-up failure waiting for the next poll is withdrawn together with its request.
    std::erase_if(early_, [id](const auto& e) { return e.first == id; });
    transfers_.erase(it);
}

void HttpClient::EarlyUpdate() {
    auto* multi = static_cast<CURLM*>(multi_);
    // Holds the whole Pending, not just the callback, since the log line below still reads the
    // request's URL from it.
    std::vector<std::pair<std::unique_ptr<Pending>, Response>> finished;

    for (auto& [id, response] : early_) {
        auto it = transfers_.find(id);
        if (it == transfers_.end())
            continue;
        finished.emplace_back(std::move(it->second), std::move(response));
        transfers_.erase(it);
    }
    early_.clear();

    // With nothing attached there is nothing to drive, and libcurl is not called.
    if (!byHandle_.empty()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            // Handle and result are copied out first because libcurl's message does not survive
            // curl_multi_remove_handle.
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            auto h = byHandle_.find(easy);
            if (h == byHandle_.end())
                continue;
            const RequestId id = h->second;
            byHandle_.erase(h);
            curl_multi_remove_handle(multi, easy);
            auto it = transfers_.find(id);
            if (it == transfers_.end())
                continue;
            it->second->attached = false;
            Response response = it->second->transfer->Finish(code);
            finished.emplace_back(std::move(it->second), std::move(response));
            transfers_.erase(it);
        }
    }

    // Callbacks run after the bookkeeping, so they may start or cancel requests freely.
    for (auto& [pending, response] : finished) {
        if (!response.ok()) {
            // Without the query: it may carry payloads that have no place in a log.
            const std::string& url = pending->transfer->request().url;
            engine::log::Debug("HTTP {} failed: {}", url.substr(0, url.find('?')), response.error);
        }
        // The try sits inside the loop so that one throwing callback does not keep the remaining
        // answers from their owners.
        try {
            if (pending->callback)
                pending->callback(std::move(response));
        } catch (const std::exception& e) {
            engine::log::Error("HTTP callback failed: {}", e.what());
        }
    }
}

}  // namespace http
