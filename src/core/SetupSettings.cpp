/*
 * Holds one table of settings and uses it for reading and writing alike. Each row joins a name to
 * a setter, which checks a JSON value and stores it in SetupUI or SecurityManager, and to a getter
 * that returns the current value as JSON. Settings files, JSON documents and single command-line
 * texts all end in these setters, so a value meets the same checks whichever way it arrives. The
 * JSON dump and the readable listing walk the table in row order through the getters. Refused
 * values are reported as StartupError with the setting's name.
 */
#include "core/SetupSettings.h"

#include "backend/SecurityManager.h"
#include "core/SetupUI.h"

#include <engine/AtomicFile.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using Korvel::GameManager;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

namespace {

// One row of the table. The group serves only listings and headings: settings documents are flat,
// and the name alone is the key, so names must be unique across groups.
struct Entry {
    const char* group;
    const char* name;
    // Makes the dumps show *** in place of a text that is not empty; it has no effect on how the
    // value is set.
    bool secret;
    // Text on the command line is read as JSON of this kind: strings are taken as they stand.
    bool textIsJson;
    // Must check the value fully before storing it and report a refusal through Fail, so that a
    // refused value leaves the setting unchanged.
    std::function<void(SettingsTarget, const json&)> set;
    std::function<ordered_json(SettingsTarget)> get;
};

// ApplyJson puts the source in front of this text, giving for example "settings file a.json:
// setting hostPort: needs an integer".
[[noreturn]] void Fail(const std::string& name, const std::string& why) {
    throw StartupError("setting " + name + ": " + why);
}

// The row keeps a pointer to the member, not to an object, so one static table serves whichever
// target is passed in. The lambdas capture by value because they outlive this call. Only JSON true
// and false are taken; 1 and "true" are refused.
template <class M>
Entry Bool(const char* g, const char* n, M SetupUI::*m) {
    return {g,
            n,
            false,
            true,
            [=](SettingsTarget t, const json& v) {
                if (!v.is_boolean())
                    Fail(n, "needs true or false");
                t.setup.*m = v.get<bool>();
            },
            [=](SettingsTarget t) { return ordered_json(t.setup.*m); }};
}

// A number setting; values outside [lo, hi] are refused (the type's own range when none is given).
template <class T>
Entry Number(const char* g, const char* n, T SetupUI::*m, std::optional<double> lo = std::nullopt,
             std::optional<double> hi = std::nullopt) {
    return {g,
            n,
            false,
            true,
            [=](SettingsTarget t, const json& v) {
                // A floating-point setting also takes a whole number such as 5, but an integer
                // setting refuses 5.0, which JSON holds as a floating-point value.
                if constexpr (std::is_floating_point_v<T>) {
                    if (!v.is_number())
                        Fail(n, "needs a number");
                } else {
                    if (!v.is_number_integer())
                        Fail(n, "needs an integer");
                }
                // lowest() is needed here because min() of a floating-point type is its smallest
                // positive value, which would refuse zero and negative numbers. A bound that is
                // given replaces only its own side; the other stays at the limit of T.
                const double low = lo.value_or(static_cast<double>(std::numeric_limits<T>::lowest()));
                const double high = hi.value_or(static_cast<double>(std::numeric_limits<T>::max()));
                const double x = v.get<double>();
                // The range is tested before the value is narrowed to T. For a 16-bit unsigned T,
                // 70000 is refused here, while the cast below would turn it into 4464.
                if (x < low || x > high) {
                    // Prints whole limits without a fraction, so a range reads "from 0.1 to 600".
                    // The 1e15 test keeps the huge limits of floating-point types away from the
                    // cast to long long, which could not hold them.
                    auto text = [](double d) {
                        return d == std::floor(d) && std::abs(d) < 1e15
                                   ? std::to_string(static_cast<long long>(d))
                                   : json(d).dump();
                    };
                    Fail(n, "must be from " + text(low) + " to " + text(high));
                }
                if constexpr (std::is_floating_point_v<T>) {
                    t.setup.*m = v.get<T>();
                } else {
                    t.setup.*m = static_cast<T>(v.get<long long>());
                }
            },
            [=](SettingsTarget t) { return ordered_json(t.setup.*m); }};
}

// Takes a JSON string of any length, the empty one included. A bare 123 in a settings file is
// refused, but on the command line it arrives as the text "123" and is stored.
Entry Text(const char* g, const char* n, std::string SetupUI::*m, bool secret = false) {
    return {g,
            n,
            secret,
            false,
            [=](SettingsTarget t, const json& v) {
                if (!v.is_string())
                    Fail(n, "needs text");
                t.setup.*m = v.get<std::string>();
            },
            [=](SettingsTarget t) { return ordered_json(t.setup.*m); }};
}

// Builds a row for an enum from a parser that returns an optional and a function that gives a
// value's name. The getter writes the name, so dumps stay readable and use the form the parser
// takes.
template <class E, class Parse, class Name>
Entry Enum(const char* g, const char* n, E SetupUI::*m, Parse parse, Name name) {
    return {g,
            n,
            false,
            false,
            [=](SettingsTarget t, const json& v) {
                std::optional<E> e;
                if (v.is_string())
                    e = parse(v.get<std::string>());
                // A JSON integer is passed to the same parser as decimal text, so 3 is treated
                // exactly like "3"; the parser decides whether that is a value. Other JSON kinds
                // leave e empty and are refused below.
                if (v.is_number_integer())
                    e = parse(std::to_string(v.get<long long>()));
                if (!e)
                    Fail(n, "has no such value");
                t.setup.*m = *e;
            },
            [=](SettingsTarget t) { return ordered_json(std::string(name(t.setup.*m))); }};
}

// Differs from Text in storing into the SecurityManager, in being secret at all times and in
// demanding an exact length.
Entry SecurityText(const char* n, std::string SecurityManager::*m, size_t length) {
    return {"Security Settings",
            n,
            true,
            false,
            [=](SettingsTarget t, const json& v) {
                if (!v.is_string())
                    Fail(n, "needs text");
                auto s = v.get<std::string>();
                // size() counts bytes, which equals the number of characters only for ASCII text;
                // a letter such as é takes two bytes in UTF-8.
                if (s.size() != length)
                    Fail(n, "must be " + std::to_string(length) + " ASCII characters");
                t.security.*m = s;
            },
            [=](SettingsTarget t) { return ordered_json(t.security.*m); }};
}

// One configuration of a lobby: {"mode": "BATTLE", "PvP": 2, "port": 0, "maxPlayersPerServer": 2,
// "active": false}; every member but mode may be left out.
LobbyConfiguration ReadLobbyConfiguration(const json& v, std::size_t index) {
    // The index counts from 0, so an error in the second entry names lobbyConfigurations[1].
    const std::string name = "lobbyConfigurations[" + std::to_string(index) + "]";
    if (!v.is_object())
        Fail(name, "needs an object with mode, PvP, port, maxPlayersPerServer and active");
    // Members left out of the JSON keep the defaults of this fresh object, not the values of an
    // earlier list.
    LobbyConfiguration c;
    // Records that mode was present, because the value in c.mode cannot tell a default from a
    // choice.
    bool hasMode = false;
    for (auto& [k, x] : v.items()) {
        if (k == "mode") {
            std::optional<GameManager::Mode> m;
            if (x.is_string())
                m = Korvel::ParseMode(x.get<std::string>());
            // NONE is refused even if the parser knows the name: a configuration must stand for a
            // real mode.
            if (!m || *m == GameManager::Mode::NONE)
                Fail(name, "mode needs the name of a game mode");
            c.mode = *m;
            hasMode = true;
        } else if (k == "PvP") {
            // Compared as long long before the narrowing read below; 4294967297 would otherwise
            // become 1 as a 32-bit number and pass.
            if (!x.is_number_integer() || x.get<long long>() < 1 || x.get<long long>() > kMostSeats)
                Fail(name, "PvP needs the players per match, 1 to " + std::to_string(kMostSeats));
            c.SetPvP(x.get<std::int32_t>());
        } else if (k == "port") {
            // 0 is allowed at this point and means that no fixed port is chosen; the test after
            // the loop refuses it for an active configuration.
            if (!x.is_number_integer() || x.get<long long>() < 0 || x.get<long long>() > 65535)
                Fail(name, "port needs a port number, or 0 for one of lobbyPortRange");
            c.port = x.get<std::int32_t>();
        } else if (k == "maxPlayersPerServer") {
            if (!x.is_number_integer() || x.get<long long>() < 1 ||
                x.get<long long>() > LobbyConfiguration::kMostPlayersPerServer) {
                Fail(name, "maxPlayersPerServer needs a number from 1 to " +
                               std::to_string(LobbyConfiguration::kMostPlayersPerServer));
            }
            c.maxPlayersPerServer = x.get<std::int32_t>();
        } else if (k == "fleet") {
            // A fleet's name is a Kubernetes name: lower-case letters, digits and '-', at most 63.
            constexpr std::size_t kLongestName = 63;
            // Anything but a string becomes the empty text, which the test below refuses, so one
            // message covers a wrong type and a bad name.
            const std::string fleet = x.is_string() ? x.get<std::string>() : std::string();
            // "duel-2" passes; "Duel", "duel_2", "-duel" and "duel-" do not. A name of exactly 63
            // characters is still accepted.
            const bool dnsLabel =
                !fleet.empty() && fleet.size() <= kLongestName && fleet.front() != '-' &&
                fleet.back() != '-' &&
                fleet.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
            if (!dnsLabel)
                Fail(name, "fleet needs the name of the Agones fleet that serves it (a-z, 0-9, -)");
            c.fleet = fleet;
        } else if (k == "active") {
            if (!x.is_boolean())
                Fail(name, "active needs true or false");
            c.active = x.get<bool>();
        } else {
            // Unknown members are an error, so a misspelt one is reported instead of silently
            // leaving its default in place.
            Fail(name, "has no member " + k);
        }
    }
    if (!hasMode)
        Fail(name, "needs a mode");
    // This has to follow the loop, since it needs two members together. The JSON library keeps
    // members sorted by name, so active is visited before port whatever their order in the file.
    if (c.active && c.port == 0)
        Fail(name, "a server run outside the lobby (active) needs its port");
    return c;
}

// The whole list is one setting: on the command line it is given as a JSON array, and setting it
// replaces the former list instead of adding to it.
Entry LobbyConfigurations() {
    return {"Lobby Settings",
            "lobbyConfigurations",
            false,
            true,
            [](SettingsTarget t, const json& v) {
                if (!v.is_array())
                    Fail("lobbyConfigurations", "needs a list");
                // Filled apart from the target and moved in at the end, so an error in a later
                // entry leaves the former list whole.
                std::vector<LobbyConfiguration> list;
                for (std::size_t i = 0; i < v.size(); ++i)
                    list.push_back(ReadLobbyConfiguration(v[i], i));
                t.setup.lobbyConfigurations = std::move(list);
            },
            [](SettingsTarget t) {
                ordered_json a = ordered_json::array();
                for (const LobbyConfiguration& c : t.setup.lobbyConfigurations) {
                    ordered_json o;
                    o["mode"] = std::string(Korvel::ToString(c.mode));
                    o["PvP"] = c.PvP();
                    o["port"] = c.port;
                    o["maxPlayersPerServer"] = c.maxPlayersPerServer;
                    o["active"] = c.active;
                    // Left out when empty because the reader refuses an empty fleet; writing it
                    // would make the dumped list unreadable to ReadLobbyConfiguration.
                    if (!c.fleet.empty())
                        o["fleet"] = c.fleet;
                    a.push_back(o);
                }
                return a;
            }};
}

// Built on the first call and unchanged afterwards, so pointers to its rows stay valid. Row order
// is output order: Describe prints a heading at each change of group, and a group that returns
// later, as Server Settings does for agonesSdk, gets its heading again.
const std::vector<Entry>& Entries() {
    using GM = GameManager;
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> e;
        auto scene = [](const std::string& s) { return ParseSceneToLoad(s); };
        auto sceneName = [](SceneToLoad v) { return ToString(v); };
        e.push_back(Enum("Scene Settings", "sceneToLoad", &SetupUI::sceneToLoad, scene, sceneName));
        e.push_back(Bool("Test Settings", "useTestServer", &SetupUI::useTestServer));
        e.push_back(Number("Test Settings", "testServerListenPort", &SetupUI::testServerListenPort));
        // Korvel::ToString serves several enums, so its bare name could not be deduced as a
        // template argument; the lambda's typed parameter settles which one is meant.
        e.push_back(Enum(
            "Test Settings", "mode", &SetupUI::mode,
            [](const std::string& s) { return Korvel::ParseMode(s); },
            [](GM::Mode v) { return Korvel::ToString(v); }));
        e.push_back(Enum(
            "Test Settings", "playersPerMatch", &SetupUI::playersPerMatch,
            [](const std::string& s) { return Korvel::ParsePlayersPerMatch(s); },
            [](GM::PlayersPerMatch v) { return Korvel::ToString(v); }));
        e.push_back(Number("Server Settings", "lobbyPort", &SetupUI::lobbyPort));
        e.push_back(Number("Server Settings", "hostPort", &SetupUI::hostPort));
        e.push_back(Number("Server Settings", "shopPort", &SetupUI::shopPort));
        e.push_back(Number("Server Settings", "gameTimeout", &SetupUI::gameTimeout));
        e.push_back(Text("Server Settings", "serverExePath", &SetupUI::serverExePath));
        e.push_back(Text("Server Settings", "keyPath", &SetupUI::keyPath));
        e.push_back(Bool("Server Settings", "useAgents", &SetupUI::useAgents));
        // The single bound is the lower one: 0 is accepted, negative values are not, and the upper
        // limit is that of the member's type.
        e.push_back(
            Number("Server Settings", "maxPlayerDetectionTimeout", &SetupUI::maxPlayerDetectionTimeout, 0));
        e.push_back(
            Number("Server Settings", "shopCacheRefreshTimeout", &SetupUI::shopCacheRefreshTimeout, 1));
        e.push_back(Number("Server Settings", "playerDetectionTimeout", &SetupUI::playerDetectionTimeout, 0));
        e.push_back(Text("Oradel Settings", "blockchain", &SetupUI::blockchain));
        e.push_back(Text("Oradel Settings", "oradelUrl", &SetupUI::oradelUrl));
        e.push_back(Text("Oradel Settings", "browserCommand", &SetupUI::browserCommand));
        e.push_back(Number("Oradel Settings", "earliestTokenId", &SetupUI::earliestTokenId));
        e.push_back(Number("Oradel Settings", "latestTokenId", &SetupUI::latestTokenId));
        e.push_back(Number("Oradel Settings", "oradelTimeout", &SetupUI::oradelTimeout, 1));
        e.push_back(Bool("Oradel Settings", "isShopServer", &SetupUI::isShopServer));
        e.push_back(Text("Oradel Settings", "shopCache", &SetupUI::shopCache));
        e.push_back({"Oradel Settings", "contractAddresses", false, true,
                     [](SettingsTarget t, const json& v) {
                         if (!v.is_object())
                             Fail("contractAddresses", "needs an object with GLYX and TESSRA");
                         // Starts from the current addresses, so an object with only GLYX changes
                         // GLYX and keeps TESSRA. The copy is stored after the loop, once each
                         // member has passed.
                         ContractAddresses c = t.setup.contractAddresses;
                         for (auto& [k, x] : v.items()) {
                             if (!x.is_string())
                                 Fail("contractAddresses", k + " needs text");
                             if (k == "GLYX") {
                                 c.GLYX = x.get<std::string>();
                             } else if (k == "TESSRA") {
                                 c.TESSRA = x.get<std::string>();
                             } else {
                                 Fail("contractAddresses", "has no member " + k);
                             }
                         }
                         t.setup.contractAddresses = c;
                     },
                     [](SettingsTarget t) {
                         ordered_json o;
                         o["GLYX"] = t.setup.contractAddresses.GLYX;
                         o["TESSRA"] = t.setup.contractAddresses.TESSRA;
                         return o;
                     }});
        // The last argument marks the row as secret, which is what makes the dumps mask it; a new
        // key or password setting needs it too.
        e.push_back(Text("Oradel Settings", "clientAccessKey", &SetupUI::clientAccessKey, true));
        e.push_back(Text("Oradel Settings", "lobbyAccessKey", &SetupUI::lobbyAccessKey, true));
        e.push_back(Text("Oradel Settings", "serverAccessKey", &SetupUI::serverAccessKey, true));
        e.push_back(Text("Oradel Settings", "shopAccessKey", &SetupUI::shopAccessKey, true));
        e.push_back(Text("Oradel Settings", "oradelAccount", &SetupUI::oradelAccount));
        e.push_back(Text("Oradel Settings", "oradelPrivateKey", &SetupUI::oradelPrivateKey, true));
        e.push_back({"Oradel Settings", "queuePositions", false, true,
                     [](SettingsTarget t, const json& v) {
                         if (!v.is_array())
                             Fail("queuePositions", "needs a list");
                         std::vector<QueuePosition> list;
                         for (auto& x : v) {
                             // is_object() must come first because value() throws on anything
                             // else. A missing member yields null, which is not an unsigned
                             // number, so it fails just like -1, 3.0 or "3". Further members of an
                             // entry are ignored.
                             if (!x.is_object() || !x.value("lobbyClientId", json()).is_number_unsigned() ||
                                 !x.value("clientId", json()).is_number_unsigned()) {
                                 Fail("queuePositions", "needs entries with lobbyClientId and clientId");
                             }
                             list.push_back({x["lobbyClientId"].get<std::uint64_t>(),
                                             x["clientId"].get<std::uint64_t>()});
                         }
                         // Replaces the former list only after all entries have passed.
                         t.setup.queuePositions = std::move(list);
                     },
                     [](SettingsTarget t) {
                         ordered_json a = ordered_json::array();
                         for (auto& q : t.setup.queuePositions) {
                             ordered_json o;
                             o["lobbyClientId"] = q.lobbyClientId;
                             o["clientId"] = q.clientId;
                             a.push_back(o);
                         }
                         return a;
                     }});
        e.push_back(Bool("GLYX Settings", "enableGLYX", &SetupUI::enableGLYX));
        e.push_back(Bool("GLYX Settings", "allowGLYXMode", &SetupUI::allowGLYXMode));
        e.push_back(Bool("UI Settings", "cursorLock", &SetupUI::cursorLock));
        e.push_back(Enum(
            "UI Settings", "inputDeviceType", &SetupUI::inputDeviceType,
            [](const std::string& s) { return Korvel::ParseInputDeviceType(s); },
            [](GM::InputDeviceType v) { return Korvel::ToString(v); }));
        e.push_back(Text("Player Settings", "address", &SetupUI::address));
        e.push_back(Text("Player Settings", "dataFile", &SetupUI::dataFile));
        e.push_back(Number("Player Settings", "gameCycles", &SetupUI::gameCycles, 1, 100));
        e.push_back(Number("Player Settings", "prefabLimit", &SetupUI::prefabLimit));
        e.push_back(Text("Player Settings", "canvasDescription", &SetupUI::canvasDescription));
        e.push_back(Text("Player Settings", "canvasText", &SetupUI::canvasText));
        e.push_back(Text("Player Settings", "notificationText", &SetupUI::notificationText));
        e.push_back(Bool("Score Settings", "displayScore", &SetupUI::displayScore));
        e.push_back(Bool("Score Settings", "enabledScoring", &SetupUI::enabledScoring));
        e.push_back(Enum(
            "Score Settings", "gameState", &SetupUI::gameState,
            [](const std::string& s) { return Korvel::ParseGameStates(s); },
            [](GM::GameStates v) { return Korvel::ToString(v); }));
        e.push_back(Enum(
            "Training Settings", "trainingMode", &SetupUI::trainingMode,
            [](const std::string& s) { return Korvel::ParseTrainingMode(s); },
            [](GM::TrainingMode v) { return Korvel::ToString(v); }));
        e.push_back(Enum(
            "Training Settings", "trainingPuzzlePiece", &SetupUI::trainingPuzzlePiece,
            [](const std::string& s) { return Korvel::ParseTrainingPuzzlePieces(s); },
            [](GM::TrainingPuzzlePieces v) { return Korvel::ToString(v); }));
        e.push_back(Text("Training Settings", "agentModel", &SetupUI::agentModel));
        e.push_back(Text("Training Settings", "traineeOut", &SetupUI::traineeOut));
        e.push_back(Number("Training Settings", "traineeSteps", &SetupUI::traineeSteps, 0));
        e.push_back(
            Number("Training Settings", "traineeCheckpointSteps", &SetupUI::traineeCheckpointSteps, 0));
        e.push_back(Text("Network Settings", "serverAddress", &SetupUI::serverAddress));
        e.push_back(Text("Network Settings", "serverListenAddress", &SetupUI::serverListenAddress));
        e.push_back(Text("Network Settings", "hostListenAddress", &SetupUI::hostListenAddress));
        // Here both bounds are given, so the type's own range plays no part: 0 connections and
        // anything above kMostConnections are refused.
        e.push_back(Number("Network Settings", "maxConnections", &SetupUI::maxConnections, 1,
                           SetupUI::kMostConnections));
        e.push_back(Number("Network Settings", "connectTimeout", &SetupUI::connectTimeout, 0.1, 600));
        e.push_back(Number("Network Settings", "peerTimeout", &SetupUI::peerTimeout, 0.1, 600));
        e.push_back(Number("Network Settings", "clientRpcBudget", &SetupUI::clientRpcBudget, 0, 1000000));
        e.push_back(LobbyConfigurations());
        e.push_back({"Lobby Settings", "lobbyPortRange", false, false,
                     [](SettingsTarget t, const json& v) {
                         // The parsed pair is used only as a check; the setting keeps the text,
                         // which ParsePortRange is then known to accept.
                         if (!v.is_string() || !ParsePortRange(v.get<std::string>()))
                             Fail("lobbyPortRange", "needs FIRST-LAST, two ports with FIRST not above LAST");
                         t.setup.lobbyPortRange = v.get<std::string>();
                     },
                     [](SettingsTarget t) { return ordered_json(t.setup.lobbyPortRange); }});
        e.push_back(Number("Lobby Settings", "lobbyStartWait", &SetupUI::lobbyStartWait, 0, 600));
        e.push_back(Number("Lobby Settings", "lobbyExpiryInterval", &SetupUI::lobbyExpiryInterval, 1, 86400));
        e.push_back(Number("Lobby Settings", "maxDuration", &SetupUI::maxDuration, 0));
        e.push_back(Number("Lobby Settings", "lobbyStopGrace", &SetupUI::lobbyStopGrace, 0, 600));
        e.push_back(Number("Lobby Settings", "lobbyReconnectWait", &SetupUI::lobbyReconnectWait, 0.05, 60));
        e.push_back(Number("Lobby Settings", "lobbyArrivalTimeout", &SetupUI::lobbyArrivalTimeout, 1, 3600));
        e.push_back(Number("Lobby Settings", "lobbyStatusPort", &SetupUI::lobbyStatusPort));
        e.push_back({"Lobby Settings", "lobbyStarter", false, false,
                     [](SettingsTarget t, const json& v) {
                         // Compares the JSON value with the exact texts, so "Agones" with a
                         // capital letter is refused.
                         if (!v.is_string() || (v != "process" && v != "agones"))
                             Fail("lobbyStarter", "needs \"process\" or \"agones\"");
                         t.setup.lobbyStarter = v.get<std::string>();
                     },
                     [](SettingsTarget t) { return ordered_json(t.setup.lobbyStarter); }});
        e.push_back(Text("Lobby Settings", "agonesApiUrl", &SetupUI::agonesApiUrl));
        e.push_back(Text("Lobby Settings", "agonesTokenFile", &SetupUI::agonesTokenFile));
        e.push_back(Text("Lobby Settings", "agonesCaFile", &SetupUI::agonesCaFile));
        e.push_back(Text("Lobby Settings", "agonesNamespace", &SetupUI::agonesNamespace));
        e.push_back(Number("Lobby Settings", "agonesPollInterval", &SetupUI::agonesPollInterval, 0.1, 600));
        e.push_back(Bool("Server Settings", "agonesSdk", &SetupUI::agonesSdk));
        // The lengths come from SecurityManager itself, so the check here follows a change made
        // there.
        e.push_back(SecurityText("securityKey", &SecurityManager::key, SecurityManager::kKeyLength));
        e.push_back(SecurityText("securityIv", &SecurityManager::iv, SecurityManager::kIvLength));
        return e;
    }();
    return entries;
}

// Names must match exactly, including case. Returns null for an unknown name, which both callers
// turn into a StartupError.
const Entry* FindEntry(std::string_view name) {
    for (auto& e : Entries()) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

}  // namespace

// Reads only the descriptions of the rows, never a value, and therefore needs no target.
std::vector<SetupSettings::Info> SetupSettings::List() {
    std::vector<Info> out;
    for (auto& e : Entries())
        out.push_back({e.group, e.name, e.secret});
    return out;
}

// Settings are stored one by one in the sorted order of their names. When one is refused, those
// before it have already been stored, so a caller that catches the error holds a partly changed
// target. Settings the document does not name keep their values, which lets a later document
// override an earlier one.
void SetupSettings::ApplyJson(SettingsTarget target, const json& doc, const std::string& source) {
    if (!doc.is_object())
        throw StartupError(source + " is not a JSON object of settings");
    for (auto& [key, value] : doc.items()) {
        const Entry* e = FindEntry(key);
        if (!e)
            throw StartupError(source + " names no setting '" + key + "'");
        try {
            e->set(target, value);
        } catch (const StartupError& err) {
            // Adds the source, since the setter knows only the setting; with several sources the
            // message would not tell where the bad value stands.
            throw StartupError(source + ": " + err.what());
        }
    }
}

void SetupSettings::ApplyFile(SettingsTarget target, const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        // Two failures are kept apart: an exception from reading passes on its own message as a
        // StartupError, while an empty result is reported as a file that does not exist. A file
        // with no content goes on to the parser and fails there.
        text = engine::ReadWholeFile(file);
    } catch (const std::exception& e) {
        throw StartupError(e.what());
    }
    if (!text)
        throw StartupError("settings file " + file.string() + " does not exist");
    // With the last argument false the parser returns a discarded value instead of throwing, so
    // bad JSON can be reported under the file's name.
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded())
        throw StartupError("settings file " + file.string() + " is not valid JSON");
    ApplyJson(target, doc, "settings file " + file.string());
}

// Sets one setting from the command line, with the same checks as a file. The row decides how the
// text is read: 7000 for hostPort becomes a number, while true for blockchain stays the text
// "true" and needs no quotes.
void SetupSettings::ApplyText(SettingsTarget target, std::string_view name, std::string_view value) {
    const Entry* e = FindEntry(name);
    if (!e)
        throw StartupError("--set names no setting '" + std::string(name) + "'");
    json v;
    if (e->textIsJson) {
        v = json::parse(value, nullptr, false);
        if (v.is_discarded())
            Fail(std::string(name), "cannot read the value given");  // values may be secrets
    } else {
        v = std::string(value);
    }
    e->set(target, v);
}

// Uses the names that ApplyJson looks up, in table order thanks to ordered_json. A masked dump is
// for reading by people only: given back to ApplyJson, *** would be stored as the value of a
// secret text setting.
std::string SetupSettings::ToJson(SettingsTarget target, bool maskSecrets) {
    ordered_json doc = ordered_json::object();
    for (auto& e : Entries()) {
        ordered_json v = e.get(target);
        // An empty secret is shown as empty, so the output still tells whether one has been set.
        if (maskSecrets && e.secret && v.is_string() && !v.get<std::string>().empty())
            v = "***";
        doc[e.name] = v;
    }
    return doc.dump(4);
}

// Unlike ToJson, this offers no way to show secrets.
std::string SetupSettings::Describe(SettingsTarget target) {
    std::string out;
    std::string_view group;
    for (auto& e : Entries()) {
        // Compares the characters, not the addresses, of the two names. The view starts empty, so
        // the first row also prints its heading.
        if (e.group != group) {
            group = e.group;
            out += "------------" + std::string(group) + "------------\n";
        }
        ordered_json v = e.get(target);
        if (e.secret && v.is_string() && !v.get<std::string>().empty())
            v = "***";
        // dump() writes the value as JSON, so texts appear in quotes, as in sceneToLoad = "Menu",
        // and lists stay on one line.
        out += std::string(e.name) + " = " + v.dump() + "\n";
    }
    return out;
}

// "7000-7010" gives 7000 and 7010, and "7000-7000" is a range of one port. "7000", "7010-7000" and
// "0-10" give nothing.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParsePortRange(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto port = [](std::string_view part) -> std::optional<std::uint16_t> {
        // Wider than a port, so that 65536 and above can be seen and refused before the cast to 16
        // bits.
        unsigned v = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The whole part must be digits: from_chars skips no spaces and stops at the first other
        // character, so the end test refuses "7000 -7010". In "1-2-3" the split is at the first
        // dash, and the second part "2-3" fails the same way.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || v == 0 || v > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(v);
    };
    auto first = port(text.substr(0, dash));
    auto last = port(text.substr(dash + 1));
    if (!first || !last || *first > *last)
        return std::nullopt;
    return std::make_pair(*first, *last);
}
