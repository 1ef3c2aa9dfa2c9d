/*
 * Runs SQL statements against a PostgreSQL server through libpq and turns each outcome into an
 * SDatabaseResult. Open connects and applies the session timeout. Each Execute goes through
 * EnsureConnected, which reconnects and reapplies the timeout when the link has dropped. It then
 * rewrites ? placeholders to $n, binds the parameters with SBoundParameters and streams rows one
 * at a time so the row limit can stop a large result early. A statement that fails because the
 * session was already gone is retried once; one that may have run is never repeated.
 */
#include "Database/PostgresConnection.h"

#include <charconv>
#include <cstring>
#include <libpq-fe.h>

namespace Orvane3D
{
namespace
{
// Type ids of the built-in types the results are converted from.
constexpr Oid OID_BOOL = 16;
constexpr Oid OID_BYTEA = 17;
constexpr Oid OID_INT8 = 20;
constexpr Oid OID_INT2 = 21;
constexpr Oid OID_INT4 = 23;
constexpr Oid OID_FLOAT4 = 700;
constexpr Oid OID_FLOAT8 = 701;
constexpr Oid OID_NUMERIC = 1700;
constexpr const char* SQLSTATE_QUERY_CANCELED = "57014";
constexpr const char* SQLSTATE_SESSION_ENDED = "57P";

// The error text without libpq's trailing line feed.
std::string ErrorText(const char* szMessage)
{
    // A null message gives an empty string; the loop strips every trailing CR and LF, not only the
    // last one.
    std::string strText = szMessage != nullptr ? szMessage : "";
    while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
        strText.pop_back();
    return strText;
}

// A bytea in its text form ("\x" and hex digits).
SDatabaseBytes DecodeBytea(const char* szText, size_t uiLength)
{
    SDatabaseBytes bytes;
    // Text that lacks the \x prefix, including text shorter than two characters, gives empty bytes
    // rather than an error.
    if (uiLength < 2 || szText[0] != '\\' || szText[1] != 'x')
        return bytes;
    bytes.m_Data.reserve((uiLength - 2) / 2);
    // Steps two hex digits at a time and stops at the first pair that does not parse, so "\x0aZZ"
    // gives one byte; a lone trailing digit is dropped.
    for (size_t i = 2; i + 1 < uiLength; i += 2)
    {
        uint8_t ucByte = 0;
        if (std::from_chars(szText + i, szText + i + 2, ucByte, 16).ptr != szText + i + 2)
            break;
        bytes.m_Data.push_back(ucByte);
    }
    return bytes;
}

// Reads row 0 only: in single-row mode each result holds exactly one row. Known numeric and bool
// types are converted; every other type, dates included, stays as its text form.
DatabaseValue ReadValue(const PGresult* pResult, int iColumn)
{
    if (PQgetisnull(pResult, 0, iColumn))
        return std::monostate{};
    const char* szText = PQgetvalue(pResult, 0, iColumn);
    size_t uiLength = static_cast<size_t>(PQgetlength(pResult, 0, iColumn));
    switch (PQftype(pResult, iColumn))
    {
    case OID_BOOL:
        // The text form of a bool is "t" or "f".
        return szText[0] == 't';
    case OID_INT2:
    case OID_INT4:
    case OID_INT8:
        return static_cast<int64_t>(strtoll(szText, nullptr, 10));
    case OID_FLOAT4:
    case OID_FLOAT8:
    case OID_NUMERIC:
        // NUMERIC goes through a double as well, so values beyond its precision are rounded.
        return strtod(szText, nullptr);
    case OID_BYTEA:
        return DecodeBytea(szText, uiLength);
    default:
        return std::string(szText, uiLength);
    }
}

// The parameters as libpq takes them: text for everything but bytes, which go in binary.
struct SBoundParameters
{
    // Owns the text or bytes each m_Values pointer refers to, so it must outlive the send. It is
    // sized before any Bind so it never reallocates and leaves those pointers dangling.
    std::vector<std::string> m_Storage;
    // A type id of 0 lets the server infer the type, which is how plain strings and NULLs are
    // sent.
    std::vector<Oid> m_Types;
    std::vector<const char*> m_Values;
    std::vector<int> m_Lengths;
    std::vector<int> m_Formats;

    explicit SBoundParameters(const std::vector<DatabaseValue>& parameters)
    {
        size_t uiCount = parameters.size();
        m_Storage.resize(uiCount);
        m_Types.assign(uiCount, 0);
        m_Values.assign(uiCount, nullptr);
        m_Lengths.assign(uiCount, 0);
        m_Formats.assign(uiCount, 0);
        for (size_t i = 0; i < uiCount; i++)
            Bind(i, parameters[i]);
    }

    void Bind(size_t i, const DatabaseValue& value)
    {
        // A monostate keeps a null value pointer, which libpq sends as SQL NULL.
        if (std::holds_alternative<std::monostate>(value))
            return;
        if (const auto* pBool = std::get_if<bool>(&value))
        {
            m_Storage[i] = *pBool ? "true" : "false";
            m_Types[i] = OID_BOOL;
        }
        else if (const auto* pInteger = std::get_if<int64_t>(&value))
        {
            m_Storage[i] = std::to_string(*pInteger);
            m_Types[i] = OID_INT8;
        }
        else if (const auto* pDouble = std::get_if<double>(&value))
        {
            char szBuffer[64];
            // 17 significant digits are enough to read the same double back, e.g. 0.1 is sent as
            // 0.10000000000000001.
            snprintf(szBuffer, sizeof(szBuffer), "%.17g", *pDouble);
            m_Storage[i] = szBuffer;
            m_Types[i] = OID_FLOAT8;
        }
        else if (const auto* pText = std::get_if<std::string>(&value))
            m_Storage[i] = *pText;
        else if (const auto* pBytes = std::get_if<SDatabaseBytes>(&value))
        {
            // Bytes are sent raw in binary format (format 1), so the length below matters and no
            // hex encoding is needed.
            m_Storage[i].assign(pBytes->m_Data.begin(), pBytes->m_Data.end());
            m_Types[i] = OID_BYTEA;
            m_Formats[i] = 1;
        }
        m_Values[i] = m_Storage[i].data();
        m_Lengths[i] = static_cast<int>(m_Storage[i].size());
    }
};
} // namespace

std::unique_ptr<CPostgresConnection> CPostgresConnection::Open(const std::string& strURI, const SDatabaseLimits& limits,
                                                               std::string& strError)
{
    // libpq returns null here only when it cannot allocate the connection object; every other
    // failure shows up in PQstatus.
    PGconn* pConnection = PQconnectdb(strURI.c_str());
    if (pConnection == nullptr)
    {
        strError = "out of memory";
        return nullptr;
    }
    if (PQstatus(pConnection) != CONNECTION_OK)
    {
        strError = ErrorText(PQerrorMessage(pConnection));
        PQfinish(pConnection);
        return nullptr;
    }
    std::unique_ptr<CPostgresConnection> pResult(new CPostgresConnection(pConnection, limits));
    // On failure pResult is destroyed on return, and its destructor closes the connection.
    if (!pResult->ApplySessionSettings(strError))
        return nullptr;
    return pResult;
}

CPostgresConnection::CPostgresConnection(pg_conn* pConnection, const SDatabaseLimits& limits)
    : m_pConnection(pConnection), m_Limits(limits)
{
}

CPostgresConnection::~CPostgresConnection()
{
    PQfinish(m_pConnection);
}

bool CPostgresConnection::ApplySessionSettings(std::string& strError)
{
    // Session settings do not survive a reconnect, so EnsureConnected calls this again after
    // PQreset.
    std::string strSQL = "SET statement_timeout = " + std::to_string(m_Limits.m_uiTimeoutMs);
    PGresult* pResult = PQexec(m_pConnection, strSQL.c_str());
    bool bOk = PQresultStatus(pResult) == PGRES_COMMAND_OK;
    if (!bOk)
        strError = ErrorText(PQerrorMessage(m_pConnection));
    PQclear(pResult);
    return bOk;
}

bool CPostgresConnection::EnsureConnected(std::string& strError)
{
    // Reading what is waiting on an idle connection notices a server that has gone or ended the session meanwhile,
    // so the statement goes to a fresh connection instead of failing on the dead one.
    if (PQstatus(m_pConnection) == CONNECTION_OK && PQconsumeInput(m_pConnection) != 0)
        return true;
    // PQreset reconnects with the same parameters on the same PGconn, so m_pConnection stays
    // valid.
    PQreset(m_pConnection);
    if (PQstatus(m_pConnection) != CONNECTION_OK)
    {
        strError = "the database is unreachable: " + ErrorText(PQerrorMessage(m_pConnection));
        return false;
    }
    return ApplySessionSettings(strError);
}

// Turns each ? into $1, $2, … in order, skipping ? inside single or double quotes and after -- up
// to the line end. For example, SELECT ? WHERE a = '?' -- ?\n AND b = ? becomes SELECT $1 WHERE a
// = '?' -- ?\n AND b = $2.
std::string CPostgresConnection::NumberPlaceholders(const std::string& strSQL)
{
    std::string strOut;
    strOut.reserve(strSQL.size() + 8);
    int iNext = 1;
    char cQuote = 0;
    bool bLineComment = false;
    for (size_t i = 0; i < strSQL.size(); i++)
    {
        char c = strSQL[i];
        if (bLineComment)
            bLineComment = c != '\n';
        else if (cQuote != 0)
            cQuote = c == cQuote ? 0 : cQuote;
        else if (c == '\'' || c == '"')
            cQuote = c;
        else if (c == '-' && i + 1 < strSQL.size() && strSQL[i + 1] == '-')
            bLineComment = true;
        else if (c == '?')
        {
            strOut += '$' + std::to_string(iNext++);
            // Skips the copy below, since the placeholder has already been replaced.
            continue;
        }
        strOut += c;
    }
    return strOut;
}

SDatabaseResult CPostgresConnection::Execute(const SDatabaseStatement& statement, const SDatabaseLimits& limits)
{
    bool bNeverRan = false;
    // bNeverRan is set only when the failure came before the statement could take effect, either
    // from a dropped connection or from the server ending the session.
    SDatabaseResult result = ExecuteOnce(statement, limits, bNeverRan);
    // A connection that the server had already ended (a restart, an administrator) fails the statement before it
    // runs: it is worth one more try on a fresh connection. A statement that may have run is never repeated.
    if (!result.m_bOk && bNeverRan && PQstatus(m_pConnection) != CONNECTION_OK)
        result = ExecuteOnce(statement, limits, bNeverRan);
    return result;
}

// Sends the statement asynchronously in single-row mode, so every row arrives as its own
// PGRES_SINGLE_TUPLE result, followed by a final PGRES_TUPLES_OK with no rows. The loop must drain
// PQgetResult until it returns null, or the connection is not ready for the next command.
SDatabaseResult CPostgresConnection::ExecuteOnce(const SDatabaseStatement& statement, const SDatabaseLimits& limits,
                                                 bool& bNeverRan)
{
    SDatabaseResult result;
    std::string strError;
    bNeverRan = false;
    if (!EnsureConnected(strError))
    {
        result.Fail(strError);
        return result;
    }
    SBoundParameters bound(statement.m_Parameters);
    std::string strSQL = NumberPlaceholders(statement.m_strSQL);
    if (!PQsendQueryParams(m_pConnection, strSQL.c_str(), static_cast<int>(bound.m_Values.size()), bound.m_Types.data(),
                           bound.m_Values.data(), bound.m_Lengths.data(), bound.m_Formats.data(), 0) ||
        !PQsetSingleRowMode(m_pConnection))
    {
        result.Fail(ErrorText(PQerrorMessage(m_pConnection)));
        // A send can fail while the connection is still up, for example when a parameter is
        // rejected; only a lost connection counts as never having run.
        bNeverRan = PQstatus(m_pConnection) != CONNECTION_OK;
        // Discards anything already queued so the connection returns to idle.
        while (PGresult* pRest = PQgetResult(m_pConnection))
            PQclear(pRest);
        return result;
    }
    bool bCancelled = false;
    while (PGresult* pResult = PQgetResult(m_pConnection))
    {
        ExecStatusType status = PQresultStatus(pResult);
        // Once an error is recorded, later rows are still drained but ignored.
        if (status == PGRES_SINGLE_TUPLE && strError.empty())
        {
            // Column names come from the first row; when there are no rows, they come from the
            // final result below.
            if (result.m_Columns.empty())
                for (int i = 0; i < PQnfields(pResult); i++)
                    result.m_Columns.emplace_back(PQfname(pResult, i));
            // The check runs before the row is stored. With m_ullMaxRows = 2, the third row
            // triggers the error and only two rows are kept, but the whole result is failed.
            if (limits.m_ullMaxRows != 0 && result.m_Rows.size() >= limits.m_ullMaxRows)
            {
                strError = "the result has more than " + std::to_string(limits.m_ullMaxRows) + " rows";
                // The rest is not wanted: ask the server to stop sending it.
                if (PGcancel* pCancel = PQgetCancel(m_pConnection))
                {
                    char szBuffer[256];
                    // A failed cancel only means the rest of the rows keep arriving and are
                    // drained and discarded.
                    PQcancel(pCancel, szBuffer, sizeof(szBuffer));
                    PQfreeCancel(pCancel);
                }
                bCancelled = true;
            }
            else
            {
                std::vector<DatabaseValue>& row = result.m_Rows.emplace_back();
                for (int i = 0; i < PQnfields(pResult); i++)
                    row.push_back(ReadValue(pResult, i));
            }
        }
        else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        {
            if (result.m_Columns.empty())
                for (int i = 0; i < PQnfields(pResult); i++)
                    result.m_Columns.emplace_back(PQfname(pResult, i));
            // A query reports the rows it returned there; only changes count as affected.
            bool bQuery = strncmp(PQcmdStatus(pResult), "SELECT", 6) == 0;
            result.m_llAffected = bQuery ? 0 : strtoll(PQcmdTuples(pResult), nullptr, 10);
        }
        else if (status != PGRES_SINGLE_TUPLE && strError.empty())
        {
            const char* szState = PQresultErrorField(pResult, PG_DIAG_SQLSTATE);
            // A cancel that this code did not request comes from the statement_timeout set at
            // connect. The message names that timeout, even though the server used the value from
            // connect time rather than the one in limits.
            if (szState != nullptr && strcmp(szState, SQLSTATE_QUERY_CANCELED) == 0 && !bCancelled)
                strError = "the statement was cancelled after " + std::to_string(limits.m_uiTimeoutMs) + " ms";
            else
                strError = ErrorText(PQresultErrorMessage(pResult));
            // Class 57P: the server ended the session; whatever was running was rolled back with it.
            bNeverRan = szState != nullptr && strncmp(szState, SQLSTATE_SESSION_ENDED, 3) == 0;
        }
        PQclear(pResult);
    }
    if (!strError.empty())
        result.Fail(strError);
    return result;
}
} // namespace Orvane3D
