#pragma once
// What the start-up and connection code asks of the networking layer. The World's networking service
// implements it; the stand-in below serves roles and tests that run without a transport.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ApprovalRequest {
    std::vector<std::uint8_t> payload;  // the connection payload bytes
    std::uint64_t clientId = 0;
};

struct ApprovalResponse {
    bool approved = false;
    bool createPlayerObject = false;
    std::string reason;  // told to a refused client
};

class NetworkPort {
  public:
    using ApprovalHandler =
        std::function<void(const ApprovalRequest&, std::function<void(ApprovalResponse)>)>;
    using ClientHandler = std::function<void(std::uint64_t clientId)>;

    virtual ~NetworkPort() = default;

    virtual void SetConnectionApproval(bool on) = 0;
    // For a server or host: the address and port it listens on. For a client: the server's.
    virtual void SetAddress(const std::string& address, std::uint16_t port) = 0;
    // Clients a server accepts at once.
    virtual void SetMaxConnections(std::size_t count) = 0;
    // Server RPCs a connected client may send a second on average; 0: no limit.
    virtual void SetClientRpcBudget(double perSecond) {}
    virtual std::string Address() const = 0;
    virtual std::uint16_t Port() const = 0;
    // Seconds a client tries to reach its server, and seconds of silence after which a connection is
    // closed (both sides).
    virtual void SetTimeouts(double connectSeconds, double silenceSeconds) = 0;
    // The port a server or host listens on: the one the system chose when the setting was 0.
    virtual std::uint16_t ListeningPort() const = 0;
    // Client: why the server refused or ended the connection, when it said; empty otherwise.
    virtual std::string DisconnectReason() const = 0;

    virtual bool StartHost() = 0;
    virtual bool StartServer() = 0;
    virtual bool StartClient(std::vector<std::uint8_t> payload) = 0;
    virtual void Shutdown(bool discardMessages = false) = 0;
    // True from Shutdown until the transport has closed; at least until the next frame.
    virtual bool ShutdownInProgress() const = 0;

    virtual bool IsServer() const = 0;
    virtual bool IsHost() const = 0;
    virtual bool IsClient() const = 0;
    virtual bool IsConnectedClient() const = 0;
    virtual bool IsListening() const = 0;
    virtual std::uint64_t LocalClientId() const = 0;

    virtual void SetApprovalHandler(ApprovalHandler handler) = 0;
    virtual void SetConnectedHandler(ClientHandler handler) = 0;
    virtual void SetDisconnectedHandler(ClientHandler handler) = 0;

    // Loads a scene single through the networked scene loader, which takes every connected client along.
    virtual void LoadScene(const std::string& name) = 0;
    // Despawns the local player object, destroying it; nothing when there is none.
    virtual void DespawnLocalPlayer() = 0;
};
