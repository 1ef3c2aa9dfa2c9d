#pragma once

#include "Scripting/CommandHandler.h"

#include <functional>
#include <utility>

// A console command whose work is a function: the server's own small commands ("say", "quit", the fallback for
// unknown commands) need nothing more, and so need not know the server class.
class CFunctionCommandHandler : public Orvane3D::CCommandHandler
{
public:
    using Function = std::function<void(const char* szCommand, const char* szParameters, Orvane3D::CNetMachine*)>;

    explicit CFunctionCommandHandler(Function function) : m_Function(std::move(function)) {}
    void Execute(const char* szCommand, const char* szParameters, Orvane3D::CNetMachine* pClient) override
    {
        m_Function(szCommand, szParameters, pClient);
    }

private:
    Function m_Function;
};
