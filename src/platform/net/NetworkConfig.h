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
};

}  // namespace net
