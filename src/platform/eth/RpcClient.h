#pragma once
// JSON-RPC client of an Ethereum node. RpcClient runs on the main loop over the World's HTTP client;
// BlockingRpcClient blocks its thread and is for worker threads only (receipt searches). Both throw
// TransportError when the node cannot be reached or answers nonsense, and RpcError when it answers
// with a JSON-RPC error.

#include <engine/Task.h>
#include <eth/RpcTypes.h>

#include <atomic>
#include <string>
#include <vector>

namespace http {
class HttpClient;
}

namespace eth {

struct RpcSettings {
    static constexpr double kDefaultTimeoutSeconds = 30.0;
    std::string url;  // the node, e.g. http://127.0.0.1:8545
    double timeoutSeconds = kDefaultTimeoutSeconds;
};

class RpcClient {
  public:
    // Uses the HTTP client of the World that is current when the client is made.
    explicit RpcClient(RpcSettings settings);
    RpcClient(RpcSettings settings, http::HttpClient& http);

    const RpcSettings& settings() const { return settings_; }

    engine::Task<Uint256> ChainId();
    engine::Task<Uint256> BlockNumber();
    engine::Task<Bytes> Call(CallRequest call, BlockTag block = kLatest);
    engine::Task<Uint256> EstimateGas(CallRequest call);
    engine::Task<Uint256> GasPrice();
    engine::Task<Uint256> GetTransactionCount(std::string address, BlockTag block = kPending);
    // The transaction hash.
    engine::Task<std::string> SendRawTransaction(Bytes raw);
    // Empty while the transaction is not mined.
    engine::Task<std::optional<Receipt>> GetTransactionReceipt(std::string hash);
    engine::Task<Uint256> GetBalance(std::string address, BlockTag block = kLatest);
    // The filter's id.
    engine::Task<std::string> NewFilter(LogFilter filter);
    engine::Task<std::vector<Log>> GetFilterLogs(std::string filterId);
    engine::Task<std::vector<Log>> GetLogs(LogFilter filter);

    // Any method: params and result as JSON text.
    engine::Task<std::string> Request(std::string method, std::string paramsJson);

  private:
    RpcSettings settings_;
    http::HttpClient* http_;
};

class BlockingRpcClient {
  public:
    explicit BlockingRpcClient(RpcSettings settings);

    Uint256 BlockNumber();
    Bytes Call(const CallRequest& call, const BlockTag& block = kLatest);
    std::optional<Receipt> GetTransactionReceipt(const std::string& hash);
    std::string NewFilter(const LogFilter& filter);
    std::vector<Log> GetFilterLogs(const std::string& filterId);
    std::vector<Log> GetLogs(const LogFilter& filter);

    std::string Request(const std::string& method, const std::string& paramsJson);

  private:
    RpcSettings settings_;
};

}  // namespace eth
