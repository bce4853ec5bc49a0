#pragma once
// JSON-RPC bodies and answers, shared by the polled and the blocking client. Internal to the chain
// layer. Answers are hostile input: anything that is not the expected shape is a TransportError.

#include <eth/Errors.h>
#include <eth/RpcTypes.h>
#include <http/Request.h>

#include <nlohmann/json.hpp>

#include <string>

namespace eth::detail {

http::Request RpcHttpRequest(const std::string& url, std::uint64_t id, const std::string& method,
                             const nlohmann::json& params, double timeoutSeconds);
// The "result" of a transfer's answer; throws TransportError or RpcError.
nlohmann::json ResultOf(const http::Response& response);

nlohmann::json CallObject(const CallRequest& call);
nlohmann::json FilterObject(const LogFilter& filter);

Uint256 QuantityOf(const nlohmann::json& value);
Bytes DataOf(const nlohmann::json& value);
std::string TextOf(const nlohmann::json& value);
std::optional<Receipt> ReceiptOf(const nlohmann::json& value);
std::vector<Log> LogsOf(const nlohmann::json& value);

}  // namespace eth::detail
