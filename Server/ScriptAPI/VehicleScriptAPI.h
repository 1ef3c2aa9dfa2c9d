#pragma once

class CGTAServerManager;

// The members of the script classes "Vehicle" and "Train".
class CVehicleScriptAPI
{
public:
    static void Register(CGTAServerManager* pMgr);
};
