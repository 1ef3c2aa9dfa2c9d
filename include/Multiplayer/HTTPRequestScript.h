#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "Multiplayer/HTTPRequest.h"

namespace Orvane3D
{
// A script's request: the body goes to its data function chunk by chunk, the end to its completion function.
class CHTTPRequestScript : public CHTTPRequest
{
public:
    CHTTPRequestScript(CFunction* pDataFunction, CFunction* pCompletedFunction);

    // Calls the data function with the bytes. A number it returns is the count taken; anything else takes them all.
    size_t Write(const void* pData, size_t uiLength) override;
    // Calls the completion function with the result code and the HTTP status.
    void OnCompleted(int iResult, long lStatus) override;
    void OnCancelled() override;

private:
    Strong<CFunction> m_pDataFunction;
    Strong<CFunction> m_pCompletedFunction;
};
} // namespace Orvane3D
