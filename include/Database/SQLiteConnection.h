#pragma once

#include "Database/DatabaseConnection.h"

#include <chrono>
#include <memory>
#include <string>

struct sqlite3;

namespace Orvane3D
{
// A SQLite database file in WAL mode. A statement past its time is interrupted from the progress handler.
class CSQLiteConnection : public IDatabaseConnection
{
public:
    // Opens (creating it when missing) the file; null with the reason when it cannot be opened.
    static std::unique_ptr<CSQLiteConnection> Open(const std::string& strPath, std::string& strError);
    ~CSQLiteConnection() override;
    CSQLiteConnection(const CSQLiteConnection&) = delete;
    CSQLiteConnection& operator=(const CSQLiteConnection&) = delete;

    SDatabaseResult Execute(const SDatabaseStatement& statement, const SDatabaseLimits& limits) override;
    bool EnsureConnected(std::string&) override { return true; }

private:
    explicit CSQLiteConnection(sqlite3* pDatabase);
    static int OnProgress(void* pUser);

    sqlite3* m_pDatabase;
    std::chrono::steady_clock::time_point m_Deadline{};
    bool m_bHasDeadline = false;
};
} // namespace Orvane3D
