/*
 * Makes the calling client say the given text in chat, treating missing parameters as empty text.
 */
#include "SayCommandHandler.h"

#include "BaseServer.h"

#include <cstring>

void CSayCommandHandler::Execute(const char*, const char* szParameters, Orvane3D::CNetMachine* pClient)
{
    if (pClient == nullptr)
        return;
    const char* szText = szParameters != nullptr ? szParameters : "";
    m_pServer->UserChat(pClient, szText, strlen(szText));
}
