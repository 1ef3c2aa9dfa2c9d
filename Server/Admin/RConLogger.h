#pragma once

#include "Engine/Logger.h"

#include <functional>
#include <utility>

// Sends what a command prints to the one remote-console client that ran it; nothing is printed locally.
class CRConLogger : public Orvane3D::Logger
{
public:
    using Sender = std::function<void(Orvane3D::eLogType type, const char* szText)>;

    explicit CRConLogger(Sender send) : m_Send(std::move(send)) {}

    void Log(Orvane3D::eLogType type, const char* szText) override { m_Send(type, szText); }

private:
    Sender m_Send;
};
