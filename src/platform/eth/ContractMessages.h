#pragma once
// The base records of the generated contract bindings and the conversions between their property types
// and ABI values: address and string as text, uint8 and uint256 as Uint256, bool as bool, bytes,
// bytes4 and bytes32 as byte arrays, arrays as lists of those.

#include <eth/Abi.h>
#include <eth/Bytes.h>
#include <eth/Errors.h>
#include <eth/Uint256.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eth {

// A call or transaction message of a contract function.
struct FunctionMessage {
    std::string FromAddress;     // sender of a transaction; the caller of a read-only call
    Uint256 AmountToSend = 0;    // ether sent with the transaction, in wei
    std::optional<Uint256> Gas;  // the node estimates it when unset
};

// A contract's creation message: its code and constructor arguments.
struct ContractDeploymentMessage {
    std::string FromAddress;
};

// A member of a contract as the ABI describes it, for checks against the expected interface. Inputs
// and outputs read "type name" joined by ", " (just "type" when unnamed); event parameters add
// " indexed".
struct FunctionInfo {
    std::string_view name;
    std::string_view signature;
    std::string_view inputs;
    std::string_view outputs;
};
struct EventInfo {
    std::string_view name;
    std::string_view signature;
    std::string_view parameters;
};

namespace abi {

inline Value From(const std::string& v) {
    return Value::String(v);
}
inline Value From(const Uint256& v) {
    return Value::Uint(v);
}
inline Value From(bool v) {
    return Value::Bool(v);
}
inline Value From(const eth::Bytes& v) {
    return Value::Bytes(v);
}
template <class T>
Value From(const std::vector<T>& list) {
    Value::List out;
    out.reserve(list.size());
    for (const auto& v : list)
        out.push_back(From(v));
    return Value::Array(std::move(out));
}

template <class T>
struct Converter;
template <>
struct Converter<std::string> {
    static std::string To(const Value& v) { return v.AsText(); }
};
template <>
struct Converter<Uint256> {
    static Uint256 To(const Value& v) { return v.AsUint(); }
};
template <>
struct Converter<bool> {
    static bool To(const Value& v) { return v.AsBool(); }
};
template <>
struct Converter<eth::Bytes> {
    static eth::Bytes To(const Value& v) { return v.AsBytes(); }
};
template <class T>
struct Converter<std::vector<T>> {
    static std::vector<T> To(const Value& v) {
        std::vector<T> out;
        for (const auto& e : v.AsList())
            out.push_back(Converter<T>::To(e));
        return out;
    }
};
template <class T>
T To(const Value& v) {
    return Converter<T>::To(v);
}

template <std::size_t N>
std::vector<Type> ParseTypes(const std::array<std::string_view, N>& types) {
    std::vector<Type> out;
    for (auto t : types)
        out.push_back(Type::Parse(t));
    return out;
}

// Checks the value count before the generated code reads them by position.
inline const std::vector<Value>& Expect(const std::vector<Value>& values, std::size_t count) {
    if (values.size() != count)
        throw AbiError("wrong number of decoded values");
    return values;
}

}  // namespace abi
}  // namespace eth
