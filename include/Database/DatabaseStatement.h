#pragma once

#include "Database/DatabaseValue.h"

#include <string>
#include <vector>

namespace Orvane3D
{
// SQL text with "?" placeholders and the values bound to them, in order. The values never become part of the text.
struct SDatabaseStatement
{
    std::string m_strSQL;
    std::vector<DatabaseValue> m_Parameters;
};
} // namespace Orvane3D
