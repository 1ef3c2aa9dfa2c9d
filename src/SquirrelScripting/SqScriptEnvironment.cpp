/*
 * One script environment: its own VM thread with its own root table, a private clone of the shared
 * constant table, the copied library slots, the engine's global namespace and the prelude. The
 * environment registers with CSqScripting on construction and runs code only through it.
 * InstallTables and RestoreTables are called around each run to swap the state's constant table.
 * After Detach, every run entry returns false.
 */
#include "SquirrelScripting/SqScriptEnvironment.h"

#include "Engine/Context.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"
#include "SquirrelScripting/SqLibrary.h"
#include "SquirrelScripting/SqScripting.h"

#include "SqApi.h"

namespace Orvane3D
{

CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pScripting, const char* szName)
    : CScriptEnvironment(pScripting), m_pScripting(pScripting), m_strName(szName != nullptr ? szName : "")
{
    // Registered so that the scripting can detach this environment when the scripting itself is
    // destroyed.
    m_pScripting->AddEnvironment(this);
}

CSqScriptEnvironment::~CSqScriptEnvironment()
{
    // m_pScripting is null after Detach, so an environment that outlives its scripting does not
    // touch the scripting again.
    if (m_pScripting != nullptr)
        m_pScripting->RemoveEnvironment(this);
    Detach();
}

// Also called from the CSqScripting destructor. Clearing the references before the state goes
// keeps them from touching freed values later.
void CSqScriptEnvironment::Detach()
{
    m_ConstTable.Clear();
    m_RootTable.Clear();
    m_Thread.Clear();
    m_pScripting = nullptr;
}

Sq::CVM* CSqScriptEnvironment::GetThread() const
{
    return m_Thread.IsSet() ? m_Thread.Get().Thr() : nullptr;
}

// The order matters. The thread must exist before its root table is read. The constant table is
// cloned on the root VM's stack: the shared table is pushed, its clone is pushed above it and
// popped into m_ConstTable, and the final Pop removes the shared table. AddConstants then writes
// into the clone only. The prelude runs last, once everything it can reach is in place.
bool CSqScriptEnvironment::Initialise()
{
    Sq::CVM& root = m_pScripting->GetRootVM();
    const std::shared_ptr<CSqStateHandle>& pHandle = m_pScripting->GetStateHandle();
    m_Thread.Set(Sq::NewEnvironmentThread(root, INITIAL_STACK), pHandle);
    m_RootTable.Set(GetThread()->m_RootTable, pHandle);
    CopyRootSlots();
    root.Push(m_pScripting->GetSharedConstTable());
    Sq::PushClone(root, -1);
    m_ConstTable.Set(Sq::PopValue(root), pHandle);
    root.Pop(1);
    AddConstants();
    m_pScripting->ExposeNamespace(GetRootTable(), m_pScripting->GetScripting()->GetGlobal());
    return DoString(SqLibrary::GetPrelude(), "builtin");
}

void CSqScriptEnvironment::CopyRootSlots()
{
    Sq::CVM& root = m_pScripting->GetRootVM();
    for (const char* szSlot : SqLibrary::GetEnvironmentSlots())
    {
        Sq::Value key = root.NewString(szSlot);
        // Each name is copied from the shared root table, so every environment sees the same
        // library functions under the names listed in SqLibrary.
        Sq::SetSlot(GetRootTable(), key, Sq::GetSlot(root.m_RootTable, key));
    }
}

void CSqScriptEnvironment::AddConstants()
{
    Sq::CVM& root = m_pScripting->GetRootVM();
    for (const CDefineHandlers::SDefine& define : m_pScripting->GetScripting()->GetDefineHandlers().GetDefines())
    {
        // Each engine define becomes a constant of this environment only; unsigned defines are
        // read from their unsigned field.
        Sq::Int iValue = define.bUnsigned ? static_cast<Sq::Int>(define.uiValue) : define.GetSigned();
        Sq::SetSlot(m_ConstTable.Get(), root.NewString(define.strName), Sq::Value::FromInt(iValue));
    }
}

void CSqScriptEnvironment::InstallTables()
{
    // Makes this environment's constants the ones compiled code sees while it runs.
    if (m_ConstTable.IsSet())
        m_pScripting->GetState()->m_ConstTable = m_ConstTable.Get();
}

void CSqScriptEnvironment::RestoreTables()
{
    if (m_pScripting == nullptr)
        return;
    // A running script can replace the state's constant table (setconsttable is among the copied
    // slots); the replacement is kept for this environment's next run, as long as it is a table.
    const Sq::Value& current = m_pScripting->GetState()->m_ConstTable;
    if (current.m_eType == Sq::EType::Table)
        m_ConstTable.Set(current, m_pScripting->GetStateHandle());
}

void CSqScriptEnvironment::Destroy()
{
    Release();
}

bool CSqScriptEnvironment::DoFile(Stream* pStream, const char* szName)
{
    // A detached environment or a null stream runs nothing.
    if (m_pScripting == nullptr || pStream == nullptr)
        return false;
    CTextReader reader(pStream);
    size_t uiLength = 0;
    const char* szText = reader.LoadText(&uiLength);
    if (szText == nullptr)
    {
        LogError("sqvm: '%s' cannot be read.", szName != nullptr ? szName : "");
        return false;
    }
    return DoString(std::string_view(szText, uiLength), szName);
}

bool CSqScriptEnvironment::DoString(std::string_view source, const char* szName)
{
    // False when detached; otherwise the result of compiling and running the source.
    return m_pScripting != nullptr && m_pScripting->RunSource(this, source, szName);
}

} // namespace Orvane3D
