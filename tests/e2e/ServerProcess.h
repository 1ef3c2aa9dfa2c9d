#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

// Runs the real server binary in a temporary directory of its own, feeding its standard input and collecting what
// it prints (colour codes removed).
class ServerProcess
{
public:
    // bCopyBinary puts a copy of the binary in the directory, so files next to the executable can be tested.
    explicit ServerProcess(bool bCopyBinary = false);
    // Runs another program the same way (a stand-in for an outside service); Start's arguments follow the program.
    explicit ServerProcess(const std::filesystem::path& program);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::filesystem::path& Directory() const { return m_Directory; }
    void WriteFile(const std::string& strName, const std::string& strContents) const;
    // With E2E_NETTHREADS set, a server.xml gets that netthreads setting unless it has one.
    static std::string WithNetworkThreads(const std::string& strName, const std::string& strContents);

    // Unless the arguments name a "-port" and a "-httpport", free loopback ports are added for them, so that no test
    // ever listens on a fixed port. Called again after the process ended, it runs the program again in the same
    // directory.
    bool Start(const std::vector<std::string>& arguments = {});
    // An environment variable for the process Start runs next.
    void SetEnvironment(const std::string& strName, const std::string& strValue);
    void WriteInput(const std::string& strText);
    void CloseInput();
    void Signal(int iSignal);

    // Waits until the output holds the text; false when the deadline passes first.
    bool WaitForOutput(const std::string& strText, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the output holds the text at least that many times.
    bool WaitForCount(const std::string& strText, size_t uiCount,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
    size_t CountOutput(const std::string& strText);
    // Waits for the process to end; its exit status, or nothing when it was still running at the deadline.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    std::string Output();
    // The output exactly as printed, colour sequences and all.
    std::string RawOutput();
    std::string Errors();
    // How often the text occurs in the output so far.
    size_t CountInOutput(const std::string& strText);
    // The server's resident set in kilobytes, from /proc; 0 when it cannot be read.
    size_t ResidentKilobytes() const;

    // A UDP and TCP port that was free on the loopback address a moment ago.
    static uint16_t FreePort();

private:
    void ReadLoop(int iFd, std::string& strTarget);

    std::filesystem::path m_Directory;
    std::filesystem::path m_Binary;
    pid_t m_Pid = -1;
    int m_iInput = -1;
    std::mutex m_Mutex;
    std::string m_strOutput;
    std::string m_strErrors;
    std::thread m_OutputReader;
    std::thread m_ErrorReader;
    std::optional<int> m_ExitStatus;
    std::vector<std::pair<std::string, std::string>> m_Environment;
};
