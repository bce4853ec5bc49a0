#pragma once
// The settings of a NetworkManager: the transport's address and port and limits, approval, the player
// object template and the time-outs of the layer.

#include <net/Transport.h>

#include <string>

namespace net {

struct NetworkConfig {
    TransportSettings transport;
    // When off, every client is approved and gets a player object if playerTemplate is set.
    bool connectionApproval = false;
    // A connection that has not been approved this long after it opened is dropped, so that connection
    // attempts (spoofed or not) cannot hold slots. Seconds of real time.
    double approvalTimeoutSeconds = 5;
    // Template of the player objects that the layer creates; empty: none.
    std::string playerTemplate;
    // A networked scene load reports the clients that have not finished after this long. Seconds.
    double sceneEventTimeoutSeconds = 30;
    // Server RPCs a client may send per second on average; 0: no limit. Each client has a bucket of
    // rpcBurstSeconds of them, refilled at that rate: an RPC that finds it empty is dropped, and a client
    // that goes on sending until it owes a second bucketful is disconnected.
    double rpcBudgetPerSecond = 0;
    double rpcBurstSeconds = 5;
    // A server sends transforms to the observers that do not move the object (opponents watching a
    // piece, everyone watching the server's own) at most this many times a second, all of them in the
    // same frames, so that they share each client's datagram; watchers interpolate between them. The
    // owner's own sends keep the transform's rate. 0: each transform's own rate.
    double observerTransformRate = 15;
    // A client sends the transforms it moves (its held piece, its own knocked-out pieces in flight) at
    // most this many times a second, all of them in the same frames, so that they share a datagram: each
    // datagram costs its upstream 28 bytes of headers and ENet's. The server passes them on at
    // observerTransformRate, and a rate above that still gives each of its observer frames a fresh state.
    // A transform's own lower rate still holds. 0: each transform's own rate, in frames of its own.
    double clientTransformRate = 20;
    // A server logs the bytes a second in and out, in total and of its busiest client, this often.
    // Seconds of real time; 0: never.
    double trafficReportSeconds = 60;
    // A client that draws the scene eases each transform it observes from where it is to the newest
    // received state over the time states arrive apart, instead of jumping; a headless peer applies each
    // state at once. The server always applies at once: it judges placements by them.
    bool smoothObservedTransforms = false;
};

}  // namespace net
