#pragma once
// A pool of connections to one database, with a write path per dialect.
//
// Threads: Read and Write may be called from any number of request threads.
// Read borrows a pooled connection for the duration of the call. On SQLite,
// Write hands the operation to one writer thread that runs every operation
// waiting at that moment inside one transaction (each in its own savepoint, so
// one failure does not undo its neighbours) and one durable commit: the fsync
// is shared, which is what lets durable writes keep up with many callers. On
// PostgreSQL every Write is its own transaction on a pooled connection; the
// server already groups concurrent commits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/metrics/metrics.h"
#include "sql.h"

namespace pendrix::api {

using SqlOperation = std::function<void(SqlConnection&)>;

class Database {
  public:
    // url: "sqlite:PATH" or "postgresql://..." ("postgres://" too). Throws SqlError.
    // `timeout` bounds every wait on PostgreSQL (0: none); after a call found the database
    // not answering, calls fail at once for a second instead of each waiting in turn.
    static std::unique_ptr<Database> Open(
        const std::string& url, int connections,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    ~Database();

    Dialect dialect() const { return dialect_; }

    // Runs op on a pooled connection; exceptions from op reach the caller.
    void Read(const SqlOperation& op);
    // Runs op inside a transaction and returns once it is committed.
    void Write(const SqlOperation& op);
    // The same for an op of exactly one statement, which is atomic by itself: on PostgreSQL it
    // runs without BEGIN and COMMIT, one round trip instead of three.
    void WriteStatement(const SqlOperation& op);
    // Runs op inside a transaction on a connection of its own, outside the
    // group commit: for long work such as migrations and imports.
    void Transaction(const SqlOperation& op);

    // Where the time of each Read and Write (waits for a connection or a commit included) and
    // each failure go; unset: nowhere. Before the first call.
    struct Timing {
        metrics::Histogram* read = nullptr;
        metrics::Histogram* write = nullptr;
        metrics::Counter* failures = nullptr;
    };
    void SetTiming(Timing timing) { timing_ = timing; }

  private:
    template <typename Fn>
    void Timed(metrics::Histogram* into, Fn&& fn);
    void ReadUntimed(const SqlOperation& op);
    void WriteUntimed(const SqlOperation& op);

    struct WriteJob {
        const SqlOperation* op;
        std::exception_ptr error;
        bool done = false;
    };

    Database(Dialect dialect, std::vector<std::unique_ptr<SqlConnection>> pool,
             std::unique_ptr<SqlConnection> writer, std::chrono::milliseconds timeout);
    std::unique_ptr<SqlConnection> Borrow();
    // Runs fn, failing at once while the database is known to be away.
    template <typename Fn>
    void Guarded(Fn&& fn);
    void Return(std::unique_ptr<SqlConnection> c);
    void WriterLoop();
    void RunTransaction(SqlConnection& c, const SqlOperation& op);

    Dialect dialect_;
    Timing timing_;
    std::chrono::milliseconds timeout_;
    std::atomic<std::int64_t> awayUntil_{0};  // steady clock, nanoseconds
    std::mutex poolMutex_;
    std::condition_variable poolReady_;
    std::vector<std::unique_ptr<SqlConnection>> pool_;

    // SQLite group commit.
    std::unique_ptr<SqlConnection> writer_;
    std::mutex writeMutex_;
    std::condition_variable writeQueued_;
    std::condition_variable writeDone_;
    std::deque<WriteJob*> writeQueue_;
    bool stopping_ = false;
    std::thread writerThread_;
};

}  // namespace pendrix::api
