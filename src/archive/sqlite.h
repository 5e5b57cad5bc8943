#pragma once

// Small owners over SQLite's C API: a connection and a prepared statement. A failing call
// throws CatalogError with SQLite's words and the database's file name.

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fardello::archive {

class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

class Database {
public:
    Database() = default;
    Database(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Handle() const { return m_db; }
    const std::string& Path() const { return m_path; }
    explicit operator bool() const { return m_db != nullptr; }

    // Runs statements that take no parameters and return no rows.
    void Exec(const char* sql) const;
    Statement Prepare(std::string_view sql) const;
    // The first column of the first row of a query without parameters (0 without rows).
    int64_t Scalar(const char* sql) const;
    // Throws for a result code that is not a success.
    void Check(int rc) const;
    [[noreturn]] void Fail(int rc) const;

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
};

class Statement {
public:
    Statement(const Database& db, sqlite3_stmt* stmt) : m_db(&db), m_stmt(stmt) {}
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement&& other) noexcept : m_db(other.m_db), m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, const void* data, int size);
    Statement& BindNull(int index);
    // True while there is a row; false when done.
    bool Step();
    // Step for a statement that returns no rows, then Reset.
    void Run();
    void Reset();

    int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string_view Text(int column) const;
    std::string_view Blob(int column) const;

private:
    const Database* m_db;
    sqlite3_stmt* m_stmt;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(const Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    const Database& m_db;
    bool m_open = true;
};

} // namespace fardello::archive
