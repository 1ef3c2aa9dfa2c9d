#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

// The small HTTP origin of tests/e2e/data/http_origin.py, run for one test on a free loopback port; with TLS it uses a
// fresh self-signed certificate that no store trusts.
class OriginServer
{
public:
    explicit OriginServer(bool bTls = false);
    ~OriginServer();
    OriginServer(const OriginServer&) = delete;
    OriginServer& operator=(const OriginServer&) = delete;

    // 0 when the origin did not start.
    uint16_t Port() const { return m_usPort; }
    std::string URL(const std::string& strPath) const;

private:
    bool m_bTls;
    std::filesystem::path m_Directory;
    pid_t m_Pid = -1;
    uint16_t m_usPort = 0;
};
