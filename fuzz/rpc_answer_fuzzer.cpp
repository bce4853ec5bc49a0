// libFuzzer target for the chain node's JSON-RPC answers: the body of an answer, and the result read as
// each kind of value the clients ask for. Any input must read or be refused with TransportError or
// RpcError.

#include <eth/Errors.h>
#include <eth/RpcCodec.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    http::Response response;
    // An error status with a body is read too: nodes send JSON-RPC errors that way.
    response.outcome = data[0] & 1 ? http::Outcome::HttpError : http::Outcome::Success;
    response.status = data[0] & 1 ? 500 : 200;
    response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    nlohmann::json result;
    try {
        result = eth::detail::ResultOf(response);
    } catch (const eth::TransportError&) {
        return 0;
    } catch (const eth::RpcError&) {
        return 0;
    }
    auto attempt = [](auto&& read) {
        try {
            read();
        } catch (const eth::TransportError&) {
        }
    };
    attempt([&] { eth::detail::QuantityOf(result); });
    attempt([&] { eth::detail::DataOf(result); });
    attempt([&] { eth::detail::TextOf(result); });
    attempt([&] { eth::detail::ReceiptOf(result); });
    attempt([&] { eth::detail::LogsOf(result); });
    return 0;
}
