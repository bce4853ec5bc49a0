#pragma once
// Calls, transactions and event queries on the asset contract, and the page that starts an asset
// purchase. One per process, the shared instance of its World.

#include "clients/ContractSettings.h"
#include "clients/TESSRABalance.h"

#include <engine/Component.h>
#include <engine/Task.h>
#include <eth/Uint256.h>

#include <functional>
#include <string>
#include <vector>

namespace tessra {

class TESSRAContract : public engine::Component {
  public:
    using BlockCallback = std::function<void(eth::Uint256 blockNumber)>;
    using BalanceCallback = std::function<void(std::vector<TESSRABalance>)>;

    // Most token ids one balance query scans; a larger range (a node gone wrong) gives an empty list.
    static constexpr unsigned kMaxScannedTokenIds = 100000;

    static TESSRAContract* Singleton();

    ContractSettings settings;

    // setApprovalForAll(buyerAddress, approved) by the game account.
    engine::RoutineId ApproveTessRA(std::string buyerAddress, bool approved, BlockCallback callback);
    // Opens the back-end's purchase page for the token ids.
    void PurchaseTESSRA(const std::string& address, const std::vector<eth::Uint256>& assets);
    // Holdings of account from earliestTokenId up to latestTokenId(); an empty list on any error.
    engine::RoutineId GetTESSRABalance(std::string account, BalanceCallback callback);
    // The ids of every TransferBatch to account since the first block, in the order the node gives them.
    // Fails the task on any error.
    engine::Task<std::vector<eth::Uint256>> GetTESSRAAssets(std::string account);

    void Awake() override;
    void OnDestroy() override;

  private:
    engine::Task<> ApproveRoutine(std::string buyerAddress, bool approved, BlockCallback callback);
    engine::Task<> BalanceRoutine(std::string account, BalanceCallback callback);
};

}  // namespace tessra
