/*
 * Reads the token's price and balances, sends the game account's approve, mint and withdraw
 * transactions, and opens the purchase page. Public methods mostly just start a routine: reads
 * meet in AmountRoutine, approvals in ApproveRoutine, and mint and withdraw in DoneRoutine. A
 * purchase first awaits the price through the same read path and then hands over to the browser.
 * The routines use the component's settings while they run, so these must be filled in before the
 * first call.
 */
#include "clients/GLYXContract.h"

#include "clients/ChainAccess.h"

#include <Tessra/Contracts/Token/ContractDefinition.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <eth/Errors.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

namespace tessra {
namespace {

namespace token = Tessra::Contracts::Token::ContractDefinition;

constexpr unsigned kTokenDecimals = 18;

// Turns an amount in the smallest unit into exact decimal text, using integers only so that no
// digit is rounded. For 1500000000000000000 the quotient is 1 and the remainder
// 500000000000000000, which gives "1.5"; a remainder of zero gives the quotient alone, without a
// point.
std::string WholeUnits(const eth::Uint256& wei) {
    const eth::Uint256 unit = boost::multiprecision::pow(eth::Uint256(10), kTokenDecimals);
    std::string out = eth::ToDecimal(wei / unit);
    std::string fraction = eth::ToDecimal(wei % unit);
    if (fraction == "0")
        return out;
    // The remainder's text has lost its leading zeros, which matter after the point:
    // 50000000000000000 has 17 digits and needs one zero in front to read as .05 and not .5. The
    // remainder is below 10 to the 18th, so the count cannot go negative.
    fraction.insert(0, kTokenDecimals - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    return out + "." + fraction;
}

}  // namespace

// Gives null when no World is current, so callers have to check the result.
GLYXContract* GLYXContract::Singleton() {
    auto* world = engine::World::TryCurrent();
    return world ? world->Shared<GLYXContract>() : nullptr;
}

void GLYXContract::Awake() {
    // A second instance removes itself and returns before SetShared, which leaves the first one
    // registered.
    if (world().Shared<GLYXContract>() && world().Shared<GLYXContract>() != this) {
        world().Destroy(*this);
        return;
    }
    world().SetShared(this);
}

void GLYXContract::OnDestroy() {
    world().ClearShared(this);
}

// The text is parsed before any routine exists, so a bad amount returns 0 and the callback is
// never called. The parsed number goes into the call unscaled: no factor for the token's decimals
// is applied.
engine::RoutineId GLYXContract::Approve(std::string spender, std::string amountToApprove,
                                        BlockCallback callback) {
    eth::Uint256 amount;
    try {
        amount = eth::ParseDecimal(amountToApprove);
    } catch (const eth::FormatError&) {
        detail::ReportFailure(settings, "Approve: not an amount: " + amountToApprove);
        return 0;
    }
    return StartRoutine(ApproveRoutine(std::move(spender), amount, 0, std::move(callback)));
}

engine::RoutineId GLYXContract::Reject(std::string spender, BlockCallback callback) {
    return StartRoutine(ApproveRoutine(std::move(spender), 0, settings.oradelTimeout, std::move(callback)));
}

// Serves both Approve, with no delay, and Reject, with amount 0 after a wait. Parameters are taken
// by value because the routine outlives the call that started it. The callback runs only after a
// mined and successful transaction; the other endings just report.
engine::Task<> GLYXContract::ApproveRoutine(std::string spender, eth::Uint256 amount, double delaySeconds,
                                            BlockCallback callback) {
    if (delaySeconds > 0)
        co_await engine::WaitRealtime(delaySeconds);
    token::ApproveFunction message;
    message.FromAddress = settings.oradelAccount;
    message.Spender = spender;
    message.Amount = amount;
    eth::Bytes data;
    // Arguments that cannot be encoded end the routine here, before anything is signed or sent.
    try {
        data = message.Encode();
    } catch (const eth::AbiError& e) {
        detail::ReportFailure(settings, std::string("Approve: ") + e.what());
        co_return;
    }
    auto receipt =
        co_await detail::Transact(settings, settings.contractAddresses.GLYX, std::move(data), false);
    if (!receipt)
        co_return;
    // A receipt only shows that the transaction was mined. One that reverted has a receipt too,
    // with a false status.
    if (!receipt->status) {
        detail::ReportFailure(settings, "Approve: transaction " + receipt->transactionHash + " failed");
        co_return;
    }
    engine::log::Info("BlockNumber: {}", eth::ToDecimal(receipt->blockNumber));
    if (callback)
        callback(receipt->blockNumber);
}

engine::RoutineId GLYXContract::GetGLYXBalance(std::string account, AmountCallback callback) {
    return StartRoutine(AmountRoutine(std::move(account), false, std::move(callback)));
}

engine::RoutineId GLYXContract::GetLatestGLYXPrice(AmountCallback callback) {
    return StartRoutine(AmountRoutine({}, true, std::move(callback)));
}

// Reads either the price or the balance of an account, which is ignored for the price. The
// callback runs on failure as well, with 0, so a caller cannot tell a failed read from a true zero
// except through onFailure.
engine::Task<> GLYXContract::AmountRoutine(std::string account, bool price, AmountCallback callback) {
    eth::Uint256 result = 0;
    try {
        // Built before the co_await: GCC 12 mishandles temporaries of an awaited call that throws.
        eth::Bytes data;
        if (price) {
            data = token::TokenPriceInWeiFunction{}.Encode();
        } else {
            token::BalanceOfFunction message;
            message.Account = account;
            data = message.Encode();
        }
        const eth::Bytes reply =
            co_await detail::Call(settings, settings.contractAddresses.GLYX, std::move(data));
        if (price) {
            token::TokenPriceInWeiOutputDTO out;
            out.Decode(reply);
            result = out.ReturnValue1;
        } else {
            token::BalanceOfOutputDTO out;
            out.Decode(reply);
            result = out.ReturnValue1;
        }
    } catch (const eth::Error& e) {
        detail::ReportFailure(settings,
                              (price ? "No result returned: " : "GetGLYXBalance: ") + std::string(e.what()));
        result = 0;
    }
    // Called outside the try, so an error thrown by the callback is not mistaken for a failed
    // read.
    if (callback)
        callback(result);
}

engine::RoutineId GLYXContract::MintGLYX(eth::Uint256 amount, DoneCallback callback) {
    token::MintFunction message;
    message.FromAddress = settings.oradelAccount;
    message.Amount = amount;
    return StartRoutine(DoneRoutine("MintGLYX", true, message.Encode(), std::move(callback)));
}

// Encodes before starting the routine: an address that cannot be encoded returns 0, with no
// routine started and no callback.
engine::RoutineId GLYXContract::WithdrawEtherFromGLYX(std::string address, eth::Uint256 amount,
                                                      DoneCallback callback) {
    token::WithdrawFunction message;
    message.FromAddress = settings.oradelAccount;
    message.Amount = amount;
    message.Pocket = address;
    eth::Bytes data;
    try {
        data = message.Encode();
    } catch (const eth::AbiError& e) {
        detail::ReportFailure(settings, std::string("WithdrawEtherFromGLYX: ") + e.what());
        return 0;
    }
    return StartRoutine(DoneRoutine("WithdrawEtherFromGLYX", false, std::move(data), std::move(callback)));
}

// The callback only ever receives true. Failure shows as a callback that never comes, with the
// reason reported under the name given in what.
engine::Task<> GLYXContract::DoneRoutine(std::string what, bool logHash, eth::Bytes data,
                                         DoneCallback callback) {
    auto receipt =
        co_await detail::Transact(settings, settings.contractAddresses.GLYX, std::move(data), logHash);
    if (!receipt)
        co_return;
    if (!receipt->status) {
        detail::ReportFailure(settings, what + ": transaction " + receipt->transactionHash + " failed");
        co_return;
    }
    if (callback)
        callback(true);
}

engine::Task<std::string> GLYXContract::CheckEtherBalance() {
    auto rpc = detail::Rpc(settings);
    const eth::Uint256 wei = co_await rpc.GetBalance(settings.contractAddresses.GLYX, eth::kLatest);
    co_return WholeUnits(wei);
}

engine::Task<eth::Uint256> GLYXContract::PriceOrZero() {
    // Awaited inside this routine, so the callback never outlives the frame it writes to.
    eth::Uint256 price = 0;
    std::string noAccount;
    AmountCallback take = [&price](eth::Uint256 p) { price = p; };
    // AmountRoutine calls back before it finishes, so price is set by the time this await returns.
    co_await AmountRoutine(noAccount, true, take);
    co_return price;
}

engine::RoutineId GLYXContract::PurchaseGLYX(int quantity) {
    return StartRoutine(PurchaseRoutine(quantity));
}

engine::Task<> GLYXContract::PurchaseRoutine(int quantity) {
    const eth::Uint256 price = co_await PriceOrZero();
    if (quantity < 0) {
        engine::log::Error("PurchaseGLYX: negative quantity {}", quantity);
        co_return;
    }
    // The sign was checked above because the cast would turn -1 into 4294967295. The total stays
    // in wei: 3 tokens at 2000 wei read "for 6000".
    const std::string total = eth::ToDecimal(price * static_cast<unsigned>(quantity));
    const std::string message = "Purchase " + std::to_string(quantity) + " GLYX for " + total;
    // The total appears only in the message; the payload carries the quantity and no price.
    const std::string payload = "{action='block.purchase', timestamp='" + http::NowTimestamp() +
                                "', type='GLYX', amount=" + std::to_string(quantity) + "}";
    if (!settings.protect) {
        engine::log::Error("PurchaseGLYX: no string protection configured");
        co_return;
    }
    // The payload is protected first and escaped second, so that decoding the query gives back
    // exactly the text that protect returned.
    detail::OpenWalletPage(settings, http::FormUrlEncode(message),
                           http::FormUrlEncode(settings.protect(payload)));
}

}  // namespace tessra
