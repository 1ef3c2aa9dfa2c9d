/*
 * Launches a program with fork and execve inside its own temporary directory, connected to three
 * pipes. Two reader threads append the child's standard output and standard error to strings
 * guarded by m_Mutex. The waiting methods poll a colour-stripped copy of that output every 10 ms.
 * WaitForExit reaps the child and caches its status, because waitpid succeeds only once per child.
 * Start can run again once the child has ended, and the destructor kills the child, joins both
 * readers and deletes the directory.
 */
#include "ServerProcess.h"

#include "support/FreePort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Drops the terminal colour sequences (ESC '[' digits and semicolons 'm') that the console lines carry.
std::string StripColours(const std::string& strText)
{
    std::string strResult;
    strResult.reserve(strText.size());
    for (size_t i = 0; i < strText.size(); i++)
    {
        // An ESC '[' with no later 'm' is kept as ordinary text.
        if (strText[i] == '\x1b' && i + 1 < strText.size() && strText[i + 1] == '[')
        {
            size_t end = strText.find('m', i + 2);
            if (end != std::string::npos)
            {
                // The loop's i++ then steps past the 'm'. For example, "\x1b[1;32mOK" becomes
                // "OK".
                i = end;
                continue;
            }
        }
        strResult += strText[i];
    }
    return strResult;
}
} // namespace

ServerProcess::ServerProcess(bool bCopyBinary)
{
    char szTemplate[] = "/tmp/server-e2e-XXXXXX";
    // mkdtemp fills in the Xs of the template in place, and the resulting name is copied into
    // m_Directory.
    m_Directory = mkdtemp(szTemplate);
    m_Binary = SERVER_BINARY;
    if (bCopyBinary)
    {
        std::filesystem::copy_file(m_Binary, m_Directory / "Server");
        m_Binary = m_Directory / "Server";
    }
}

ServerProcess::ServerProcess(const std::filesystem::path& program) : ServerProcess(false)
{
    m_Binary = program;
}

ServerProcess::~ServerProcess()
{
    // Only a child that has not been reaped is killed. It is then waited for, so the reader
    // threads can see end of file before they are joined.
    if (m_Pid > 0 && !m_ExitStatus)
    {
        kill(m_Pid, SIGKILL);
        WaitForExit(std::chrono::seconds(10));
    }
    CloseInput();
    if (m_OutputReader.joinable())
        m_OutputReader.join();
    if (m_ErrorReader.joinable())
        m_ErrorReader.join();
    std::error_code ec;
    std::filesystem::remove_all(m_Directory, ec);
}

std::string ServerProcess::WithNetworkThreads(const std::string& strName, const std::string& strContents)
{
    // E2E_NETTHREADS runs the whole suite with that many network threads, unless a test sets its own.
    const char* szThreads = std::getenv("E2E_NETTHREADS");
    const std::string strOpen = "<server>";
    size_t uiOpen = strContents.find(strOpen);
    // The text is returned unchanged when the variable is unset or empty, when the file is not
    // server.xml, when there is no "<server>" tag, or when netthreads is already set. With
    // E2E_NETTHREADS=4, "<server><port>" becomes "<server><netthreads>4</netthreads><port>".
    if (szThreads == nullptr || szThreads[0] == '\0' || strName != "server.xml" || uiOpen == std::string::npos ||
        strContents.find("<netthreads>") != std::string::npos)
        return strContents;
    std::string strResult = strContents;
    strResult.insert(uiOpen + strOpen.size(), std::string("<netthreads>") + szThreads + "</netthreads>");
    return strResult;
}

void ServerProcess::WriteFile(const std::string& strName, const std::string& strContents) const
{
    std::filesystem::path path = m_Directory / strName;
    // Names such as "resources/mode/main.lua" need their folders created first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << WithNetworkThreads(strName, strContents);
}

bool ServerProcess::Start(const std::vector<std::string>& givenArguments)
{
    // A second run in the same directory begins once the first has ended, with its output cleared.
    if (m_OutputReader.joinable())
    {
        // A child still running after the default 20 s wait makes Start fail rather than launch a
        // second process.
        if (!WaitForExit())
            return false;
        CloseInput();
        m_OutputReader.join();
        m_ErrorReader.join();
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Clearing the output ensures that text printed by the earlier run cannot satisfy a later
        // wait.
        m_strOutput.clear();
        m_strErrors.clear();
        m_ExitStatus.reset();
    }
    std::vector<std::string> arguments = givenArguments;
    for (const char* szOption : {"-port", "-httpport"})
    {
        if (std::find(arguments.begin(), arguments.end(), szOption) == arguments.end())
        {
            arguments.push_back(szOption);
            arguments.push_back(std::to_string(FreePort()));
        }
    }
    // Built before the fork: the child may only call async-signal-safe functions. The variables set here come first,
    // so they win over inherited ones of the same name.
    std::vector<std::string> environment;
    for (const auto& [strName, strValue] : m_Environment)
        environment.push_back(strName + "=" + strValue);
    for (char** ppEntry = environ; *ppEntry != nullptr; ppEntry++)
        environment.emplace_back(*ppEntry);
    std::vector<char*> envp;
    // The pointers refer to the strings in environment and arguments, and the forked child uses
    // its copy of them in execve.
    for (std::string& strEntry : environment)
        envp.push_back(strEntry.data());
    envp.push_back(nullptr);
    std::string strBinary = m_Binary.string();
    std::vector<char*> argv;
    argv.push_back(strBinary.data());
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int input[2], output[2], errors[2];
    if (pipe(input) != 0 || pipe(output) != 0 || pipe(errors) != 0)
        return false;
    m_Pid = fork();
    if (m_Pid < 0)
        return false;
    if (m_Pid == 0)
    {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        // After dup2, the child closes the original descriptors. Otherwise its own spare write
        // ends would keep the parent's readers from ever reaching end of file.
        for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]})
            close(fd);
        if (chdir(m_Directory.c_str()) != 0)
            _exit(127);
        execve(strBinary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes its copies of the child's ends for the same reason: read returns 0 only
    // when no process holds a write end.
    close(input[0]);
    close(output[1]);
    close(errors[1]);
    m_iInput = input[1];
    // With SIGPIPE ignored, writing to the input of a child that has died makes write fail instead
    // of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    m_OutputReader = std::thread([this, fd = output[0]] { ReadLoop(fd, m_strOutput); });
    m_ErrorReader = std::thread([this, fd = errors[0]] { ReadLoop(fd, m_strErrors); });
    return true;
}

void ServerProcess::SetEnvironment(const std::string& strName, const std::string& strValue)
{
    m_Environment.emplace_back(strName, strValue);
}

void ServerProcess::ReadLoop(int iFd, std::string& strTarget)
{
    char buffer[4096];
    for (;;)
    {
        // read returns 0 at end of file and -1 on error, and both end the loop.
        ssize_t n = read(iFd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(m_Mutex);
        strTarget.append(buffer, static_cast<size_t>(n));
    }
    close(iFd);
}

void ServerProcess::WriteInput(const std::string& strText)
{
    if (m_iInput >= 0)
    {
        ssize_t written = write(m_iInput, strText.data(), strText.size());
        (void)written;
    }
}

void ServerProcess::CloseInput()
{
    if (m_iInput >= 0)
    {
        close(m_iInput);
        // Setting the descriptor to -1 makes a second CloseInput and any later WriteInput do
        // nothing.
        m_iInput = -1;
    }
}

void ServerProcess::Signal(int iSignal)
{
    if (m_Pid > 0)
        kill(m_Pid, iSignal);
}

bool ServerProcess::WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout)
{
    return WaitForCount(strText, 1, timeout);
}

size_t ServerProcess::CountOutput(const std::string& strText)
{
    std::string strOutput = Output();
    size_t uiCount = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    for (size_t i = strOutput.find(strText); i != std::string::npos; i = strOutput.find(strText, i + 1))
        ++uiCount;
    return uiCount;
}

bool ServerProcess::WaitForCount(const std::string& strText, size_t uiCount, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (CountOutput(strText) >= uiCount)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline counts a line that arrived during the final sleep, so even
    // a zero timeout checks once.
    return CountOutput(strText) >= uiCount;
}

std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    // If the process was never started, m_ExitStatus is empty, so the result is nothing.
    if (m_ExitStatus || m_Pid <= 0)
        return m_ExitStatus;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        pid_t result = waitpid(m_Pid, &status, WNOHANG);
        if (result == m_Pid)
        {
            // A death by signal is reported as 128 plus the signal number, as shells do. For
            // example, SIGINT gives 130.
            m_ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_ExitStatus;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ServerProcess::Output()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return StripColours(m_strOutput);
}

std::string ServerProcess::RawOutput()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strOutput;
}

std::string ServerProcess::Errors()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strErrors;
}

size_t ServerProcess::CountInOutput(const std::string& strText)
{
    const std::string strOutput = Output();
    size_t uiCount = 0;
    for (size_t at = strOutput.find(strText); at != std::string::npos; at = strOutput.find(strText, at + 1))
        uiCount++;
    return uiCount;
}

size_t ServerProcess::ResidentKilobytes() const
{
    // Before Start, the path names pid -1, which cannot be opened, so the result is 0.
    std::ifstream status("/proc/" + std::to_string(m_Pid) + "/status");
    std::string strLine;
    while (std::getline(status, strLine))
    {
        // The rfind at position 0 tests for the prefix. For "VmRSS:   51200 kB", stoul skips the
        // spaces and stops at the next one, giving 51200.
        if (strLine.rfind("VmRSS:", 0) == 0)
            return std::stoul(strLine.substr(6));
    }
    return 0;
}

uint16_t ServerProcess::FreePort()
{
    return FindFreeLoopbackPort();
}
