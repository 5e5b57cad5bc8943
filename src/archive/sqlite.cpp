/*
 * Wraps an SQLite connection, its prepared statements and a write transaction so that a failing
 * call becomes a CatalogError that names the database file. A Statement and a Transaction keep a
 * pointer or reference to their Database and send result codes through its Check and Fail, so the
 * Database must outlive both. A Statement is used by binding parameters, calling Step until it
 * answers false, then calling Reset before binding again.
 */
#include "archive/sqlite.h"

#include <utility>

namespace fardello::archive {

Database::~Database()
{
    // Closes even with statements left over (there are none: each Statement owns its own).
    sqlite3_close_v2(m_db);
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        // The connection this object held is closed first; the moved-from object is left with a
        // null handle, so its destructor has nothing to close.
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void Database::Fail(int rc) const
{
    // With a connection, SQLite's last message for it is the most specific; without one (a failed
    // open or a moved-from object) only the code's generic text is available.
    std::string what = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
        what = "the file is damaged or is not an archive catalog (" + what + ")";
    throw CatalogError(m_path + ": " + what);
}

void Database::Check(int rc) const
{
    // ROW and DONE are what sqlite3_step answers on success, so callers may pass a step's code
    // here as well as an API call's.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(rc);
}

void Database::Exec(const char* sql) const
{
    Check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

Statement Database::Prepare(std::string_view sql) const
{
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so the SQL text need not end in a NUL byte.
    Check(sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &stmt, nullptr));
    return Statement(*this, stmt);
}

int64_t Database::Scalar(const char* sql) const
{
    Statement s = Prepare(sql);
    // The Statement is finalized by its destructor when it leaves scope, after the value has been
    // copied out.
    return s.Step() ? s.Int(0) : 0;
}

Statement& Statement::Bind(int index, int64_t value)
{
    m_db->Check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement runs.
    m_db->Check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, int size)
{
    m_db->Check(sqlite3_bind_blob(m_stmt, index, data, size, SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::BindNull(int index)
{
    m_db->Check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool Statement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own error, not one of a later call.
    sqlite3_reset(m_stmt);
    // Fail is [[noreturn]], so no value has to be returned on this path.
    m_db->Fail(rc);
}

void Statement::Run()
{
    while (Step()) {
    }
    Reset();
}

void Statement::Reset()
{
    // Clearing the bindings as well means a reused statement starts with every parameter NULL, not
    // with the previous call's values.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

std::string_view Statement::Text(int column) const
{
    // The view points into SQLite's buffer and stays valid only until the next Step, Reset or
    // finalize; a NULL column gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

std::string_view Statement::Blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return data ? std::string_view(data, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
}

Transaction::Transaction(const Database& db) : m_db(db)
{
    // IMMEDIATE takes the write lock at once, so a conflict with another writer fails here rather
    // than at the first write.
    m_db.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    // The result is ignored, since a destructor must not throw.
    if (m_open)
        sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit()
{
    m_db.Exec("COMMIT");
    // Cleared only after COMMIT succeeded: if Exec throws, m_open stays true and the destructor
    // rolls back.
    m_open = false;
}

} // namespace fardello::archive
