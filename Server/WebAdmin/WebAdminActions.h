#pragma once

#include "Engine/Context.h"
#include "WebAdmin/ActivityLog.h"
#include "WebAdmin/AdminSessions.h"
#include "WebAdmin/ServerSamples.h"
#include "WebAdmin/WebAdminHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CAdminAudit;
class CJsonBody;
class CLogRing;
class CJsonWriter;

namespace Orvane3D
{
struct SHttpRequest;
}

// One API request of a logged-in user, and the answer its action gives.
struct SApiCall
{
    const Orvane3D::SHttpRequest& m_Request;
    const CAdminSessions::SSession& m_Session;
    const CJsonBody& m_Body;
    unsigned int m_uiStatus = 200;
    std::string m_strBody;
    // The action answers later through the HTTP server itself.
    bool m_bDeferred = false;
};

// The panel's API actions on the server: the dashboard, the live log and activity, the console, players, bans and
// resources. Each audits what it changes. The main thread only.
class CWebAdminActions
{
public:
    using Action = void (CWebAdminActions::*)(SApiCall& call);
    struct SRoute
    {
        const char* m_szMethod;
        const char* m_szPath;
        // Moderators are refused these.
        bool m_bAdminOnly;
        Action m_Action;
    };
    static constexpr size_t MAX_TEXT = 200;
    // The most log lines or activity entries one answer (or one catching-up socket) gets.
    static constexpr size_t MAX_EVENTS = 500;

    // How a log line's level is named in the API, and an activity entry's fields but its number.
    static const char* LevelName(Orvane3D::eLogType type);
    static void WriteActivityFields(CJsonWriter& json, const CActivityLog::SEntry& entry);

    CWebAdminActions(SWebAdminHost& host, std::shared_ptr<CActivityLog> pActivity, CAdminAudit& audit, CLogRing& log);

    // The route of a path below "/admin/api"; null when none. bKnownPath tells a wrong method from a wrong path.
    static const SRoute* FindRoute(const std::string& strMethod, const std::string& strPath, bool& bKnownPath);
    // Joins, quits, chat and commands into the activity.
    void ListenToPlayers();
    // Once a frame.
    void Update(uint64_t ullNowMs);

    void Status(SApiCall& call);
    void Events(SApiCall& call);
    void Console(SApiCall& call);
    void Players(SApiCall& call);
    void Kick(SApiCall& call);
    void BanPlayer(SApiCall& call);
    void Message(SApiCall& call);
    void Chat(SApiCall& call);
    void Bans(SApiCall& call);
    void AddBan(SApiCall& call);
    void RemoveBan(SApiCall& call);
    void Resources(SApiCall& call);
    void ResourceAction(SApiCall& call);
    void Activity(SApiCall& call);
    void Audit(SApiCall& call);

    static std::string ErrorBody(const std::string& strMessage);

private:
    // The player a request names by its "id"; null (with the answer set) when there is none.
    Orvane3D::CNetMachine* FindPlayer(SApiCall& call);
    // A text field cut to MAX_TEXT bytes, control characters dropped.
    static std::string TextField(const SApiCall& call, const char* szKey);
    void Fail(SApiCall& call, unsigned int uiStatus, const std::string& strMessage);
    void Done(SApiCall& call, const std::string& strAction, const std::string& strDetail);
    // Runs a console line as the remote console does, its output written as the "output" array.
    void RunCommand(const std::string& strLine, CJsonWriter& json);
    // Bans the address for the request's "minutes" and "reason"; the answer is set only on failure.
    void AddBan(SApiCall& call, const std::string& strAddress);
    // Disconnects every client playing from the address.
    void DisconnectAddress(const std::string& strAddress, uint32_t uiReason);
    static std::string AddressOf(const Orvane3D::CNetMachine* pClient);

    SWebAdminHost& m_Host;
    std::shared_ptr<CActivityLog> m_pActivity;
    CAdminAudit& m_Audit;
    CLogRing& m_Log;
    CServerSamples m_Samples;
    uint64_t m_ullStartedMs = 0;
    // Which machine sits in each slot and since when, for the join times the player list shows.
    std::array<const void*, 256> m_SlotMachines{};
    std::array<uint64_t, 256> m_JoinTimes{};
};
