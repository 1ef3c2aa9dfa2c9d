#pragma once

namespace Orvane3D
{
// Marks the lines logged on this thread while it lives as being about one client (what that client sent, and what
// the server and scripts say while handling it), so that structured log lines can carry the client's id.
class CLogClientScope
{
public:
    explicit CLogClientScope(int iClient);
    ~CLogClientScope();
    CLogClientScope(const CLogClientScope&) = delete;
    CLogClientScope& operator=(const CLogClientScope&) = delete;

    // The client of the innermost scope on this thread, or -1 outside any.
    static int GetCurrent();

private:
    int m_iPrevious;
};
} // namespace Orvane3D
