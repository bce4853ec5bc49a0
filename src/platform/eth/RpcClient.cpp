/*
 * Sends JSON-RPC requests to a node, as coroutines over an HttpClient or as blocking calls. Each
 * method builds a JSON params array, passes it through Exchange or ExchangeBlocking, and converts
 * the result with a function from the codec. Both paths share the request builder, the error
 * handling in ResultOf and the id counter, so they differ only in how they wait.
 */
#include <eth/RpcClient.h>
#include <eth/RpcCodec.h>
#include <http/FetchBlocking.h>
#include <http/HttpClient.h>

namespace eth {
namespace {

using nlohmann::json;

// Ids only pair an answer with its request inside one HTTP exchange; they need not be unique across
// clients, but a process-wide counter keeps log lines distinguishable.
std::atomic<std::uint64_t> g_nextId{1};

// With exceptions switched off, the parser reports bad text as a discarded value. Params given as
// a JSON object are refused too. The FormatError marks a mistake of the caller, not of the node,
// and comes before any request is sent.
json ParseParams(const std::string& text) {
    json params = json::parse(text, nullptr, false);
    if (params.is_discarded() || !params.is_array())
        throw FormatError("JSON-RPC params must be a JSON array");
    return params;
}

}  // namespace

// ---- on the main loop ------------------------------------------------------------------------------------

RpcClient::RpcClient(RpcSettings settings) : RpcClient(std::move(settings), http::HttpClient::Current()) {}

// The HTTP client is borrowed, not owned, and has to outlive this object and its running tasks.
RpcClient::RpcClient(RpcSettings settings, http::HttpClient& http)
    : settings_(std::move(settings)), http_(&http) {}

namespace {

// GCC 12 may destroy a temporary of a co_await expression twice when the awaited task throws, so every
// co_await in this layer takes named values only: no literals converted to strings, no built records.
engine::Task<json> Exchange(http::HttpClient& http, RpcSettings settings, const char* method, json params) {
    // The settings and params are copies held by this coroutine, while http and method are only
    // borrowed from the caller.
    http::Request request =
        detail::RpcHttpRequest(settings.url, g_nextId++, method, params, settings.timeoutSeconds);
    auto answer = http.SendAsync(std::move(request));
    http::Response response = co_await answer;
    co_return detail::ResultOf(response);
}

}  // namespace

// The body reads the members through this, so the client must stay alive until the task is done.
// The same holds for the other coroutines of this class.
engine::Task<Uint256> RpcClient::ChainId() {
    json params = json::array();
    co_return detail::QuantityOf(co_await Exchange(*http_, settings_, "eth_chainId", std::move(params)));
}

engine::Task<Uint256> RpcClient::BlockNumber() {
    json params = json::array();
    co_return detail::QuantityOf(co_await Exchange(*http_, settings_, "eth_blockNumber", std::move(params)));
}

// The arguments are taken by value so that the coroutine owns them; a reference could dangle once
// the caller's expression has ended.
engine::Task<Bytes> RpcClient::Call(CallRequest call, BlockTag block) {
    json params = json::array({detail::CallObject(call), block});
    co_return detail::DataOf(co_await Exchange(*http_, settings_, "eth_call", std::move(params)));
}

engine::Task<Uint256> RpcClient::EstimateGas(CallRequest call) {
    json params = json::array({detail::CallObject(call)});
    co_return detail::QuantityOf(co_await Exchange(*http_, settings_, "eth_estimateGas", std::move(params)));
}

engine::Task<Uint256> RpcClient::GasPrice() {
    json params = json::array();
    co_return detail::QuantityOf(co_await Exchange(*http_, settings_, "eth_gasPrice", std::move(params)));
}

// The count the node returns is also the nonce for the next transaction of this address, as seen
// at the given block.
engine::Task<Uint256> RpcClient::GetTransactionCount(std::string address, BlockTag block) {
    json params = json::array({address, block});
    co_return detail::QuantityOf(
        co_await Exchange(*http_, settings_, "eth_getTransactionCount", std::move(params)));
}

engine::Task<std::string> RpcClient::SendRawTransaction(Bytes raw) {
    json params = json::array({ToHex(raw)});
    co_return detail::TextOf(
        co_await Exchange(*http_, settings_, "eth_sendRawTransaction", std::move(params)));
}

engine::Task<std::optional<Receipt>> RpcClient::GetTransactionReceipt(std::string hash) {
    // json::array guarantees a list; plain braces around a single value can yield the value itself
    // with some compilers.
    json params = json::array({hash});
    co_return detail::ReceiptOf(
        co_await Exchange(*http_, settings_, "eth_getTransactionReceipt", std::move(params)));
}

engine::Task<Uint256> RpcClient::GetBalance(std::string address, BlockTag block) {
    json params = json::array({address, block});
    co_return detail::QuantityOf(co_await Exchange(*http_, settings_, "eth_getBalance", std::move(params)));
}

// The filter lives on the node, so its id means something only to the node that issued it and must
// be passed back unchanged.
engine::Task<std::string> RpcClient::NewFilter(LogFilter filter) {
    json params = json::array({detail::FilterObject(filter)});
    co_return detail::TextOf(co_await Exchange(*http_, settings_, "eth_newFilter", std::move(params)));
}

engine::Task<std::vector<Log>> RpcClient::GetFilterLogs(std::string filterId) {
    json params = json::array({filterId});
    co_return detail::LogsOf(co_await Exchange(*http_, settings_, "eth_getFilterLogs", std::move(params)));
}

// Carries the criteria in the request itself, so it needs no earlier NewFilter call.
engine::Task<std::vector<Log>> RpcClient::GetLogs(LogFilter filter) {
    json params = json::array({detail::FilterObject(filter)});
    co_return detail::LogsOf(co_await Exchange(*http_, settings_, "eth_getLogs", std::move(params)));
}

engine::Task<std::string> RpcClient::Request(std::string method, std::string paramsJson) {
    json params = ParseParams(paramsJson);
    // The pointer from c_str stays valid across the wait because method belongs to this coroutine.
    json result = co_await Exchange(*http_, settings_, method.c_str(), std::move(params));
    // The result is JSON text, so a string keeps its quotes and a null result comes back as the
    // word null.
    co_return result.dump();
}

// ---- on a worker thread ----------------------------------------------------------------------------------

namespace {

// Holds the calling thread until the fetch ends. Ids come from the same counter as on the main
// loop, which is why that counter is atomic.
json ExchangeBlocking(const RpcSettings& settings, const std::string& method, const json& params) {
    return detail::ResultOf(http::FetchBlocking(
        detail::RpcHttpRequest(settings.url, g_nextId++, method, params, settings.timeoutSeconds)));
}

}  // namespace

BlockingRpcClient::BlockingRpcClient(RpcSettings settings) : settings_(std::move(settings)) {}

Uint256 BlockingRpcClient::BlockNumber() {
    return detail::QuantityOf(ExchangeBlocking(settings_, "eth_blockNumber", json::array()));
}

// References are enough here, unlike in the coroutine version, because the call is finished before
// it returns.
Bytes BlockingRpcClient::Call(const CallRequest& call, const BlockTag& block) {
    return detail::DataOf(
        ExchangeBlocking(settings_, "eth_call", json::array({detail::CallObject(call), block})));
}

// An empty optional means the node answered null; a failed exchange throws instead, so a polling
// caller can tell the two apart.
std::optional<Receipt> BlockingRpcClient::GetTransactionReceipt(const std::string& hash) {
    return detail::ReceiptOf(ExchangeBlocking(settings_, "eth_getTransactionReceipt", json::array({hash})));
}

std::string BlockingRpcClient::NewFilter(const LogFilter& filter) {
    return detail::TextOf(
        ExchangeBlocking(settings_, "eth_newFilter", json::array({detail::FilterObject(filter)})));
}

std::vector<Log> BlockingRpcClient::GetFilterLogs(const std::string& filterId) {
    return detail::LogsOf(ExchangeBlocking(settings_, "eth_getFilterLogs", json::array({filterId})));
}

std::vector<Log> BlockingRpcClient::GetLogs(const LogFilter& filter) {
    return detail::LogsOf(
        ExchangeBlocking(settings_, "eth_getLogs", json::array({detail::FilterObject(filter)})));
}

// Bad params throw FormatError from ParseParams before the thread blocks on the network.
std::string BlockingRpcClient::Request(const std::string& method, const std::string& paramsJson) {
    return ExchangeBlocking(settings_, method, ParseParams(paramsJson)).dump();
}

}  // namespace eth
