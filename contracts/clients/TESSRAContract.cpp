/*
 * Finds out which asset tokens an account holds or has received, sets an operator's approval for
 * the game account, and opens the asset purchase page. Approval and balance queries run as
 * routines that answer through a callback, while the event query is a task whose caller awaits the
 * result and handles its errors. Calls and transactions go through the shared chain steps, and the
 * event query talks to the node directly. All of them read the component's settings, which must be
 * filled in first.
 */
#include "clients/TESSRAContract.h"

#include "clients/ChainAccess.h"

#include <Tessra/Contracts/TessRA/ContractDefinition.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <eth/Address.h>
#include <eth/Errors.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

namespace tessra {
namespace {

namespace asset = Tessra::Contracts::TessRA::ContractDefinition;

// Joins the ids with commas and no spaces, so 7 and 8 give "7,8"; an empty list gives empty text.
std::string JoinIds(const std::vector<eth::Uint256>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + eth::ToDecimal(ids[i]);
    return out;
}

}  // namespace

TESSRAContract* TESSRAContract::Singleton() {
    auto* world = engine::World::TryCurrent();
    return world ? world->Shared<TESSRAContract>() : nullptr;
}

// The first instance stays the shared one: a later one destroys itself and returns before it can
// register.
void TESSRAContract::Awake() {
    if (world().Shared<TESSRAContract>() && world().Shared<TESSRAContract>() != this) {
        world().Destroy(*this);
        return;
    }
    world().SetShared(this);
}

void TESSRAContract::OnDestroy() {
    world().ClearShared(this);
}

engine::RoutineId TESSRAContract::ApproveTessRA(std::string buyerAddress, bool approved,
                                                BlockCallback callback) {
    return StartRoutine(ApproveRoutine(std::move(buyerAddress), approved, std::move(callback)));
}

// By the ERC-1155 standard this approval covers all of the sender's tokens in the contract, not
// single ids, and sending it with approved false withdraws it. The callback gets the block number
// only after a successful transaction.
engine::Task<> TESSRAContract::ApproveRoutine(std::string buyerAddress, bool approved,
                                              BlockCallback callback) {
    asset::SetApprovalForAllFunction message;
    message.FromAddress = settings.oradelAccount;
    message.Operator = buyerAddress;
    message.Approved = approved;
    eth::Bytes data;
    try {
        data = message.Encode();
    } catch (const eth::AbiError& e) {
        detail::ReportFailure(settings, std::string("ApproveTessRA: ") + e.what());
        co_return;
    }
    auto receipt =
        co_await detail::Transact(settings, settings.contractAddresses.TESSRA, std::move(data), true);
    if (!receipt)
        co_return;
    if (!receipt->status) {
        detail::ReportFailure(settings, "ApproveTessRA: transaction " + receipt->transactionHash + " failed");
        co_return;
    }
    if (callback)
        callback(receipt->blockNumber);
}

void TESSRAContract::PurchaseTESSRA(const std::string& address, const std::vector<eth::Uint256>& assets) {
    // The address goes into the payload text between quotes: only a real address may.
    if (!eth::IsAddress(address)) {
        engine::log::Error("PurchaseTESSRA: not an address: {}", address);
        return;
    }
    const std::string ids = JoinIds(assets);
    // This text is escaped here and again when the page is opened, so decoding the query once
    // still leaves it in escaped form. The payload is escaped once.
    const std::string message = http::UriDataEscape("Purchase TESSRA " + ids);
    const std::string payload = "{action='block.purchase', address='" + address + "', timestamp = '" +
                                http::NowTimestamp() + "', type='TESSRA', tokens=[" + ids + "]}";
    if (!settings.protect) {
        engine::log::Error("PurchaseTESSRA: no string protection configured");
        return;
    }
    detail::OpenWalletPage(settings, http::FormUrlEncode(message),
                           http::FormUrlEncode(settings.protect(payload)));
}

engine::RoutineId TESSRAContract::GetTESSRABalance(std::string account, BalanceCallback callback) {
    return StartRoutine(BalanceRoutine(std::move(account), std::move(callback)));
}

// Works in two calls: the first finds the highest token id, the second asks for the account's
// balance of each id in the range. The callback, if set, runs once on each path, with an empty
// list when a call fails.
engine::Task<> TESSRAContract::BalanceRoutine(std::string account, BalanceCallback callback) {
    eth::Uint256 latest = 0;
    try {
        // Built before the co_await: GCC 12 mishandles temporaries of an awaited call that throws.
        eth::Bytes data = asset::LatestTokenIdFunction{}.Encode();
        const eth::Bytes reply =
            co_await detail::Call(settings, settings.contractAddresses.TESSRA, std::move(data));
        asset::LatestTokenIdOutputDTO out;
        out.Decode(reply);
        latest = out.ReturnValue1;
    } catch (const eth::Error& e) {
        detail::ReportFailure(settings, std::string("GetTESSRABalance: latestTokenId: ") + e.what());
        if (callback)
            callback({});
        co_return;
    }

    std::vector<TESSRABalance> balances;
    asset::BalanceOfBatchFunction message;
    // Token ids are unsigned, so a negative setting counts as 0.
    const eth::Uint256 earliest = settings.earliestTokenId < 0 ? 0 : settings.earliestTokenId;
    // The comparison comes first because an unsigned difference must not go below zero. From
    // 10000, a latest id of 109999 is still scanned, being exactly 100000 ids, and 110000 is
    // refused. The limit also keeps the loop below finite, since id <= latest could never turn
    // false for the largest 256-bit value.
    if (latest >= earliest && latest - earliest >= kMaxScannedTokenIds) {
        detail::ReportFailure(settings, "GetTESSRABalance: token id range too large: " +
                                            eth::ToDecimal(earliest) + " to " + eth::ToDecimal(latest));
        if (callback)
            callback(std::move(balances));
        co_return;
    }
    // balanceOfBatch pairs accounts and ids by position, so the account is repeated for each id.
    // Ids 10000 to 10002 need it three times; a latest id below the earliest leaves both lists
    // empty.
    for (eth::Uint256 id = earliest; id <= latest; ++id) {
        message.Accounts.push_back(account);
        message.Ids.push_back(id);
    }
    try {
        eth::Bytes data = message.Encode();
        const eth::Bytes reply =
            co_await detail::Call(settings, settings.contractAddresses.TESSRA, std::move(data));
        asset::BalanceOfBatchOutputDTO out;
        out.Decode(reply);
        // Balances carry no ids of their own and are matched by index. An answer of another length
        // could not be matched, and a longer one would read past the end of Ids.
        if (out.ReturnValue1.size() != message.Ids.size())
            throw eth::AbiError("balance count does not match");
        for (std::size_t i = 0; i < out.ReturnValue1.size(); ++i) {
            // Ids the account does not hold are left out: balances 0, 3 and 1 for 10000 to 10002
            // give entries for 10001 and 10002 only.
            if (out.ReturnValue1[i] > 0)
                balances.push_back({message.Ids[i], out.ReturnValue1[i]});
        }
    } catch (const eth::Error& e) {
        detail::ReportFailure(settings, std::string("GetTESSRABalance: balanceOfBatch: ") + e.what());
        balances.clear();
    }
    if (callback)
        callback(std::move(balances));
}

// Gives a history of receipts, not current holdings: an id that was later sent away is still
// listed, and single transfers, which ERC-1155 logs as another event, are not included.
engine::Task<std::vector<eth::Uint256>> TESSRAContract::GetTESSRAAssets(std::string account) {
    engine::log::Info("Query events for TransferBatch");
    eth::LogFilter filter;
    filter.address = settings.contractAddresses.TESSRA;
    filter.fromBlock = eth::kEarliest;
    filter.toBlock = eth::kLatest;
    // Topics match by position: the event's signature, then operator, sender and receiver. An
    // empty entry matches any value, so only the receiver is restricted.
    filter.topics = {asset::TransferBatchEventDTO::Topic(), std::nullopt, std::nullopt,
                     eth::AddressTopic(account)};
    auto rpc = detail::Rpc(settings);
    const std::string id = co_await rpc.NewFilter(filter);
    const auto logs = co_await rpc.GetFilterLogs(id);
    std::vector<eth::Uint256> ids;
    for (const auto& log : logs) {
        asset::TransferBatchEventDTO event;
        event.Decode(log);
        // Repeats are kept: batches of 7, 8 and then 8 give 7, 8, 8.
        ids.insert(ids.end(), event.Ids.begin(), event.Ids.end());
    }
    co_return ids;
}

}  // namespace tessra
