#pragma once

#include "Engine/ScriptEnvironment.h"
#include "Engine/ScriptingVM.h"
#include "Scripting/Resource.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace Orvane3D
{

// What the tests that run in every script language need to know of one of them.
struct SScriptLanguage
{
    // As in test names.
    const char* m_szName;
    // The language attribute of a meta.xml script entry, and the extension of its file.
    const char* m_szMetaName;
    const char* m_szExtension;
    eClientScriptLanguage m_Type;
    // How a script sets a global: the name, then the value's expression.
    const char* m_szAssignment;
    // The heap cap of the guard tests.
    size_t m_uiGuardHeapCap;
    std::unique_ptr<CScriptingVM> (*m_pfnNewVM)(CScripting* pScripting);
    bool (*m_pfnRun)(CScriptEnvironment* pEnvironment, const std::string& strCode, const char* szName);
    // A global of the environment as the language's own conversion to text writes it.
    std::string (*m_pfnGlobal)(CScriptEnvironment* pEnvironment, const char* szName);
    // How many engine objects the language's wrappers hold.
    size_t (*m_pfnLiveRecords)();
};

// A binding's description: what every binding does alike (its VM registers with the scripting registry, its
// environments run text) and the rest.
template <typename TVM, typename TEnvironment>
SScriptLanguage DescribeBinding(const char* szName, const char* szMetaName, const char* szExtension,
                                eClientScriptLanguage type, const char* szAssignment, size_t uiGuardHeapCap,
                                std::string (*pfnGlobal)(CScriptEnvironment*, const char*), size_t (*pfnLiveRecords)())
{
    return {szName,
            szMetaName,
            szExtension,
            type,
            szAssignment,
            uiGuardHeapCap,
            [](CScripting* pScripting) -> std::unique_ptr<CScriptingVM> { return std::make_unique<TVM>(pScripting); },
            [](CScriptEnvironment* pEnvironment, const std::string& strCode, const char* szCodeName)
            { return static_cast<TEnvironment*>(pEnvironment)->DoString(strCode.c_str(), szCodeName); },
            pfnGlobal,
            pfnLiveRecords};
}

// A test harness made for one language, for the cases of that language alone.
template <typename THarness, const SScriptLanguage& language> class TInLanguage : public THarness
{
protected:
    TInLanguage() : THarness(language) {}
};

inline std::ostream& operator<<(std::ostream& stream, const SScriptLanguage* pLanguage)
{
    return stream << pLanguage->m_szName;
}

// A statement of the language that sets the global to the expression's value.
inline std::string Assignment(const SScriptLanguage& language, const std::string& strName,
                              const std::string& strExpression)
{
    std::string strCode = language.m_szAssignment;
    strCode.replace(strCode.find("%s"), 2, strName);
    strCode.replace(strCode.find("%s"), 2, strExpression);
    return strCode;
}

// One text for each language; null where a case does not apply to the language.
struct SPerLanguage
{
    const char* m_szLua;
    const char* m_szJavaScript;
    const char* m_szSquirrel;

    const char* For(const SScriptLanguage& language) const
    {
        switch (language.m_Type)
        {
        case CLIENT_SCRIPT_LUA:
            return m_szLua;
        case CLIENT_SCRIPT_JAVASCRIPT:
            return m_szJavaScript;
        case CLIENT_SCRIPT_SQUIRREL:
            return m_szSquirrel;
        default:
            return nullptr;
        }
    }
};

} // namespace Orvane3D
