/*
 * Keeps native call frames whose states share one argument recycler. LeaveCall recycles a frame's
 * arguments unless they are plain integers, which the frame keeps for reuse. It then resets the
 * frame's state and lowers the depth.
 */
#include "Engine/NativeCallStack.h"

namespace Orvane3D
{

void CNativeCallStack::AddFrame()
{
    m_Frames.push_back(std::make_unique<CNativeCallFrame>(m_pScripting));
    m_Frames.back()->GetState().SetRecycler(&m_Recycler);
}

void CNativeCallStack::LeaveCall(CNativeCallFrame* pFrame)
{
    bool bReusable = CArgumentRecycler::HoldsPlainIntegers(pFrame->GetArguments());
    if (!bReusable)
        m_Recycler.Recycle(pFrame->GetArguments());
    pFrame->SetReusableArguments(bReusable);
    pFrame->GetState().Reset(nullptr);
    --m_uiDepth;
}

} // namespace Orvane3D
