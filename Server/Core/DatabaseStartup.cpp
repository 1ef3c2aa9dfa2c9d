// The start of the server's database: where it lives, opening and migrating it, and the bans read back from it.
#include "Core/BaseServer.h"
#include "Database/Database.h"
#include "Database/DatabaseLocation.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/OS.h"

using namespace Orvane3D;

namespace
{
// A relative SQLite path is taken from the server's base directory, where its resources and logs are found.
std::string ResolveSQLitePath(const std::string& strPath)
{
    if (!strPath.empty() && strPath.front() == '/')
        return strPath;
    Context* pContext = Context::GetCurrent();
    std::string strBase;
    if (pContext != nullptr && pContext->GetFileSystem() != nullptr &&
        pContext->GetFileSystem()->ResolvePath("", strBase))
        return strBase + strPath;
    std::optional<std::string> directory = OS::GetBaseDirectory();
    return directory ? *directory + strPath : strPath;
}
} // namespace

bool CBaseServer::OpenDatabase()
{
    std::optional<CDatabaseLocation> location = CDatabaseLocation::Parse(m_strDatabase);
    if (!location)
    {
        LogError("The database must be sqlite:PATH or a postgresql:// connection URI!");
        return false;
    }
    if (location->GetKind() == CDatabaseLocation::KIND_SQLITE)
        location = CDatabaseLocation::Parse("sqlite:" + ResolveSQLitePath(location->GetTarget()));
    std::string strError;
    m_pDatabase = CDatabase::Open(*location, m_DatabaseLimits, strError);
    if (!m_pDatabase)
    {
        LogError("Failed to open the database %s: %s", location->Describe().c_str(), strError.c_str());
        return false;
    }
    Log("Database: %s", location->Describe().c_str());
    m_ScriptDatabase.SetDatabase(m_pDatabase.get());
    if (!m_bPersistentBans)
        return true;
    m_Bans.SetDatabase(m_pDatabase.get());
    if (!m_Bans.Load(strError))
    {
        LogError("Failed to read the bans from the database %s: %s", location->Describe().c_str(), strError.c_str());
        return false;
    }
    Log("%zu bans loaded", m_BanList.GetCount());
    return true;
}
