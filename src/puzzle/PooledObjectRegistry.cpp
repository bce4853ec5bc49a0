/*
 * Keeps the records in a linked list, whose nodes stay where they are, and lays maps over it for
 * the look-ups. Add, Remove and Update take the lock and let Index and Unindex bring the maps in
 * line, each raising the generation. Look-ups of several records hand out fresh lists of pointers,
 * and an object that had no id when its record was indexed is picked up by a later ByObjectId.
 */
#include "puzzle/PooledObjectRegistry.h"

#include <algorithm>

namespace {

// Keeps a per-key list in arrival order when a record joins it late (a player seated into a match).
template <class N>
void InsertBySeq(std::vector<N*>& list, N* node) {
    // Binary search by arrival number: into a list with 3, 7 and 9, a record numbered 5 goes
    // before the 7. A new record has the highest number and lands at the end.
    auto pos = std::upper_bound(list.begin(), list.end(), node, [](N* a, N* b) { return a->seq < b->seq; });
    list.insert(pos, node);
}

template <class N>
void Erase(std::vector<N*>& list, N* node) {
    list.erase(std::remove(list.begin(), list.end(), node), list.end());
}

template <class Map, class Key>
std::vector<PooledObject*> RecordsAt(const Map& map, const Key& key) {
    std::vector<PooledObject*> out;
    auto it = map.find(key);
    if (it == map.end())
        return out;
    out.reserve(it->second.size());
    for (auto* n : it->second)
        out.push_back(&n->record);
    return out;
}

bool IsSeat(PoolObjectTypes t) {
    return t == PoolObjectTypes::Player || t == PoolObjectTypes::Agent;
}

}  // namespace

PooledObjectRegistry::PooledObjectRegistry(ObjectIdOf idOf) : idOf_(std::move(idOf)) {}

PooledObjectRegistry::Iter PooledObjectRegistry::Find(const PooledObject* record) const {
    // The pointer serves only as a key and is not dereferenced; end() stands for a record the
    // registry does not hold.
    auto it = byAddress_.find(record);
    return it == byAddress_.end() ? const_cast<std::list<Node>&>(records_).end() : it->second;
}

void PooledObjectRegistry::Index(Iter it) {
    ++generation_;
    Node* n = &*it;
    InsertBySeq(byMatch_[n->record.matchId], n);
    if (n->record.ownerId)
        InsertBySeq(byOwner_[n->record.ownerId], n);
    if (n->record.type == PoolObjectTypes::Player)
        InsertBySeq(seatsByClient_[n->record.clientId], n);
    // A record without an object gets the empty id and does not wait; one whose object has no id
    // yet waits for IndexNewObjectIds.
    n->objectId = n->record.networkObject ? idOf_(*n->record.networkObject) : ObjectId{};
    if (n->objectId)
        byObjectId_[n->objectId] = n;
    else if (n->record.networkObject)
        awaitingObjectId_.insert(n);
}

void PooledObjectRegistry::IndexNewObjectIds() const {
    for (auto it = awaitingObjectId_.begin(); it != awaitingObjectId_.end();) {
        Node* n = *it;
        n->objectId = idOf_(*n->record.networkObject);
        if (!n->objectId) {
            ++it;
            continue;
        }
        byObjectId_[n->objectId] = n;
        it = awaitingObjectId_.erase(it);
    }
}

// Needs the fields exactly as Index saw them, since they are the keys to look under; a list that
// runs empty is dropped with its key.
void PooledObjectRegistry::Unindex(Iter it) {
    ++generation_;
    Node* n = &*it;
    auto dropFrom = [&](auto& map, const auto& key) {
        auto m = map.find(key);
        if (m == map.end())
            return;
        Erase(m->second, n);
        if (m->second.empty())
            map.erase(m);
    };
    dropFrom(byMatch_, n->record.matchId);
    if (n->record.ownerId)
        dropFrom(byOwner_, n->record.ownerId);
    if (n->record.type == PoolObjectTypes::Player)
        dropFrom(seatsByClient_, n->record.clientId);
    if (n->objectId) {
        auto o = byObjectId_.find(n->objectId);
        // Another record may have taken over this id since, and its entry must stay.
        if (o != byObjectId_.end() && o->second == n)
            byObjectId_.erase(o);
    }
    awaitingObjectId_.erase(n);
}

PooledObject* PooledObjectRegistry::Add(PooledObject record) {
    std::lock_guard guard(lock_);
    // A seat that is already there is returned unchanged, so adding it twice keeps one record and
    // one place in the order.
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
    Unindex(it);
    byAddress_.erase(&it->record);
    records_.erase(it);
}

void PooledObjectRegistry::RemoveClient(ClientId client) {
    std::lock_guard guard(lock_);
    for (PooledObject* seat : SeatsOf(client)) {
        // Copied first, because Remove frees the record that seat points to.
        const ObjectId owner = seat->ownerId;
        Remove(seat);
        if (owner) {
            for (PooledObject* owned : ByOwner(owner))
                Remove(owned);
        }
    }
}

std::vector<PooledObject*> PooledObjectRegistry::ByOwner(ObjectId ownerId) const {
    return RecordsAt(byOwner_, ownerId);
}

std::vector<PooledObject*> PooledObjectRegistry::SeatsOf(ClientId client) const {
    return RecordsAt(seatsByClient_, client);
}

void PooledObjectRegistry::Update(PooledObject* record, const std::function<void(PooledObject&)>& change) {
    std::lock_guard guard(lock_);
    Iter it = Find(record);
    if (it == records_.end())
        return;
    // Out under the old keys, changed, back in under the new ones. The arrival number is kept, so
    // a player seated from the queue still stands before those who came later.
    Unindex(it);
    change(it->record);
    Index(it);
}

void PooledObjectRegistry::SetSpawned(ObjectId networkObjectId, bool spawned) {
    std::lock_guard guard(lock_);
    // No index is keyed by spawned, so it is set in place and the generation stays.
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
                                        ClientId clientId) const {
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
    return RecordsAt(byMatch_, matchId);
}

PooledObject* PooledObjectRegistry::ByObjectId(ObjectId networkObjectId) const {
    auto it = byObjectId_.find(networkObjectId);
    // A miss may only mean that the object got its id after its record was indexed, so the waiting
    // objects are asked again before the answer is null.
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
