#pragma once
// The registry of every networked object that belongs to a match: records in arrival order (which is the
// order of the queue), indexed by match and kind, by owner, by the client of each player seat and by
// network object id, so that a server with tens of thousands of records answers every look-up in the time
// its match takes.
//
// Records live until removed and keep their address. Callers read them freely but change the indexed
// fields (matchId, clientId, ownerId, type, networkObject) only through Update, which re-indexes.
//
// A client reaches records only through its seats: the Player records whose client id is his. What a seat
// owns (its board, its pieces) is found by the seat's owner id. Client ids and owner ids are different
// kinds of number and never compared with each other.

#include "puzzle/PooledObject.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PooledObjectRegistry {
  public:
    // The id of a record's object, for the index; the game supplies it from the networking layer.
    using ObjectIdOf = std::function<ObjectId(const net::NetworkObject&)>;
    explicit PooledObjectRegistry(ObjectIdOf idOf);

    // Boards and pieces are always added; a Player or Agent only if no record has the same type, matchId,
    // ownerId and clientId. Returns the stored record, or the one that was already there.
    PooledObject* Add(PooledObject record);
    void Remove(const PooledObject* record);
    // Every seat of the client and every record its seats own, in any match or the queue.
    void RemoveClient(ClientId client);
    // Changes a record and re-indexes it.
    void Update(PooledObject* record, const std::function<void(PooledObject&)>& change);
    // Sets `spawned` of the record whose object has the id; nothing when no record has.
    void SetSpawned(ObjectId networkObjectId, bool spawned);

    std::vector<PooledObject*> Get(PoolObjectTypes type, const std::string& matchId) const;
    PooledObject* Get(PoolObjectTypes type, const std::string& matchId, ClientId clientId) const;
    // Every record of the match, any kind, in arrival order.
    std::vector<PooledObject*> InMatch(const std::string& matchId) const;
    PooledObject* ByObjectId(ObjectId networkObjectId) const;
    // The records whose ownerId is the id: a seat and the board and pieces it owns, in arrival order.
    std::vector<PooledObject*> ByOwner(ObjectId ownerId) const;
    // The Player records of the client, in arrival order.
    std::vector<PooledObject*> SeatsOf(ClientId client) const;
    // Every record in arrival order.
    std::vector<PooledObject*> All() const;
    size_t size() const { return records_.size(); }
    // Counts changes of what the look-ups answer (records added, removed or re-indexed): a record found
    // earlier is still the answer while the generation is unchanged, so a holder need not look again.
    std::uint64_t generation() const { return generation_; }

    // Serialises changes; look-ups read without it. Recursive, since removal by client removes record
    // by record under the same lock.
    std::recursive_mutex& lock() { return lock_; }

  private:
    struct Node {
        PooledObject record;
        std::uint64_t seq;
        ObjectId objectId;  // as indexed
    };
    using Iter = std::list<Node>::iterator;

    void Index(Iter it);
    void Unindex(Iter it);
    Iter Find(const PooledObject* record) const;

    ObjectIdOf idOf_;
    std::list<Node> records_;
    std::unordered_map<const PooledObject*, Iter> byAddress_;
    std::uint64_t nextSeq_ = 0;
    std::uint64_t generation_ = 0;
    // Per match: the records of each kind, in arrival order.
    std::unordered_map<std::string, std::vector<Node*>> byMatch_;
    std::unordered_map<ObjectId, std::vector<Node*>> byOwner_;
    std::unordered_map<ClientId, std::vector<Node*>> seatsByClient_;
    // Objects get their id when spawned, mostly after they were registered: those are indexed by id at
    // the first look-up that misses. Only not yet spawned objects wait here, so the catch-up is small.
    void IndexNewObjectIds() const;
    mutable std::unordered_map<ObjectId, Node*> byObjectId_;
    mutable std::unordered_set<Node*> awaitingObjectId_;
    mutable std::recursive_mutex lock_;
};
