/*
 * Stores the pooled object records in arrival order and finds them by address, match, client or
 * owner id, and network object id. The records live in list nodes, so a pointer handed out stays
 * valid until that record is removed. The indexes are built from the record's own fields by Index
 * and taken down by Unindex, so a field used as a key has to be changed through Update. Lookups by
 * match or non-zero id return fresh vectors in arrival order. Adding, removing and updating are
 * done under lock_.
 */
#include "server/PooledObjectRegistry.h"

#include <algorithm>

namespace {

// Keeps a per-key list in arrival order when a record joins it late (a player seated into a match).
template <class N>
void InsertBySeq(std::vector<N*>& list, N* node) {
    // A new record has the highest number and lands at the end. A record numbered 7 that joins a
    // list of 2, 5 and 9 goes in before the 9.
    auto pos = std::upper_bound(list.begin(), list.end(), node, [](N* a, N* b) { return a->seq < b->seq; });
    list.insert(pos, node);
}

template <class N>
void Erase(std::vector<N*>& list, N* node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

bool IsSeat(PoolObjectTypes t) {
    return t == PoolObjectTypes::Player || t == PoolObjectTypes::Agent;
}

}  // namespace

PooledObjectRegistry::PooledObjectRegistry(ObjectIdOf idOf) : idOf_(std::move(idOf)) {}

PooledObjectRegistry::Iter PooledObjectRegistry::Find(const PooledObject* record) const {
    // The address serves only as a key and is not dereferenced, so a pointer to a removed record
    // simply yields the end iterator.
    auto it = byAddress_.find(record);
    return it == byAddress_.end() ? const_cast<std::list<Node>&>(records_).end() : it->second;
}

void PooledObjectRegistry::Index(Iter it) {
    Node* n = &*it;
    InsertBySeq(byMatch_[n->record.matchId], n);
    if (n->record.clientId != 0)
        InsertBySeq(byClientOrOwner_[n->record.clientId], n);
    // A record whose client and owner id are equal is entered once. With 7 for both, a second
    // entry would make a lookup of 7 return it twice.
    if (n->record.ownerId != 0 && n->record.ownerId != n->record.clientId) {
        InsertBySeq(byClientOrOwner_[n->record.ownerId], n);
    }
    // An id of 0 means the network object has none yet. Such a record waits in awaitingObjectId_
    // until a lookup finds that the id has been given.
    n->objectId = n->record.networkObject ? idOf_(*n->record.networkObject) : 0;
    if (n->objectId != 0)
        byObjectId_[n->objectId] = n;
    else if (n->record.networkObject)
        awaitingObjectId_.insert(n);
}

// Gives the waiting records another chance to be indexed; those whose id is still 0 stay in the
// set.
void PooledObjectRegistry::IndexNewObjectIds() const {
    for (auto it = awaitingObjectId_.begin(); it != awaitingObjectId_.end();) {
        Node* n = *it;
        n->objectId = idOf_(*n->record.networkObject);
        if (n->objectId == 0) {
            ++it;
            continue;
        }
        byObjectId_[n->objectId] = n;
        it = awaitingObjectId_.erase(it);
    }
}

// Must see the same key fields that Index saw, or entries would remain under the old keys. The
// object id comes from the node's stored copy, not from the object, which may report another by
// now.
void PooledObjectRegistry::Unindex(Iter it) {
    Node* n = &*it;
    auto dropFrom = [&](auto& map, const auto& key) {
        auto m = map.find(key);
        if (m == map.end())
            return;
        Erase(m->second, n);
        // Emptied lists are dropped, so ended matches and departed clients leave no keys behind.
        if (m->second.empty())
            map.erase(m);
    };
    dropFrom(byMatch_, n->record.matchId);
    if (n->record.clientId != 0)
        dropFrom(byClientOrOwner_, n->record.clientId);
    if (n->record.ownerId != 0 && n->record.ownerId != n->record.clientId)
        dropFrom(byClientOrOwner_, n->record.ownerId);
    if (n->objectId != 0) {
        auto o = byObjectId_.find(n->objectId);
        // Another record may have been indexed under the same object id since; its entry must
        // stay.
        if (o != byObjectId_.end() && o->second == n)
            byObjectId_.erase(o);
    }
    awaitingObjectId_.erase(n);
}

PooledObject* PooledObjectRegistry::Add(PooledObject record) {
    std::lock_guard guard(lock_);
    // A seat is unique by type, match, owner and client: adding it again returns the existing
    // record and discards the new one. Other types are always appended.
    if (IsSeat(record.type)) {
        for (PooledObject* r : Get(record.type, record.matchId)) {
            if (r->ownerId == record.ownerId && r->clientId == record.clientId)
                return r;
        }
    }
    records_.push_back(Node{std::move(record), ++nextSeq_});
    Iter it = std::prev(records_.end());
    byAddress_[&it->record] = it;
    Index(it);
    return &it->record;
}

void PooledObjectRegistry::Remove(const PooledObject* record) {
    std::lock_guard guard(lock_);
    Iter it = Find(record);
    if (it == records_.end())
        return;
    // The node is destroyed last, because both index steps still read it.
    Unindex(it);
    byAddress_.erase(&it->record);
    records_.erase(it);
}

void PooledObjectRegistry::RemoveByClient(std::uint64_t id) {
    std::lock_guard guard(lock_);
    // Walks a copy of the index list, since each Remove shrinks or erases the original.
    for (PooledObject* r : ByClientOrOwner(id))
        Remove(r);
}

std::vector<PooledObject*> PooledObjectRegistry::ByClientOrOwner(std::uint64_t id) const {
    std::vector<PooledObject*> out;
    if (id == 0) {
        // Id 0 is the host's own client and the client id of every agent, board and piece: not indexed.
        for (auto& n : records_) {
            if (n.record.clientId == 0 || n.record.ownerId == 0)
                out.push_back(const_cast<PooledObject*>(&n.record));
        }
        return out;
    }
    auto it = byClientOrOwner_.find(id);
    if (it == byClientOrOwner_.end())
        return out;
    for (Node* n : it->second)
        out.push_back(&n->record);
    return out;
}

void PooledObjectRegistry::Update(PooledObject* record, const std::function<void(PooledObject&)>& change) {
    std::lock_guard guard(lock_);
    Iter it = Find(record);
    if (it == records_.end())
        return;
    // Unindexed under the old keys, changed, then indexed under the new ones. The arrival number
    // is kept, so a player moved from the queue into a match takes his place by arrival there.
    Unindex(it);
    change(it->record);
    Index(it);
}

void PooledObjectRegistry::SetSpawned(std::uint64_t networkObjectId, bool spawned) {
    std::lock_guard guard(lock_);
    if (PooledObject* r = ByObjectId(networkObjectId))
        r->spawned = spawned;
}

std::vector<PooledObject*> PooledObjectRegistry::Get(PoolObjectTypes type, const std::string& matchId) const {
    std::vector<PooledObject*> out;
    auto it = byMatch_.find(matchId);
    if (it == byMatch_.end())
        return out;
    for (Node* n : it->second) {
        if (n->record.type == type)
            out.push_back(&n->record);
    }
    return out;
}

PooledObject* PooledObjectRegistry::Get(PoolObjectTypes type, const std::string& matchId,
                                        std::uint64_t clientId) const {
    auto it = byMatch_.find(matchId);
    if (it == byMatch_.end())
        return nullptr;
    for (Node* n : it->second) {
        if (n->record.type == type && n->record.clientId == clientId)
            return &n->record;
    }
    return nullptr;
}

std::vector<PooledObject*> PooledObjectRegistry::InMatch(const std::string& matchId) const {
    std::vector<PooledObject*> out;
    auto it = byMatch_.find(matchId);
    if (it == byMatch_.end())
        return out;
    for (Node* n : it->second)
        out.push_back(&n->record);
    return out;
}

PooledObject* PooledObjectRegistry::ByObjectId(std::uint64_t networkObjectId) const {
    auto it = byObjectId_.find(networkObjectId);
    // The waiting records are tried only after a miss, so a lookup of an indexed id costs no extra
    // pass.
    if (it == byObjectId_.end() && !awaitingObjectId_.empty()) {
        IndexNewObjectIds();
        it = byObjectId_.find(networkObjectId);
    }
    return it == byObjectId_.end() ? nullptr : &it->second->record;
}

std::vector<PooledObject*> PooledObjectRegistry::All() const {
    std::vector<PooledObject*> out;
    out.reserve(records_.size());
    for (auto& n : records_)
        out.push_back(const_cast<PooledObject*>(&n.record));
    return out;
}
