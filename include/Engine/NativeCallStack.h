#pragma once

#include "Engine/ArgumentRecycler.h"
#include "Engine/NativeCallFrame.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Orvane3D
{

class CResource;
class CScripting;

// A binding's native call frames, one per nesting depth, and the number values they recycle.
class CNativeCallStack
{
public:
    explicit CNativeCallStack(CScripting* pScripting) : m_pScripting(pScripting) {}
    CNativeCallStack(const CNativeCallStack&) = delete;
    CNativeCallStack& operator=(const CNativeCallStack&) = delete;

    // The reused frame of the next depth, ready for a call; LeaveCall hands it back and recycles its number
    // arguments (plain integers stay for the next call at that depth).
    CNativeCallFrame* EnterCall(CResource* pResource)
    {
        if (m_uiDepth == m_Frames.size())
            AddFrame();
        CNativeCallFrame* pFrame = m_Frames[m_uiDepth++].get();
        pFrame->GetState().Reset(pResource);
        return pFrame;
    }
    void LeaveCall(CNativeCallFrame* pFrame);

    // A script error that unwinds past native frames without leaving them restores the depth it saved.
    size_t GetDepth() const { return m_uiDepth; }
    void RestoreDepth(size_t uiDepth) { m_uiDepth = uiDepth; }

    CArgumentRecycler& GetRecycler() { return m_Recycler; }
    void Clear() { m_Frames.clear(); }

private:
    void AddFrame();

    CScripting* m_pScripting;
    // Declared first so the frames, whose states recycle into it, go before it.
    CArgumentRecycler m_Recycler;
    std::vector<std::unique_ptr<CNativeCallFrame>> m_Frames;
    size_t m_uiDepth = 0;
};

} // namespace Orvane3D
