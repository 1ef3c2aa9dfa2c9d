#pragma once

#include <optional>
#include <string>

namespace Orvane3D
{
// Where the server's database lives, as server.xml names it: "sqlite:PATH" (a relative path is taken from the
// server's base directory) or a libpq connection URI ("postgresql://..." or "postgres://...").
class CDatabaseLocation
{
public:
    enum eKind
    {
        KIND_SQLITE,
        KIND_POSTGRESQL,
    };

    // Nothing for a text that names neither kind.
    static std::optional<CDatabaseLocation> Parse(const std::string& strText);

    eKind GetKind() const { return m_Kind; }
    // The SQLite file path or the PostgreSQL URI, as given.
    const std::string& GetTarget() const { return m_strTarget; }
    // The location for the log: a password in the URI is replaced by "***", so it never gets written anywhere.
    std::string Describe() const;

private:
    CDatabaseLocation(eKind kind, std::string strTarget) : m_Kind(kind), m_strTarget(std::move(strTarget)) {}

    eKind m_Kind;
    std::string m_strTarget;
};
} // namespace Orvane3D
