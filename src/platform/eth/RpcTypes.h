#pragma once
// The records that the JSON-RPC client sends and receives.

#include <eth/Bytes.h>
#include <eth/Uint256.h>

#include <optional>
#include <string>
#include <vector>

namespace eth {

// A block parameter: "latest", "earliest", "pending" or a number as a quantity.
using BlockTag = std::string;
inline const BlockTag kLatest = "latest";
inline const BlockTag kEarliest = "earliest";
inline const BlockTag kPending = "pending";
inline BlockTag BlockNumberTag(const Uint256& number) {
    return ToQuantity(number);
}

// The message of eth_call and eth_estimateGas.
struct CallRequest {
    std::optional<std::string> from;
    std::string to;
    Bytes data;
    std::optional<Uint256> value;
    std::optional<Uint256> gas;
};

struct Log {
    std::string address;  // lower case
    std::vector<Hash256> topics;
    Bytes data;
    Uint256 blockNumber;
    std::string transactionHash;
    Uint256 logIndex;
    bool removed = false;
};

struct Receipt {
    std::string transactionHash;
    Uint256 blockNumber;
    bool status = false;  // true when the transaction succeeded
    Uint256 gasUsed;
    std::optional<std::string> contractAddress;
    std::vector<Log> logs;
};

// Topic positions left empty match any value.
struct LogFilter {
    BlockTag fromBlock = kEarliest;
    BlockTag toBlock = kLatest;
    std::string address;
    std::vector<std::optional<Hash256>> topics;
};

// The topic of an indexed address parameter.
Hash256 AddressTopic(const std::string& address);

}  // namespace eth
