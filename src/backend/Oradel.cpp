#include "backend/Oradel.h"

#include "backend/OradelWebResponse.h"
#include "backend/SecurityManager.h"

#include <engine/AtomicFile.h>
#include <engine/Log.h>
#include <engine/Shared.h>
#include <engine/World.h>
#include <eth/Uint256.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include <stdexcept>
#include <system_error>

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

constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

const SecurityManager& Security() {
    const SecurityManager* security = SecurityManager::Singleton();
    if (!security)
        throw std::logic_error("the back-end client needs this process's SecurityManager");
    return *security;
}

// The decrypted `response` of an answer's envelope; nothing when any step fails.
std::optional<std::string> OpenEnvelope(const std::optional<std::string>& body, std::string_view what) {
    if (!body)
        return std::nullopt;
    try {
        const OradelWebResponse envelope = OradelWebResponse::FromJson(*body);
        return Security().AESDecryption(envelope.response);
    } catch (const std::exception& e) {
        engine::log::Warn("{}: the back-end's answer is not usable: {}", what, e.what());
        return std::nullopt;
    }
}

}  // namespace

Oradel* Oradel::Singleton() {
    return engine::World::Current().Shared<Oradel>();
}

void Oradel::Awake() {
    // It lives on the start-up object, which a duplicate must not take down with it.
    if (!engine::ClaimShared(*this, false)) {
        world().Destroy(*this);
        return;
    }
    if (dataFile.empty())
        dataFile = world().dataDir() / kDataFileName;
}

void Oradel::OnDestroy() {
    engine::ReleaseShared(*this);
}

std::chrono::system_clock::time_point Oradel::Now() const {
    return clock ? clock() : std::chrono::system_clock::now();
}

http::RequestId Oradel::WebRequest(std::string_view handler, std::string_view action, Callback callback) {
    http::Request request;
    request.url =
        http::JoinUrl(oradelUrl, "index.cfm?event=" + std::string(handler) + "." + std::string(action));
    request.timeoutSeconds = requestTimeoutSeconds;
    // The HTTP client answers on a later frame at the earliest, so no callback runs inside this call.
    return http::HttpClient::Of(world()).Send(
        std::move(request), [callback = std::move(callback)](http::Response r) {
            callback(r.ok() ? std::optional(Trimmed(std::move(r.body))) : std::nullopt);
        });
}

http::RequestId Oradel::WebRequest(const std::vector<std::string>& tokens, std::string_view handler,
                                   std::string_view action, Callback callback) {
    PlayerData record;
    for (const std::string& t : tokens)
        record.tokens += (record.tokens.empty() ? "" : ",") + t;
    return WebRequest(record, handler, action, std::move(callback));
}

http::RequestId Oradel::WebRequest(PlayerData& playerData, std::string_view handler, std::string_view action,
                                   Callback callback) {
    playerData.action = std::string(handler) + "." + std::string(action);
    playerData.timestamp = http::FormatTimestamp(Now());
    return Post(playerData, std::move(callback));
}

http::RequestId Oradel::Post(PlayerData record, Callback callback) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::JoinUrl(oradelUrl, "index.cfm");
    request.timeoutSeconds = requestTimeoutSeconds;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    if (!serverCredential.empty())
        request.headers.emplace_back("Authorization", "Bearer " + serverCredential);
    const std::string handler = record.action.substr(0, record.action.find('.'));
    request.body =
        http::EncodeForm({{"event", handler}, {"encreq", Security().AESEncryption(record.ToJson())}});
    return http::HttpClient::Of(world()).Send(
        std::move(request), [callback = std::move(callback)](http::Response r) {
            callback(r.ok() ? std::optional(Trimmed(std::move(r.body))) : std::nullopt);
        });
}

std::optional<PlayerData> Oradel::ReadPlayerData(const std::optional<std::string>& body) {
    auto plain = OpenEnvelope(body, "PlayerData");
    if (!plain)
        return std::nullopt;
    try {
        return PlayerData::FromJson(*plain);
    } catch (const std::invalid_argument& e) {
        engine::log::Warn("PlayerData: the back-end's answer is not usable: {}", e.what());
        return std::nullopt;
    }
}

std::optional<OradelPuzzleResponse> Oradel::ReadPuzzleResponse(const std::optional<std::string>& body) {
    auto plain = OpenEnvelope(body, "OradelPuzzleResponse");
    if (!plain)
        return std::nullopt;
    try {
        return OradelPuzzleResponse::FromJson(*plain);
    } catch (const std::invalid_argument& e) {
        engine::log::Warn("OradelPuzzleResponse: the back-end's answer is not usable: {}", e.what());
        return std::nullopt;
    }
}

bool Oradel::IsFresh(std::string_view timestamp) const {
    try {
        return PlayerData{.timestamp = std::string(timestamp)}.validate(Now());
    } catch (const http::TimestampFormatError& e) {
        engine::log::Warn("Oradel: the back-end's timestamp '{}' does not read: {}", timestamp, e.what());
        return false;
    }
}

void Oradel::Save(const PlayerData& playerData) const {
    engine::WriteFileAtomically(dataFile, Security().AESEncryption(playerData.ToJson()));
}

void Oradel::SignOut() const {
    std::error_code ec;
    std::filesystem::remove(dataFile, ec);
    if (ec)
        engine::log::Error("SignOut: {} cannot be removed: {}", dataFile.string(), ec.message());
}

bool Oradel::IsFromSender(std::string_view call, std::uint64_t claimedClientId,
                          const net::RpcContext& context) {
    if (claimedClientId == context.senderClientId)
        return true;
    engine::log::Warn("{}: client {} sent the id of client {}; ignored", call, context.senderClientId,
                      claimedClientId);
    return false;
}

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
    if (state.hook) {
        state.hook(request);
        return;
    }
    if (Oradel* oradel = Singleton())
        oradel->SendReward(prize, address);
}

void Oradel::SendReward(const std::string& prize, const std::string& address) {
    PlayerData record;
    record.address = address;
    // The callback outlives nothing it reaches but this component's World: it looks the component up again.
    WebRequest(record, kHandler, "balance", [record, prize](std::optional<std::string> body) mutable {
        Oradel* oradel = Singleton();
        auto answer = ReadPlayerData(body);
        if (!oradel || !answer)
            return;
        if (!oradel->IsFresh(answer->timestamp)) {
            engine::log::Warn("RewardGLYX: the balance of {} is not fresh; nothing credited", record.address);
            return;
        }
        try {
            record.balance = eth::ToDecimal(eth::ParseDecimal(answer->balance) + eth::ParseDecimal(prize));
        } catch (const std::exception& e) {
            engine::log::Warn("RewardGLYX: the balance of {} is not an amount: {}", record.address, e.what());
            return;
        }
        try {
            oradel->Save(record);
        } catch (const std::exception& e) {
            engine::log::Error("RewardGLYX: the player data cannot be saved: {}", e.what());
        }
        oradel->WebRequest(record, kHandler, "saveAccount", [](std::optional<std::string>) {});
    });
}

Oradel::RewardHook& Oradel::rewardHook() {
    return State().hook;
}

std::vector<Oradel::RewardRequest>& Oradel::rewardRequests() {
    return State().requests;
}
