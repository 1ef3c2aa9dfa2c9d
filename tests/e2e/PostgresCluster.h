#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A throwaway PostgreSQL 15 cluster: initdb into a temporary directory, listening on a Unix socket there and on a free
// loopback port, with trust authentication. When the tests run as root, the cluster runs as the postgres system user.
// Removed, stopped first, with the object.
class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // False with the reason in Error(); the tests fail on it, they never skip.
    bool Start();
    bool Stop();
    // A libpq URI for the cluster's own database.
    std::string URI() const;
    const std::string& Error() const { return m_strError; }

private:
    // Runs a PostgreSQL program (as the postgres user when we are root); false with its output kept as the error.
    bool RunTool(const std::string& strCommand);

    std::filesystem::path m_Directory;
    uint16_t m_usPort;
    bool m_bInitialised = false;
    bool m_bRunning = false;
    std::string m_strError;
};
