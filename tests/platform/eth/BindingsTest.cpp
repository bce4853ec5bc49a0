/*
 * Pins the contract bindings to hand-written tables of the functions and events they must offer,
 * and their records to fixed member types. The member types are checked by static_assert, so a
 * mismatch there stops the build, while the tables are compared when the tests run. A final test
 * passes values through the records: it encodes a call, decodes a log and expects a log of another
 * event to be refused. A deliberate change to a contract interface must be made in the tables here
 * as well.
 */
#include <Tessra/Contracts/ITessRA/ContractDefinition.h>
#include <Tessra/Contracts/IToken/ContractDefinition.h>
#include <Tessra/Contracts/TessRA/ContractDefinition.h>
#include <Tessra/Contracts/Token/ContractDefinition.h>

#include <gtest/gtest.h>

#include <map>
#include <type_traits>

namespace {

namespace Token = Tessra::Contracts::Token::ContractDefinition;
namespace IToken = Tessra::Contracts::IToken::ContractDefinition;
namespace TessRA = Tessra::Contracts::TessRA::ContractDefinition;
namespace ITessRA = Tessra::Contracts::ITessRA::ContractDefinition;

// The interfaces the contracts must have, member by member: name, inputs, outputs (events: parameters).
using Table = std::map<std::string, std::pair<std::string, std::string>>;

// The texts are compared literally, so spacing, parameter names and leading underscores all count.
// An empty string means no inputs or no outputs, and an unnamed output is given by its type alone.
// Both getUtilityAccount and utility_account belong to the interface.
const Table kTokenFunctions = {
    {"allowance", {"address owner, address spender", "uint256"}},
    {"approve", {"address spender, uint256 amount", "bool"}},
    {"balanceOf", {"address account", "uint256"}},
    {"decimals", {"", "uint8"}},
    {"decreaseAllowance", {"address spender, uint256 subtractedValue", "bool"}},
    {"getUtilityAccount", {"", "address"}},
    {"increaseAllowance", {"address spender, uint256 addedValue", "bool"}},
    {"mint", {"uint256 amount", ""}},
    {"minter", {"", "address"}},
    {"name", {"", "string"}},
    {"owner", {"", "address"}},
    {"purchase", {"uint256 qty", "uint256 tokens, uint256 amount"}},
    {"redeem", {"address receiver, uint256 amount, uint256 transaction", ""}},
    {"renounceOwnership", {"", ""}},
    {"setUtilityAccount", {"address _utility_account", ""}},
    {"symbol", {"", "string"}},
    {"tokenPriceInWei", {"", "uint256"}},
    {"totalSupply", {"", "uint256"}},
    {"transfer", {"address to, uint256 amount", "bool"}},
    {"transferFrom", {"address from, address to, uint256 amount", "bool"}},
    {"transferOwnership", {"address newOwner", ""}},
    {"utility_account", {"", "address"}},
    {"withdraw", {"uint256 _amount, address _pocket", ""}},
};
// The word "indexed" follows the parameter's name. It matters for decoding, because indexed
// parameters are read from the topics and the others from the data.
const std::map<std::string, std::string> kTokenEvents = {
    {"Approval", "address owner indexed, address spender indexed, uint256 value"},
    {"OwnershipTransferred", "address previousOwner indexed, address newOwner indexed"},
    {"Redeem", "address receiver indexed, uint256 amount indexed, uint256 transaction indexed"},
    {"Transfer", "address from indexed, address to indexed, uint256 value"},
};

// Not a subset of the Token table: convertAmount appears just here, transfer calls its first
// parameter recipient, and the outputs of purchase have no names. Copying entries from one table
// to the other would therefore fail.
const Table kITokenFunctions = {
    {"allowance", {"address owner, address spender", "uint256"}},
    {"approve", {"address spender, uint256 amount", "bool"}},
    {"balanceOf", {"address account", "uint256"}},
    {"convertAmount", {"uint256 amount", "uint256"}},
    {"getUtilityAccount", {"", "address"}},
    {"mint", {"uint256 amount", ""}},
    {"purchase", {"uint256 amount", "uint256, uint256"}},
    {"redeem", {"address receiver, uint256 amount, uint256 transaction", ""}},
    {"totalSupply", {"", "uint256"}},
    {"transfer", {"address recipient, uint256 amount", "bool"}},
    {"transferFrom", {"address from, address to, uint256 amount", "bool"}},
    {"withdraw", {"uint256 amount, address pocket", ""}},
};
const std::map<std::string, std::string> kITokenEvents = {
    {"Approval", "address owner indexed, address spender indexed, uint256 value"},
    {"Transfer", "address from indexed, address to indexed, uint256 value"},
};

// The two onERC1155 receivers declare their inputs without names, so just the types are listed.
const Table kTessRAFunctions = {
    {"balanceOf", {"address account, uint256 id", "uint256"}},
    {"balanceOfBatch", {"address[] accounts, uint256[] ids", "uint256[]"}},
    {"deployerAddress", {"", "address"}},
    {"initialize", {"string _name, string _symbol, address _tokenContractAddress, string _uri", ""}},
    {"isApprovedForAll", {"address account, address operator", "bool"}},
    {"latestTokenId", {"", "uint256"}},
    {"mintBatch", {"uint256[] ids, uint256[] quantities", ""}},
    {"minter", {"", "address"}},
    {"name", {"", "string"}},
    {"onERC1155BatchReceived", {"address, address, uint256[], uint256[], bytes", "bytes4"}},
    {"onERC1155Received", {"address, address, uint256, uint256, bytes", "bytes4"}},
    {"owner", {"", "address"}},
    {"price", {"", "uint256"}},
    {"proxiableUUID", {"", "bytes32"}},
    {"purchaseAssets", {"address _sender, uint256[] _assets", ""}},
    {"renounceOwnership", {"", ""}},
    {"safeBatchTransferFrom", {"address from, address to, uint256[] ids, uint256[] amounts, bytes data", ""}},
    {"safeTransferFrom", {"address from, address to, uint256 id, uint256 amount, bytes data", ""}},
    {"setApprovalForAll", {"address operator, bool approved", ""}},
    {"setPrice", {"uint256 _price", ""}},
    {"supportsInterface", {"bytes4 interfaceId", "bool"}},
    {"symbol", {"", "string"}},
    {"transferOwnership", {"address newOwner", ""}},
    {"upgradeTo", {"address newImplementation", ""}},
    {"upgradeToAndCall", {"address newImplementation, bytes data", ""}},
    {"uri", {"uint256", "string"}},
};
// AdminChanged and Initialized have no indexed parameter, so their values travel entirely in the
// log data.
const std::map<std::string, std::string> kTessRAEvents = {
    {"AdminChanged", "address previousAdmin, address newAdmin"},
    {"ApprovalForAll", "address account indexed, address operator indexed, bool approved"},
    {"BeaconUpgraded", "address beacon indexed"},
    {"Initialized", "uint8 version"},
    {"OwnershipTransferred", "address previousOwner indexed, address newOwner indexed"},
    {"TransferBatch",
     "address operator indexed, address from indexed, address to indexed, uint256[] ids, uint256[] values"},
    {"TransferSingle",
     "address operator indexed, address from indexed, address to indexed, uint256 id, uint256 value"},
    {"URI", "string value, uint256 id indexed"},
    {"Upgraded", "address implementation indexed"},
};

// This interface has no events; the test passes an empty map for them.
const Table kITessRAFunctions = {
    {"mintBatch", {"uint256[] ids, uint256[] quantities", ""}},
    {"purchaseAssets", {"address sender, uint256[] assetId", ""}},
    {"setPrice", {"uint256 price", ""}},
};

// Copies the binding's descriptors into maps and compares these whole, so a missing member, an
// extra one or a changed type fails, while the order of declaration does not matter. It is a
// template so that it accepts whatever container the bindings use, provided the elements have
// these fields. The contract name appears in the failure message.
template <class Functions, class Events>
void ExpectExactly(const char* contract, const Functions& functions, const Events& events,
                   const Table& expectedFunctions, const std::map<std::string, std::string>& expectedEvents) {
    Table actualFunctions;
    // Keyed by name alone, so overloads of one name would fold into a single entry.
    for (const auto& f : functions)
        actualFunctions[std::string(f.name)] = {std::string(f.inputs), std::string(f.outputs)};
    EXPECT_EQ(actualFunctions, expectedFunctions) << contract;
    std::map<std::string, std::string> actualEvents;
    for (const auto& e : events)
        actualEvents[std::string(e.name)] = std::string(e.parameters);
    EXPECT_EQ(actualEvents, expectedEvents) << contract;
}

TEST(ContractBindings, EveryFunctionAndEventOfTheInterfacesWithItsExactTypes) {
    ExpectExactly("Token", Token::kFunctions, Token::kEvents, kTokenFunctions, kTokenEvents);
    ExpectExactly("IToken", IToken::kFunctions, IToken::kEvents, kITokenFunctions, kITokenEvents);
    ExpectExactly("TessRA", TessRA::kFunctions, TessRA::kEvents, kTessRAFunctions, kTessRAEvents);
    ExpectExactly("ITessRA", ITessRA::kFunctions, ITessRA::kEvents, kITessRAFunctions, {});
}

// The records follow the naming rule and map ABI types to property types.
static_assert(std::is_base_of_v<Token::ApproveFunctionBase, Token::ApproveFunction>);
// Together with the line above this fixes the chain: the function record derives from its base,
// and the base from eth::FunctionMessage.
static_assert(std::is_base_of_v<eth::FunctionMessage, Token::ApproveFunctionBase>);
// Inside decltype a non-static member can be named without an object. This one reaches the record
// by inheritance, as approve has no such parameter.
static_assert(std::is_same_v<decltype(Token::ApproveFunction::FromAddress), std::string>);
// The parameter is called _amount: the leading underscore goes and the first letter becomes a
// capital.
static_assert(std::is_same_v<decltype(Token::WithdrawFunction::Amount), eth::Uint256>);
static_assert(std::is_same_v<decltype(Token::WithdrawFunction::Pocket), std::string>);
// Underscores inside a name go too, so _utility_account becomes UtilityAccount.
static_assert(std::is_same_v<decltype(Token::SetUtilityAccountFunction::UtilityAccount), std::string>);
// An output without a name is called ReturnValue and its position, counted from 1.
static_assert(std::is_same_v<decltype(Token::UtilityAccountOutputDTO::ReturnValue1), std::string>);
// A uint8 output is held as a Uint256 as well, so narrow integers get no narrower member type.
static_assert(std::is_same_v<decltype(Token::DecimalsOutputDTO::ReturnValue1), eth::Uint256>);
// Named outputs keep their names, whereas the same function in IToken leaves them unnamed and gets
// numbered members.
static_assert(std::is_same_v<decltype(Token::PurchaseOutputDTO::Tokens), eth::Uint256>);
static_assert(std::is_same_v<decltype(IToken::PurchaseOutputDTO::ReturnValue2), eth::Uint256>);
static_assert(std::is_same_v<decltype(Token::RedeemEventDTO::Transaction), eth::Uint256>);
// Deployment records carry constructor parameters as members, under the same naming rule.
static_assert(std::is_same_v<decltype(Token::TokenDeployment::UtilityAccount), std::string>);
static_assert(std::is_base_of_v<Token::TokenDeploymentBase, Token::TokenDeployment>);
// An ABI array becomes a vector of the member type used for its element, and addresses are
// strings.
static_assert(std::is_same_v<decltype(TessRA::BalanceOfBatchFunction::Accounts), std::vector<std::string>>);
static_assert(
    std::is_same_v<decltype(TessRA::BalanceOfBatchOutputDTO::ReturnValue1), std::vector<eth::Uint256>>);
static_assert(std::is_same_v<decltype(TessRA::SetApprovalForAllFunction::Approved), bool>);
// Fixed-size byte types such as bytes4 map to the variable-length eth::Bytes, so the member type
// does not enforce the length.
static_assert(std::is_same_v<decltype(TessRA::SupportsInterfaceFunction::InterfaceId), eth::Bytes>);
static_assert(std::is_same_v<decltype(TessRA::ProxiableUUIDOutputDTO::ReturnValue1), eth::Bytes>);
// Unnamed inputs take the ReturnValue numbering too; this is the fifth input, the bytes one.
static_assert(std::is_same_v<decltype(TessRA::OnERC1155ReceivedFunction::ReturnValue5), eth::Bytes>);
static_assert(std::is_same_v<decltype(TessRA::UriFunction::ReturnValue1), eth::Uint256>);
// The event is named URI in the ABI, but its record is UriEventDTO; ProxiableUUID above keeps its
// capitals.
static_assert(std::is_same_v<decltype(TessRA::UriEventDTO::Value), std::string>);
static_assert(std::is_same_v<decltype(TessRA::InitializeFunction::TokenContractAddress), std::string>);
static_assert(std::is_same_v<decltype(TessRA::InitializedEventDTO::Version), eth::Uint256>);
static_assert(std::is_same_v<decltype(TessRA::TransferBatchEventDTO::Ids), std::vector<eth::Uint256>>);
static_assert(std::is_base_of_v<TessRA::TessRADeploymentBase, TessRA::TessRADeployment>);
// The interface calls this parameter assetId, whereas TessRA calls it _assets, so the two records
// have different member names.
static_assert(std::is_same_v<decltype(ITessRA::PurchaseAssetsFunction::AssetId), std::vector<eth::Uint256>>);

TEST(ContractBindings, RecordsEncodeCallsAndDecodeLogs) {
    Token::ApproveFunction approve;
    // Written in lower case because the decoded operator is compared with this same text further
    // down.
    approve.Spender = "0xffcf8fdee72ac11b5c542428b35eef5769c409f0";
    approve.Amount = 5;
    const eth::Bytes data = approve.Encode();
    EXPECT_EQ(eth::ToHex(eth::ByteView(data).first(4)), "0x095ea7b3");
    // The selector plus one 32-byte word for each of the two static arguments, 68 bytes in all.
    EXPECT_EQ(data.size(), 4u + 2 * 32);

    TessRA::TransferSingleEventDTO event;
    EXPECT_EQ(eth::ToHex(TessRA::TransferSingleEventDTO::Topic()),
              "0xc3d58168c5ae7397731d063d5bbf3d657854427343f4c083240f7aacaa2d0f62");
    eth::Log log;
    // After the event's own topic come operator, from and to, in declaration order. Operator and
    // to share an address, while from differs.
    log.topics = {TessRA::TransferSingleEventDTO::Topic(), eth::AddressTopic(approve.Spender),
                  eth::AddressTopic("0x0000000000000000000000000000000000000000"),
                  eth::AddressTopic(approve.Spender)};
    // Id and value are unindexed and follow each other in the data. They are given different
    // numbers, so swapping them would show.
    log.data = eth::abi::Encode({eth::abi::Type::Parse("uint256"), eth::abi::Type::Parse("uint256")},
                                {eth::abi::Value::Uint(10001), eth::abi::Value::Uint(1)});
    event.Decode(log);
    EXPECT_EQ(event.Operator, approve.Spender);
    EXPECT_EQ(event.Id, 10001);
    EXPECT_EQ(event.Value, 1);

    // A log of another event is refused, not misread.
    TessRA::TransferBatchEventDTO batch;
    // The first topic still names TransferSingle, which does not match the batch event.
    EXPECT_THROW(batch.Decode(log), eth::AbiError);

    // Checks just that both deployments come with bytecode; its content is not compared.
    EXPECT_FALSE(Token::TokenDeployment::ByteCode().empty());
    EXPECT_FALSE(TessRA::TessRADeployment::ByteCode().empty());
}

}  // namespace
