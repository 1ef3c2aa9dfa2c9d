/*
 * Answers server-browser query datagrams from a cached SQueryResponse. UpdateResponse copies the
 * server status into the cache under m_Lock on the main thread. ReceiveDatagram, which may run on
 * any thread, builds its answer under the same lock, so it never reads a half-written cache.
 * BuildAnswer checks the query header, reads which sections and fields are asked for, and writes
 * the matching sections. Player and rule lists are cut so the whole answer stays within
 * MAX_ANSWER_SIZE, and a reply is sent only when the per-address rate limiter allows its sender.
 */
#include "Admin/RostaneGameProtocolHandler.h"

#include "Admin/ServerStatus.h"
#include "Engine/OrvaneReference.h"
#include "Network/IPAddress.h"
#include "Network/NetSocket.h"
#include "Network/Packet.h"

#include <algorithm>
#include <cstring>

using namespace Orvane3D;

namespace
{
constexpr uint8_t QUERY_MAGIC[4] = {'R', 'G', 'P', 0};
constexpr uint8_t QUERY_VERSION = 1;
constexpr uint8_t REQUEST_INFORMATION = 1;
constexpr const char* PRODUCT_NAME = "Vexmoor";
// A short string's length byte holds length + 1, so 254 characters is the most whose length byte
// still fits in one byte (255).
constexpr size_t MAX_SHORT_STRING = 254;
// A list's count goes out as one byte, which caps a list at 255 entries.
constexpr size_t MAX_LISTED = 255;

enum : uint8_t
{
    SECTION_INFORMATION = 1,
    SECTION_PLAYERS = 2,
    SECTION_EMPTY = 4,
    SECTION_RULES = 8,
};

// Reads the query's bytes in order; every read fails once the datagram has ended.
class CQueryReader
{
public:
    // Only the pointer is kept, so the data must outlive the reader.
    CQueryReader(const uint8_t* pData, size_t length) : m_pData(pData), m_uiLength(length) {}

    bool Read(uint8_t& value)
    {
        if (m_uiPosition >= m_uiLength)
            return false;
        value = m_pData[m_uiPosition++];
        return true;
    }
    bool Skip(size_t count)
    {
        // Written as a subtraction so a large count cannot overflow; the position never passes the
        // length.
        if (m_uiLength - m_uiPosition < count)
            return false;
        m_uiPosition += count;
        return true;
    }
    const uint8_t* Here() const { return m_pData + m_uiPosition; }

private:
    const uint8_t* m_pData;
    size_t m_uiLength;
    size_t m_uiPosition = 0;
};

// Gives the bytes AppendShortString writes: the length byte, the text cut to 254, and the
// terminating zero. For example "abc" takes 5.
size_t ShortStringSize(const char* szText)
{
    return 2 + strnlen(szText, MAX_SHORT_STRING);
}

void AppendShortString(std::string& strOut, const char* szText)
{
    size_t length = strnlen(szText, MAX_SHORT_STRING);
    // The length byte also counts the terminating zero.
    strOut.push_back(static_cast<char>(length + 1));
    strOut.append(szText, length);
    strOut.push_back('\0');
}

void AppendByte(std::string& strOut, uint8_t value)
{
    strOut.push_back(static_cast<char>(value));
}

void AppendInformation(std::string& strOut, uint8_t ucFields, const SQueryResponse& response)
{
    // The echoed field mask loses its top bit; each set bit below it adds one field, in bit order.
    AppendByte(strOut, ucFields & 0x7F);
    if (ucFields & 0x01)
        AppendShortString(strOut, response.m_szProduct);
    if (ucFields & 0x02)
        AppendByte(strOut, response.m_ucPassword != 0 ? 5 : 4);
    if (ucFields & 0x04)
        AppendShortString(strOut, response.m_szServerName);
    if (ucFields & 0x08)
        AppendShortString(strOut, response.m_szGameMode);
    if (ucFields & 0x10)
        AppendShortString(strOut, response.m_szMapName);
    if (ucFields & 0x20)
        AppendByte(strOut, response.m_ucPlayerCount);
    if (ucFields & 0x40)
        AppendByte(strOut, response.m_ucMaxPlayers);
}

// How many of the first listed entries fit in the room after what is already used, given each entry's size.
template <typename TSize> size_t CountFitting(uint64_t ullEntries, size_t uiUsed, size_t uiRoom, TSize sizeOf)
{
    // The list is capped at both MAX_LISTED and the array size, so sizeOf is never asked for an
    // entry past m_Players or m_Rules.
    const size_t uiListed = static_cast<size_t>(
        std::min<uint64_t>(std::min<uint64_t>(ullEntries, MAX_LISTED), SQueryResponse::MAX_ENTRIES));
    size_t uiCount = 0;
    for (; uiCount < uiListed; uiCount++)
    {
        size_t uiSize = sizeOf(uiCount);
        // Entries are taken in order, and the first that does not fit ends the list even if a
        // later, smaller one would fit. For example, with room 100, 2 bytes used and entries of 40
        // each, the totals run 42, 82, then 122, so 2 entries fit.
        if (uiUsed + uiSize > uiRoom)
            break;
        uiUsed += uiSize;
    }
    return uiCount;
}

// The players that fit in the room left; the count says how many follow.
void AppendPlayers(std::string& strOut, uint8_t ucFields, const SQueryResponse& response, size_t uiRoom)
{
    // The count byte and the field byte come first.
    size_t uiCount = CountFitting(
        response.m_ullPlayers, 2, uiRoom,
        [&](size_t i)
        { return ((ucFields & 1) ? 1 : 0) + ((ucFields & 2) ? ShortStringSize(response.m_Players[i].m_szName) : 0); });
    // The count byte always goes out; the field byte and the entries follow only when at least one
    // entry fits.
    AppendByte(strOut, static_cast<uint8_t>(uiCount));
    if (uiCount == 0)
        return;
    // Only the slot (bit 0) and name (bit 1) fields are answered.
    AppendByte(strOut, ucFields & 3);
    for (size_t i = 0; i < uiCount; i++)
    {
        if (ucFields & 1)
            AppendByte(strOut, response.m_Players[i].m_ucSlot);
        if (ucFields & 2)
            AppendShortString(strOut, response.m_Players[i].m_szName);
    }
}

void AppendRules(std::string& strOut, const SQueryResponse& response, size_t uiRoom)
{
    // Each rule costs its name and its value as short strings; the 1 already used is the count
    // byte.
    size_t uiCount = CountFitting(
        response.m_ullRules, 1, uiRoom,
        [&](size_t i)
        { return ShortStringSize(response.m_Rules[i].m_szName) + ShortStringSize(response.m_Rules[i].m_szValue); });
    AppendByte(strOut, static_cast<uint8_t>(uiCount));
    for (size_t i = 0; i < uiCount; i++)
    {
        AppendShortString(strOut, response.m_Rules[i].m_szName);
        AppendShortString(strOut, response.m_Rules[i].m_szValue);
    }
}
} // namespace

void SQueryResponse::SetText(char (&szTarget)[TEXT_SIZE], const char* szText, size_t length)
{
    // Takes the shorter of the given length and the text up to its first zero, capped at 255
    // characters; a null text leaves an empty string.
    length = szText == nullptr ? 0 : std::min(strnlen(szText, length), TEXT_SIZE - 1);
    if (length != 0)
        memcpy(szTarget, szText, length);
    szTarget[length] = '\0';
}

CRostaneGameProtocolHandler::CRostaneGameProtocolHandler(const SServerStatus& status)
    : m_Status(status), m_pResponse(std::make_unique<SQueryResponse>())
{
}

CRostaneGameProtocolHandler::~CRostaneGameProtocolHandler() = default;

void CRostaneGameProtocolHandler::UpdateResponse()
{
    CLockable::CLock lock(m_Lock);
    FillResponse(m_Status, *m_pResponse);
}

void CRostaneGameProtocolHandler::FillResponse(const SServerStatus& status, SQueryResponse& response)
{
    // Game id, player count and max players are narrowed to one byte each.
    response.m_ucGameId = static_cast<uint8_t>(status.m_iGameId);
    SQueryResponse::SetText(response.m_szProduct, PRODUCT_NAME, strlen(PRODUCT_NAME));
    response.m_ucPassword = status.m_bPassword ? 1 : 0;
    SQueryResponse::SetText(response.m_szServerName, status.m_strServerName);
    SQueryResponse::SetText(response.m_szGameMode, status.m_strGameMode);
    // The map name is always sent empty.
    response.m_szMapName[0] = '\0';
    response.m_ucPlayerCount = static_cast<uint8_t>(status.m_ullPlayerCount);
    response.m_ucMaxPlayers = static_cast<uint8_t>(status.m_iMaxPlayers);
    size_t uiPlayers = 0;
    for (const SServerStatus::SPlayer& player : status.m_Players)
    {
        if (uiPlayers >= SQueryResponse::MAX_ENTRIES)
            break;
        // The cap is checked before console machines are skipped, and console machines are never
        // listed.
        if (player.m_bConsole)
            continue;
        SQueryResponse::SPlayer& entry = response.m_Players[uiPlayers++];
        entry.m_ucSlot = static_cast<uint8_t>(player.m_iSlot);
        SQueryResponse::SetText(entry.m_szName, player.m_strName);
    }
    // m_ullPlayers counts the listed entries, which can differ from m_ucPlayerCount because
    // console machines are left out.
    response.m_ullPlayers = uiPlayers;
    size_t uiRules = 0;
    for (const SServerRule& rule : status.m_Rules)
    {
        if (uiRules >= SQueryResponse::MAX_ENTRIES)
            break;
        SQueryResponse::SRule& entry = response.m_Rules[uiRules++];
        SQueryResponse::SetText(entry.m_szName, rule.m_strName);
        SQueryResponse::SetText(entry.m_szValue, rule.m_strValue);
    }
    response.m_ullRules = uiRules;
}

bool CRostaneGameProtocolHandler::BuildAnswer(const uint8_t* pQuery, size_t length, const SQueryResponse& response,
                                              std::string& strAnswer)
{
    strAnswer.clear();
    CQueryReader reader(pQuery, length);
    uint8_t ucVersion = 0;
    uint8_t ucKind = 0;
    // The header is two bytes that are skipped (the FF FF that ReceiveDatagram checked), the magic
    // (compared after being skipped), a version that must equal QUERY_VERSION, and the request
    // kind.
    if (!reader.Skip(2) || !reader.Skip(sizeof(QUERY_MAGIC)) ||
        memcmp(reader.Here() - sizeof(QUERY_MAGIC), QUERY_MAGIC, sizeof(QUERY_MAGIC)) != 0 || !reader.Read(ucVersion) ||
        ucVersion != QUERY_VERSION || !reader.Read(ucKind))
        return false;
    uint8_t ucSections = 0;
    uint8_t ucInformation = 0;
    uint8_t ucPlayerFields = 0;
    // For an information request, each requested section's option bytes follow in this order, and
    // a query that ends early is malformed. Other kinds read nothing more.
    if (ucKind == REQUEST_INFORMATION)
    {
        if (!reader.Read(ucSections))
            return false;
        if ((ucSections & SECTION_INFORMATION) && !reader.Read(ucInformation))
            return false;
        if ((ucSections & SECTION_EMPTY) && !reader.Skip(1))
            return false;
        if ((ucSections & SECTION_PLAYERS) && !reader.Read(ucPlayerFields))
            return false;
        // When bit 6 of the player fields is set, one extra byte follows and is skipped.
        if ((ucSections & SECTION_PLAYERS) && (ucPlayerFields & 0x40) && !reader.Skip(1))
            return false;
    }

    strAnswer.append("\xFF\xFF", 2);
    strAnswer.append(reinterpret_cast<const char*>(QUERY_MAGIC), sizeof(QUERY_MAGIC));
    AppendByte(strAnswer, QUERY_VERSION);
    // Any other kind of request is answered with the header and 0x80 only.
    if (ucKind != REQUEST_INFORMATION)
    {
        AppendByte(strAnswer, 0x80);
        return true;
    }
    AppendByte(strAnswer, 0x81);
    AppendByte(strAnswer, response.m_ucGameId);
    // Only the four low section bits are echoed.
    AppendByte(strAnswer, ucSections & 0x0F);
    // The information section has a bounded size; the lists share what room is left, the rules' count kept.
    if (ucSections & SECTION_INFORMATION)
        AppendInformation(strAnswer, ucInformation, response);
    if (ucSections & SECTION_EMPTY)
        AppendByte(strAnswer, 0);
    // At most 1039 bytes come before the lists: a 10-byte header, an information section of at
    // most 1028 bytes, and the 1-byte empty section. That leaves the players at least 360 bytes
    // after the byte held back for the rules' count.
    size_t uiRulesReserve = (ucSections & SECTION_RULES) ? 1 : 0;
    if (ucSections & SECTION_PLAYERS)
        AppendPlayers(strAnswer, ucPlayerFields, response, MAX_ANSWER_SIZE - strAnswer.size() - uiRulesReserve);
    if (ucSections & SECTION_RULES)
        AppendRules(strAnswer, response, MAX_ANSWER_SIZE - strAnswer.size());
    return true;
}

bool CRostaneGameProtocolHandler::ReceiveDatagram(INetSocket* pSocket)
{
    size_t length = 0;
    const auto* pData = static_cast<const uint8_t*>(pSocket->GetData(length));
    // Returning false leaves datagrams that do not start FF FF to other handlers.
    if (pData == nullptr || length < 2 || pData[0] != 0xFF || pData[1] != 0xFF)
        return false;
    Strong<Packet> pAnswer = Strong<Packet>::Adopt(new Packet(0, false));
    {
        CLockable::CLock lock(m_Lock);
        std::string strAnswer;
        // A malformed query is consumed (true) but not answered.
        if (!BuildAnswer(pData, length, *m_pResponse, strAnswer))
            return true;
        pAnswer->Write(strAnswer.data(), strAnswer.size());
    }
    CIPAddress sender;
    char szSender[64];
    // The answer is already built, but it is sent only when the sender's address can be read and
    // printed and the rate limiter allows that text.
    if (!pSocket->GetSender(sender) || !sender.ToString(szSender, sizeof(szSender)) || !m_RateLimiter.Allow(szSender))
        return true;
    pSocket->Send(pAnswer);
    return true;
}
