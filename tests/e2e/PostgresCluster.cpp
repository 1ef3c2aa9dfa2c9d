#include "PostgresCluster.h"

#include "ServerProcess.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::string BIN_DIR = "/usr/lib/postgresql/15/bin/";
constexpr const char* SYSTEM_USER = "postgres";
} // namespace

PostgresCluster::PostgresCluster() : m_usPort(ServerProcess::FreePort())
{
    char szTemplate[] = "/tmp/pg-e2e-XXXXXX";
    if (mkdtemp(szTemplate) != nullptr)
        m_Directory = szTemplate;
}

PostgresCluster::~PostgresCluster()
{
    if (m_bRunning)
        Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_Directory, ec);
}

bool PostgresCluster::RunTool(const std::string& strCommand)
{
    std::string strLine = strCommand + " 2>&1";
    if (geteuid() == 0)
        strLine = "runuser -u " + std::string(SYSTEM_USER) + " -- " + strLine;
    FILE* pPipe = popen(strLine.c_str(), "r");
    if (pPipe == nullptr)
    {
        m_strError = "cannot run " + strCommand;
        return false;
    }
    std::string strOutput;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pPipe) != nullptr)
        strOutput += buffer.data();
    int iStatus = pclose(pPipe);
    if (WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0)
        return true;
    m_strError = strCommand + ": " + strOutput;
    return false;
}

bool PostgresCluster::Start()
{
    if (m_Directory.empty())
    {
        m_strError = "no temporary directory";
        return false;
    }
    const std::string strData = (m_Directory / "data").string();
    if (!m_bInitialised)
    {
        if (geteuid() == 0)
        {
            const passwd* pUser = getpwnam(SYSTEM_USER);
            if (pUser == nullptr || chown(m_Directory.c_str(), pUser->pw_uid, pUser->pw_gid) != 0)
            {
                m_strError = "cannot hand the directory to the postgres user (is postgresql-15 installed?)";
                return false;
            }
        }
        if (!RunTool(BIN_DIR + "initdb --no-sync -A trust -U postgres -E UTF8 -D " + strData))
            return false;
        m_bInitialised = true;
    }
    const std::string strOptions = "-k " + m_Directory.string() + " -p " + std::to_string(m_usPort) +
                                   " -c listen_addresses=127.0.0.1 -c fsync=off";
    if (!RunTool(BIN_DIR + "pg_ctl -w -t 60 -D " + strData + " -l " + (m_Directory / "log").string() + " -o '" +
                 strOptions + "' start"))
        return false;
    m_bRunning = true;
    return true;
}

bool PostgresCluster::Stop()
{
    m_bRunning = false;
    return RunTool(BIN_DIR + "pg_ctl -w -t 60 -m fast -D " + (m_Directory / "data").string() + " stop");
}

std::string PostgresCluster::URI() const
{
    return "postgresql://postgres@127.0.0.1:" + std::to_string(m_usPort) + "/postgres";
}
