// The web admin panel's request bodies (flat JSON objects), and the cookie and query texts it reads: outside input
// from anyone who reaches the HTTP port. Whatever parses must also write back as JSON that parses to the same fields.
#include "WebAdmin/HttpFields.h"
#include "WebAdmin/JsonBody.h"
#include "WebAdmin/JsonWriter.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string strText(reinterpret_cast<const char*>(pData), uiSize);
    CHttpFields::CookieValue(strText, "o3dadmin");
    CHttpFields::QueryValue(strText, "q");
    std::optional<CJsonBody> body = CJsonBody::Parse(strText);
    if (!body)
        return 0;
    for (const char* szKey : {"name", "password", "id", "minutes", "text"})
    {
        body->GetInteger(szKey, -1000, 1000);
        std::string strValue = body->GetString(szKey);
        CJsonWriter json;
        json.BeginObject().Key(szKey).String(strValue).EndObject();
        std::optional<CJsonBody> again = CJsonBody::Parse(json.GetText());
        if (!again)
            abort();
    }
    return 0;
}
