/*
 * Checks the Ethereum ABI codec in both directions: calls, event logs, revert data and the type
 * parser. Expected encodings are written as hex text assembled from 32-byte words, and values are
 * compared after decoding. Signatures are given as plain text, from which the codec derives the
 * parameter types as well as the selector or topic. Data that is truncated, out of range or of the
 * wrong type must raise AbiError, whereas DecodeRevert reports unreadable data as a kind of
 * result.
 */
#include <eth/Abi.h>
#include <eth/Errors.h>

#include <gtest/gtest.h>

namespace {

using eth::ToHex;
using eth::abi::Type;
using eth::abi::Value;

// Pads on the left to 64 digits, one 32-byte word, as the ABI does for numbers and offsets: "45"
// becomes 62 zeros and 45. The input must not exceed 64 digits, or the unsigned subtraction wraps.
std::string Word(const std::string& hexTail) {
    return std::string(64 - hexTail.size(), '0') + hexTail;
}
// Pads on the right to a multiple of 64 digits, as for byte strings: 6 digits get 58 zeros. The
// outer modulo keeps a full word from gaining another word of zeros.
std::string RightPadded(const std::string& hex) {
    return hex + std::string((64 - hex.size() % 64) % 64, '0');
}
Value U(unsigned v) {
    return Value::Uint(v);
}
Value Text(const std::string& s) {
    return Value::String(s);
}
// Takes the characters themselves as bytes; hex text is not decoded here.
eth::Bytes B(const std::string& s) {
    return eth::Bytes(s.begin(), s.end());
}

// The name before the parentheses has no influence on the types, so callers that just need types
// write "x(...)".
std::vector<Type> TypesOf(const std::string& signature) {
    return eth::abi::ParseSignature(signature).inputs;
}

// The encoding examples of the Solidity ABI documentation, each decoded back as well.
TEST(Abi, DocumentedEncodingExamplesEncodeAndDecode) {
    struct Case {
        std::string signature;
        std::vector<Value> values;
        std::string expected;
    };
    // Offsets count bytes from the start of the arguments, after the selector. In sam, three head
    // words put the first tail at 96 = 0x60; it takes a length and one data word, so the next
    // starts at 160 = 0xa0. Inside the nested arrays of g, offsets count from just after the
    // array's own length word: two offsets give 0x40, and a three-word inner array puts the next
    // at 0xa0.
    const std::vector<Case> cases = {
        {"baz(uint32,bool)", {U(69), Value::Bool(true)}, "0xcdcd77c0" + Word("45") + Word("1")},
        {"bar(bytes3[2])",
         {Value::Array({Value::Bytes(B("abc")), Value::Bytes(B("def"))})},
         "0xfce353f6" + RightPadded("616263") + RightPadded("646566")},
        {"sam(bytes,bool,uint256[])",
         {Value::Bytes(B("dave")), Value::Bool(true), Value::Array({U(1), U(2), U(3)})},
         "0xa5643bf2" + Word("60") + Word("1") + Word("a0") + Word("4") + RightPadded("64617665") +
             Word("3") + Word("1") + Word("2") + Word("3")},
        {"f(uint256,uint32[],bytes10,bytes)",
         {U(0x123), Value::Array({U(0x456), U(0x789)}), Value::Bytes(B("1234567890")),
          Value::Bytes(B("Hello, world!"))},
         "0x8be65246" + Word("123") + Word("80") + RightPadded("31323334353637383930") + Word("e0") +
             Word("2") + Word("456") + Word("789") + Word("d") + RightPadded("48656c6c6f2c20776f726c6421")},
        {"g(uint256[][],string[])",
         {Value::Array({Value::Array({U(1), U(2)}), Value::Array({U(3)})}),
          Value::Array({Text("one"), Text("two"), Text("three")})},
         "0x2289b18c" + Word("40") + Word("140") + Word("2") + Word("40") + Word("a0") + Word("2") +
             Word("1") + Word("2") + Word("1") + Word("3") + Word("3") + Word("60") + Word("a0") +
             Word("e0") + Word("3") + RightPadded("6f6e65") + Word("3") + RightPadded("74776f") + Word("5") +
             RightPadded("7468726565")},
    };
    for (const auto& c : cases) {
        const eth::Bytes encoded = eth::abi::EncodeCall(c.signature, c.values);
        EXPECT_EQ(ToHex(encoded), c.expected) << c.signature;
        // Skips the 4-byte selector, which is no part of the encoded arguments.
        const auto decoded = eth::abi::Decode(TypesOf(c.signature), eth::ByteView(encoded).subspan(4));
        EXPECT_EQ(decoded, c.values) << c.signature;
    }
}

TEST(Abi, SelectorsAndTopicsOfTheContracts) {
    // A selector is the first four bytes of the Keccak-256 hash of the signature, so a space, a
    // parameter name or a type alias in the text would change it.
    const std::pair<const char*, const char*> selectors[] = {
        {"transfer(address,uint256)", "0xa9059cbb"},
        {"balanceOf(address)", "0x70a08231"},
        {"approve(address,uint256)", "0x095ea7b3"},
        {"allowance(address,address)", "0xdd62ed3e"},
        {"transferFrom(address,address,uint256)", "0x23b872dd"},
        {"totalSupply()", "0x18160ddd"},
        {"balanceOfBatch(address[],uint256[])", "0x4e1273f4"},
        {"setApprovalForAll(address,bool)", "0xa22cb465"},
        {"safeTransferFrom(address,address,uint256,uint256,bytes)", "0xf242432a"},
        {"safeBatchTransferFrom(address,address,uint256[],uint256[],bytes)", "0x2eb2c2d6"},
        {"proxiableUUID()", "0x52d1902d"},
        {"upgradeTo(address)", "0x3659cfe6"},
        {"upgradeToAndCall(address,bytes)", "0x4f1ef286"},
        {"Error(string)", "0x08c379a0"},
        {"Panic(uint256)", "0x4e487b71"},
    };
    for (const auto& [signature, selector] : selectors)
        EXPECT_EQ(ToHex(eth::abi::Selector(signature)), selector);

    // Event topics use the same hash in full, all 32 bytes.
    const std::pair<const char*, const char*> topics[] = {
        {"Transfer(address,address,uint256)",
         "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef"},
        {"Approval(address,address,uint256)",
         "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925"},
        {"OwnershipTransferred(address,address)",
         "0x8be0079c531659141344cd1fd0a4f28419497f9722a3daafe3b4186f6b6457e0"},
        {"TransferSingle(address,address,address,uint256,uint256)",
         "0xc3d58168c5ae7397731d063d5bbf3d657854427343f4c083240f7aacaa2d0f62"},
        {"TransferBatch(address,address,address,uint256[],uint256[])",
         "0x4a39dc06d4c0dbc64b70af90fd698a233a518aa5d07e595d983b8c0526c8f7fb"},
        {"ApprovalForAll(address,address,bool)",
         "0x17307eab39ab6107e8899845ad3d59bd9653f200f220920489ca2b5937696c31"},
        {"Upgraded(address)", "0xbc7cd75a20ee27fd9adebab32041f755214dbc6bffa90cc0225b39da2e5c2d3b"},
        {"Initialized(uint8)", "0x7f26b83ff96e1f2b6a682f133852f6798a09c465da95921460cefb3847402498"},
    };
    for (const auto& [signature, topic] : topics)
        EXPECT_EQ(ToHex(eth::abi::EventTopic(signature)), topic);
}

TEST(Abi, EventsTakeIndexedValuesFromTopicsAndTheRestFromData) {
    const std::string signature = "TransferBatch(address,address,address,uint256[],uint256[])";
    const std::string op = "0x1111111111111111111111111111111111111111";
    const std::string from = "0x2222222222222222222222222222222222222222";
    const std::string to = "0x3333333333333333333333333333333333333333";
    auto topicOf = [](const std::string& address) {
        eth::Hash256 t{};
        auto bytes = eth::FromHex(address);
        // An address fills the last 20 bytes of its word: 12 zero bytes + 20 = 32.
        std::copy(bytes.begin(), bytes.end(), t.begin() + 12);
        return t;
    };
    const Value ids = Value::Array({U(10000), U(10001)});
    const Value values = Value::Array({U(1), U(5)});
    // The data part is encoded as an argument list of its own, so its offsets count from the two
    // unindexed arrays and take no account of the addresses.
    const eth::Bytes data = eth::abi::Encode(TypesOf("x(uint256[],uint256[])"), {ids, values});
    // The signature's hash comes first, followed by the indexed parameters in the order they are
    // declared.
    const std::vector<eth::Hash256> topics = {eth::abi::EventTopic(signature), topicOf(op), topicOf(from),
                                              topicOf(to)};
    const std::vector<bool> indexed = {true, true, true, false, false};

    const auto decoded = eth::abi::DecodeEvent(signature, indexed, topics, data);
    ASSERT_EQ(decoded.size(), 5u);
    EXPECT_EQ(decoded[0].AsText(), op);
    EXPECT_EQ(decoded[2].AsText(), to);
    // Results come back in declaration order, wherever each value was stored.
    EXPECT_EQ(decoded[3], ids);
    EXPECT_EQ(decoded[4], values);

    auto wrongTopic = topics;
    wrongTopic[0] = eth::abi::EventTopic("TransferSingle(address,address,address,uint256,uint256)");
    EXPECT_THROW(eth::abi::DecodeEvent(signature, indexed, wrongTopic, data), eth::AbiError);
    // One address topic is given where the event has three indexed parameters.
    EXPECT_THROW(eth::abi::DecodeEvent(signature, indexed, {topics[0], topics[1]}, data), eth::AbiError);

    // An indexed string arrives as its hash.
    const auto uri =
        eth::abi::DecodeEvent("URI(string,uint256)", {false, true},
                              {eth::abi::EventTopic("URI(string,uint256)"), eth::ToBigEndian32(7)},
                              eth::abi::Encode(TypesOf("x(string)"), {Text("ipfs://x")}));
    // The string is unindexed here and comes from the data, while the number comes from the topic;
    // the results still follow the signature's order.
    EXPECT_EQ(uri[0].AsText(), "ipfs://x");
    EXPECT_EQ(uri[1].AsUint(), 7);
}

TEST(Abi, RevertDataOfErrorPanicAndCustomErrors) {
    const eth::Bytes error = eth::abi::EncodeCall("Error(string)", {Text("Not enough allowance")});
    auto r = eth::abi::DecodeRevert(error);
    EXPECT_EQ(r.kind, eth::abi::Revert::Kind::Error);
    EXPECT_EQ(r.message, "Not enough allowance");

    r = eth::abi::DecodeRevert(eth::abi::EncodeCall("Panic(uint256)", {U(0x11)}));
    EXPECT_EQ(r.kind, eth::abi::Revert::Kind::Panic);
    EXPECT_EQ(r.panicCode, 0x11);

    const std::string custom = "InsufficientPayment(uint256,uint256)";
    const eth::Bytes customData = eth::abi::EncodeCall(custom, {U(5), U(10)});
    // The caller supplies the candidate signatures. "Other()" has a different selector and is
    // passed over; the match supplies the name and types for the message. Without candidates the
    // same bytes are of Unknown kind.
    r = eth::abi::DecodeRevert(customData, {"Other()", custom});
    EXPECT_EQ(r.kind, eth::abi::Revert::Kind::Custom);
    EXPECT_EQ(r.message, "InsufficientPayment(5,10)");
    EXPECT_EQ(eth::abi::DecodeRevert(customData).kind, eth::abi::Revert::Kind::Unknown);

    EXPECT_EQ(eth::abi::DecodeRevert({}).kind, eth::abi::Revert::Kind::Empty);
    // Two bytes cannot hold a selector. That counts as Unknown, and Empty is kept for no data at
    // all.
    EXPECT_EQ(eth::abi::DecodeRevert(eth::Bytes{0x08, 0xc3}).kind, eth::abi::Revert::Kind::Unknown);
    // Error(string) whose string runs past the data.
    eth::Bytes truncated(error.begin(), error.end() - 32);
    // The text has 20 characters and so takes one data word. Dropping the last 32 bytes leaves a
    // length of 20 with nothing behind it.
    EXPECT_EQ(eth::abi::DecodeRevert(truncated).kind, eth::abi::Revert::Kind::Unknown);
}

TEST(Abi, HostileDataIsRefusedNotTrusted) {
    const auto types = TypesOf("x(uint256[])");
    struct Case {
        const char* what;
        std::string hex;
    };
    // The lone parameter is dynamic, so its head is an offset: 0x20 points just past the head, to
    // the length. The third case promises three elements and carries one.
    const Case cases[] = {
        {"offset past the end", Word("ffff")},
        {"huge length", Word("20") + Word("ffffffffffffffffffffffff")},
        {"length beyond data", Word("20") + Word("3") + Word("1")},
        {"truncated head", "0x1234"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(eth::abi::Decode(types, eth::FromHex(c.hex)), eth::AbiError) << c.what;
    }
    // Bits outside a type's range are refused, not masked away: 2 for a bool, 0x100 for a uint8, a
    // 1 just above the 20 address bytes, and a fifth byte after a bytes4.
    EXPECT_THROW(eth::abi::Decode(TypesOf("x(bool)"), eth::FromHex(Word("2"))), eth::AbiError);
    EXPECT_THROW(eth::abi::Decode(TypesOf("x(uint8)"), eth::FromHex(Word("100"))), eth::AbiError);
    EXPECT_THROW(eth::abi::Decode(TypesOf("x(address)"), eth::FromHex(Word("1" + std::string(40, '0')))),
                 eth::AbiError);
    EXPECT_THROW(eth::abi::Decode(TypesOf("x(bytes4)"), eth::FromHex(RightPadded("1234567890"))),
                 eth::AbiError);
}

TEST(Abi, ValuesThatDoNotFitTheirTypesAreRefused) {
    // The largest uint8 is 255.
    EXPECT_THROW(eth::abi::EncodeCall("f(uint8)", {U(256)}), eth::AbiError);
    EXPECT_THROW(eth::abi::EncodeCall("f(address)", {Value::Address("0x12")}), eth::AbiError);
    // Three bytes for a bytes4 are refused instead of being padded, and on the next line text is
    // not converted to a number.
    EXPECT_THROW(eth::abi::EncodeCall("f(bytes4)", {Value::Bytes(B("abc"))}), eth::AbiError);
    EXPECT_THROW(eth::abi::EncodeCall("f(uint256)", {Text("1")}), eth::AbiError);
    EXPECT_THROW(eth::abi::EncodeCall("f(uint256,bool)", {U(1)}), eth::AbiError);
    // Integer widths must be multiples of 8 up to 256, fixed bytes hold at most 32, and an array
    // needs an element type and a nonzero length.
    for (const char* bad : {"uint7", "uint264", "bytes33", "int", "tuple", "uint256[0]", "[]"}) {
        EXPECT_THROW(Type::Parse(bad), eth::AbiError) << bad;
    }
    // The alias has to be expanded before hashing, since selectors are built from the canonical
    // name.
    EXPECT_EQ(Type::Parse("uint").Canonical(), "uint256");
    EXPECT_EQ(Type::Parse("bytes3[2][]").Canonical(), "bytes3[2][]");
}

}  // namespace
