#pragma once

#include <string>

namespace Orvane3D
{
class IDatabaseConnection;

// The server's schema, built up by numbered steps. The version table records each step taken; each step runs in a
// transaction of its own, so a start that fails half-way leaves the schema at the last whole step.
class CDatabaseMigrations
{
public:
    // Takes every step above the recorded version; false with the reason. Two servers migrating one database at
    // once are safe: the one that loses the race finds the step taken and goes on.
    static bool Apply(IDatabaseConnection& connection, std::string& strError);
    // The version the steps lead to.
    static int LatestVersion();
};
} // namespace Orvane3D
