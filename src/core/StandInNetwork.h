#pragma once
// A networking layer with no transport: it starts and stops like the real one, loads scenes locally and
// connects nobody. Shutdown completes on the frame after it was asked, as the real one does at the
// earliest. Tests use it where no peer matters; the roles run on NetLayerNetwork.

#include "core/NetworkPort.h"

#include <engine/World.h>

class StandInNetwork final : public NetworkPort, public engine::WorldService {
  public:
    explicit StandInNetwork(engine::World& world) : world_(world) {}

    void SetConnectionApproval(bool on) override { approval_ = on; }
    void SetAddress(const std::string& address, std::uint16_t port) override {
        address_ = address;
        port_ = port;
    }
    void SetMaxConnections(std::size_t) override {}
    std::string Address() const override { return address_; }
    std::uint16_t Port() const override { return port_; }
    void SetTimeouts(double connectSeconds, double silenceSeconds) override {
        connectTimeout = connectSeconds;
        silenceTimeout = silenceSeconds;
    }
    std::uint16_t ListeningPort() const override { return IsServer() ? port_ : 0; }
    std::string DisconnectReason() const override { return disconnectReason; }

    bool StartHost() override { return Start(Role::Host); }
    bool StartServer() override { return Start(Role::Server); }
    bool StartClient(std::vector<std::uint8_t> payload) override {
        lastPayload = std::move(payload);
        return Start(Role::Client);
    }
    void Shutdown(bool discardMessages) override {
        if (role_ == Role::None)
            return;
        role_ = Role::None;
        shuttingDown_ = true;
        shutdownFrame_ = world_.time().frameCount;
    }
    bool ShutdownInProgress() const override { return shuttingDown_; }

    bool IsServer() const override { return role_ == Role::Server || role_ == Role::Host; }
    bool IsHost() const override { return role_ == Role::Host; }
    bool IsClient() const override { return role_ == Role::Client || role_ == Role::Host; }
    bool IsConnectedClient() const override { return role_ == Role::Host; }
    bool IsListening() const override { return role_ != Role::None; }
    std::uint64_t LocalClientId() const override { return 0; }

    void SetApprovalHandler(ApprovalHandler h) override { approvalHandler = std::move(h); }
    void SetConnectedHandler(ClientHandler h) override { connectedHandler = std::move(h); }
    void SetDisconnectedHandler(ClientHandler h) override { disconnectedHandler = std::move(h); }

    void LoadScene(const std::string& name) override { world_.scenes().LoadScene(name); }
    void DespawnLocalPlayer() override {}

    void EarlyUpdate() override {
        if (shuttingDown_ && world_.time().frameCount >= shutdownFrame_ + shutdownFrames)
            shuttingDown_ = false;
    }

    bool approvalEnabled() const { return approval_; }
    // How many frames a shutdown takes to complete; a slow transport is more than one.
    std::uint64_t shutdownFrames = 1;
    int starts = 0;
    double connectTimeout = 0, silenceTimeout = 0;
    std::string disconnectReason;
    std::vector<std::uint8_t> lastPayload;
    ApprovalHandler approvalHandler;
    ClientHandler connectedHandler;
    ClientHandler disconnectedHandler;

  private:
    enum class Role { None, Host, Server, Client };
    bool Start(Role role) {
        if (role_ != Role::None || shuttingDown_)
            return false;  // one run at a time, as the real layer
        role_ = role;
        ++starts;
        return true;
    }

    engine::World& world_;
    Role role_ = Role::None;
    bool approval_ = false;
    bool shuttingDown_ = false;
    std::uint64_t shutdownFrame_ = 0;
    std::string address_ = "127.0.0.1";
    std::uint16_t port_ = 0;
};
