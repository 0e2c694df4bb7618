/*
 * Keeps one table of rooms under a single mutex and turns changes to it into per-shard queues. A
 * change to a room marks its name in each shard's changed set; a shard later drains its own set,
 * and only then is the room's current state compared with what that shard was last told. Local
 * rooms carry a shard index and remote ones -1, and that sign decides which methods may touch an
 * entry. Store requests and wakers run after the mutex is released. Replies, bot announcements and
 * voice departures wait in per-shard queues until that shard takes them.
 */
#include "server/relay/directory.h"

#include <algorithm>
#include <utility>

#include "protocol/limits.h"

namespace pendrix::relay {

Directory::Directory(size_t maxRooms, int shards)
    : maxRooms_(maxRooms),
      changed_(shards),
      reported_(shards),
      announced_(shards),
      replies_(shards),
      wakers_(shards),
      departures_(shards) {}

Directory::AddResult Directory::Add(const Listing& listing, int shard, bool pending,
                                    const Owner& owner) {
    {
        // The checks that can refuse come before the first counter is raised, so a refused room
        // leaves no trace in the quotas.
        std::lock_guard lock(mutex_);
        // Another node's room too, as last reported: the lobby shows it under that name.
        if (rooms_.count(listing.name) || displaced_.count(listing.name))
            return AddResult::NameTaken;
        if (localRooms_ >= maxRooms_) return AddResult::TooManyRooms;
        if (!owner.address.empty()) {
            // Drops creations that are a minute old or more: at now 100, those made at 40 or
            // earlier go. Only the front is examined, so this relies on now not running backwards
            // between calls.
            while (!made_.empty() && made_.front().first <= owner.now - 60) {
                auto it = madeBy_.find(made_.front().second);
                if (it != madeBy_.end() && --it->second == 0) madeBy_.erase(it);
                made_.pop_front();
            }
            auto held = owned_.find(owner.address);
            if (held != owned_.end() && held->second >= owner.maxRooms)
                return AddResult::TooManyOfOwner;
            auto made = madeBy_.find(owner.address);
            if (made != madeBy_.end() && made->second >= owner.perMinute)
                return AddResult::OwnerTooFast;
            ++owned_[owner.address];
            // Removing a room lowers owned_ but not madeBy_, so creating and closing rooms in
            // quick succession still uses up the minute's allowance.
            ++madeBy_[owner.address];
            made_.emplace_back(owner.now, owner.address);
        }
        Entry& e = rooms_[listing.name];
        e.owner = owner.address;
        e.listing = listing;
        e.shard = shard;
        e.seq = nextSeq_++;
        e.pending = pending;
        // Displaced rooms stay in this count until Remove, because they still run here.
        ++localRooms_;
        UpdateJoinable(e);
        MarkChanged(listing.name);
    }
    return AddResult::Added;
}

void Directory::Confirm(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    // The room may have been removed or displaced by the time the cluster answers; then there is
    // nothing to confirm.
    if (it == rooms_.end() || it->second.shard < 0) return;
    it->second.pending = false;
    UpdateJoinable(it->second);
    MarkChanged(name);
}

void Directory::Update(const Listing& listing, const std::string& consumed) {
    int shard = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(listing.name);
        if (it == rooms_.end() || it->second.shard < 0) {
            // The cluster knows the name as another node's: nothing of this room goes there.
            if (auto d = displaced_.find(listing.name); d != displaced_.end())
                d->second.listing = listing;
            return;
        }
        it->second.listing = listing;
        // Copied out because the entry may be gone once the lock is released, and the request
        // below is submitted without it.
        shard = it->second.shard;
        UpdateJoinable(it->second);
        // A room that is merely full keeps its announcement; only hiding or closing it withdraws
        // the bots.
        if (!listing.visible || !listing.open) SetBots(listing.name, it->second, 0, 0);
        MarkChanged(listing.name);
    }
    if (store_) {
        ClusterRequest r{ClusterRequest::Kind::Update, shard, 0, listing, {}};
        if (!consumed.empty()) r.consumed.push_back(consumed);
        Submit(std::move(r));
    }
}

void Directory::Remove(const std::string& name, bool release) {
    int shard = 0;
    {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(name);
        if (it == rooms_.end() || it->second.shard < 0) {
            // A displaced room gives back its quota and its place in the count, but returns before
            // the Release below, since the name now belongs to another node's room.
            if (auto d = displaced_.find(name); d != displaced_.end()) {
                ForgetOwned(d->second.owner);
                displaced_.erase(d);
                --localRooms_;
            }
            return;
        }
        shard = it->second.shard;
        // joinable_ must lose the room before the entry goes: PickRandom looks its names up with
        // at(), which throws on a missing one.
        joinable_.erase(it->second.seq);
        ForgetOwned(it->second.owner);
        rooms_.erase(it);
        --localRooms_;
        MarkChanged(name);
    }
    if (store_ && release) {
        ClusterRequest r{ClusterRequest::Kind::Release, shard, 0, {}, {}};
        r.listing.name = name;
        Submit(std::move(r));
    }
}

void Directory::ForgetOwned(const std::string& owner) {
    // Rooms without an owner address were never counted, so the lookup finds nothing for them.
    if (auto held = owned_.find(owner); held != owned_.end() && --held->second == 0)
        owned_.erase(held);
}

void Directory::Displace(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    if (it == rooms_.end() || it->second.shard < 0 || it->second.pending) return;
    joinable_.erase(it->second.seq);
    it->second.botsAt = 0;
    it->second.botsBy = 0;
    // The whole entry moves, owner included, so Remove can still settle the quota. The name cannot
    // be in displaced_ already, because Add refuses names found there.
    displaced_.emplace(name, std::move(it->second));
    rooms_.erase(it);
    // Each shard that had listed the room now reports it removed, unless another node's room has
    // taken the name in rooms_ before the shard asks.
    MarkChanged(name);
}

std::optional<int> Directory::ShardOf(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    if (it == rooms_.end() || it->second.shard < 0 || it->second.pending) return std::nullopt;
    return it->second.shard;
}

// Among the joinable rooms with the most players, a random owner's oldest: each address's
// rooms together weigh as much as one room of another, so that a flood of rooms nobody joins
// does not take the random joins.
std::optional<Directory::Pick> Directory::PickRandom() const {
    std::lock_guard lock(mutex_);
    if (joinable_.empty()) return std::nullopt;
    int most = 0;
    for (const auto& [seq, name] : joinable_)
        most = std::max(most, rooms_.at(name).listing.players);
    std::vector<const Entry*> firsts;  // each owner's oldest room with that many players
    // The views point into entries of rooms_, which stay put while the lock is held.
    std::set<std::string_view> owners;
    for (const auto& [seq, name] : joinable_) {
        const Entry& e = rooms_.at(name);
        if (e.listing.players != most) continue;
        // joinable_ runs in creation order, so the first insert for an owner is its oldest room.
        // If A has rooms 1 and 4 and B has room 2, all with the top player count, the candidates
        // are 1 and 2, at equal weight. Rooms without an owner are each a candidate.
        if (e.owner.empty() || owners.insert(e.owner).second) firsts.push_back(&e);
    }
    // One step of a linear congruential generator modulo 2^64. Its low bits repeat with short
    // periods, so the pick uses the high ones.
    pickSeed_ = pickSeed_ * 6364136223846793005ull + 1442695040888963407ull;
    const Entry& e = *firsts[(pickSeed_ >> 33) % firsts.size()];
    return Pick{e.listing.name, e.shard};
}

// Call with the lock held, as the pointers lead into rooms_.
std::vector<const Directory::Entry*> Directory::Fair(std::vector<const Entry*> entries) const {
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    std::unordered_map<std::string_view, size_t> nth;
    std::vector<std::pair<size_t, const Entry*>> ranked;
    // Ranks count an owner's rooms by age over the whole input, whatever their player counts. With
    // equal players, A's rooms 1 and 2 and B's room 3 get ranks 0, 1, 0 and come out as 1, 3, 2;
    // the stable sort keeps age order within a rank.
    for (const Entry* e : entries)
        ranked.emplace_back(e->owner.empty() ? 0 : nth[e->owner]++, e);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second->listing.players != b.second->listing.players)
            return a.second->listing.players > b.second->listing.players;
        return a.first < b.first;
    });
    for (size_t i = 0; i < ranked.size(); ++i)
        entries[i] = ranked[i].second;
    return entries;
}

bool Directory::AddPeer(const std::string& address, size_t max) {
    if (address.empty()) return true;
    std::lock_guard lock(mutex_);
    size_t& n = peers_[address];
    if (n >= max) {
        // The lookup above creates a zero entry for a new address; with max 0 it is taken out
        // again so that refusals do not grow the map.
        if (n == 0) peers_.erase(address);
        return false;
    }
    ++n;
    return true;
}

void Directory::RemovePeer(const std::string& address) {
    if (address.empty()) return;
    std::lock_guard lock(mutex_);
    auto it = peers_.find(address);
    if (it != peers_.end() && --it->second == 0) peers_.erase(it);
}

std::vector<Listing> Directory::TakeChanges(int shard) {
    std::lock_guard lock(mutex_);
    return TakeChangesLocked(shard);
}

void Directory::TakeChangesAndSnapshot(int shard, std::vector<Listing>& changes,
                                       std::vector<Listing>& snapshot) {
    std::lock_guard lock(mutex_);
    // Draining first brings reported_ in line with the rooms visible now. Each path that erases or
    // hides a room marks it changed, so the at() below finds every reported name.
    changes = TakeChangesLocked(shard);
    std::vector<const Entry*> listed;
    for (const auto& name : reported_[shard])
        listed.push_back(&rooms_.at(name));
    // A newcomer sees at most a page: the fair order decides which rooms are on it.
    listed = Fair(std::move(listed));
    // Only the snapshot is cut. reported_ keeps the rooms beyond the page, so their later changes
    // and removals are still sent.
    if (listed.size() > protocol::kMaxListedRooms) listed.resize(protocol::kMaxListedRooms);
    snapshot.clear();
    for (auto* e : listed)
        snapshot.push_back(e->listing);
}

Directory::AnnounceResult Directory::AnnounceBots(const std::string& name, double at, uint64_t by) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    // Another node's room takes its announcements there.
    if (it == rooms_.end() || it->second.shard < 0 || it->second.pending)
        return at > 0 ? AnnounceResult::NoSuchRoom : AnnounceResult::Done;
    if (at > 0 && (!it->second.listing.visible || !it->second.listing.open))
        return AnnounceResult::NotOpen;
    SetBots(name, it->second, at, by);
    return AnnounceResult::Done;
}

void Directory::WithdrawBotsOf(uint64_t by) {
    std::lock_guard lock(mutex_);
    for (auto& [name, e] : rooms_)
        if (e.shard >= 0 && e.botsAt > 0 && e.botsBy == by) SetBots(name, e, 0, 0);
}

double Directory::BotsAt(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(name);
    return it == rooms_.end() ? 0 : it->second.botsAt;
}

std::vector<std::pair<std::string, double>> Directory::TakeAnnouncements(int shard) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& name : announced_[shard]) {
        auto it = rooms_.find(name);
        // Since the name was queued the room may have gone, or been made anew on another shard.
        if (it != rooms_.end() && it->second.shard == shard)
            out.emplace_back(name, it->second.botsAt);
    }
    announced_[shard].clear();
    return out;
}

void Directory::SetBots(const std::string& name, Entry& e, double at, uint64_t by) {
    if (e.shard < 0) return;
    if (e.botsAt == at && e.botsBy == by) return;
    // Nothing was announced and nothing is now, so the shard is not told, even if `by` differs.
    if (e.botsAt == 0 && at == 0) return;
    e.botsAt = at;
    e.botsBy = by;
    announced_[e.shard].insert(name);
}

size_t Directory::rooms() const {
    std::lock_guard lock(mutex_);
    return localRooms_;
}

void Directory::MarkChanged(const std::string& name) {
    // The sets hold names, not states: several changes between two takes merge into one report of
    // the latest state.
    for (auto& set : changed_)
        set.insert(name);
}

// Must follow any change to an entry's listing or pending flag, or random joins would work from
// the old state.
void Directory::UpdateJoinable(const Entry& e) {
    if (e.shard >= 0 && Visible(e))
        joinable_[e.seq] = e.listing.name;
    else
        joinable_.erase(e.seq);
}

std::vector<Listing> Directory::TakeChangesLocked(int shard) {
    std::vector<std::pair<uint64_t, Listing>> out;
    auto& reported = reported_[shard];
    for (const auto& name : changed_[shard]) {
        auto it = rooms_.find(name);
        if (it != rooms_.end() && Visible(it->second)) {
            reported.insert(name);
            out.emplace_back(it->second.seq, it->second.listing);
        } else if (reported.erase(name)) {
            Listing gone;
            gone.name = name;
            gone.removed = true;
            if (it != rooms_.end()) {
                gone = it->second.listing;
                gone.removed = true;
            }
            // A room that merely filled up or was hidden keeps its place by creation order; one
            // that no longer exists has no seq and sorts last.
            out.emplace_back(it != rooms_.end() ? it->second.seq : UINT64_MAX, std::move(gone));
        }
    }
    changed_[shard].clear();
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Listing> listings;
    listings.reserve(out.size());
    for (auto& [seq, l] : out)
        listings.push_back(std::move(l));
    return listings;
}

// ---- the cluster

void Directory::Submit(ClusterRequest request) {
    if (store_) store_->Submit(std::move(request));
}

void Directory::SetWaker(int shard, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wakers_.at(shard) = std::move(wake);
}

std::vector<ClusterReply> Directory::TakeReplies(int shard) {
    std::lock_guard lock(mutex_);
    std::vector<ClusterReply> out;
    // Taking the whole queue leaves it empty, which is what makes the next PushReply wake the
    // shard again.
    out.swap(replies_.at(shard));
    return out;
}

void Directory::PushReply(int shard, ClusterReply reply) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (shard < 0 || shard >= shards()) return;
        // Only the reply that finds the queue empty wakes the shard: three pushed before it takes
        // them cause one wake.
        bool first = replies_[shard].empty();
        replies_[shard].push_back(std::move(reply));
        if (first) wake = wakers_[shard];
    }
    // Called after unlocking, because a waker that came back into the directory would deadlock on
    // the non-recursive mutex.
    if (wake) wake();
}

void Directory::ApplyRemote(const std::string& node, const std::vector<Listing>& rooms) {
    std::lock_guard lock(mutex_);
    std::set<std::string> seen;
    auto& mine = remote_[node];
    for (const auto& l : rooms) {
        // If a name appears twice in one report, the first listing counts.
        if (!seen.insert(l.name).second) continue;
        auto it = rooms_.find(l.name);
        if (it == rooms_.end()) {
            Entry& e = rooms_[l.name];
            e.listing = l;
            e.shard = -1;
            e.seq = nextSeq_++;
            e.node = node;
            mine.insert(l.name);
            MarkChanged(l.name);
        } else if (it->second.shard < 0 && it->second.node == node &&
                   !it->second.listing.SameAs(l)) {
            it->second.listing = l;
            MarkChanged(l.name);
        }
        // A name this node (or another) holds stays theirs: the cluster settles it when the
        // nodes register.
    }
    // Drops what the node reported before but not now: after {a, b}, a report of {b, c} adds c,
    // updates b if it differs and removes a. An empty report also clears the empty set that
    // remote_[node] may have just created.
    DropRemoteLocked(node, seen);
}

void Directory::DropRemote(const std::string& node) {
    std::lock_guard lock(mutex_);
    DropRemoteLocked(node, {});
}

void Directory::DropRemoteLocked(const std::string& node, const std::set<std::string>& keep) {
    auto it = remote_.find(node);
    if (it == remote_.end()) return;
    for (auto name = it->second.begin(); name != it->second.end();) {
        if (keep.count(*name)) {
            ++name;
            continue;
        }
        auto room = rooms_.find(*name);
        // The index alone does not prove ownership, so the entry must still be a remote one of
        // this very node before it is erased.
        if (room != rooms_.end() && room->second.shard < 0 && room->second.node == node) {
            rooms_.erase(room);
            MarkChanged(*name);
        }
        // Comes last because the steps above still read the name through this iterator.
        name = it->second.erase(name);
    }
    if (it->second.empty()) remote_.erase(it);
}

void Directory::ClearRemote() {
    std::lock_guard lock(mutex_);
    // The names are copied first, since DropRemoteLocked erases from remote_ and would invalidate
    // a loop over it.
    std::vector<std::string> nodes;
    for (const auto& [node, names] : remote_)
        nodes.push_back(node);
    for (const auto& node : nodes)
        DropRemoteLocked(node, {});
}

std::vector<Listing> Directory::LocalListings() const {
    std::lock_guard lock(mutex_);
    std::vector<const Entry*> local;
    // Full and hidden rooms are included, as they hold their names too; displaced ones are not in
    // rooms_ and so stay out.
    for (const auto& [name, e] : rooms_)
        if (e.shard >= 0 && !e.pending) local.push_back(&e);
    std::sort(local.begin(), local.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    std::vector<Listing> out;
    for (auto* e : local)
        out.push_back(e->listing);
    return out;
}

void Directory::AddMember(const std::string& key, int32_t actor) {
    std::lock_guard lock(mutex_);
    members_[key].insert(actor);
}

void Directory::RemoveMember(const std::string& key, int32_t actor, int voiceShard) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        auto it = members_.find(key);
        // Only an actual removal goes further, so a repeated call queues no second departure.
        if (it == members_.end() || it->second.erase(actor) == 0) return;
        if (it->second.empty()) members_.erase(it);
        // The membership has ended by this point even when there is no voice shard to tell.
        if (voiceShard < 0 || voiceShard >= shards()) return;
        departures_[voiceShard].emplace_back(key, actor);
        wake = wakers_[voiceShard];
    }
    if (wake) wake();
}

Directory::Membership Directory::MemberOf(const std::string& key, const std::string& room,
                                          int32_t actor) const {
    std::lock_guard lock(mutex_);
    // The key vanishes with its last member, so for an emptied room the answer depends on the name
    // check below: NotMember while a local room has the name, otherwise Unknown.
    if (auto it = members_.find(key); it != members_.end())
        return it->second.count(actor) ? Membership::Member : Membership::NotMember;
    // A room of that name lives here, but not the one the pass was for: an earlier one.
    if (auto it = rooms_.find(room); it != rooms_.end() && it->second.shard >= 0)
        return Membership::NotMember;
    return Membership::Unknown;
}

std::vector<std::pair<std::string, int32_t>> Directory::TakeDepartures(int shard) {
    std::lock_guard lock(mutex_);
    return std::exchange(departures_[shard], {});
}

}  // namespace pendrix::relay
