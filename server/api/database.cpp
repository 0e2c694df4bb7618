/*
 * Runs operations against a SQLite or PostgreSQL database over a fixed pool of connections that
 * callers borrow and give back. Reads borrow from the pool on either dialect, while SQLite writes
 * queue up for a single writer thread that commits them in batches and wakes the callers blocked
 * on them. PostgreSQL writes borrow a pooled connection, inside a transaction or in autocommit.
 * Pool state sits under one mutex and the write queue under another, so the two paths do not
 * contend for a lock.
 */
#include "database.h"

namespace pendrix::api {
namespace {

// Caps the jobs in one commit: with 600 waiting, the first transaction takes 512 and the next
// starts with the other 88.
constexpr std::size_t kMaxBatch = 512;

// compare clamps the length to what s holds, so an s shorter than prefix yields false instead of
// throwing.
bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& url, int connections,
                                         std::chrono::milliseconds timeout) {
    // An empty pool would leave Borrow waiting for a connection that never comes back.
    if (connections < 1) connections = 1;
    std::vector<std::unique_ptr<SqlConnection>> pool;
    if (StartsWith(url, "sqlite:")) {
        std::string path = url.substr(7);
        if (path.empty()) throw SqlError("sqlite: needs a file path", false);
        // The writer comes on top of the pool: connections = 4 opens five SQLite connections.
        auto writer = OpenSqlite(path);
        for (int i = 0; i < connections; ++i)
            pool.push_back(OpenSqlite(path));
        return std::unique_ptr<Database>(
            new Database(Dialect::kSqlite, std::move(pool), std::move(writer), timeout));
    }
    if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) {
        for (int i = 0; i < connections; ++i)
            pool.push_back(OpenPostgres(url, timeout));
        return std::unique_ptr<Database>(
            new Database(Dialect::kPostgres, std::move(pool), {}, timeout));
    }
    throw SqlError("unknown database address (want sqlite:PATH or postgresql://...)", false);
}

Database::Database(Dialect dialect, std::vector<std::unique_ptr<SqlConnection>> pool,
                   std::unique_ptr<SqlConnection> writer, std::chrono::milliseconds timeout)
    : dialect_(dialect), timeout_(timeout), pool_(std::move(pool)), writer_(std::move(writer)) {
    // Started in the body, once every member the loop uses is initialized. Without a writer
    // connection there is no thread, and the destructor has nothing to join.
    if (writer_) writerThread_ = std::thread([this] { WriterLoop(); });
}

Database::~Database() {
    if (writerThread_.joinable()) {
        {
            std::lock_guard lock(writeMutex_);
            // Set under the mutex so the change cannot fall between the writer's check of its
            // condition and its sleep, which would lose the wakeup and hang the join.
            stopping_ = true;
        }
        writeQueued_.notify_all();
        writerThread_.join();
    }
}

template <typename Fn>
void Database::Guarded(Fn&& fn) {
    if (timeout_.count() == 0) {
        fn();
        return;
    }
    auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
    // Thrown outside the try, so a rejected call does not extend the window: a failure at 5.0 s
    // blocks calls until 6.0 s, and then the next one tries the database again.
    if (now() < awayUntil_.load()) throw SqlUnavailable("the database failed a moment ago");
    try {
        fn();
    } catch (const SqlUnavailable& e) {
        // Only a database that does not answer at all makes the next calls fail at once; a
        // slow one under load still gets every call.
        if (e.away()) {
            awayUntil_ = now() + std::chrono::nanoseconds(std::chrono::seconds(1)).count();
        }
        throw;
    }
}

std::unique_ptr<SqlConnection> Database::Borrow() {
    std::unique_lock lock(poolMutex_);
    auto free = [this] { return !pool_.empty(); };
    if (timeout_.count() == 0) {
        // Without a timeout this waits as long as it takes; with 500 ms, the branch below gives up
        // after 1.5 s.
        poolReady_.wait(lock, free);
    } else if (!poolReady_.wait_for(lock, timeout_ + std::chrono::seconds(1), free)) {
        throw SqlUnavailable("no database connection came free in time", false);
    }
    auto c = std::move(pool_.back());
    pool_.pop_back();
    return c;
}

void Database::Return(std::unique_ptr<SqlConnection> c) {
    {
        std::lock_guard lock(poolMutex_);
        pool_.push_back(std::move(c));
    }
    poolReady_.notify_one();
}

template <typename Fn>
void Database::Timed(metrics::Histogram* into, Fn&& fn) {
    if (!into) {
        fn();
        return;
    }
    auto start = std::chrono::steady_clock::now();
    auto took = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    try {
        fn();
    } catch (...) {
        // Failed calls count toward the histogram too, with the time they took until the
        // exception.
        into->Observe(took());
        if (timing_.failures) timing_.failures->Add();
        throw;
    }
    into->Observe(took());
}

void Database::Read(const SqlOperation& op) {
    Timed(timing_.read, [&] { ReadUntimed(op); });
}

void Database::ReadUntimed(const SqlOperation& op) {
    Guarded([&] {
        auto c = Borrow();
        try {
            op(*c);
        } catch (...) {
            // The connection goes back on failure as well, or each throwing op would shrink the
            // pool for good.
            Return(std::move(c));
            throw;
        }
        Return(std::move(c));
    });
}

void Database::RunTransaction(SqlConnection& c, const SqlOperation& op) {
    // Outside the try: if BEGIN fails, no transaction is open to roll back.
    c.Exec(dialect_ == Dialect::kSqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        op(c);
        c.Exec("COMMIT");
    } catch (...) {
        try {
            // A failing ROLLBACK is swallowed so that the caller sees the error that caused it.
            c.Exec("ROLLBACK");
        } catch (const SqlError&) {
        }
        throw;
    }
}

void Database::Transaction(const SqlOperation& op) {
    if (dialect_ == Dialect::kSqlite) {
        // The writer connection is the only one that writes; borrow it from
        // the group commit by running as one job of its own.
        Write([&](SqlConnection& c) { op(c); });
        return;
    }
    Guarded([&] {
        auto c = Borrow();
        try {
            RunTransaction(*c, op);
        } catch (...) {
            Return(std::move(c));
            throw;
        }
        Return(std::move(c));
    });
}

void Database::Write(const SqlOperation& op) {
    Timed(timing_.write, [&] { WriteUntimed(op); });
}

void Database::WriteUntimed(const SqlOperation& op) {
    if (dialect_ == Dialect::kPostgres) {
        Transaction(op);
        return;
    }
    // The job lives on this stack and the queue holds only its address, which is sound because
    // this call does not return before done is set. On SQLite an op must not itself call Write: it
    // runs on the writer thread, which would then wait for itself.
    WriteJob job{&op, nullptr};
    std::unique_lock lock(writeMutex_);
    writeQueue_.push_back(&job);
    writeQueued_.notify_one();
    writeDone_.wait(lock, [&] { return job.done; });
    if (job.error) std::rethrow_exception(job.error);
}

void Database::WriteStatement(const SqlOperation& op) {
    Timed(timing_.write, [&] {
        if (dialect_ == Dialect::kSqlite)
            WriteUntimed(op);
        else
            ReadUntimed(op);  // a pooled connection in autocommit mode
    });
}

void Database::WriterLoop() {
    for (;;) {
        std::vector<WriteJob*> batch;
        {
            std::unique_lock lock(writeMutex_);
            writeQueued_.wait(lock, [this] { return stopping_ || !writeQueue_.empty(); });
            // The wait ended with nothing queued, so stopping_ is set. Jobs queued before shutdown
            // are still run first.
            if (writeQueue_.empty()) return;
            while (!writeQueue_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(writeQueue_.front());
                writeQueue_.pop_front();
            }
        }
        SqlConnection& c = *writer_;
        std::exception_ptr commitError;
        try {
            c.Exec("BEGIN IMMEDIATE");
            for (WriteJob* job : batch) {
                c.Exec("SAVEPOINT job");
                try {
                    (*job->op)(c);
                    c.Exec("RELEASE job");
                } catch (...) {
                    job->error = std::current_exception();
                    // ROLLBACK TO undoes the job's changes but keeps the savepoint open; RELEASE
                    // then removes it. If either throws, the outer handler fails the whole batch.
                    c.Exec("ROLLBACK TO job");
                    c.Exec("RELEASE job");
                }
            }
            c.Exec("COMMIT");
        } catch (...) {
            commitError = std::current_exception();
            try {
                c.Exec("ROLLBACK");
            } catch (const SqlError&) {
            }
        }
        {
            std::lock_guard lock(writeMutex_);
            for (WriteJob* job : batch) {
                // Nothing in the batch was committed, so jobs whose op succeeded must report the
                // error too.
                if (commitError) job->error = commitError;
                job->done = true;
            }
        }
        // All callers share one condition variable, so all are woken and each checks its own done
        // flag.
        writeDone_.notify_all();
    }
}

}  // namespace pendrix::api
