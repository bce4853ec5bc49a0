/*
 * Stores account data through a single SQLite connection, guarded by a recursive mutex and a
 * transaction depth that live together in Impl. A public operation takes the mutex, opens a
 * Transaction if it writes, runs Statements with bound values and commits once its result is
 * known. Transactions nest by counting: the outermost issues BEGIN and COMMIT, and inner ones only
 * move the depth. That is how operations called on the same thread during an Event become part of
 * it. A failing statement throws StoreError, which unwinds through the open Transaction or Event.
 */
#include "AccountStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace backend_server {
namespace {

// How long SQLite retries when another connection holds the database lock before the statement
// fails. Threads sharing this store queue at its mutex instead.
constexpr int kBusyTimeoutMs = 5000;

// Run on every open, so each statement must tolerate what already exists. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach older databases. Amounts are TEXT
// because wei outgrows a 64-bit integer at about 9.2 ether (9.2e18 wei). A redemption is open
// while closed is NULL.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    address TEXT PRIMARY KEY,
    balance TEXT NOT NULL,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS ledger (
    id INTEGER PRIMARY KEY,
    time INTEGER NOT NULL,
    event TEXT NOT NULL,
    address TEXT NOT NULL,
    old TEXT NOT NULL,
    new TEXT NOT NULL,
    peer TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS signatures (
    transaction_id TEXT PRIMARY KEY,
    message TEXT NOT NULL,
    address TEXT NOT NULL DEFAULT '',
    signature TEXT NOT NULL DEFAULT '',
    shown INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS signatures_shown ON signatures (shown);
CREATE TABLE IF NOT EXISTS redemptions (
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL,
    amount TEXT NOT NULL,
    opened INTEGER NOT NULL,
    closed INTEGER
);
CREATE INDEX IF NOT EXISTS redemptions_address ON redemptions (address, closed);
CREATE TABLE IF NOT EXISTS rewards (
    id TEXT PRIMARY KEY,
    address TEXT NOT NULL,
    time INTEGER NOT NULL
);
)sql";

// Must name the same tables as kSchema; CountRows refuses a table left out here.
constexpr std::array<std::string_view, 5> kTables = {"accounts", "ledger", "signatures", "redemptions",
                                                     "rewards"};

// One prepared statement, finalised when it goes out of scope. Values are bound, never spliced.
class Statement {
  public:
    // When preparation fails SQLite leaves the handle null, so throwing here leaks nothing
    // although the destructor will not run.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Indexes start at 1, matching ?1 in the SQL. SQLITE_TRANSIENT makes SQLite copy the text, so
    // the string may die before Step. Returning the statement allows chained binds.
    Statement& Bind(int index, const std::string& text) {
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while a row is there.
    bool Step() {
        // An INSERT, UPDATE or DELETE without returned rows does all its work in this one call and
        // ends with SQLITE_DONE, so writers can ignore the result.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw StoreError(std::string("statement failed: ") + sqlite3_errmsg(db_));
    }
    // Columns count from 0, unlike bind indexes. The text is fetched before its length so that the
    // byte count refers to that same text form, and it is copied because SQLite's pointer is valid
    // only until the next step or finalise. NULL reads as an empty string.
    std::string Text(int column) const {
        const auto* p = sqlite3_column_text(stmt_, column);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column))
                 : std::string();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    void Check(int rc) const {
        if (rc != SQLITE_OK)
            throw StoreError(std::string("cannot bind value: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied and freed before the throw.
        std::string what = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("database statement failed: " + what);
    }
}

}  // namespace

struct AccountStore::Impl {
    sqlite3* db = nullptr;
    // Recursive: an operation runs inside the event that holds the lock.
    std::recursive_mutex mutex;
    // Read and changed only with the mutex held. Example: an Event makes it 1, SetBalance inside
    // raises it to 2, and its Commit returns it to 1 without touching the database; Event::Commit
    // then finds 1 and issues the real COMMIT.
    int depth = 0;  // open transactions: the outermost one begins and commits
};

namespace {

// BEGIN IMMEDIATE ... COMMIT, or a part of the transaction already open; rolled back when the outermost
// one is left without a commit (an exception).
class Transaction {
  public:
    // The caller must hold the mutex. IMMEDIATE takes SQLite's write lock at once, so no other
    // connection can write between an operation's read and its own write. The depth rises only
    // after BEGIN succeeded, as the destructor does not run after a throw here.
    explicit Transaction(AccountStore::Impl& impl) : impl_(impl) {
        if (impl_.depth == 0)
            Exec(impl_.db, "BEGIN IMMEDIATE");
        ++impl_.depth;
    }
    ~Transaction() {
        if (done_)
            return;
        // Calls SQLite directly because Exec may throw, and an exception leaving a destructor ends
        // the program. An inner transaction left without a commit only lowers the depth; its
        // writes share the fate of the outermost one.
        if (--impl_.depth == 0)
            sqlite3_exec(impl_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        // If COMMIT throws, neither the depth nor done_ has changed yet, so the destructor still
        // rolls back.
        if (impl_.depth == 1)
            Exec(impl_.db, "COMMIT");
        --impl_.depth;
        done_ = true;
    }

  private:
    AccountStore::Impl& impl_;
    bool done_ = false;
};

}  // namespace

// Takes the lock for the event's whole life, so it must be destroyed on the thread that created
// it. If BEGIN fails the destructor will not run, which is why the catch block unlocks.
AccountStore::Event::Event(AccountStore& store) : store_(store) {
    store_.impl_->mutex.lock();
    try {
        if (store_.impl_->depth == 0)
            Exec(store_.impl_->db, "BEGIN IMMEDIATE");
        ++store_.impl_->depth;
    } catch (...) {
        store_.impl_->mutex.unlock();
        throw;
    }
}

AccountStore::Event::~Event() {
    // After a commit the depth was already lowered, and the short circuit avoids lowering it
    // twice. The unlock comes last, so no other thread enters while the transaction is still open.
    if (!done_ && --store_.impl_->depth == 0)
        sqlite3_exec(store_.impl_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    store_.impl_->mutex.unlock();
}

// Ends the transaction but not the lock, which stays held until the event is destroyed.
void AccountStore::Event::Commit() {
    if (store_.impl_->depth == 1)
        Exec(store_.impl_->db, "COMMIT");
    --store_.impl_->depth;
    done_ = true;
}

AccountStore::AccountStore(const std::filesystem::path& file) : impl_(std::make_unique<Impl>()) {
    std::error_code ec;
    // The error code is not examined: if the folder is missing, opening the file fails below and
    // reports it.
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    // NOMUTEX turns off SQLite's own locking of the connection, so each use of it has to be under
    // the store's mutex.
    if (sqlite3_open_v2(file.c_str(), &impl_->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and must be
        // closed; it is null only when memory ran out. The message is copied before the close.
        std::string what = impl_->db ? sqlite3_errmsg(impl_->db) : "out of memory";
        sqlite3_close(impl_->db);
        impl_->db = nullptr;
        throw StoreError("cannot open the database " + file.string() + ": " + what);
    }
    try {
        // Set first, so that the statements below already wait for a busy database.
        sqlite3_busy_timeout(impl_->db, kBusyTimeoutMs);
        Exec(impl_->db, "PRAGMA journal_mode=WAL");
        Exec(impl_->db, "PRAGMA foreign_keys=ON");
        Exec(impl_->db, kSchema);
    } catch (const StoreError& e) {
        // The store's destructor does not run when its constructor throws, so the connection is
        // closed here.
        sqlite3_close(impl_->db);
        impl_->db = nullptr;
        throw StoreError("database " + file.string() + " cannot be used: " + e.what());
    }
}

AccountStore::~AccountStore() {
    if (impl_ && impl_->db)
        sqlite3_close(impl_->db);
}

// Inside an Event on the same thread this also sees the event's uncommitted balance.
std::optional<std::string> AccountStore::Balance(const std::string& address) {
    std::lock_guard lock(impl_->mutex);
    Statement s(impl_->db, "SELECT balance FROM accounts WHERE address = ?1");
    s.Bind(1, address);
    if (!s.Step())
        return std::nullopt;
    return s.Text(0);
}

bool AccountStore::EnsureAccount(const std::string& address, std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(impl_->db, "INSERT OR IGNORE INTO accounts (address, balance, created) VALUES (?1, '0', ?2)");
    s.Bind(1, address).Bind(2, now).Step();
    // Zero changes means the insert was ignored because the address exists; its balance and
    // creation time stay as they were.
    const bool added = sqlite3_changes(impl_->db) > 0;
    t.Commit();
    return added;
}

std::string AccountStore::SetBalance(const std::string& address, const std::string& balance,
                                     const std::string& event, const std::string& peer, std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    // The old balance has to be read before the upsert overwrites it. Moving from "0" to "500"
    // writes a ledger row with old 0 and new 500. The inner block also finalises the SELECT before
    // the write.
    std::string old = "0";
    {
        Statement s(impl_->db, "SELECT balance FROM accounts WHERE address = ?1");
        s.Bind(1, address);
        if (s.Step())
            old = s.Text(0);
    }
    // On conflict only the balance is replaced, so an existing account keeps its creation time.
    Statement upsert(impl_->db,
                     "INSERT INTO accounts (address, balance, created) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (address) DO UPDATE SET balance = excluded.balance");
    upsert.Bind(1, address).Bind(2, balance).Bind(3, now).Step();
    Statement ledger(
        impl_->db,
        "INSERT INTO ledger (time, event, address, old, new, peer) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ledger.Bind(1, now).Bind(2, event).Bind(3, address).Bind(4, old).Bind(5, balance).Bind(6, peer).Step();
    t.Commit();
    return old;
}

// Writes only the id; the balance is the caller's to change. Calling this and SetBalance within
// one Event makes both take effect or neither.
bool AccountStore::CountReward(const std::string& id, const std::string& address, std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    {
        Statement seen(impl_->db, "SELECT 1 FROM rewards WHERE id = ?1");
        seen.Bind(1, id);
        if (seen.Step()) {
            t.Commit();
            return false;
        }
    }
    Statement s(impl_->db, "INSERT INTO rewards (id, address, time) VALUES (?1, ?2, ?3)");
    s.Bind(1, id).Bind(2, address).Bind(3, now).Step();
    t.Commit();
    return true;
}

// The comparison is strict: a sign-in shown exactly at the given time stays. Signed and unsigned
// rows go alike, and a purged id can be recorded again.
void AccountStore::PurgeSignatures(std::int64_t shownBefore) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(impl_->db, "DELETE FROM signatures WHERE shown < ?1");
    s.Bind(1, shownBefore).Step();
    t.Commit();
}

void AccountStore::RecordMessage(const std::string& transaction, const std::string& message,
                                 std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(impl_->db,
                "INSERT OR IGNORE INTO signatures (transaction_id, message, shown) VALUES (?1, ?2, ?3)");
    s.Bind(1, transaction).Bind(2, message).Bind(3, now).Step();
    t.Commit();
}

std::optional<SignatureRecord> AccountStore::Signature(const std::string& transaction) {
    std::lock_guard lock(impl_->mutex);
    Statement s(impl_->db,
                "SELECT message, address, signature, shown FROM signatures WHERE transaction_id = ?1");
    s.Bind(1, transaction);
    if (!s.Step())
        return std::nullopt;
    // The column order in the SELECT must follow the field order of SignatureRecord.
    return SignatureRecord{s.Text(0), s.Text(1), s.Text(2), s.Int(3)};
}

bool AccountStore::StoreSignature(const std::string& transaction, const std::string& address,
                                  const std::string& signature) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(
        impl_->db,
        "UPDATE signatures SET address = ?2, signature = ?3 WHERE transaction_id = ?1 AND signature = ''");
    s.Bind(1, transaction).Bind(2, address).Bind(3, signature).Step();
    // False covers two cases, an unknown transaction id and a record already signed, since neither
    // matches the WHERE clause.
    const bool stored = sqlite3_changes(impl_->db) > 0;
    t.Commit();
    return stored;
}

std::int64_t AccountStore::OpenRedemption(const std::string& address, const std::string& amount,
                                          std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(impl_->db, "INSERT INTO redemptions (address, amount, opened) VALUES (?1, ?2, ?3)");
    s.Bind(1, address).Bind(2, amount).Bind(3, now).Step();
    // The id column is an INTEGER PRIMARY KEY and thus the rowid. The lock keeps another thread's
    // insert from changing this value first.
    const std::int64_t id = sqlite3_last_insert_rowid(impl_->db);
    t.Commit();
    return id;
}

int AccountStore::CloseRedemptions(const std::string& address, std::int64_t now) {
    std::lock_guard lock(impl_->mutex);
    Transaction t(*impl_);
    Statement s(impl_->db, "UPDATE redemptions SET closed = ?2 WHERE address = ?1 AND closed IS NULL");
    s.Bind(1, address).Bind(2, now).Step();
    const int closed = sqlite3_changes(impl_->db);
    t.Commit();
    return closed;
}

int AccountStore::OpenRedemptions(const std::string& address) {
    std::lock_guard lock(impl_->mutex);
    Statement s(impl_->db, "SELECT COUNT(*) FROM redemptions WHERE address = ?1 AND closed IS NULL");
    s.Bind(1, address);
    // COUNT yields exactly one row, even with no matches, so the result of Step needs no check.
    s.Step();
    return static_cast<int>(s.Int(0));
}

std::int64_t AccountStore::CountRows(const std::string& table) {
    // A table name cannot be a bound value: only the known names are let through.
    if (std::find(kTables.begin(), kTables.end(), table) == kTables.end())
        throw StoreError("no table " + table);
    std::lock_guard lock(impl_->mutex);
    const std::string sql = "SELECT COUNT(*) FROM " + table;
    Statement s(impl_->db, sql.c_str());
    s.Step();
    return s.Int(0);
}

}  // namespace backend_server
