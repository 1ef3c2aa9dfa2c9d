#pragma once

#include "Database/DatabaseLimits.h"
#include "Database/DatabaseResult.h"
#include "Database/DatabaseStatement.h"

#include <string>

namespace Orvane3D
{
// One connection to the database, used by one thread at a time. Each back end implements it.
class IDatabaseConnection
{
public:
    virtual ~IDatabaseConnection() = default;

    // Runs one statement within the limits; the result holds its rows or its error.
    virtual SDatabaseResult Execute(const SDatabaseStatement& statement, const SDatabaseLimits& limits) = 0;
    // Makes sure the connection is usable, reconnecting when it was lost; false with the reason.
    virtual bool EnsureConnected(std::string& strError) = 0;
};
} // namespace Orvane3D
