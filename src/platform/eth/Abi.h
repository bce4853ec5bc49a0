#pragma once
// The contract ABI: canonical types, values, and the standard head/tail encoding of call data, return
// data, event logs and revert data. Decoding treats its input as hostile: every offset and length is
// checked against the data before use, and values with stray high bits are refused.

#include <eth/Bytes.h>
#include <eth/Uint256.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace eth::abi {

struct Type {
    enum class Kind { Uint, Address, Bool, FixedBytes, Bytes, String, Array, FixedArray };

    Kind kind = Kind::Uint;
    std::size_t size = 256;  // bits of a Uint, bytes of FixedBytes, element count of a FixedArray
    std::shared_ptr<const Type> element;  // of Array and FixedArray

    // "uint256", "address", "bool", "bytes4", "bytes", "string", "uint256[]", "bytes3[2]", "uint256[][]"...
    // ("uint" alone means uint256). Throws AbiError for anything else.
    static Type Parse(std::string_view canonical);
    std::string Canonical() const;
    bool IsDynamic() const;
    // Bytes this type takes in the head of its tuple: 32 for a dynamic type (its offset).
    std::size_t HeadSize() const;
};

class Value {
  public:
    using List = std::vector<Value>;

    Value() = default;
    static Value Uint(Uint256 v) { return Value(std::move(v)); }
    static Value Bool(bool v) { return Value(v); }
    static Value Address(std::string v) { return Value(std::move(v)); }  // "0x" text, any case
    static Value String(std::string v) { return Value(std::move(v)); }
    static Value Bytes(eth::Bytes v) { return Value(std::move(v)); }
    static Value Array(List v) { return Value(std::move(v)); }

    // Each throws AbiError when the value holds another kind.
    const Uint256& AsUint() const;
    bool AsBool() const;
    const std::string& AsText() const;  // an address or a string
    const eth::Bytes& AsBytes() const;
    const List& AsList() const;

    // Calls f with the held Uint256, bool, std::string, eth::Bytes or List.
    template <class F>
    decltype(auto) Visit(F&& f) const {
        return std::visit(std::forward<F>(f), v_);
    }

    bool operator==(const Value& other) const = default;

  private:
    template <class T>
    explicit Value(T v) : v_(std::move(v)) {}
    std::variant<Uint256, bool, std::string, eth::Bytes, List> v_;
};

// Renders a value for log lines and error messages (numbers in decimal, bytes in hex).
std::string ToString(const Value& value);

Bytes Encode(const std::vector<Type>& types, const std::vector<Value>& values);
std::vector<Value> Decode(const std::vector<Type>& types, ByteView data);

// "name(type,type)".
struct Signature {
    std::string name;
    std::vector<Type> inputs;
};
Signature ParseSignature(std::string_view signature);

std::array<std::uint8_t, 4> Selector(std::string_view signature);
Hash256 EventTopic(std::string_view signature);
// Selector followed by the encoded arguments.
Bytes EncodeCall(std::string_view signature, const std::vector<Value>& arguments);

// An event log: topic 0 is the event's topic, then one topic per indexed parameter in order; the other
// parameters are encoded in the data. An indexed parameter of a dynamic type comes back as the 32 bytes
// of its hash. Values are returned in parameter order. Throws AbiError when topic 0 or the topic count
// does not match.
std::vector<Value> DecodeEvent(std::string_view signature, const std::vector<bool>& indexed,
                               const std::vector<Hash256>& topics, ByteView data);

// Why a call reverted, read from its revert data.
struct Revert {
    enum class Kind {
        Empty,    // no data: a plain revert or a failed require without message
        Error,    // Error(string)
        Panic,    // Panic(uint256): an assertion, overflow, division by zero...
        Custom,   // a custom error whose signature was given
        Unknown,  // data that matches none of the above
    };
    Kind kind = Kind::Empty;
    std::string message;  // the reason of Error(string), the name and arguments of a custom error
    Uint256 panicCode;
    std::array<std::uint8_t, 4> selector{};
    std::vector<Value> arguments;  // of a custom error

    std::string Describe() const;
};
Revert DecodeRevert(ByteView data, const std::vector<std::string>& customErrorSignatures = {});

}  // namespace eth::abi
