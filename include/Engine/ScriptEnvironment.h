#pragma once

namespace Orvane3D
{

class CResource;
class CScriptingVM;
class Stream;

// One loaded script context of a VM (one per resource and language).
class CScriptEnvironment
{
public:
    explicit CScriptEnvironment(CScriptingVM* pVM) : m_pVM(pVM) {}
    CScriptEnvironment(const CScriptEnvironment&) = delete;
    CScriptEnvironment& operator=(const CScriptEnvironment&) = delete;
    virtual ~CScriptEnvironment() = default;

    // Tears the context down; the environment must not be used afterwards by its creator.
    virtual void Destroy() = 0;
    // Compiles and runs a script; errors are logged and give false.
    virtual bool DoFile(Stream* pStream, const char* szName) = 0;

    CScriptingVM* GetVM() const { return m_pVM; }
    CResource* GetResource() const { return m_pResource; }
    void SetResource(CResource* pResource) { m_pResource = pResource; }

private:
    CScriptingVM* m_pVM;
    CResource* m_pResource = nullptr;
};

} // namespace Orvane3D
