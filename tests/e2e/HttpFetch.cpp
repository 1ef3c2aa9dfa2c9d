/*
 * Makes one HTTP request by running curl through a shell with popen. Curl writes the headers and
 * body into files in a fresh temporary directory and prints only the status code to standard
 * output, which is parsed into the reply. The files are then read back and the directory removed.
 */
#include "HttpFetch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
// A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// Single quotes keep the shell from reading anything in the argument.
std::string Quote(const std::string& strArgument)
{
    // For example a'b becomes 'a'\''b': the quote is closed, an escaped quote is added and the
    // quote is reopened.
    std::string strQuoted = "'";
    for (char c : strArgument)
        strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}
} // namespace

HttpReply HttpFetch(uint16_t usPort, const std::string& strPath, const std::vector<std::string>& extraArguments)
{
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    char szTemplate[] = "/tmp/http-fetch-XXXXXX";
    std::filesystem::path directory = mkdtemp(szTemplate);
    // --path-as-is keeps dot segments in the path, --max-time 20 bounds the whole request, and -w
    // prints the status code.
    std::string strCommand = "curl -s --max-time 20 --path-as-is -D " + Quote((directory / "headers").string()) +
                             " -o " + Quote((directory / "body").string()) + " -w '%{http_code}'";
    for (const std::string& strArgument : extraArguments)
        strCommand += " " + Quote(strArgument);
    strCommand += " " + Quote("http://127.0.0.1:" + std::to_string(usPort) + strPath);
    HttpReply reply;
    if (FILE* pPipe = popen(strCommand.c_str(), "r"))
    {
        char szStatus[16] = {};
        // At most 15 characters are read, leaving room for the terminator.
        size_t uiRead = fread(szStatus, 1, sizeof(szStatus) - 1, pPipe);
        szStatus[uiRead] = '\0';
        pclose(pPipe);
        // Curl prints 000 when no reply arrived, which atoi turns into 0.
        reply.m_iStatus = atoi(szStatus);
    }
    // Read even when popen failed, in which case the files are absent and both strings stay empty.
    reply.m_strHeaders = ReadAll(directory / "headers");
    reply.m_strBody = ReadAll(directory / "body");
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(directory, error);
    return reply;
}
