#pragma once

class CGTAServerManager;

// The members of the script classes "Entity", "Physical" and "Ped".
class CEntityScriptAPI
{
public:
    static void Register(CGTAServerManager* pMgr);
};
