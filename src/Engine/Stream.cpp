/*
 * Gives Stream's default length and remaining-byte queries, built on the virtual Seek and Tell.
 * Modified-time access reports itself unsupported by returning false. ResolveSeek turns an offset
 * and origin into an absolute position for streams that track their own position.
 */
#include "Engine/Stream.h"

#include <limits>

namespace Orvane3D
{

int64_t Stream::GetLength()
{
    // Saves the position, seeks to the end to read the length, then seeks back. The result of the
    // seek back is not checked.
    int64_t iPosition = Tell();
    if (iPosition < 0 || !Seek(0, SEEK_ORIGIN_END))
        return -1;
    int64_t iLength = Tell();
    Seek(static_cast<long>(iPosition), SEEK_ORIGIN_BEGIN);
    return iLength;
}

bool Stream::SetModifiedTime(long lTime)
{
    return false;
}

bool Stream::GetModifiedTime(long& lTime) const
{
    return false;
}

int64_t Stream::GetRemaining()
{
    int64_t iLength = GetLength();
    int64_t iPosition = Tell();
    if (iLength < 0 || iPosition < 0)
        return -1;
    // A position past the end counts as 0 remaining rather than a negative count.
    return iPosition >= iLength ? 0 : iLength - iPosition;
}

bool ResolveSeek(long lOffset, int iWhence, uint64_t uiPosition, uint64_t uiLength, uint64_t& uiResult)
{
    uint64_t uiBase = 0;
    switch (iWhence)
    {
    case SEEK_ORIGIN_BEGIN:
        uiBase = 0;
        break;
    case SEEK_ORIGIN_CURRENT:
        uiBase = uiPosition;
        break;
    case SEEK_ORIGIN_END:
        uiBase = uiLength;
        break;
    default:
        return false;
    }
    // Capping the base at the largest long keeps both addends within int64_t and the base usable
    // as a long seek target.
    constexpr uint64_t uiMax = static_cast<uint64_t>(std::numeric_limits<long>::max());
    if (uiBase > uiMax)
        return false;
    int64_t iResult = 0;
    // __builtin_add_overflow reports wrap-around. Current 10 with offset -4 gives 6, while offset
    // -11 gives -1 and fails. On failure uiResult is not written.
    if (__builtin_add_overflow(static_cast<int64_t>(uiBase), static_cast<int64_t>(lOffset), &iResult) || iResult < 0)
        return false;
    uiResult = static_cast<uint64_t>(iResult);
    return true;
}

} // namespace Orvane3D
