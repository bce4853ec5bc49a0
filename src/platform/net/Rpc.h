#pragma once
// Remote procedure calls, declared once as members of a NetworkComponent next to their handler. The
// declaration registers the handler and gives a typed Send. Arguments travel with the codec of the
// replicated variables; every RPC is reliable and ordered with the variables of its object.
//
//   ServerRpc<bool> setInPosition{this, &Piece::SetInPosition};  // void SetInPosition(const RpcContext&,
//   bool) ClientRpc<std::uint64_t> pop{this, &Piece::Pop};             // void Pop(std::uint64_t)
//   setInPosition.Send(true);       // from a client; on the server (and host) it runs here, sender 0
//   pop.Send({3, 4}, popperId);     // server only: to exactly these clients that can see the object
//
// A client RPC aimed at the host's own client (0) runs here, without the wire. Targets that cannot see
// the object, or are not connected, are passed over.

#include <net/Codec.h>

#include <cstdint>
#include <functional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

namespace net {

class NetworkComponent;

struct RpcContext {
    std::uint64_t senderClientId = 0;  // as the transport knows it, not as the caller claims
};

namespace detail {

class RpcBase {
  public:
    enum class Kind { Server, Client };
    virtual ~RpcBase() = default;
    RpcBase(const RpcBase&) = delete;
    RpcBase& operator=(const RpcBase&) = delete;

    Kind kind() const { return kind_; }
    std::uint32_t Index() const { return index_; }
    // Decodes every argument (throwing DecodeError on bad input), then runs the handler.
    virtual void Invoke(WireReader& args, const RpcContext& context) = 0;

  protected:
    RpcBase(NetworkComponent* owner, Kind kind);
    // Runs locally when this process is the server; otherwise queues for the server.
    bool SendToServer(std::span<const std::uint8_t> args) const;
    // Queues for the remote targets; true when the host's own client is among them.
    bool SendToClients(std::span<const std::uint64_t> targets, std::span<const std::uint8_t> args) const;
    std::uint64_t LocalClientId() const;

  private:
    NetworkComponent* owner_;
    Kind kind_;
    std::uint32_t index_;
};

template <class... Args>
std::tuple<Args...> ReadArgs(WireReader& r) {
    // Braced initialisation reads the arguments left to right.
    std::tuple<Args...> t{Codec<Args>::Read(r)...};
    r.ExpectEnd("rpc arguments");
    return t;
}

template <class... Args>
void WriteArgs(WireWriter& w, const Args&... args) {
    (Codec<Args>::Write(w, args), ...);
}

}  // namespace detail

template <class... Args>
class ServerRpc final : public detail::RpcBase {
    static_assert((std::is_same_v<Args, std::decay_t<Args>> && ...), "declare RPC arguments by value type");

  public:
    using Handler = std::function<void(const RpcContext&, const Args&...)>;

    // Whether the sender may ask is the handler's to decide: it knows what the request is about.
    ServerRpc(NetworkComponent* owner, Handler handler)
        : RpcBase(owner, Kind::Server), handler_(std::move(handler)) {}
    template <class C, class... P>
    ServerRpc(C* owner, void (C::*method)(const RpcContext&, P...))
        : ServerRpc(owner,
                    [owner, method](const RpcContext& c, const Args&... a) { (owner->*method)(c, a...); }) {}

    void Send(const Args&... args) {
        WireWriter w;
        detail::WriteArgs<Args...>(w, args...);
        if (SendToServer(w.view()))
            handler_(RpcContext{LocalClientId()}, args...);
    }

    void Invoke(WireReader& r, const RpcContext& context) override {
        auto t = detail::ReadArgs<Args...>(r);
        std::apply([&](const auto&... a) { handler_(context, a...); }, t);
    }

  private:
    Handler handler_;
};

template <class... Args>
class ClientRpc final : public detail::RpcBase {
    static_assert((std::is_same_v<Args, std::decay_t<Args>> && ...), "declare RPC arguments by value type");

  public:
    using Handler = std::function<void(const Args&...)>;

    ClientRpc(NetworkComponent* owner, Handler handler)
        : RpcBase(owner, Kind::Client), handler_(std::move(handler)) {}
    template <class C, class... P>
    ClientRpc(C* owner, void (C::*method)(P...))
        : ClientRpc(owner, [owner, method](const Args&... a) { (owner->*method)(a...); }) {}

    // Server only; throws NetworkError elsewhere and NotSpawnedError before the object is spawned.
    void Send(const std::vector<std::uint64_t>& targets, const Args&... args) {
        WireWriter w;
        detail::WriteArgs<Args...>(w, args...);
        if (SendToClients(targets, w.view()))
            handler_(args...);
    }

    void Invoke(WireReader& r, const RpcContext&) override {
        auto t = detail::ReadArgs<Args...>(r);
        std::apply([&](const auto&... a) { handler_(a...); }, t);
    }

  private:
    Handler handler_;
};

}  // namespace net
