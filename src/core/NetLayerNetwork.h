/*
 * Adapts a net::NetworkManager to the NetworkPort interface, so that code written against the port
 * runs on the real layer. The object refers to a manager it does not own and keeps only the two
 * client handlers and the subscriptions that feed them.
 */
#pragma once
// The start-up code's view (NetworkPort) of the World's networked-object layer.

#include "core/NetworkPort.h"

#include <engine/Event.h>

namespace net {
class NetworkManager;
}

class NetLayerNetwork final : public NetworkPort {
  public:
    explicit NetLayerNetwork(net::NetworkManager& manager);
    ~NetLayerNetwork() override;

    void SetConnectionApproval(bool on) override;
    void SetAddress(const std::string& address, std::uint16_t port) override;
    void SetMaxConnections(std::size_t count) override;
    void SetClientRpcBudget(double perSecond) override;
    std::string Address() const override;
    std::uint16_t Port() const override;
    void SetTimeouts(double connectSeconds, double silenceSeconds) override;
    std::uint16_t ListeningPort() const override;
    std::string DisconnectReason() const override;

    bool StartHost() override;
    bool StartServer() override;
    bool StartClient(std::vector<std::uint8_t> payload) override;
    // The default argument of NetworkPort::Shutdown does not apply to calls through this type,
    // which must pass discardMessages.
    void Shutdown(bool discardMessages) override;
    bool ShutdownInProgress() const override;

    bool IsServer() const override;
    bool IsHost() const override;
    bool IsClient() const override;
    bool IsConnectedClient() const override;
    bool IsListening() const override;
    std::uint64_t LocalClientId() const override;

    void SetApprovalHandler(ApprovalHandler handler) override;
    void SetConnectedHandler(ClientHandler handler) override;
    void SetDisconnectedHandler(ClientHandler handler) override;

    void LoadScene(const std::string& name) override;
    void DespawnLocalPlayer() override;

    // Gives access to what the port does not offer; the const covers this adapter, not the
    // manager.
    net::NetworkManager& manager() const { return manager_; }

  private:
    // Not owned: it must outlive this object.
    net::NetworkManager& manager_;
    ClientHandler connected_;
    ClientHandler disconnected_;
    // Declared after the handlers and so destroyed before them, as members go in reverse order.
    engine::Subscription connectedSub_;
    engine::Subscription disconnectedSub_;
};
