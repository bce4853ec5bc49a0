// libFuzzer target for what the chain node hands back to the ABI decoder: return data of calls, event
// logs and revert data. The first byte chooses the types (those the game's contract calls return, and
// nested dynamic ones). Any input must decode or be refused with AbiError, and decoded values must
// encode to data that decodes to the same values.

#include <eth/Abi.h>
#include <eth/Errors.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<std::vector<eth::abi::Type>>& TypeLists() {
    static const auto lists = [] {
        const std::vector<std::vector<std::string>> names = {
            {"uint256"},
            {"bool"},
            {"address"},
            {"string"},
            {"bytes"},
            {"uint256[]"},
            {"address", "uint256", "bool"},
            {"string", "uint256[]", "bytes4"},
            {"uint8", "bytes32", "address[]"},
            {"string[]", "bytes[2]"},
            {"uint256[][]", "string"},
            {"uint256[3]", "bool[]"},
        };
        std::vector<std::vector<eth::abi::Type>> out;
        for (const auto& list : names) {
            std::vector<eth::abi::Type> types;
            for (const auto& n : list)
                types.push_back(eth::abi::Type::Parse(n));
            out.push_back(types);
        }
        return out;
    }();
    return lists;
}

const std::vector<std::string> kCustomErrors = {"InsufficientBalance(address,uint256)", "Denied(string)"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const eth::ByteView rest(data + 1, size - 1);
    const auto& types = TypeLists()[data[0] % TypeLists().size()];
    try {
        const auto values = eth::abi::Decode(types, rest);
        if (eth::abi::Decode(types, eth::abi::Encode(types, values)) != values)
            std::abort();
        for (const auto& v : values)
            eth::abi::ToString(v);
    } catch (const eth::AbiError&) {
    }
    try {
        eth::abi::DecodeRevert(rest, kCustomErrors).Describe();
    } catch (const eth::AbiError&) {
    }
    // A transfer event: the sender and receiver in topics, the amount in the data.
    if (rest.size() >= 64) {
        eth::Hash256 from{}, to{};
        std::copy(rest.begin(), rest.begin() + 32, from.begin());
        std::copy(rest.begin() + 32, rest.begin() + 64, to.begin());
        const auto topic = eth::abi::EventTopic("Transfer(address,address,uint256)");
        try {
            eth::abi::DecodeEvent("Transfer(address,address,uint256)", {true, true, false}, {topic, from, to},
                                  rest.subspan(64));
        } catch (const eth::AbiError&) {
        }
    }
    return 0;
}
