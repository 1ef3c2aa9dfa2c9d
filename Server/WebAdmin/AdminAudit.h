#pragma once

#include "WebAdmin/ActivityLog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{
class CDatabase;
}

// Every action taken through the panel: who, what, when and from where, written to the admin_audit table and shown
// among the activity.
class CAdminAudit
{
public:
    static constexpr size_t MAX_ROWS = 500;

    struct SRow
    {
        uint64_t m_ullTime = 0;
        std::string m_strActor;
        std::string m_strAddress;
        std::string m_strAction;
        std::string m_strDetail;
    };
    // The rows, or false with the reason.
    using Answer = std::function<void(bool bOk, const std::vector<SRow>& rows)>;

    CAdminAudit(Orvane3D::CDatabase* pDatabase, std::shared_ptr<CActivityLog> pActivity)
        : m_pDatabase(pDatabase), m_pActivity(std::move(pActivity))
    {
    }

    void Record(const std::string& strActor, const std::string& strAddress, const std::string& strAction,
                const std::string& strDetail);
    // The newest rows whose actor, action or detail holds the text; answered on the main thread, later.
    void Query(const std::string& strText, Answer answer);

private:
    Orvane3D::CDatabase* m_pDatabase;
    std::shared_ptr<CActivityLog> m_pActivity;
    // Without a database the rows are kept in memory, the newest MAX_ROWS.
    std::vector<SRow> m_Memory;
};
