#pragma once
// Calls and transactions on the reward-token contract. One per process, the shared instance of its
// World. Routines report through their callback; a call that fails gives the neutral value, a
// transaction that fails ends without calling back (the reason is logged).

#include "clients/ContractSettings.h"

#include <engine/Component.h>
#include <engine/Task.h>
#include <eth/Uint256.h>

#include <functional>
#include <string>

namespace tessra {

class GLYXContract : public engine::Component {
  public:
    using BlockCallback = std::function<void(eth::Uint256 blockNumber)>;
    using AmountCallback = std::function<void(eth::Uint256 wei)>;
    using DoneCallback = std::function<void(bool mined)>;

    static GLYXContract* Singleton();

    ContractSettings settings;

    // approve(spender, amount) by the game account; amount is decimal text. Text that is not a number
    // ends the routine before any transaction.
    engine::RoutineId Approve(std::string spender, std::string amountToApprove, BlockCallback callback);
    // Waits oradelTimeout seconds, then approve(spender, 0).
    engine::RoutineId Reject(std::string spender, BlockCallback callback);
    // balanceOf(account); 0 on any error.
    engine::RoutineId GetGLYXBalance(std::string account, AmountCallback callback);
    // tokenPriceInWei(); 0 on any error, logged as "No result returned: " and the reason.
    engine::RoutineId GetLatestGLYXPrice(AmountCallback callback);
    engine::RoutineId MintGLYX(eth::Uint256 amount, DoneCallback callback);
    engine::RoutineId WithdrawEtherFromGLYX(std::string address, eth::Uint256 amount, DoneCallback callback);
    // The contract's ether balance in whole ether, as exact decimal text ("1.5"). Fails the task when
    // the node cannot answer.
    engine::Task<std::string> CheckEtherBalance();
    // Opens the back-end's page that lets the wallet buy `quantity` tokens at the current price.
    engine::RoutineId PurchaseGLYX(int quantity);

    void Awake() override;
    void OnDestroy() override;

  private:
    engine::Task<> ApproveRoutine(std::string spender, eth::Uint256 amount, double delaySeconds,
                                  BlockCallback callback);
    engine::Task<> AmountRoutine(std::string account, bool price, AmountCallback callback);
    engine::Task<> DoneRoutine(std::string what, bool logHash, eth::Bytes data, DoneCallback callback);
    engine::Task<> PurchaseRoutine(int quantity);
    engine::Task<eth::Uint256> PriceOrZero();
};

}  // namespace tessra
