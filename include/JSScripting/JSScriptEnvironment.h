#pragma once

#include "Engine/BaseObject.h"
#include "Engine/ScriptEnvironment.h"

#include <jsapi.h>

#include <string>

namespace Orvane3D
{

class CJSScripting;

// One script context: a global object of its own in a compartment of its own.
class CJSScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    CJSScriptEnvironment(CJSScripting* pScripting, const char* szName);
    ~CJSScriptEnvironment() override;

    // Creates the global: standard classes, console, constants, the reflected API and the prelude.
    bool Initialise();

    void Destroy() override;
    // Reads the whole stream (byte-order mark aware) and runs it.
    bool DoFile(Stream* pStream, const char* szName) override;
    // Compiles and runs UTF-8 text; with pResult the completion value is stored there as text.
    bool DoText(const char* szText, size_t uiLength, const char* szName, std::string* pResult = nullptr);
    bool DoString(const std::string& strText, const char* szName, std::string* pResult = nullptr)
    {
        return DoText(strText.data(), strText.size(), szName, pResult);
    }

    CJSScripting* GetScripting() const { return m_pScripting; }
    const std::string& GetName() const { return m_strName; }
    // Null after Destroy.
    JSObject* GetGlobal() const { return m_Global.initialized() ? m_Global.get() : nullptr; }
    // The VM is closing: forget the global without touching the context.
    void Detach();

private:
    CJSScripting* m_pScripting;
    std::string m_strName;
    JS::PersistentRootedObject m_Global;
};

} // namespace Orvane3D
