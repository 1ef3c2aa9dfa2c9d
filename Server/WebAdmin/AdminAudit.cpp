/*
 * Records panel actions in two places. Each Record adds a line to the shared activity log. It then
 * either submits a row to admin_audit on the database's worker or, without a database, keeps the
 * row in a bounded in-memory list. Query searches whichever of these stores Record writes to, and
 * hands the rows to the caller's Answer.
 */
#include "WebAdmin/AdminAudit.h"

#include "Database/Database.h"
#include "Engine/Context.h"
#include "WebAdmin/WallClock.h"

#include <algorithm>

using namespace Orvane3D;

namespace
{
std::string TextOf(const DatabaseValue& value)
{
    // Any column value that is not text reads as an empty string.
    return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : std::string();
}
} // namespace

void CAdminAudit::Record(const std::string& strActor, const std::string& strAddress, const std::string& strAction,
                         const std::string& strDetail)
{
    SRow row{WallClockMs(), strActor, strAddress, strAction, strDetail};
    // The activity text is "action: detail", or the action alone when the detail is empty.
    m_pActivity->Add("admin", strActor, strAction + (strDetail.empty() ? "" : ": " + strDetail));
    if (m_pDatabase == nullptr)
    {
        m_Memory.push_back(std::move(row));
        // The oldest row goes once there are more than MAX_ROWS, so at most 500 are kept.
        if (m_Memory.size() > MAX_ROWS)
            m_Memory.erase(m_Memory.begin());
        return;
    }
    CDatabase::SJob job;
    job.m_Statements.push_back(
        {"INSERT INTO admin_audit (at, actor, address, action, detail) VALUES (?, ?, ?, ?, ?)",
         {static_cast<int64_t>(row.m_ullTime), row.m_strActor, row.m_strAddress, row.m_strAction, row.m_strDetail}});
    job.m_bOrdered = true;
    job.m_Completion = [](std::vector<SDatabaseResult>& results)
    {
        if (!results.empty() && !results.back().m_bOk)
            LogError("Failed to write the web admin audit: %s", results.back().m_strError.c_str());
    };
    m_pDatabase->Submit(std::move(job));
}

void CAdminAudit::Query(const std::string& strText, Answer answer)
{
    // Without a database the answer is given before Query returns, newest first. The match is
    // case-sensitive and ignores the address.
    if (m_pDatabase == nullptr)
    {
        std::vector<SRow> rows;
        for (auto it = m_Memory.rbegin(); it != m_Memory.rend(); ++it)
        {
            if (strText.empty() ||
                (it->m_strActor + " " + it->m_strAction + " " + it->m_strDetail).find(strText) != std::string::npos)
                rows.push_back(*it);
        }
        answer(true, rows);
        return;
    }
    CDatabase::SJob job;
    // An empty text gives the pattern "%%", which matches every row whose actor, action or detail
    // is not null.
    std::string strPattern = "%" + strText + "%";
    job.m_Statements.push_back({"SELECT at, actor, address, action, detail FROM admin_audit WHERE actor LIKE ? OR "
                                "action LIKE ? OR detail LIKE ? ORDER BY at DESC LIMIT " +
                                    std::to_string(MAX_ROWS),
                                {strPattern, strPattern, strPattern}});
    // Ordered, so that it sees the writes handed over before it.
    job.m_bOrdered = true;
    job.m_Completion = [answer = std::move(answer)](std::vector<SDatabaseResult>& results)
    {
        if (results.empty() || !results.back().m_bOk)
        {
            // A failed select answers false with no rows.
            answer(false, {});
            return;
        }
        std::vector<SRow> rows;
        for (const auto& values : results.back().m_Rows)
        {
            // Rows without exactly five columns are skipped, and a time that is not an integer
            // reads as 0.
            if (values.size() != 5)
                continue;
            SRow row;
            row.m_ullTime =
                std::holds_alternative<int64_t>(values[0]) ? static_cast<uint64_t>(std::get<int64_t>(values[0])) : 0;
            row.m_strActor = TextOf(values[1]);
            row.m_strAddress = TextOf(values[2]);
            row.m_strAction = TextOf(values[3]);
            row.m_strDetail = TextOf(values[4]);
            rows.push_back(std::move(row));
        }
        answer(true, rows);
    };
    m_pDatabase->Submit(std::move(job));
}
