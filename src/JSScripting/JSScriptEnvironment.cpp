/*
 * Runs scripts inside one JavaScript global with its own compartment and zone, and registers the
 * environment with its CJSScripting instance. Initialise must succeed before DoText or DoFile can
 * run. It builds the global, points the compartment's private data here, and adds standard
 * classes, Reflect.parse, library globals, engine defines and the reflected global namespace
 * before running the prelude. Destroy clears the compartment link and releases the environment,
 * while Detach serves when the scripting instance goes away first.
 */
#include "JSScripting/JSScriptEnvironment.h"

#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "JSScripting/JSLibrary.h"
#include "JSScripting/JSScripting.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/SourceText.h>

#include <cstring>

namespace Orvane3D
{

CJSScriptEnvironment::CJSScriptEnvironment(CJSScripting* pScripting, const char* szName)
    : CScriptEnvironment(pScripting), m_pScripting(pScripting), m_strName(szName != nullptr ? szName : "")
{
    m_pScripting->m_Environments.insert(this);
}

CJSScriptEnvironment::~CJSScriptEnvironment()
{
    // A detached environment has no scripting set left to leave.
    if (m_pScripting != nullptr)
        m_pScripting->m_Environments.erase(this);
}

void CJSScriptEnvironment::Detach()
{
    m_Global.reset();
    m_pScripting = nullptr;
}

bool CJSScriptEnvironment::Initialise()
{
    JSContext* pContext = m_pScripting->GetContext();
    JS::RealmOptions options;
    options.creationOptions().setNewCompartmentAndZone();
    // The new-global hook is held back until the global is fully populated.
    JS::RootedObject global(pContext, JS_NewGlobalObject(pContext, JSLibrary::GetGlobalClass(), nullptr,
                                                         JS::DontFireOnNewGlobalHook, options));
    if (global == nullptr)
    {
        m_pScripting->HandleError();
        return false;
    }
    m_Global.init(pContext, global);
    {
        JSAutoRealm realm(pContext, global);
        // The compartment's private data points back to this environment until Destroy clears it.
        JS_SetCompartmentPrivate(JS::GetCompartment(global), this);
        // Steps chain through bResult, so after the first failure the rest are skipped and the
        // error is handled once.
        bool bResult = JS::InitRealmStandardClasses(pContext) && JS_InitReflectParse(pContext, global) &&
                       JSLibrary::DefineGlobals(pContext, global);
        for (const CDefineHandlers::SDefine& define : m_pScripting->GetScripting()->GetDefineHandlers().GetDefines())
        {
            // Unsigned defines become doubles so that values above the int32 range survive:
            // 3000000000 is kept whole, which an Int32Value could not hold.
            JS::RootedValue value(pContext, define.bUnsigned ? JS::NumberValue(define.uiValue)
                                                             : JS::Int32Value(define.GetSigned()));
            bResult = bResult && JS_DefineProperty(pContext, global, define.strName.c_str(), value,
                                                   JSPROP_READONLY | JSPROP_ENUMERATE | JSPROP_PERMANENT);
        }
        bResult = bResult && m_pScripting->ExposeNamespace(global, m_pScripting->GetScripting()->GetGlobal());
        if (!bResult)
        {
            m_pScripting->HandleError();
            return false;
        }
        JS_FireOnNewGlobalObject(pContext, global);
    }
    const char* szPrelude = JSLibrary::GetPrelude();
    // The prelude runs last because it uses the global self-reference and the namespace set up
    // above.
    return DoText(szPrelude, strlen(szPrelude), "builtin");
}

void CJSScriptEnvironment::Destroy()
{
    // Clearing the private pointer stops the compartment from leading back to an environment that
    // is being released.
    if (m_Global.initialized() && m_Global.get() != nullptr)
        JS_SetCompartmentPrivate(JS::GetCompartment(m_Global.get()), nullptr);
    m_Global.reset();
    Release();
}

bool CJSScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
    if (pStream == nullptr)
        return false;
    CTextReader reader(pStream);
    std::string strText;
    char rgBuffer[4096];
    // The whole stream is read into memory in 4096-byte chunks before it is evaluated.
    while (size_t uiRead = reader.Read(rgBuffer, sizeof(rgBuffer)))
        strText.append(rgBuffer, uiRead);
    return DoText(strText.data(), strText.size(), szName);
}

bool CJSScriptEnvironment::DoText(const char* szText, size_t uiLength, const char* szName, std::string* pResult)
{
    JSObject* pGlobal = GetGlobal();
    if (m_pScripting == nullptr || pGlobal == nullptr || szText == nullptr)
        return false;
    if (!m_pScripting->EnterScript(this))
        return false;
    JSContext* pContext = m_pScripting->GetContext();
    bool bResult = false;
    {
        JSAutoRealm realm(pContext, pGlobal);
        JS::CompileOptions options(pContext);
        options.setFileAndLine(szName != nullptr ? szName : "?", 1);
        JS::SourceText<mozilla::Utf8Unit> source;
        JS::RootedValue result(pContext);
        // With borrowed ownership, szText must stay valid for the whole evaluation.
        bResult = source.init(pContext, szText, uiLength, JS::SourceOwnership::Borrowed) &&
                  JS::Evaluate(pContext, options, source, &result);
        if (bResult && pResult != nullptr)
        {
            JS::RootedString text(pContext, JS::ToString(pContext, result));
            // A result that cannot be turned into text leaves an empty string.
            JS::UniqueChars chars = text != nullptr ? JS_EncodeStringToUTF8(pContext, text) : nullptr;
            *pResult = chars != nullptr ? chars.get() : "";
        }
        if (!bResult)
            m_pScripting->HandleError();
    }
    m_pScripting->LeaveScript();
    return bResult;
}

} // namespace Orvane3D
