#pragma once

#include "Database/DatabaseValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane3D
{
// What one statement gave back: the rows (each value in column order), or the error that ended it.
struct SDatabaseResult
{
    bool m_bOk = true;
    std::string m_strError;
    std::vector<std::string> m_Columns;
    std::vector<std::vector<DatabaseValue>> m_Rows;
    int64_t m_llAffected = 0;
    // The row id of the last insert (SQLite), or 0 where the back end has none.
    int64_t m_llLastId = 0;

    void Fail(std::string strError)
    {
        m_bOk = false;
        m_strError = std::move(strError);
        m_Rows.clear();
    }
};
} // namespace Orvane3D
