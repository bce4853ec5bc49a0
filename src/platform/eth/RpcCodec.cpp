/*
 * Translates between the client's C++ records and the JSON that a node reads and writes.
 * RpcHttpRequest wraps a method and its params for sending; ResultOf unwraps the answer or throws,
 * and the converters then turn the bare result into a number, bytes, text, receipt or logs.
 * Conversion runs inside Shape, so a badly formed result surfaces as TransportError.
 */
#include <eth/Address.h>
#include <eth/RpcCodec.h>

namespace eth::detail {
namespace {

using nlohmann::json;

constexpr const char* kJsonRpcVersion = "2.0";
constexpr std::size_t kHashBytes = 32;

// A missing key, a wrong JSON type or bad hex here comes from the node, so both exception types
// become TransportError. A TransportError thrown inside f, such as one from a nested QuantityOf,
// matches neither handler and passes through unchanged.
template <class F>
auto Shape(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const json::exception& e) {
        throw TransportError(std::string("node answer has an unexpected shape: ") + e.what());
    } catch (const FormatError& e) {
        throw TransportError(std::string("node answer has an unexpected value: ") + e.what());
    }
}

// Lets raw JSON and format exceptions escape, so callers run it inside Shape. Fields read with
// at() are required.
Log LogOf(const json& j) {
    Log log;
    log.address = NormalizeAddress(j.at("address").get<std::string>());
    for (const auto& t : j.at("topics"))
        log.topics.push_back(FixedFromHex<kHashBytes>(t.get<std::string>()));
    log.data = FromHex(j.at("data").get<std::string>());
    log.blockNumber = QuantityOf(j.at("blockNumber"));
    log.transactionHash = j.value("transactionHash", "");
    // The presence test must come first, since operator[] on a const object requires the key to
    // exist. A null index would make QuantityOf throw, so it leaves the field unset.
    if (j.contains("logIndex") && !j["logIndex"].is_null())
        log.logIndex = QuantityOf(j["logIndex"]);
    log.removed = j.value("removed", false);
    return log;
}

}  // namespace

http::Request RpcHttpRequest(const std::string& url, std::uint64_t id, const std::string& method,
                             const json& params, double timeoutSeconds) {
    http::Request r;
    r.method = http::Method::Post;
    r.url = url;
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = json{{"jsonrpc", kJsonRpcVersion}, {"id", id}, {"method", method}, {"params", params}}.dump();
    r.timeoutSeconds = timeoutSeconds;
    return r;
}

// The order of the checks decides which error the caller sees. An HTTP error status whose body
// holds a JSON-RPC error becomes RpcError, which keeps the code and the revert data; testing the
// status first would lose them.
json ResultOf(const http::Response& response) {
    // A JSON-RPC error may come with an error status; read the body whenever there is one.
    if (!response.ok() && (response.outcome != http::Outcome::HttpError || response.body.empty())) {
        throw TransportError(std::string("node not reachable: ") + http::OutcomeName(response.outcome) +
                             ": " + response.error);
    }
    json answer = json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw TransportError("node answer is not JSON-RPC");
    // An error member that is null counts as no error.
    if (auto e = answer.find("error"); e != answer.end() && !e->is_null()) {
        // These defaults stand when a member is missing or has the wrong type, so even an odd
        // error value still ends as RpcError.
        long long code = 0;
        std::string message = "node error";
        std::string data;
        if (e->is_object()) {
            if (auto c = e->find("code"); c != e->end() && c->is_number_integer())
                code = c->get<long long>();
            if (auto m = e->find("message"); m != e->end() && m->is_string())
                message = m->get<std::string>();
            // Revert data is accepted in three places: as the data string itself, or inside a data
            // object under "data" or, failing that, "result".
            if (auto d = e->find("data"); d != e->end()) {
                if (d->is_string()) {
                    data = d->get<std::string>();
                } else if (d->is_object() && d->contains("data") && (*d)["data"].is_string()) {
                    data = (*d)["data"].get<std::string>();
                } else if (d->is_object() && d->contains("result") && (*d)["result"].is_string()) {
                    data = (*d)["result"].get<std::string>();
                }
            }
        }
        throw RpcError(code, message, data);
    }
    // Reached when an error status came with a JSON object that names no error; a result in it is
    // not used.
    if (!response.ok())
        throw TransportError("node answered " + response.error);
    auto r = answer.find("result");
    if (r == answer.end())
        throw TransportError("node answer has no result");
    // A result that is present but null is passed on, which ReceiptOf relies on.
    return *r;
}

// Unset optional fields are left out rather than sent as null or zero, leaving the choice to the
// node.
json CallObject(const CallRequest& call) {
    json j{{"to", call.to}, {"data", ToHex(call.data)}};
    if (call.from)
        j["from"] = *call.from;
    if (call.value)
        j["value"] = ToQuantity(*call.value);
    if (call.gas)
        j["gas"] = ToQuantity(*call.gas);
    return j;
}

json FilterObject(const LogFilter& filter) {
    json topics = json::array();
    // Topics match by position and null matches anything there. For A, unset, B the list is [A,
    // null, B]; skipping the unset one would move B to the second position.
    for (const auto& t : filter.topics)
        topics.push_back(t ? json(ToHex(*t)) : json(nullptr));
    return json{{"fromBlock", filter.fromBlock},
                {"toBlock", filter.toBlock},
                {"address", filter.address},
                {"topics", topics}};
}

Uint256 QuantityOf(const json& value) {
    return Shape([&] { return ParseQuantity(value.get<std::string>()); });
}

Bytes DataOf(const json& value) {
    return Shape([&] { return FromHex(value.get<std::string>()); });
}

std::string TextOf(const json& value) {
    return Shape([&] { return value.get<std::string>(); });
}

std::optional<Receipt> ReceiptOf(const json& value) {
    // Null is a regular answer for a transaction without a receipt yet, so it is handled before
    // Shape could treat it as malformed.
    if (value.is_null())
        return std::nullopt;
    return Shape([&] {
        Receipt r;
        r.transactionHash = value.at("transactionHash").get<std::string>();
        r.blockNumber = QuantityOf(value.at("blockNumber"));
        // Only a status of 1 is success; a receipt without a status reads as failed.
        r.status = value.contains("status") && QuantityOf(value["status"]) == 1;
        if (value.contains("gasUsed"))
            r.gasUsed = QuantityOf(value["gasUsed"]);
        // The address is null unless the transaction created a contract, hence the string test.
        if (auto c = value.find("contractAddress"); c != value.end() && c->is_string()) {
            r.contractAddress = NormalizeAddress(c->get<std::string>());
        }
        if (auto logs = value.find("logs"); logs != value.end() && logs->is_array()) {
            for (const auto& l : *logs)
                r.logs.push_back(LogOf(l));
        }
        return std::optional<Receipt>(std::move(r));
    });
}

std::vector<Log> LogsOf(const json& value) {
    return Shape([&] {
        if (!value.is_array())
            throw TransportError("node answer is not a list of logs");
        std::vector<Log> logs;
        for (const auto& l : value)
            logs.push_back(LogOf(l));
        return logs;
    });
}

}  // namespace eth::detail

namespace eth {

Hash256 AddressTopic(const std::string& address) {
    Hash256 topic{};
    const AddressBytes a = ParseAddress(address);
    // Right-aligns the address as the ABI does for an indexed address: 32 - 20 = 12 leading zero
    // bytes, then the 20 bytes.
    std::copy(a.begin(), a.end(), topic.begin() + (topic.size() - a.size()));
    return topic;
}

}  // namespace eth
