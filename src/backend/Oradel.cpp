#include "backend/Oradel.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <eth/Uint256.h>

#include <stdexcept>

namespace {

struct OradelState {
    Oradel::RewardHook hook;
    std::vector<Oradel::RewardRequest> requests;
};

OradelState& State() {
    return engine::World::Current().Local<OradelState>();
}

eth::Uint256 OneToken() {
    eth::Uint256 unit = 1;
    for (int i = 0; i < Oradel::kDecimals; ++i)
        unit *= 10;
    return unit;
}

}  // namespace

std::string Oradel::ConvertToWei(std::int32_t amount) {
    if (amount < 0)
        throw std::invalid_argument("ConvertToWei: negative amount " + std::to_string(amount));
    return eth::ToDecimal(eth::Uint256(amount) * OneToken());
}

std::string Oradel::ConvertFromWei(const std::string& amount) {
    eth::Uint256 value;
    try {
        value = eth::ParseDecimal(amount);
    } catch (const std::exception& e) {
        throw std::invalid_argument("ConvertFromWei: not an amount: " + std::string(e.what()));
    }
    const eth::Uint256 unit = OneToken();
    std::string text = eth::ToDecimal(value / unit);
    const eth::Uint256 rest = value % unit;
    if (rest != 0) {
        std::string fraction = eth::ToDecimal(rest);
        fraction.insert(0, kDecimals - fraction.size(), '0');
        while (fraction.back() == '0')
            fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

void Oradel::RewardGLYX(const std::string& prize, const std::string& address) {
    if (address.empty())
        return;
    RewardRequest request{prize, address};
    OradelState& state = State();
    state.requests.push_back(request);
    // The address is public; the prize is an amount. Neither is a secret.
    engine::log::Info("RewardGLYX: {} to {}", prize, address);
    if (state.hook)
        state.hook(request);
}

Oradel::RewardHook& Oradel::rewardHook() {
    return State().hook;
}

std::vector<Oradel::RewardRequest>& Oradel::rewardRequests() {
    return State().requests;
}
