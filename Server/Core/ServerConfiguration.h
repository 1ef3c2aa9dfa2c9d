#pragma once

#include "Engine/ElementChunk.h"

#include <cstdint>
#include <memory>
#include <string>

// The loaded server.xml: the value of a key is the text of the root's first child element of that name.
class CServerSettings;
class CServerLimits;

class CServerConfiguration
{
public:
    explicit CServerConfiguration(std::unique_ptr<Orvane3D::CElementChunk> pRoot);

    const Orvane3D::CElementChunk* GetRoot() const { return m_pRoot.get(); }
    const Orvane3D::CElementChunk* GetElement(const char* szName) const;
    // The key's text; null when the key is absent.
    const char* GetValue(const char* szName) const;
    // True or false only for exactly "true"/"1" or "false"/"0"; anything else, an empty element or a missing key
    // gives the default.
    bool GetBoolValue(const char* szName, bool bDefault) const;
    // Base 10 (text that is no number reads as 0); a missing key or an element without text gives the default.
    int32_t GetIntValue(const char* szName, int32_t iDefault) const;
    float GetFloatValue(const char* szName, float fDefault) const;
    // The key's text cut to the given number of characters, or the default when the key is absent.
    std::string GetTextValue(const char* szName, const char* szDefault, size_t uiMaxLength = 63) const;

    // Chooses how log lines are printed from "logformat" (text or json); false after logging a bad value.
    bool ReadLogFormat() const;
    // Reads every setting of the base server, defaults for what is missing; false after logging the first bad value.
    bool ReadSettings(CServerSettings& settings) const;
    // Missing keys take the defaults; 0 turns a limit off and negative values count as 0.
    void ReadLimits(CServerLimits& limits) const;

private:
    bool ReadMaxPlayers(CServerSettings& settings) const;
    bool ReadDatabase(CServerSettings& settings) const;
    bool ReadRemoteConsole(CServerSettings& settings) const;
    // The change and distance tiers of the interval sync.
    void ReadSyncTiers(CServerSettings& settings) const;
    void ReadSync(CServerSettings& settings) const;
    bool ReadStreaming(CServerSettings& settings) const;
    int32_t GetLimitValue(const char* szName, int32_t iDefault) const;

    std::unique_ptr<Orvane3D::CElementChunk> m_pRoot;
};
