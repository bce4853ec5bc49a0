#pragma once
// Worlds with what a board needs around it and nothing more: a match context of the tests' own (the
// registry, the boards, the matches and the level's mode) and seats that only answer what a board asks
// of them, so the board tests stand on puzzle/ alone.

#include "BoardSetUp.h"

#include "puzzle/BoardSeat.h"
#include "puzzle/PuzzLayout.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleAudioInformation.h"
#include "puzzle/PuzzleTemplates.h"

#include <engine/Component.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkManager.h>
#include <net/NetworkVariable.h>

#include "support/NetHarness.h"

#include <algorithm>
#include <deque>
#include <iterator>

namespace puzzle_test {

using Mode = Korvel::GameManager::Mode;

// Match management reduced to what boards and pieces ask of it.
class TestMatches : public engine::Component, public MatchContext {
  public:
    Mode mode = Mode::NORMAL;
    Korvel::GameManager::TrainingMode trainingMode = Korvel::GameManager::TrainingMode::DISABLED;
    std::int32_t serverPvP = 2;
    // Stays null unless SetUpWorld finds a point table.
    std::shared_ptr<PuzzScriptable> puzzlePoints;
    std::shared_ptr<PuzzleAudioInformation> audioInformation;
    // A deque, because adding a match at the end leaves references to the earlier ones valid. A
    // MatchRig hands its base a reference to an element of it.
    std::deque<Match> matches;
    // Each message shown on the canvas, in order, for tests to read. The message type is dropped.
    std::vector<std::string> canvasLines;

    // The registry is told how to read an object's id by this function, so it needs no other link
    // to the network layer.
    TestMatches() : registry_([](const net::NetworkObject& o) { return ObjectId{o.NetworkObjectId()}; }) {}
    void Awake() override { world().SetShared<MatchContext>(this); }
    // Withdraws this object as the shared context when it is destroyed, so the world is not left
    // pointing at it.
    void OnDestroy() override { world().ClearShared<MatchContext>(this); }

    PooledObjectRegistry& pooledObjects() override { return registry_; }
    std::recursive_mutex& pooledObjectLock() override { return registry_.lock(); }
    PooledObject* AddPooledObject(PooledObject record) override { return registry_.Add(std::move(record)); }
    void RemovePooledObject(const PooledObject* record) override { registry_.Remove(record); }
    void RemoveNetworkObject(PooledObject* record) override {
        // A null record is ignored, so callers may pass the result of a failed lookup.
        if (!record)
            return;
        net::NetworkObject* o = record->networkObject;
        // Only the server despawns, and a player's root is left spawned. On clients and for
        // players the call comes down to removing the record.
        if (IsServer() && record->type != PoolObjectTypes::Player && o && o->IsSpawned())
            o->Despawn(true);
        // The object pointer was read and used above, because the record is gone after this.
        registry_.Remove(record);
    }
    void SpawnedPooledObject(ObjectId spawnedId, bool spawned) override {
        registry_.SetSpawned(spawnedId, spawned);
    }
    std::vector<PooledObject*> GetPooledObjects(PoolObjectTypes type,
                                                const std::string& matchId) const override {
        return registry_.Get(type, matchId);
    }
    PooledObject* GetPooledObject(PoolObjectTypes type, const std::string& matchId,
                                  ClientId clientId) const override {
        return registry_.Get(type, matchId, clientId);
    }
    std::vector<std::uint64_t> GetClientRpcParams(const std::string& matchId) const override {
        std::vector<std::uint64_t> ids;
        // Agents count as well as players, and ids that occur twice are not merged.
        for (PooledObject* r : registry_.InMatch(matchId))
            if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent)
                ids.push_back(r->clientId.value());
        return ids;
    }
    Puzzle* GetPuzzle(const std::string& matchId, ObjectId ownerId,
                      const net::FixedString32& puzzlePrefabId) override {
        // Owner, match and prefab must all agree, and the first registered board that fits is
        // returned.
        for (Puzzle* b : boards_)
            if (b->puzzleOwnerId.Value() == ownerId.value() && b->matchId.Value().str() == matchId &&
                b->puzzlePrefabId.Value() == puzzlePrefabId)
                return b;
        return nullptr;
    }
    Puzzle* GetPuzzle(const net::FixedString64& matchId, ObjectId ownerId) override {
        // Without a prefab id, an owner with several boards in the match gets the one registered
        // first.
        for (Puzzle* b : boards_)
            if (b->puzzleOwnerId.Value() == ownerId.value() && b->matchId.Value() == matchId)
                return b;
        return nullptr;
    }
    std::uint64_t BoardsGeneration() const override { return boardsGeneration_; }
    void RegisterBoard(Puzzle& board) override {
        // A board registered twice is listed once, but the generation goes up each time. A caller
        // that caches boards can compare generations to see that its cache is stale.
        if (std::find(boards_.begin(), boards_.end(), &board) == boards_.end())
            boards_.push_back(&board);
        ++boardsGeneration_;
    }
    void UnregisterBoard(Puzzle& board) override {
        std::erase(boards_, &board);
        ++boardsGeneration_;
        // The matches hold plain pointers to boards too, so the board is taken out of each of them
        // and none is left dangling.
        for (Match& m : matches)
            std::erase(m.puzzle, &board);
    }
    // Returns a pointer into matches, or null for an unknown id.
    Match* FindMatch(const std::string& matchId) override {
        for (Match& m : matches)
            if (m.matchId == matchId)
                return &m;
        return nullptr;
    }
    // Every match of the tests is under way.
    Match* RunningMatch(const std::string& matchId) override { return FindMatch(matchId); }
    Mode LevelMode() const override { return mode; }
    Korvel::GameManager::TrainingMode LevelTrainingMode() const override { return trainingMode; }
    std::int32_t ServerPvP() const override { return serverPvP; }
    const std::shared_ptr<PuzzScriptable>& PuzzlePoints() const override { return puzzlePoints; }
    void DisplayCanvasMessage(const std::string& message, CanvasMessageType) override {
        canvasLines.push_back(message);
    }
    const std::shared_ptr<PuzzleAudioInformation>& AudioInformation() const override {
        return audioInformation;
    }
    void RemovePlayerFromQueue(ClientId) override {}
    void SetCursorLock(Korvel::CursorLockMode) override {}

    // A game server shows a match's objects only to its players, once they are seated.
    void ShowMatchToItsPlayers(const std::string& matchId) {
        // Nothing to do on a client or a host, nor without a network manager: only a dedicated
        // server goes on.
        net::NetworkManager* manager = net::NetworkManager::Of(world());
        if (!manager || !manager->IsServer() || manager->IsHost())
            return;
        for (PooledObject* player : GetPooledObjects(PoolObjectTypes::Player, matchId)) {
            for (PooledObject* r : registry_.InMatch(matchId)) {
                net::NetworkObject* o = r->networkObject;
                // Objects that the player already sees are skipped, so the call can be repeated
                // after more objects are spawned.
                if (o && o->IsSpawned() && !o->IsNetworkVisibleTo(player->clientId.value()))
                    o->NetworkShow(player->clientId.value());
            }
        }
    }

  private:
    bool IsServer() const {
        // A world with no network manager counts as not being the server.
        const net::NetworkManager* manager = net::NetworkManager::Of(world());
        return manager && manager->IsServer();
    }
    PooledObjectRegistry registry_;
    // Plain pointers that do not own the boards. RegisterBoard and UnregisterBoard keep the list
    // in step with them.
    std::vector<Puzzle*> boards_;
    std::uint64_t boardsGeneration_ = 0;
};

// A seat that plays a board: its root, controller and deck in one. The match id and colour are written by
// the server and reach every client's copy.
class TestSeat : public net::NetworkComponent, public SeatRoot, public BoardSeat, public SeatDeck {
  public:
    net::NetworkVariable<net::FixedString128> matchId{this};
    net::NetworkVariable<engine::Color> colour{this, engine::Color::clear()};
    bool agent = false;
    float speed = 10;
    std::vector<PuzzlePiece*> deck;
    // Counts the requests to deal. The seat does not fill its deck on such a request, so a test
    // can check how often a board asked.
    int deals = 0;

    // The interface asks for a changeable seat from a const method, hence the cast. The seat is
    // its own controller, and Deck does the same.
    BoardSeat* ActiveSeat() const override { return const_cast<TestSeat*>(this); }
    std::string SeatMatchId() const override { return matchId.Value().str(); }
    float MoveSpeed() override { return speed; }
    bool IsAgentSeat() const override { return agent; }
    engine::Color SeatColor() const override { return colour.Value(); }
    SeatDeck* Deck() const override { return const_cast<TestSeat*>(this); }
    void InitPuzzlePieceSelector(const std::string&) override { ++deals; }
    void ResetPuzzlePieceSelector() override { deck.clear(); }
    void AddToDeck(PuzzlePiece& piece) override {
        // A piece enters the deck once, however often it is added.
        if (!Contains(&piece))
            deck.push_back(&piece);
    }
    bool Contains(const PuzzlePiece* piece) const {
        return std::find(deck.begin(), deck.end(), piece) != deck.end();
    }
};

// Seat colours of the tests: any distinct ones will do.
inline engine::Color SeatColour(size_t seat) {
    // Four colours, reused in turn: seat 5 gets colours[1]. Matches with up to four seats
    // therefore have distinct ones.
    static const engine::Color colours[] = {
        {0.9f, 0.1f, 0.1f, 1}, {0.1f, 0.3f, 0.9f, 1}, {0.1f, 0.8f, 0.2f, 1}, {0.8f, 0.8f, 0.1f, 1}};
    return colours[seat % std::size(colours)];
}

inline void SetUpWorld(engine::World& w) {
    auto templates = RegisterPuzzleTemplates(w);
    // The root's template joins the board templates, so the pool set up below is given it too.
    templates.push_back(&w.templates().Register(kRootTemplate, [](engine::GameObject& o) {
        o.AddComponent<net::NetworkObject>();
        o.AddComponent<TestSeat>();
    }));
    engine::GameObject& managers = w.CreateObject("Managers");
    // Kept inactive while its components are added and filled in, then activated at the end, so
    // they start with the templates and the point table in place.
    managers.SetActive(false);
    auto& levels = managers.AddComponent<TestMatches>();
    managers.AddComponent<ScoreManager>();
    managers.AddComponent<ObjectPool>().objectsToPool = templates;
    // When no table is found under the resource root, the points stay null and the rest of the
    // set-up goes on.
    if (auto table = puzzle::LoadPointTable(w.resourceRoot()))
        levels.puzzlePoints = std::make_shared<PuzzScriptable>(*table);
    managers.SetActive(true);
}

inline TestMatches& MatchesOf(engine::World& w) {
    // The cast holds only for a world prepared by SetUpWorld, where the shared context is a
    // TestMatches.
    return *static_cast<TestMatches*>(MatchContext::Of(w));
}

class MatchRig : public MatchRigBase {
  public:
    // Adds an empty match to the server's list and hands it to the base. The mode belongs to the
    // whole level, so a second rig on the same world changes it for the first one too.
    MatchRig(engine::World& server, Mode mode)
        : MatchRigBase(server, MatchesOf(server).matches.emplace_back()) {
        levels().mode = mode;
    }
    TestMatches& levels() { return MatchesOf(w_); }

    // clientId 0 seats an agent.
    Owner& Seat(std::uint64_t clientId = 0, float agentSpeed = 10) {
        // The seat's values are written before AddSeat is called, so the match id, colour and
        // agent flag are in place by then.
        net::NetworkObject& root = TakeRoot();
        auto* seat = root.gameObject().GetComponent<TestSeat>();
        seat->matchId = net::FixedString128(match_->matchId);
        // The count is read before this seat is added, so the first owner gets colour 0 and the
        // second colour 1.
        seat->colour = SeatColour(owners_.size());
        seat->agent = clientId == 0;
        // Set for players as well, not only for agents; without an argument it is 10.
        seat->speed = agentSpeed;
        return AddSeat(root, clientId);
    }
};

inline TestSeat& SeatOf(const Owner& o) {
    // Needs an owner whose root was made from the template with a TestSeat, as the result is used
    // without a null check.
    return *o.root->gameObject().GetComponent<TestSeat>();
}

}  // namespace puzzle_test
