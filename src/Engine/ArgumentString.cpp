#include "Engine/ArgumentString.h"

#include "Engine/UTF8Codec.h"

namespace Orvane3D
{

const char* CArgumentString::GetConsequenceFreeUTF8Representation(size_t* pLength) const
{
    if (!m_Representation)
    {
        std::string strClean;
        strClean.reserve(GetLength());
        std::string_view text = GetView();
        for (size_t i = 0; i < text.size();)
        {
            size_t uiConsumed = 0;
            char32_t character = 0;
            bool bValid =
                UTF8::Decode(text.data() + i, text.size() - i, uiConsumed, character) == UTF8::eDecodeResult::OK;
            // A broken sequence gives up only its lead byte, so the byte that broke it is looked at again.
            i += bValid ? uiConsumed : 1;
            UTF8::Append(strClean, bValid && character != 0 ? character : UTF8::REPLACEMENT_CHARACTER);
        }
        m_Representation = std::move(strClean);
    }
    if (pLength != nullptr)
        *pLength = m_Representation->size();
    return m_Representation->c_str();
}

} // namespace Orvane3D
